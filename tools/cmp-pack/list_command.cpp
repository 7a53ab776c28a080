// list: what archives hold, as lines or as one JSON document.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cmp-pack/commands.h"
#include "cmp-pack/left_temporaries.h"
#include "decoders/listing.h"
#include "format/name_codes.h"
#include "image/bmp_reader.h"
#include "system/fatal.h"
#include "system/find_archives.h"
#include "system/native_text.h"
#include "system/help_examples.h"
#include "system/paths.h"
#include "system/platform.h"
#include "system/regular_files.h"
#include "workflow/json_names.h"

namespace {

using Json = nlohmann::ordered_json;

// The version of the document list --json writes; its shape is
// docs/schemas/list.json.
constexpr int ListFormat = 2;

struct ListOptions {
  std::vector<std::string> archives;
  bool json = false;
};

// The archive's file name, without the folders before it.
std::string file_name_of(const std::string& path) {
  return path.substr(directory_length(path, native_path_syntax()));
}

Json entry_json(const ListedEntry& listed, const std::string& name_part,
                std::int32_t entry_count) {
  Json entry = {{"index", listed.index},
                {"start_sector", listed.start},
                {"sector_count", listed.sectors},
                {"kind", listed.kind}};
  if (listed.sized) {
    entry["width"] = listed.width;
    entry["height"] = listed.height;
  }
  if (!listed.note.empty()) entry["note"] = listed.note;
  if (listed.set_pictures >= 0) entry["set_picture_count"] = listed.set_pictures;
  entry["picture_count"] = listed.picture_count();
  Json pictures = Json::array();
  for (const std::string& name : picture_names(listed, name_part, entry_count)) {
    pictures.push_back({{"name", name},
                        {"width", listed.width},
                        {"height", listed.height},
                        {"colour_count", listed.colours}});
  }
  entry["pictures"] = pictures;
  return entry;
}

// Text laid out as dump(2) lays it out `depth` levels in: every line after
// the first indented by two spaces a level.
std::string indented(const std::string& text, int depth) {
  std::string margin(static_cast<std::size_t>(depth) * 2, ' '), shifted;
  for (char c : text) shifted += c == '\n' ? "\n" + margin : std::string(1, c);
  return shifted;
}

// The error number of the first write to standard output that failed
// (EPIPE for a reader gone, on Windows too); nothing is written after it.
int output_error = 0;

void put_text(const std::string& text, bool flush_now = false) {
  if (output_error == 0) output_error = write_standard_output(text, flush_now);
}

// One archive of the archives array, written as it goes, an entry at a
// time, so that its memory is one entry's however many entries and pictures
// the archive gives; its bytes are those of the whole document dumped at once.
void put_archive_json(const std::string& path, const std::string& name_part, const Bytes& archive,
                      const std::vector<ListedEntry>& entries, bool first) {
  std::int32_t count = static_cast<std::int32_t>(entries.size());
  std::int64_t pictures = 0;
  for (const ListedEntry& listed : entries) pictures += listed.picture_count();
  // Names come from the file system and may be any bytes; replace what is no UTF-8.
  std::string head = document_text(Json{{"path", path},
                                        {"name", file_name_of(path)},
                                        {"size", archive.size()},
                                        {"entry_count", count},
                                        {"picture_count", pictures}});
  head = head.substr(0, head.size() - 2) + ",\n  \"entries\": [";
  put_text((first ? "\n    " : ",\n    ") + indented(head, 2));
  for (std::size_t i = 0; i < entries.size(); ++i)
    put_text((i == 0 ? "\n        " : ",\n        ") +
             indented(document_text(entry_json(entries[i], name_part, count)), 4));
  put_text(entries.empty() ? "]\n    }" : "\n      ]\n    }");
}

// "cmp-pack: ARCHIVE: reason" on standard error.
void refuse(const std::string& archive, const std::string& reason) {
  warn(archive + ": " + reason);
}

// Lists one archive as lines, or as an element of the archives array; false
// when it could not be read or is no archive. Several archives' lines each
// come under their path.
bool list_one(const std::string& path, const ListOptions& options, bool several, bool& first) {
  Bytes archive;
  if (Refusal refused = read_regular_file(path, MaxArchiveBytes, "an archive", archive)) {
    refuse(path, refused.why());
    return false;
  }
  std::vector<ListedEntry> entries;
  std::string text;
  bool listed = options.json ? read_listing(view_of(archive), entries)
                             : listing_text(view_of(archive), text);
  if (!listed) {
    refuse(path, "not a CMP archive");
    return false;
  }
  std::string name_part;
  if (Refusal unnamed = options.json ? picture_name_part(path, name_part) : Refusal()) {
    refuse(path, unnamed.why());
    return false;
  }
  if (options.json) {
    put_archive_json(path, name_part, archive, entries, first);
  } else {
    put_text((several ? (first ? "" : "\n") + shown_name(path) + ":\n" : "") + text);
  }
  first = false;
  return true;
}

// What an argument names: the archives it finds, as extract finds them; or,
// when it finds none and holds no wildcard, the file as it is named, which
// is read for its reason; or nothing.
struct Named {
  ArchiveSearch search;
  std::vector<std::string> paths;
};

Named named_by(const std::string& argument) {
  Named named{find_archives(argument), {}};
  for (const FoundArchive& archive : named.search.archives) named.paths.push_back(archive.path);
  if (named.paths.empty() && argument.find_first_of("*?") == std::string::npos)
    named.paths.push_back(argument);
  return named;
}

ExitStatus run_list(const ListOptions& options) {
  say_what_an_interruption_leaves("no file was written");
  std::vector<Named> arguments;
  std::size_t archives = 0;
  for (const std::string& argument : options.archives) {
    arguments.push_back(named_by(argument));
    archives += arguments.back().paths.size();
  }
  if (options.json) put_text("{\n  \"format\": " + std::to_string(ListFormat) + ",\n  \"archives\": [");
  bool all_listed = true, first = true;
  for (const Named& named : arguments) {
    if (named.paths.empty()) warn(no_match_text(named.search));
    all_listed &= !named.paths.empty();
    for (const std::string& path : named.paths) all_listed &= list_one(path, options, archives > 1, first);
  }
  if (options.json) put_text(first ? "]\n}\n" : "\n  ]\n}\n");
  put_text("", true);
  if (output_error != 0) finish_process(ExitFailure, output_error);
  return all_listed ? ExitSuccess : ExitRefused;
}

}  // namespace

Command add_list_command(CLI::App& app) {
  auto options = std::make_shared<ListOptions>();
  CLI::App* list = app.add_subcommand(
      "list",
      "Show what archives hold: index, start sector, sectors, kind and picture size of each "
      "index record");
  list->add_option("ARCHIVE", options->archives,
                   "An archive, or a pattern of archives, as extract takes them")
      ->required();
  list->add_flag("--json", options->json,
                 "One JSON document (format 2): per archive its path, name, size, entry and "
                 "picture counts, and per index record its index, start sector, sector count, "
                 "kind and the pictures it yields (name, width, height, colour count)");
  list->footer(shell_examples(
      "Several archives are listed in order, each under its path. A file that cannot be read "
      "or is no CMP archive is named and passed over; the exit status is then 2.\n"
      "Example: cmp-pack list --json data/CM01.CMP 'data/CM1*'"));
  return {list, [options] { return run_list(*options); }};
}
