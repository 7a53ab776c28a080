/*
 * Builds an HTML page that shows the edits of repack plans, and saves it. review_section turns one
 * plan into a section: its summary, refusals and warnings, then a part for each status line. For a
 * line with an edited picture, the part sets the archive's picture beside the file's, adds a map
 * of changed pixels when the sizes agree, and shows palette changes. review_page joins finished
 * sections under a heading. Pictures go in as data URIs and the style is inline, so the page needs
 * no other file.
 */
#include "workflow/review_page.h"

#include <algorithm>
#include <map>
#include <set>

#include "decoders/archive_pictures.h"
#include "system/counted.h"
#include "system/paths.h"
#include "system/platform.h"
#include "system/safe_save.h"
#include "workflow/disc.h"
#include "workflow/disc_archive.h"
#include "workflow/html_text.h"
#include "workflow/status_lines.h"
#include "workflow/unpacked_folder.h"

namespace {

// The class names must match those the functions below write: swatch picks new or borrowed, and
// review_section passes refusal and warning to listed.
const char Style[] =
    "body{font:14px sans-serif;background:#eee;color:#111;margin:16px;overflow-wrap:anywhere}"
    "section{background:#fff;margin:0 0 12px;padding:8px 12px;border:1px solid #ccc}"
    "h2{font-size:16px;margin:0 0 6px}h3{font:bold 13px monospace;margin:12px 0 4px;"
    "overflow-wrap:anywhere}"
    ".refusal{color:#b00000;font-weight:bold;overflow-wrap:anywhere}"
    ".warning{color:#805000;overflow-wrap:anywhere}"
    ".where{margin:0 0 4px;color:#333}"
    ".trio{display:flex;flex-wrap:wrap;gap:12px;align-items:flex-start}"
    "figure{margin:0;max-width:100%}figcaption{font:12px monospace}"
    "img{display:block;width:100%;height:auto;image-rendering:pixelated;"
    "background:#f4f4f4;border:1px solid #ccc}"
    ".swatches{display:flex;flex-wrap:wrap;max-width:672px;margin:2px 0 6px}"
    ".swatches span{width:14px;height:14px;margin:1px;box-sizing:border-box;"
    "border:1px solid #0003}"
    ".swatches span.new{border:3px solid #d00000}"
    ".swatches span.borrowed{border:3px dashed #0050d0}"
    ".legend{font-size:12px;color:#333}";

// Marks of the picture of changed pixels: unchanged, changed, and the frame
// around them, which shows where a single changed pixel is.
constexpr Colour15 Unchanged = 26 << 10 | 26 << 5 | 26;
// Red is in the lowest five bits, green in the next five and blue in the five above: 31 is pure
// red, and 31 << 10 | 8 is full blue with some red.
constexpr Colour15 Changed = 31;          // red
constexpr Colour15 Frame = 31 << 10 | 8;  // blue

// The original pictures of the lines' edited pictures, each by its file's
// name (NAME.BMP), with every palette entry its pixels may use: those alone,
// so that a set of many pictures costs what was edited of it.
std::map<std::string, IndexedPicture> original_pictures(const RepackPlan& plan,
                                                        const std::vector<StatusLine>& lines) {
  // Lines that follow another, and lines whose picture number is past the files, want no picture.
  // The set merges repeated names, so its size is the number of pictures to find.
  std::set<std::string> wanted;
  for (const StatusLine& line : lines) {
    if (line.follows < 0 && line.edit != nullptr && line.picture < line.edit->files.size())
      wanted.insert(line.edit->files[line.picture]);
  }
  std::map<std::string, IndexedPicture> pictures;
  if (wanted.empty()) return pictures;
  // The callback tells whether wanted names are still missing, so the walk can stop once the last
  // is found. A name the archive lacks keeps it going to the end.
  Refusal unread = visit_pictures_while(
      view_of(plan.folder.original), plan.folder.name_part, [&](const ArchivePicture& picture) {
        std::string file = picture.name + ".BMP";
        if (wanted.count(file) > 0) pictures[file] = indexed_picture(picture, PaletteEntries);
        return pictures.size() < wanted.size();
      });
  (void)unread;  // status tells it among the refusals
  return pictures;
}

// The folder's picture with the palette it is seen in: its own entries,
// then the archive's picture's for the rest.
IndexedPicture as_seen(const IndexedPicture& edit, const IndexedPicture& original) {
  // With 16 colours in the file, entries 0 to 15 are the file's and those from 16 on the
  // archive's. Resizing first gives copy_n room and makes entries neither has black.
  IndexedPicture seen = edit;
  seen.palette = original.palette;
  seen.palette.resize(PaletteEntries, 0);
  std::copy_n(edit.palette.begin(), std::min<std::size_t>(edit.palette.size(), PaletteEntries),
              seen.palette.begin());
  return seen;
}

// The changed pixels' bounds, and how many there are.
struct ChangedArea {
  std::int64_t count = 0;
  std::int32_t left = 0, top = 0, right = -1, bottom = -1;
  void add(std::int32_t x, std::int32_t y) {
    // The first pixel sets all four bounds; otherwise left and top would stay at 0.
    if (count++ == 0) left = right = x, top = bottom = y;
    left = std::min(left, x), right = std::max(right, x);
    top = std::min(top, y), bottom = std::max(bottom, y);
  }
};

// One pixel around the changed area, where the picture has room.
void draw_frame(IndexedPicture& marks, const ChangedArea& area) {
  for (std::int32_t y = area.top - 1; y <= area.bottom + 1; ++y) {
    for (std::int32_t x = area.left - 1; x <= area.right + 1; ++x) {
      // Only pixels outside the bounds are framed, so no changed mark is overwritten. One change
      // at (5, 3) gets eight marks from (4, 2) to (6, 4) where the picture has room; at (0, 0) at
      // most three fit.
      bool edge = y < area.top || y > area.bottom || x < area.left || x > area.right;
      if (edge && x >= 0 && y >= 0 && x < marks.width && y < marks.height)
        marks.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(marks.width) +
                     static_cast<std::size_t>(x)] = 2;
    }
  }
}

