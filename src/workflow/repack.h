// Puts an unpacked folder back together as an archive.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "workflow/edits.h"
#include "workflow/unpack.h"
#include "workflow/unpacked_folder.h"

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
