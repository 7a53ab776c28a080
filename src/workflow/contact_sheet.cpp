// index.html: every picture of an unpacked folder as a thumbnail in one grid,
// then each distinct palette once, as a small picture of its entries, which
// the thumbnails refer to; a click opens the picture at full size.
// Plain HTML and CSS, nothing fetched; pictures load as they scroll into
// view, so a sheet of hundreds opens at once.

#include <algorithm>
#include <map>

#include "system/counted.h"
#include "workflow/disc.h"
#include "workflow/edits.h"
#include "workflow/html_text.h"
#include "workflow/unpack.h"

namespace {

// A thumbnail's box, in CSS pixels; the grid's columns are a little wider.
constexpr std::int64_t BoxSide = 160;
// The least a thumbnail is across: a strip of 2040 x 8 shows its start,
// enlarged and cut by the box, rather than a line.
constexpr std::int64_t ShortestSide = 32;

const char Style[] =
    "body{font:14px sans-serif;background:#eee;color:#111;margin:16px;overflow-wrap:anywhere}"
    "section{background:#fff;margin:0 0 12px;padding:8px 12px;border:1px solid #ccc}"
    "h2{font-size:15px;margin:0 0 6px}"
    ".grid{display:grid;grid-template-columns:repeat(auto-fill,minmax(180px,1fr));gap:8px}"
    "figure{margin:0;min-width:0}"
    "figcaption{font:12px monospace;overflow-wrap:anywhere}"
    ".box{display:flex;align-items:center;justify-content:center;height:160px;"
    "overflow:hidden;background:#f4f4f4;border:1px solid #ccc}"
    ".box.crop{justify-content:flex-start;align-items:flex-start}"
    "img{display:block;flex:none;image-rendering:pixelated}"
    ".palettes{display:flex;flex-wrap:wrap;gap:8px}"
    ".palettes figure{width:104px}"
    ".palettes img{width:96px;border:1px solid #ccc}"
    ".thumbs{display:flex;flex-wrap:wrap;gap:6px;margin:4px 0}"
    ".thumbs img{width:96px;height:72px;object-fit:contain;background:#f4f4f4;"
    "border:1px solid #ccc}"
    ".empty{color:#666;font-style:italic;margin:2px 0}";

// A thumbnail's size on the page: the picture fitted to the box, small ones
// enlarged by a whole factor so that their pixels stay square. A shape that
// fitting would leave under ShortestSide across is shown that wide instead,
// its start, cut by the box.
struct Thumbnail {
  std::int64_t width = 0, height = 0;
  bool cropped = false;
};

Thumbnail thumbnail_of(std::int64_t width, std::int64_t height) {
  std::int64_t longer = std::max(width, height), shorter = std::min(width, height);
  if (shorter <= 0) return {0, 0, false};  // a picture of no pixels: an empty box
  if (longer <= BoxSide) {
    std::int64_t factor = BoxSide / longer;
    return {width * factor, height * factor, false};
  }
  if (shorter * BoxSide >= ShortestSide * longer)
    return {width * BoxSide / longer, height * BoxSide / longer, false};
  if (shorter < ShortestSide) {
    std::int64_t factor = (ShortestSide + shorter - 1) / shorter;
    return {width * factor, height * factor, true};
  }
  return {width * ShortestSide / shorter, height * ShortestSide / shorter, true};
}

// Each distinct palette, numbered from 1 in the order entries first use it.
using PaletteNumbers = std::map<std::vector<Colour15>, std::size_t>;

PaletteNumbers number_palettes(const ArchiveNotes& notes) {
  PaletteNumbers numbers;
  for (const EntryNote& note : notes.entries) {
    if (!note.pictures.empty() && !note.palette.empty())
      numbers.emplace(note.palette, numbers.size() + 1);
  }
  return numbers;
}

// The palettes' section: each one with the entries that use it.
std::string palettes_section(const ArchiveNotes& notes, const PaletteNumbers& numbers) {
  std::vector<std::string> users(numbers.size() + 1);
  std::vector<std::int64_t> counts(numbers.size() + 1);
  for (const EntryNote& note : notes.entries) {
    auto numbered = numbers.find(note.palette);
    if (note.pictures.empty() || numbered == numbers.end()) continue;
    std::string& list = users[numbered->second];
    list += (list.empty() ? "" : ", ") + std::to_string(note.record.index);
    ++counts[numbered->second];
  }
  std::string html = "<section>\n<h2>" +
                     counted(static_cast<std::int64_t>(numbers.size()), "palette") +
                     "</h2>\n<div class=\"palettes\">\n";
  std::vector<const std::vector<Colour15>*> in_order(numbers.size());
  for (const auto& numbered : numbers) in_order[numbered.second - 1] = &numbered.first;
  for (std::size_t n = 1; n <= in_order.size(); ++n) {
    IndexedPicture picture = palette_picture(*in_order[n - 1]);
    html += "<figure id=\"palette-" + std::to_string(n) + "\"><img src=\"" + png_data_uri(picture) +
            "\" height=\"" + std::to_string(6 * picture.height) + "\" alt=\"palette " +
            std::to_string(n) + "\" title=\"palette entries 0 to " +
            std::to_string(in_order[n - 1]->size() - 1) +
            ", 16 a row\"><figcaption title=\"entries " + users[n] + "\">palette " +
            std::to_string(n) + " · " + counted(counts[n], "entry", "entries") +
            "</figcaption></figure>\n";
  }
  return html + "</div>\n</section>\n";
}

std::string picture_figure(const EntryNote& note, std::size_t which, std::size_t palette) {
  const PictureNote& picture = note.pictures[which];
  Thumbnail shown = thumbnail_of(picture.width, picture.height);
  std::string url = url_of(picture.file);
  std::string of = note.pictures.size() > 1 ? " · " + std::to_string(which + 1) + " of " +
                                                  std::to_string(note.pictures.size())
                                            : "";
  std::string place =
      "sector " + std::to_string(note.record.start) + ", " + counted(note.record.sectors, "sector");
  std::string refer = palette == 0 ? ""
                                   : " · <a href=\"#palette-" + std::to_string(palette) +
                                         "\">palette " + std::to_string(palette) + "</a>";
  return "<figure><a class=\"box" + std::string(shown.cropped ? " crop" : "") + "\" href=\"" + url +
         "\" title=\"" + escaped_html(picture.file) + " at full size\"><img src=\"" + url +
         "\" width=\"" + std::to_string(shown.width) + "\" height=\"" +
         std::to_string(shown.height) + "\" loading=\"lazy\" alt=\"" + escaped_html(picture.file) +
         "\"></a><figcaption title=\"" + place + "\">" + escaped_html(picture.file) + "<br>entry " +
         std::to_string(note.record.index) + " · " + escaped_html(note.kind) + of + " · " +
         std::to_string(picture.width) + " × " + std::to_string(picture.height) + refer +
         "</figcaption></figure>\n";
}

std::string no_picture_line(const EntryNote& note) {
  return "<p class=\"empty\">" +
         escaped_html("entry " + std::to_string(note.record.index) + " · " + note.kind) +
         ": no picture (sector " + std::to_string(note.record.start) + ", " +
         counted(note.record.sectors, "sector") + ")</p>\n";
}

std::string page_head(const std::string& title) {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n<title>" + escaped_html(title) +
         "</title>\n<style>" + Style + "</style></head>\n<body>\n<h1>" + escaped_html(title) +
         "</h1>\n";
}

}  // namespace