// A pixel has changed when its index or its colour has.
IndexedPicture changed_pixels(const IndexedPicture& before, const IndexedPicture& after,
                              ChangedArea& area) {
  // Needs both pictures of the same size, since one index walks both, and palettes long enough for
  // their pixel values. The marks are 0, 1 and 2, in the order of the palette set here.
  IndexedPicture marks;
  marks.width = before.width;
  marks.height = before.height;
  marks.palette = {Unchanged, Changed, Frame};
  marks.pixels.resize(before.pixels.size());
  for (std::size_t i = 0; i < marks.pixels.size(); ++i) {
    std::uint8_t a = before.pixels[i], b = after.pixels[i];
    // Bit 15 is no part of the colour and is masked off. A recoloured palette entry marks its
    // pixels even where the index stayed the same.
    bool differs = a != b || (before.palette[a] & 0x7FFF) != (after.palette[b] & 0x7FFF);
    marks.pixels[i] = differs ? 1 : 0;
    if (differs)
      area.add(static_cast<std::int32_t>(i % static_cast<std::size_t>(marks.width)),
               static_cast<std::int32_t>(i / static_cast<std::size_t>(marks.width)));
  }
  if (area.count > 0) draw_frame(marks, area);
  return marks;
}

std::string area_text(const ChangedArea& area) {
  // A changed palette entry that no pixel uses also ends here; palette_rows can still show it.
  if (area.count == 0) return "no pixel shows a change";
  return counted(area.count, "pixel") + " changed, in red, within (" + std::to_string(area.left) +
         ", " + std::to_string(area.top) + ") to (" + std::to_string(area.right) + ", " +
         std::to_string(area.bottom) + "), framed in blue";
}

// A picture inside the page, small ones enlarged by a whole factor.
std::string picture_figure(const IndexedPicture& picture, const std::string& caption) {
  // Whole steps up to 4, as long as the longer side stays within 256: 64 gives 4, 100 gives 2, and
  // 300 gives 0, raised to 1. The inner maximum prevents a division by zero for an empty picture.
  std::int32_t longer = std::max(picture.width, picture.height);
  std::int32_t factor = std::max(1, std::min(4, 256 / std::max(1, longer)));
  // The figure as wide as the picture shown, so that its caption wraps under it.
  std::string width = std::to_string(picture.width * factor);
  return "<figure style=\"width:" + width + "px\"><img src=\"" + png_data_uri(picture) +
         "\" width=\"" + width + "\" height=\"" + std::to_string(picture.height * factor) +
         "\" alt=\"" + escaped_html(caption) + "\"><figcaption>" + escaped_html(caption) +
         "</figcaption></figure>";
}

std::string size_text(const IndexedPicture& picture) {
  return std::to_string(picture.width) + " × " + std::to_string(picture.height);
}

// How a changed palette entry of the file stands to the archive's palette:
// a colour it has at another entry is borrowed from there, any other is new.
std::string swatch(const std::vector<Colour15>& own, std::size_t i, Colour15 colour, bool marked) {
  std::string title = std::to_string(i) + ": " + colour_text(colour), mark;
  if (marked) {
    // Entry i cannot find itself here: a colour is marked only when it differs from the archive's
    // at i. Of several matches the lowest entry is named.
    auto from = std::find_if(own.begin(), own.end(),
                             [&](Colour15 c) { return (c & 0x7FFF) == (colour & 0x7FFF); });
    mark = from == own.end() ? "new" : "borrowed";
    title +=
        from == own.end() ? ", new" : ", borrowed from entry " + std::to_string(from - own.begin());
  }
  return "<span" + (mark.empty() ? std::string() : " class=\"" + mark + "\"") +
         " style=\"background:" + colour_text(colour) + "\" title=\"" + title + "\"></span>";
}

