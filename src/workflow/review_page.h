// status --html: one page that shows what repack would do with a folder, or
// with each archive of a disc's: every edited picture as the archive has it,
// as the folder's file has it, and the pixels that changed; the palette
// entries that changed; where each entry goes; every warning and refusal.
// The pictures are inside the page, so it can be mailed and opened anywhere.
#pragma once

#include <string>
#include <vector>

#include "workflow/repack.h"

// One archive's part of the page: a <section> titled by title (the folder,
// or the archive of a disc). The warnings and refusals are told after said
// (empty: as they are).
std::string review_section(const RepackPlan& plan, const std::string& title,
                           const std::string& said);

// The whole page: its heading, the sections, the closing summary.
std::string review_page(const std::string& heading, const std::vector<std::string>& sections,
                        const std::string& summary);

// Why status must not write the page as path: a file of the folder dir, or
// of a disc folder's archive folders; or no regular file.
Refusal review_path_refusal(const std::string& dir, const std::string& path);

// Saves the page as path, whole or not at all, through a temporary file.
Refusal save_review_page(const std::string& path, const std::string& page);
