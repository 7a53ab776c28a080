// index.html: every picture of an unpacked folder as a thumbnail scaled to
// fit a grid, entry by entry, with each entry's own palette; a click opens
// the picture at full size. Plain HTML and CSS, nothing fetched; pictures
// load as they scroll into view, so a sheet of hundreds opens at once.

#include "system/counted.h"
#include "system/hex_text.h"
#include "workflow/disc.h"
#include "workflow/edits.h"
#include "workflow/unpack.h"

namespace {

const char Style[] =
    "body{font:14px sans-serif;background:#eee;color:#111;margin:16px}"
    "section{background:#fff;margin:0 0 12px;padding:8px 12px;border:1px solid #ccc}"
    "h2{font-size:15px;margin:0 0 6px}"
    ".grid{display:grid;grid-template-columns:repeat(auto-fill,minmax(180px,1fr));gap:8px}"
    "figure{margin:0;min-width:0}"
    "figcaption{font:12px monospace;overflow-wrap:anywhere}"
    "figure a{display:flex;align-items:center;justify-content:center;height:160px;"
    "background:#f4f4f4;border:1px solid #ccc}"
    "img{display:block;max-width:100%;max-height:160px;width:auto;height:auto;"
    "object-fit:contain;image-rendering:pixelated}"
    ".palette{display:flex;flex-wrap:wrap;max-width:640px;margin:4px 0}"
    ".palette span{width:9px;height:9px;border:.5px solid #0002}"
    ".empty{color:#666;font-style:italic}";

std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '"')
      out += "&quot;";
    else
      out += c;
  }
  return out;
}

// A file name as a relative URL: bytes other than letters, digits and -._~ as %XX.
std::string url_of(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '~';
    out += plain ? std::string(1, static_cast<char>(c)) : "%" + hex_digits(c, true);
  }
  return out;
}

std::string palette_strip(const EntryNote& note) {
  std::string html = "<div class=\"palette\" title=\"palette entries 0 to " +
                     std::to_string(note.own_colours - 1) + "\">";
  html.reserve(html.size() + 64 * note.palette.size() + 8);
  for (std::size_t i = 0; i < note.palette.size();
       ++i) {  // appended piece by piece: no temporaries
    std::string colour = colour_text(note.palette[i]);
    html += "<span style=\"background:";
    html += colour;
    html += "\" title=\"";
    html += std::to_string(i);
    html += ": ";
    html += colour;
    html += "\"></span>";
  }
  return html + "</div>\n";
}

std::string entry_section(const EntryNote& note) {
  std::string head = "entry " + std::to_string(note.record.index) + " · " + note.kind;
  if (note.pictures.empty()) {
    return "<p class=\"empty\">" + escaped(head) + ": no picture (sector " +
           std::to_string(note.record.start) + ", " + counted(note.record.sectors, "sector") +
           ")</p>\n";
  }
  std::string count =
      note.pictures.size() > 1 ? " · " + std::to_string(note.pictures.size()) + " pictures" : "";
  std::string place =
      " · sector " + std::to_string(note.record.start) + ", " + counted(note.record.sectors, "sector");
  std::string html = "<section>\n<h2>" + escaped(head + count + place) + "</h2>\n" +
                     palette_strip(note) + "<div class=\"grid\">\n";
  for (const PictureNote& picture : note.pictures) {
    std::string size = std::to_string(picture.width) + " × " + std::to_string(picture.height);
    std::string url = url_of(picture.file);
    html += "<figure><a href=\"" + url + "\" title=\"" + escaped(picture.file) +
            " at full size\"><img src=\"" + url + "\" width=\"" + std::to_string(picture.width) +
            "\" height=\"" + std::to_string(picture.height) + "\" loading=\"lazy\" alt=\"" +
            escaped(picture.file) + "\"></a><figcaption>" + escaped(picture.file) + " · entry " +
            std::to_string(note.record.index) + " · " + escaped(note.kind) + " · " + size +
            "</figcaption></figure>\n";
  }
  return html + "</div>\n</section>\n";
}

}  // namespace

std::string make_contact_sheet(const ArchiveNotes& notes) {
  std::string html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n<title>" +
                     escaped(notes.name) + "</title>\n<style>" + Style +
                     "</style></head>\n<body>\n<h1>" + escaped(notes.name) + "</h1>\n<p>" +
                     std::to_string(notes.size) + " bytes, " +
                     counted(static_cast<std::int64_t>(notes.entries.size()), "index record") +
                     "</p>\n";
  for (const EntryNote& note : notes.entries) html += entry_section(note);
  return html + "</body></html>\n";
}

std::string make_disc_sheet(const Disc& disc) {
  std::int64_t pictures = 0;
  for (const DiscArchive& archive : disc) pictures += archive.pictures;
  std::string html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n<title>" +
                     counted(static_cast<std::int64_t>(disc.size()), "archive") +
                     "</title>\n<style>" + Style + "</style></head>\n<body>\n<h1>" +
                     counted(static_cast<std::int64_t>(disc.size()), "archive") + ", " +
                     counted(pictures, "picture") + "</h1>\n<section>\n<ul>\n";
  for (const DiscArchive& archive : disc) {
    html += "<li><a href=\"" + url_of(archive.folder) + "/" + ContactSheetName + "\">" +
            escaped(archive.name) + "</a> · " + counted(archive.pictures, "picture") + " · " +
            std::to_string(archive.size) + " bytes</li>\n";
  }
  return html + "</ul>\n</section>\n</body></html>\n";
}
