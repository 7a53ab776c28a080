// unpack, status, repack and verify of a whole disc: each archive of
// disc.json through the one-archive code, a few archives at once on threads
// of their own (so memory grows with the threads, not with the archives).
// What each archive tells goes to the front end's hooks in the disc's order;
// each command gives back what it ends with. Nothing here prints.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "system/exit_status.h"
#include "workflow/disc.h"
#include "workflow/edits.h"

// What the four commands do with a disc folder.
struct DiscRun {
  PaletteMode mode = PaletteMode::Keep;
  bool all = false;   // repack: the unedited archives too; verify: each must be there
  bool json = false;  // status
  bool html = false;  // status: the review page's section of each archive
  bool png = false;   // unpack
  // unpack and repack: files may be saved on several threads (the signals
  // that remove temporary files are taken by a thread of their own).
  bool saves_on_threads = false;
  // status --json: "NAME: ", which begins the warnings and refusals it quotes.
  std::string said;
};

// What a command ends with, once its archives are done or it is refused.
struct DiscOutcome {
  ExitStatus status = ExitSuccess;
  std::vector<std::string> told;    // closing lines for standard error, in the tool's words
  std::vector<std::string> report;  // closing lines for standard output
  std::string document;             // or, with --json, the closing JSON document
  std::string page;                 // status with html: the review page
  bool completed = false;           // every archive gone through, or written: a summary follows
  std::int64_t archives = 0, pictures = 0, edits = 0;  // of the archives done
};

// The hooks hear from the ordered pool's finishing thread, one call at a
// time, so they may print there.
class DiscHooks {
 public:
  virtual ~DiscHooks() = default;
  // Before an archive is done and then about ten times a second until it
  // is: what is being done, e.g. "NAME: verifying (2 of 5)".
  virtual void working(const std::string& text) = 0;
};

// The archives the arguments name, in order, each as unpack takes it: itself
// when something is there, otherwise every archive extract would find for it.
Refusal find_disc_archives(const std::vector<std::string>& arguments,
                           std::vector<std::string>& paths);

// What of the files is CMP archives, as disc.json keeps them; passed_over
// gets each file that is no CMP archive. Names that collide, or a file that
// cannot be read, are refused.
Refusal gather_disc(const std::vector<std::string>& paths, Disc& disc,
                    std::vector<std::string>& passed_over);

class UnpackHooks : public DiscHooks {
 public:
  // An archive is in its folder: "WORK/FOLDER: N pictures".
  virtual void unpacked(const std::string& text) = 0;
};
// unpack of the disc's archives into WORK (an empty or new folder); once
// one archive is refused, those not yet begun are left, and WORK is left
// without disc.json.
DiscOutcome unpack_disc(Disc& disc, const std::string& work, const DiscRun& run,
                        UnpackHooks& hooks);

// What status tells of one archive.
struct ArchiveStatus {
  ExitStatus status = ExitSuccess;
  std::int64_t pictures = 0, edited = 0;
  std::string state;                  // unedited, N pictures edited, refused
  std::vector<std::string> warnings;  // the tool's words
  std::vector<std::string> lines;     // to stand under the archive's line
  std::string json;                   // its one-archive status, with --json
  std::string html;                   // its section of the review page, with html
};
class StatusHooks : public DiscHooks {
 public:
  virtual void told(const DiscArchive& archive, const ArchiveStatus& status) = 0;
};
// status of every archive; the worst of theirs is the disc's. Its report is
// the summary line, or with --json the whole document.
DiscOutcome status_disc(const std::string& work, const DiscRun& run, StatusHooks& hooks);

// What repack tells of one archive: its warnings and, when refused, why.
struct ArchiveRepack {
  std::string folder;                    // WORK/FOLDER, which is refused
  std::vector<std::string> warnings;     // the tool's words
  std::vector<std::string> problems;     // the tool's words
  std::vector<std::string> differences;  // verify's lines, as they stand
  bool refused() const { return !problems.empty() || !differences.empty(); }
};
class RepackHooks : public DiscHooks {
 public:
  virtual void told(const DiscArchive& archive, const ArchiveRepack& repack) = 0;
};
// Every archive planned and verified, each edited one (with all, every one)
// written to a temporary file of OUTDIR as soon as it is made; only when all
// pass are they put in place, otherwise OUTDIR is left as it was.
DiscOutcome repack_disc(const std::string& work, const std::string& outdir, const DiscRun& run,
                        RepackHooks& hooks);

// What verify tells of one archive.
struct ArchiveCheck {
  ExitStatus status = ExitRefused;
  std::vector<std::string> lines;  // for standard output
  std::string refusal;             // why it cannot be verified, the tool's words
  std::int64_t pictures = 0, edited = 0;
};
class VerifyHooks : public DiscHooks {
 public:
  virtual void told(const ArchiveCheck& check) = 0;
};
// verify of every archive of the disc against OUTDIR, the folder repack wrote.
DiscOutcome verify_disc(const std::string& work, const std::string& outdir, const DiscRun& run,
                        VerifyHooks& hooks);
