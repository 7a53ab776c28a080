// Checks an archive against an unpacked folder, with the walker and decoders
// cmp2bmp uses.
#pragma once

#include <string>
#include <vector>

#include "workflow/edits.h"

struct VerifyReport {
  std::vector<std::string> differences;  // one line each
  std::vector<std::string> notes;        // pictures taken with --nearest, agreeing: one line each
  std::int32_t pictures = 0;             // pictures of the archive compared
  std::int32_t entries = 0;              // entries not edited compared with original.CMP
  std::int64_t edited = 0;               // pictures the folder edits
  std::string summary() const;
};

// Extracts archive in memory and compares every picture with the folder's
// file (pixels and the entry's own palette entries), and every entry the
// folder does not edit with original's bytes.
VerifyReport verify_archive(ByteView archive, ByteView original, const std::string& name_part,
                            const FileSource& files, PaletteMode mode,
                            const FileNames* names = nullptr);
// The same, with find_edits of original and the folder already made.
VerifyReport verify_archive(ByteView archive, ByteView original, const std::string& name_part,
                            const FileSource& files, PaletteMode mode,
                            const EditFindings& findings);

// verify's own reading, whatever flag repack was given: each picture of the
// archive next to what its file shows, by palette index where the file's
// palette holds the entry's own entries (every flag takes the indexes then),
// otherwise by colour (a file of no palette, or one --remap or --new-palette
// took). A picture whose colours differ only where --nearest moved them to
// the nearest palette colour is a note when nearest agrees, else a
// difference. Entries whose files are as unpack wrote them, or show the same
// indexes and own palette entries, are compared with original's bytes.
VerifyReport verify_shown(ByteView archive, ByteView original, const std::string& name_part,
                          const FileSource& files, bool nearest, const FileNames* names = nullptr);
// The same, with find_edits of original and the folder in the Shown mode.
VerifyReport verify_shown(ByteView archive, ByteView original, const std::string& name_part,
                          const FileSource& files, bool nearest, const EditFindings& findings);

// verify DIR ARCHIVE: verify_shown of the archive file against the folder
// dir (with --nearest when mode is Nearest; the other modes read alike), into
// report (the archive agrees when it has no differences); refused, with why,
// when the folder or the archive cannot be read.
Refusal verify_folder(const std::string& dir, const std::string& archive_path, PaletteMode mode,
                      VerifyReport& report);
// verify_folder's work on a folder load_unpacked has read: the report, or
// refused with why the folder's pictures are not those its manifest names.
struct Unpacked;
Refusal verify_unpacked(const Unpacked& folder, ByteView archive, PaletteMode mode,
                        VerifyReport& report);
