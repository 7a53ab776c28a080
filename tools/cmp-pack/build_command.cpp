// build and sample: archives made from BMP files, or from pictures drawn by code.
#include <string>
#include <vector>

#include "cmp-pack/commands.h"
#include "cmp-pack/left_temporaries.h"
#include "encoders/archive_writer.h"
#include "encoders/entry_encoders.h"
#include "encoders/sample.h"
#include "system/fatal.h"
#include "system/help_examples.h"
#include "system/paths.h"
#include "system/platform.h"
#include "system/regular_files.h"
#include "system/safe_save.h"

namespace {

const char ItemHelp[] =
    "One entry per item, in order:\n"
    "  ss:PICTURE.BMP     a plain 8-bit picture\n"
    "  lz:PICTURE.BMP     a compressed 8-bit picture\n"
    "  seg:PICTURE.BMP    a 512 x 240 tiled screen\n"
    "  pac:P1.BMP,P2.BMP  a set of 288 x 208 16-colour pictures sharing one palette\n"
    "  scb8:PICTURE.BMP   an SCB8 picture (width a multiple of 8, height 1 to 255)\n"
    "  raw:FILE           the file's bytes as they are\n"
    "  empty              an empty index record\n"
    "The old form 'cmp-pack OUTPUT.CMP ITEM...' is the same command.\n"
    "Example: cmp-pack build NEW.CMP ss:title.bmp pac:left.bmp,right.bmp empty";

// "FILE: reason", as the command says it.
Refusal refused_file(const std::string& file, const std::string& reason) {
  return Refusal::because(file + ": " + reason);
}

// Both refusals already carry the path, so callers hand them on unchanged.
Refusal load_picture(const std::string& path, IndexedPicture& picture) {
  Bytes file;
  if (Refusal refused = read_regular_file(path, MaxPictureFileBytes, "a picture file", file))
    return refused_file(path, refused.why());
  if (Refusal refused = read_bmp(view_of(file), picture)) return refused_file(path, refused.why());
  return {};
}

// Empty parts are kept: "a.bmp,,b.bmp" gives three with an empty one in the middle, and an empty
// list gives one empty part. A path inside a set therefore cannot contain a comma.
std::vector<std::string> split_commas(const std::string& list) {
  std::vector<std::string> parts;
  std::size_t start = 0, comma;
  while ((comma = list.find(',', start)) != std::string::npos) {
    parts.push_back(list.substr(start, comma - start));
    start = comma + 1;
  }
  parts.push_back(list.substr(start));
  return parts;
}

// Filled by CLI11 while it parses; run_build reads it afterwards.
struct BuildOptions {
  std::string output;
  std::vector<std::string> items;
};

// The entry of a picture item: one picture of the kind, or a set's pictures.
Refusal make_picture_entry(const std::string& item, const std::string& kind,
                           const std::string& operand, Bytes& entry) {
  const EntryEncoder* encoder = encoder_named(kind);
  if (encoder == nullptr) return refused_file(item, "unknown item kind '" + kind + "'");
  std::vector<IndexedPicture> pictures;
  // Only an encoder that takes a set has its operand split, so a single picture's path may contain
  // commas.
  for (const std::string& path :
       encoder->takes_set ? split_commas(operand) : std::vector<std::string>{operand}) {
    pictures.emplace_back();
    if (Refusal unread = load_picture(path, pictures.back())) return unread;
  }
  // The encoder gets all the pictures together, so its refusal names the whole operand, not one
  // file of it.
  if (Refusal refused = encoder->build(pictures, entry)) return refused_file(operand, refused.why());
  return {};
}

Refusal make_entry(const std::string& item, Bytes& entry) {
  // The entry stays without bytes, which is what gives an empty index record.
  if (item == "empty") return {};
  // The first colon ends the kind and later ones belong to the path: ss:C:\title.bmp gives ss and
  // C:\title.bmp.
  std::size_t colon = item.find(':');
  if (colon == std::string::npos)
    return refused_file(item, "unknown item; see cmp-pack build --help");
  std::string kind = item.substr(0, colon), operand = item.substr(colon + 1);
  if (kind == "raw") {
    // Raw bytes have their own limit, MaxRawEntryBytes, and return from here; the ChunkBytes check
    // below is for encoded pictures.
    if (Refusal refused = read_regular_file(operand, MaxRawEntryBytes, "a raw entry", entry))
      return refused_file(operand, refused.why());
    return {};
  }
  if (Refusal refused = make_picture_entry(item, kind, operand, entry)) return refused;
  if (entry.size() > static_cast<std::size_t>(ChunkBytes)) {
    return refused_file(operand, "the entry takes more than the 267 sectors the extractor loads");
  }
  return {};
}

// The archive is complete in memory before the output path is looked at, and left temporaries are
// removed only once that path is accepted, so entries that do not fit an archive change nothing on
// disk.
Refusal write_archive(const std::string& output, const std::vector<Bytes>& entries) {
  Bytes archive;
  if (Refusal refused = build_archive(entries, archive)) return refused_file(output, refused.why());
  if (Refusal refused = output_refusal(output)) return refused_file(output, refused.why());
  std::string folder = directory_of(output, native_path_syntax());
  remove_left_temporaries(folder);
  if (Refusal refused = save_durably(folder, output, view_of(archive)))
    return refused_file(output, "cannot be written: " + refused.why());
  return {};
}

// What build and sample end with: the archive written, or why not.
ExitStatus ended(const Refusal& refused) {
  // A Refusal tests true when it holds a reason, so an empty one is success.
  if (!refused) return ExitSuccess;
  warn(refused.why());
  return ExitRefused;
}

// What an interrupted build or sample leaves: the archive is put in place whole, or not at all.
void take_interruptions(const std::string& output) {
  say_what_an_interruption_leaves(output +
                                  " is as it was, or whole new; no temporary file is left");
}

ExitStatus run_build(const BuildOptions& options) {
  // Set before the first file is read, so that the message is in place for the whole run.
  take_interruptions(options.output);
  std::vector<Bytes> entries;
  for (const std::string& item : options.items) {
    // Each item gets its own slot, empty ones too, so item order is record order: ss:a.bmp empty
    // ss:b.bmp makes records 0, 1 and 2, with 1 empty. The first refusal ends the run before
    // write_archive, with the output untouched.
    entries.emplace_back();
    if (Refusal refused = make_entry(item, entries.back())) return ended(refused);
  }
  return ended(write_archive(options.output, entries));
}

}  // namespace

