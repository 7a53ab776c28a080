// Puts an unpacked folder back together as an archive.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "workflow/edits.h"
#include "workflow/unpack.h"
#include "workflow/unpacked_folder.h"
#include "workflow/verify.h"

// Where a rebuilt entry went.
struct Placement {
  std::int32_t index = 0;  // its first index record
  bool appended = false;   // after every sector, or in its old sectors
  std::int64_t start = 0, sectors = 0;
};

struct RepackResult {
  Bytes archive;
  std::vector<Placement> placements;  // one per entry rebuilt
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
                            const FileSource& files, PaletteMode mode,
                            const FileNames* names = nullptr);

// repack_archive on the folder dir (its original.CMP and manifest.json), then
// verify_archive; only then is out written, through a temporary name. Prints
// the problems or differences to err; returns the exit status: 0, or 2 when
// refused.
int repack_folder(const std::string& dir, const std::string& out, PaletteMode mode, std::FILE* err);

// What repack does with a folder, all but the write: the folder read, the
// archive rebuilt and verified.
struct RepackPlan {
  Unpacked folder;
  RepackResult result;
  VerifyReport report;
  std::vector<std::string> warnings;  // lines as printed, "cmp-pack: warning: ..."
  std::vector<std::string> refusal;   // lines as printed; empty when repack would write
  bool loaded = false;                // the folder's manifest and original.CMP were read
  bool edited() const { return !result.rebuilt.empty(); }
};
void plan_repack(const std::string& dir, PaletteMode mode, RepackPlan& plan);

// status DIR: the plan, one line per edited picture and a summary to out,
// warnings and refusals to err; --json gives it all as one JSON object on
// out. Returns 0 when nothing is edited, 1 when repack would take the edits,
// 2 when it would refuse.
int status_folder(const std::string& dir, PaletteMode mode, bool json, std::FILE* out,
                  std::FILE* err);
// Pieces of status: its exit status for the plan; its lines for standard output (each edited picture, then
// the summary); its JSON document.
int status_of(const RepackPlan& plan);
std::vector<std::string> status_text(const RepackPlan& plan);
std::string status_json_text(const RepackPlan& plan);
