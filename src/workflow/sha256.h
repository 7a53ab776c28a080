// SHA-256, by which manifest.json tells whether original.CMP is still the
// archive that was unpacked. (The Windows build links nothing beyond zlib; a
// whole library for one digest of one file is more than it needs.)
#pragma once

#include <string>

#include "format/byte_reader.h"

// The digest of the bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(ByteView bytes);
