// Tells what an archive holds, entry by entry, as the extractor would see it.
#pragma once

#include <cstdio>
#include <string>

#include "common/extract_state.h"

// One line per index record: index, start sector, length in sectors, kind and,
// for pictures, their size. Returns false when the bytes are no CMP archive.
bool list_archive(ByteView archive, std::FILE* out);
