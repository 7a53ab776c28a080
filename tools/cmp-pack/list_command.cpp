// list: what an archive holds, as lines or as one JSON document.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "cmp-pack/commands.h"
#include "cmp-pack/left_temporaries.h"
#include "decoders/listing.h"
#include "format/name_codes.h"
#include "image/bmp_reader.h"
#include "system/fatal.h"
#include "system/help_examples.h"
#include "system/paths.h"
#include "system/platform.h"
#include "system/regular_files.h"
#include "workflow/json_names.h"

namespace {

struct ListOptions {
  std::string archive;
  bool json = false;
};

// The name part of an archive's pictures, from its file name as cmp2bmp forms it.
std::string name_part_of(const std::string& path) {
  const PathSyntax& syntax = native_path_syntax();
  std::string name = path.substr(directory_length(path, syntax));
  return make_name_part(make_base_name(name), syntax.character_length);
}

nlohmann::ordered_json record_json(const ListedEntry& listed, const std::string& name_part,
                                   std::int32_t entry_count) {
  nlohmann::ordered_json record = {{"index", listed.index},
                                   {"start", listed.start},
                                   {"sectors", listed.sectors},
                                   {"kind", listed.kind}};
  if (listed.sized) {
    record["width"] = listed.width;
    record["height"] = listed.height;
  }
  if (!listed.note.empty()) record["note"] = listed.note;
  if (listed.set_pictures >= 0) record["set_pictures"] = listed.set_pictures;
  nlohmann::ordered_json pictures = nlohmann::ordered_json::array();
  for (const std::string& name : picture_names(listed, name_part, entry_count)) {
    pictures.push_back({{"name", name},
                        {"width", listed.width},
                        {"height", listed.height},
                        {"colours", listed.colours}});
  }
  record["pictures"] = pictures;
  return record;
}

// A record's text as an element of the records array: every line after the
// first four spaces further in.
std::string record_text(const nlohmann::ordered_json& record) {
  std::string text = document_text(record), element = "\n    ";
  for (char c : text) element += c == '\n' ? std::string("\n    ") : std::string(1, c);
  return element;
}

// The error number of the first write to standard output that failed
// (EPIPE for a reader gone, on Windows too); nothing is written after it.
int output_error = 0;

void put_text(const std::string& text, bool flush_now = false) {
  if (output_error == 0) output_error = write_standard_output(text, flush_now);
}

// The document written as it goes, a record at a time, so that its memory is
// one record's however many records and pictures the archive gives; its
// bytes are those of the whole document dumped at once.
void print_json(const std::string& path, const Bytes& archive,
                const std::vector<ListedEntry>& entries) {
  std::string name_part = name_part_of(path);
  std::int32_t count = static_cast<std::int32_t>(entries.size());
  // Names come from the file system and may be any bytes; replace what is no UTF-8.
  std::string head = document_text(nlohmann::ordered_json{
      {"archive", path}, {"size", archive.size()}, {"entries", count}});
  put_text(head.substr(0, head.size() - 2) + ",\n  \"records\": [");
  for (std::size_t i = 0; i < entries.size(); ++i)
    put_text((i == 0 ? "" : ",") + record_text(record_json(entries[i], name_part, count)));
  put_text(entries.empty() ? "]\n}\n" : "\n  ]\n}\n");
}

// "cmp-pack: ARCHIVE: reason" on standard error; the status of a refusal.
ExitStatus refuse(const std::string& archive, const std::string& reason) {
  warn(archive + ": " + reason);
  return ExitRefused;
}

ExitStatus run_list(const ListOptions& options) {
  say_what_an_interruption_leaves("no file was written");
  Bytes archive;
  if (Refusal refused = read_regular_file(options.archive, MaxArchiveBytes, "an archive", archive))
    return refuse(options.archive, refused.why());
  if (!options.json) {
    std::string text;
    if (!listing_text(view_of(archive), text)) return refuse(options.archive, "not a CMP archive");
    put_text(text);
  } else {
    std::vector<ListedEntry> entries;
    if (!read_listing(view_of(archive), entries))
      return refuse(options.archive, "not a CMP archive");
    print_json(options.archive, archive, entries);
  }
  put_text("", true);
  if (output_error != 0) finish_process(ExitFailure, output_error);
  return ExitSuccess;
}

}  // namespace

Command add_list_command(CLI::App& app) {
  auto options = std::make_shared<ListOptions>();
  CLI::App* list = app.add_subcommand(
      "list", "Show what an archive holds: index, start sector, sectors, kind and picture size");
  list->add_option("ARCHIVE", options->archive, "The archive to list")->required();
  list->add_flag("--json", options->json,
                 "One JSON document: the archive's name, size and entry count, and per index "
                 "record its index, start, sectors, kind and the pictures it yields (name, width, "
                 "height, colours)");
  list->footer(shell_examples("Example: cmp-pack list --json data/CM01.CMP"));
  return {list, [options] { return run_list(*options); }};
}
