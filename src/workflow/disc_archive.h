// What the disc commands share: paths in the work folder, the words of the
// archive at hand, and the checks of an archive's folder against disc.json.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "workflow/disc.h"
#include "workflow/repack.h"

std::string path_in(const std::string& folder, const std::string& name);

// " (I of N)", for the archive at index at.
std::string of_count(std::size_t at, std::size_t count);

// The archives' sizes, by which the work in memory at once is bounded.
std::vector<std::int64_t> sizes_of(const Disc& disc);

// The archive's folder of WORK: a folder itself, no link that leads elsewhere.
Refusal folder_refusal(const std::string& dir);

// How the folder's manifest differs from what disc.json says of its archive.
Refusal disc_difference(const DiscArchive& archive, const Unpacked& folder);

// plan_repack of the archive's folder, with the folder and its manifest
// checked against disc.json first.
void plan_disc_archive(const std::string& work, const DiscArchive& archive, PaletteMode mode,
                       RepackPlan& plan);
