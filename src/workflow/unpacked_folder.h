// A folder made by unpack, as repack and verify read it: its files by name,
// on disk or in memory, its manifest and original.CMP.
#pragma once

#include <map>
#include <string>

#include "workflow/edits.h"
#include "workflow/unpack.h"

// Reads the folder's files by name.
FileSource folder_files(const std::string& dir);
// The names of the folder's files (not of its folders).
FileNames folder_names(const std::string& dir);

// A folder held in memory, by file name: unpack writes into it, repack and
// verify read it.
using MemoryFolder = std::map<std::string, Bytes>;
FileSink sink_into(MemoryFolder& folder);
FileSource source_of(const MemoryFolder& folder);
FileNames names_of(const MemoryFolder& folder);

// A folder made by unpack, as repack and verify read it.
struct Unpacked {
  std::string dir;
  ManifestFacts manifest;
  Bytes original;         // original.CMP, the archive the manifest describes
  std::string name_part;  // of its pictures' names
};

// Reads the folder's manifest.json and original.CMP, and checks the one
// against the other; refused with why.
Refusal load_unpacked(const std::string& dir, Unpacked& folder);

// Why command must not write out: it is a file of the folder dir (or that
// file by a link), so the folder's own files would be lost; or it is no
// regular file. what names what out is to be ("the new archive").
Refusal output_in_folder_refusal(const std::string& dir, const std::string& out,
                                 const std::string& command, const std::string& what);

// How the pictures the manifest names differ from those original.CMP yields,
// as find_edits found them when given those names; an empty string when they agree.
std::string pictures_difference(const Unpacked& folder, const EditFindings& findings);
