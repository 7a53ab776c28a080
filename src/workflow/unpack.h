// Takes an archive apart into a folder of pictures that repack puts back.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "decoders/archive_pictures.h"
#include "system/refusal.h"

// What unpack writes beside the pictures.
constexpr char OriginalName[] = "original.CMP";
constexpr char ManifestName[] = "manifest.json";
constexpr char ContactSheetName[] = "index.html";
// Written into the folder before anything else, removed once the rest is
// there: a folder holding it is unfinished, its unpack interrupted or refused.
constexpr char UnfinishedName[] = "UNFINISHED.txt";

// A picture file of an unpacked folder, as the manifest describes it.
struct PictureNote {
  std::string file;  // NAME.BMP, or NAME.PNG
  std::int32_t width = 0, height = 0, colours = 256;
};

// An index record and what it yields.
struct EntryNote {
  IndexRecord record;
  std::string kind;
  std::int32_t own_colours = 0;   // palette entries 0 to own_colours - 1 are the entry's own
  std::vector<Colour15> palette;  // those entries, as its first picture has them
  std::vector<PictureNote> pictures;
};

struct ArchiveNotes {
  std::string name;  // the archive's file name, without its folder
  std::int64_t size = 0;
  std::string sha256;
  std::vector<EntryNote> entries;
};

// Writes one file of the folder; refused with why it cannot be written.
using FileSink = std::function<Refusal(const std::string& name, const Bytes& bytes)>;

// Every picture as cmp2bmp writes it, then original.CMP and, with_notes,
// manifest.json and index.html, each through sink. Refused with why it
// failed. (repack needs the pictures and original.CMP only.)
// With png, the pictures are indexed PNG files (NAME.PNG) of the same
// palette and indexes. digest, when set, receives the archive's SHA-256 as
// the manifest records it.
Refusal unpack_archive(ByteView archive, const std::string& archive_name, const FileSink& sink,
                       bool with_notes = true, bool png = false, std::string* digest = nullptr);

// unpack_archive into the folder dir, made when missing; a folder that is
// not empty is refused. An archive_path naming nothing is looked for as
// extract looks (".CMP" for its extension, wildcards), and must find one.
Refusal unpack_to_folder(const std::string& archive_path, const std::string& dir, bool png = false);

// Makes dir, or takes it when it is an empty folder; refused with why not.
Refusal take_empty_folder(const std::string& dir);

// Marks dir, taken empty, as being unpacked into: UNFINISHED.txt.
Refusal mark_unfinished(const std::string& dir);
// Every file of dir is there: its mark goes.
Refusal mark_finished(const std::string& dir);
// Refused, saying so, when dir is marked unfinished.
Refusal unfinished_refusal(const std::string& dir);

// unpack_archive of the archive read from archive_path into the folder dir,
// which exists and was empty when this run took it, each file saved whole;
// on_file, when set, hears of each file once it is there, and digest
// receives the archive's SHA-256.
Refusal unpack_into(ByteView archive, const std::string& archive_path, const std::string& dir,
                    bool png, const std::function<void(const std::string&)>& on_file = {},
                    std::string* digest = nullptr);

// The version of manifest.json unpack writes; its shape is
// docs/schemas/manifest.json. Format 1, of the builds before versions, names
// "sectors" and "colours" what format 2 names "sector_count" and "colour_count".
constexpr int ManifestFormat = 2;

// manifest.json and index.html of the notes.
std::string make_manifest(const ArchiveNotes& notes);
std::string make_contact_sheet(const ArchiveNotes& notes);

// What repack and verify take from manifest.json.
struct ManifestFacts {
  std::string name;       // the archive's file name, its bytes as they were
  std::int64_t size = 0;  // original.CMP's
  std::string sha256;     // original.CMP's; empty in folders unpacked before it was kept
  std::vector<std::string> pictures;  // every picture file it names, in order
};

// Reads the facts from the text of manifest.json; refused with why not.
Refusal read_manifest(const std::string& text, ManifestFacts& facts);

// An empty string when original is the archive the manifest describes (its
// size, and its SHA-256 where the manifest has it); otherwise how it differs.
std::string original_difference(ByteView original, const ManifestFacts& facts);
