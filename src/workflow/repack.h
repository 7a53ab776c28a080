// Puts an unpacked folder back together as an archive.
#pragma once

#include <string>
#include <vector>

#include "system/exit_status.h"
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
                            const FileNames* names = nullptr,
                            const std::vector<std::string>* named = nullptr);

// What repack does with a folder, all but the write: the folder read, the
// archive rebuilt and verified.
struct RepackPlan {
  Unpacked folder;
  RepackResult result;
  VerifyReport report;
  std::vector<std::string> warnings;  // one line each
  std::vector<std::string> problems;  // why repack refuses, one line each
  bool loaded = false;                // the folder's manifest and original.CMP were read
  bool edited() const { return !result.rebuilt.empty(); }
  // A problem, or a difference verify found in the rebuilt archive.
  bool refused() const { return !problems.empty() || !report.differences.empty(); }
};
void plan_repack(const std::string& dir, PaletteMode mode, RepackPlan& plan);

// The differences verify found in the rebuilt archive, then its summary;
// none when it found none.
std::vector<std::string> difference_lines(const RepackPlan& plan);
// The plan's refusal as its lines read: each problem after said (the
// program's "NAME: "), then verify's differences and summary as they are.
std::vector<std::string> refusal_lines(const RepackPlan& plan, const std::string& said);
// Each warning as "NAME: warning: ...".
std::vector<std::string> warning_lines(const RepackPlan& plan, const std::string& said);
// "N entries rebuilt; verify: ...", what repack tells of an archive written.
std::string rebuilt_text(const RepackPlan& plan);

// repack DIR OUT: plan_repack of the folder dir, then, unless the plan is
// refused, out written through a temporary name. Refused, with "OUT: why",
// when out may not be written (the plan then left empty) or could not be.
Refusal repack_folder(const std::string& dir, const std::string& out, PaletteMode mode,
                      RepackPlan& plan);

// status DIR: its exit status for the plan (ExitSuccess when nothing is
// edited, ExitFailure when repack would take the edits, ExitRefused when it
// would refuse); its lines for standard output (each edited picture, then the
// summary); its JSON document, the warnings and refusals in it after said.
ExitStatus status_of(const RepackPlan& plan);
// The version of status --json's document; its shape is docs/schemas/status.json.
constexpr int StatusFormat = 2;
// The state of that exit status, as status --json gives it: unedited, edited or refused.
const char* state_name(ExitStatus status);
std::vector<std::string> status_text(const RepackPlan& plan);
std::string status_json_text(const RepackPlan& plan, const std::string& said);