std::string make_contact_sheet(const ArchiveNotes& notes) {
  std::string html = page_head(notes.name) + "<p>" + std::to_string(notes.size) + " bytes, " +
                     counted(static_cast<std::int64_t>(notes.entries.size()), "index record") +
                     "</p>\n";
  PaletteNumbers palettes = number_palettes(notes);
  std::string empty;
  html += "<section>\n<div class=\"grid\">\n";
  for (const EntryNote& note : notes.entries) {
    if (note.pictures.empty()) empty += no_picture_line(note);
    auto numbered = palettes.find(note.palette);
    std::size_t palette = numbered == palettes.end() ? 0 : numbered->second;
    for (std::size_t p = 0; p < note.pictures.size(); ++p) html += picture_figure(note, p, palette);
  }
  html += "</div>\n</section>\n";
  if (!empty.empty()) html += "<section>\n" + empty + "</section>\n";
  return html + palettes_section(notes, palettes) + "</body></html>\n";
}

std::string make_disc_sheet(const Disc& disc) {
  std::int64_t pictures = 0;
  for (const DiscArchive& archive : disc) pictures += archive.pictures;
  std::string html = page_head(counted(static_cast<std::int64_t>(disc.size()), "archive") + ", " +
                               counted(pictures, "picture"));
  for (const DiscArchive& archive : disc) {
    std::string folder = url_of(archive.folder) + "/";
    html += "<section>\n<h2><a href=\"" + folder + ContactSheetName + "\">" +
            escaped_html(archive.name) + "</a> · " + counted(archive.pictures, "picture") + " · " +
            std::to_string(archive.size) + " bytes</h2>\n<div class=\"thumbs\">";
    for (const std::string& file : archive.firsts) {
      std::string url = folder + url_of(file);
      html += "<a href=\"" + url + "\"><img src=\"" + url + "\" loading=\"lazy\" alt=\"" +
              escaped_html(file) + "\"></a>";
    }
    html += "</div>\n</section>\n";
  }
  return html + "</body></html>\n";
}
