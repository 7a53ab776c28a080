// Puts an unpacked folder back together as an archive.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "cmp-pack/edits.h"
#include "cmp-pack/unpack.h"

struct RepackResult {
  Bytes archive;
  std::vector<std::string> problems;  // why it was refused, one line each
  std::vector<std::int32_t> rebuilt;  // index records of the entries re-encoded
  EditFindings findings;              // what the folder edits, with original.CMP's records
};

// Starts from original and re-encodes only the entries whose pictures the
// folder edits. A rebuilt entry goes into its old sectors when it fits and no
// other record reads them, the rest of those sectors zero; otherwise it is
// appended on whole sectors after every sector any record names, and the
// records naming its sectors are updated together.
RepackResult repack_archive(ByteView original, const std::string& name_part,
                            const FileSource& files, PaletteMode mode);

// repack_archive on the folder dir (its original.CMP and manifest.json), then
// verify_archive; only then is out written, through a temporary name. Prints
// the problems or differences to err; returns the exit status: 0, or 2 when
// refused.
int repack_folder(const std::string& dir, const std::string& out, PaletteMode mode, std::FILE* err);

// Reads the folder's files by name.
FileSource folder_files(const std::string& dir);

// A folder held in memory, by file name: unpack writes into it, repack and
// verify read it.
using MemoryFolder = std::map<std::string, Bytes>;
FileSink sink_into(MemoryFolder& folder);
FileSource source_of(const MemoryFolder& folder);

// A folder made by unpack, as repack and verify read it.
struct Unpacked {
  std::string dir;
  ManifestFacts manifest;
  Bytes original;         // original.CMP, the archive the manifest describes
  std::string name_part;  // of its pictures' names
};

// Reads the folder's manifest.json and original.CMP, and checks the one
// against the other; false with why.
bool load_unpacked(const std::string& dir, Unpacked& folder, std::string& why);

// How the pictures the manifest names differ from those original.CMP yields,
// as find_edits found them; an empty string when they agree.
std::string pictures_difference(const Unpacked& folder, const EditFindings& findings);