Command add_build_command(CLI::App& app) {
  // CLI11 keeps references to these fields and fills them when it parses, after this function has
  // returned; the shared pointer copied into the callback keeps them alive until then and through
  // run_build.
  auto options = std::make_shared<BuildOptions>();
  CLI::App* build =
      app.add_subcommand("build", "Build an archive from BMP files, one entry per item");
  build->footer(shell_examples(ItemHelp));
  build->add_option("OUTPUT.CMP", options->output, "The archive to write")->required();
  build->add_option("ITEM", options->items,
                    shell_examples("An entry: ss:, lz:, seg:, scb8: or raw:FILE, pac:FILE,FILE,... "
                                   "or empty ('cmp-pack build --help' tells each)"));
  return {build, [options] { return run_build(*options); }};
}

Command add_sample_command(CLI::App& app) {
  // Shared for the same reason as build's options: the parser writes the name later and the
  // callback reads it.
  auto output = std::make_shared<std::string>();
  CLI::App* sample = app.add_subcommand(
      "sample", "Write a sample archive: one entry of every kind, pictures drawn by code");
  sample->footer(
      shell_examples("The old form 'cmp-pack --sample OUTPUT.CMP' is the same command.\n"
                     "Example: cmp-pack sample SAMPLE.CMP"));
  sample->add_option("OUTPUT.CMP", *output, "The archive to write")->required();
  // No input files are read here, so a refusal can only come from write_archive.
  return {sample, [output] {
            take_interruptions(*output);
            return ended(write_archive(*output, make_sample_entries()));
          }};
}