// The entry's own palette entries as the archive has them and as the file
// has them, the file's changed entries marked; nothing when none changed.
std::string palette_rows(const IndexedPicture& original, const IndexedPicture& edit) {
  std::size_t own = std::min(edit.palette.size(), original.palette.size());
  // Cut to the entries both palettes have. The archive's picture can come with entries beyond the
  // file's own, and a colour found there must not count as borrowed.
  std::vector<Colour15> before(original.palette.begin(),
                               original.palette.begin() + static_cast<std::ptrdiff_t>(own));
  std::string archive_row, file_row;
  std::int64_t changed = 0;
  for (std::size_t i = 0; i < own; ++i) {
    bool differs = (before[i] & 0x7FFF) != (edit.palette[i] & 0x7FFF);
    changed += differs ? 1 : 0;
    archive_row += swatch(before, i, before[i], false);
    file_row += swatch(before, i, edit.palette[i], differs);
  }
  if (changed == 0) return "";
  return "<p class=\"legend\">palette: " + counted(changed, "entry", "entries") + " of " +
         std::to_string(own) +
         " changed; solid red: a new colour, dashed blue: one borrowed from another entry</p>\n"
         "<div class=\"legend\">the archive's</div><div class=\"swatches\">" +
         archive_row + "</div>\n<div class=\"legend\">the file's</div><div class=\"swatches\">" +
         file_row + "</div>\n";
}

std::string picture_part(const StatusLine& line,
                         const std::map<std::string, IndexedPicture>& originals) {
  std::string html = "<h3>" +
                     escaped_html(line.file + ": entry " + std::to_string(line.entry) + " (" +
                                  line.kind + "): " + line_what(line)) +
                     "</h3>\n<p class=\"where\">" + escaped_html(placement_text(line.placed)) +
                     "</p>\n";
  // A line without a picture to compare keeps just its heading and placement.
  if (line.follows >= 0 || line.edit == nullptr || line.picture >= line.edit->pictures.size())
    return html;
  const IndexedPicture& edit = line.edit->pictures[line.picture];
  auto found = originals.find(line.edit->files[line.picture]);
  if (found == originals.end() || edit.pixels.empty()) return html;
  const IndexedPicture& original = found->second;
  IndexedPicture seen = as_seen(edit, original);
  html += "<div class=\"trio\">" +
          picture_figure(original, "the archive's · " + size_text(original)) +
          picture_figure(seen, "the file's · " + size_text(seen));
  // Pixels can be matched one to one only between equal sizes; a resized picture gets two figures.
  if (seen.width == original.width && seen.height == original.height) {
    ChangedArea area;
    IndexedPicture marks = changed_pixels(original, seen, area);
    html += picture_figure(marks, area_text(area));
  }
  // Given edit rather than seen, whose palette is filled up with the archive's entries and would
  // lengthen the rows.
  return html + "</div>\n" + palette_rows(original, edit);
}

std::string listed(const std::vector<std::string>& lines, const char* css_class) {
  std::string html;
  for (const std::string& line : lines)
    html += "<p class=\"" + std::string(css_class) + "\">" + escaped_html(line) + "</p>\n";
  return html;
}

}  // namespace

std::string review_section(const RepackPlan& plan, const std::string& title,
                           const std::string& said) {
  // A folder that failed to load has no lines, but its section still tells the summary and the
  // refusals.
  std::vector<StatusLine> lines = plan.loaded ? status_lines(plan) : std::vector<StatusLine>{};
  std::string html = "<section>\n<h2>" + escaped_html(title) + "</h2>\n<p>" +
                     escaped_html(summary_text(plan)) + "</p>\n" +
                     listed(refusal_lines(plan, said), "refusal") +
                     listed(warning_lines(plan, said), "warning");
  std::map<std::string, IndexedPicture> originals = original_pictures(plan, lines);
  for (const StatusLine& line : lines) html += picture_part(line, originals);
  return html + "</section>\n";
}

// Sections go in unescaped: they must be HTML already, as review_section returns it, while heading
// and summary are plain text.
std::string review_page(const std::string& heading, const std::vector<std::string>& sections,
                        const std::string& summary) {
  std::string html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n<title>" +
                     escaped_html(heading) + "</title>\n<style>" + Style +
                     "</style></head>\n<body>\n<h1>" + escaped_html(heading) + "</h1>\n";
  if (!summary.empty()) html += "<p>" + escaped_html(summary) + "</p>\n";
  for (const std::string& section : sections) html += section;
  return html + "</body></html>\n";
}

Refusal review_path_refusal(const std::string& dir, const std::string& path) {
  const char* what = "the review page";
  if (Refusal refused = output_in_folder_refusal(dir, path, "status", what)) return refused;
  Disc disc;
  // Without a disc, or with one that cannot be loaded, dir is the one folder checked. Otherwise
  // each archive's folder is checked too.
  if (!is_disc_folder(dir) || load_disc(dir, disc)) return {};
  for (const DiscArchive& archive : disc) {
    if (Refusal refused =
            output_in_folder_refusal(path_in(dir, archive.folder), path, "status", what))
      return refused;
  }
  return {};
}

Refusal save_review_page(const std::string& path, const std::string& page) {
  // A view of page's own memory, with nothing copied, so page must stay unchanged until
  // save_durably returns.
  ByteView bytes{reinterpret_cast<const std::uint8_t*>(page.data()),
                 static_cast<std::int64_t>(page.size())};
  return save_durably(directory_of(path, native_path_syntax()), path, bytes);
}
