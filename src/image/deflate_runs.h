// The compressed stream of a PNG file's rows. Rows of palette indices are
// mostly runs of one index, so the only repeats looked for are of the byte
// just before (deflate distance 1): found eight bytes at a time, they cost a
// fraction of a general match search, and the Huffman codes, made afresh
// every few thousand symbols, do the rest.
#pragma once

#include "format/byte_reader.h"

// Writes at the start of out the zlib stream (head, deflate blocks, Adler-32)
// that holds bytes, and returns its length. Each block is Huffman-coded or
// stored, whichever is smaller, so the stream is never more than a few bytes
// per block longer than bytes. out is grown when too small and never shrunk,
// so that a buffer kept from call to call is not cleared each time.
std::size_t deflate_runs(ByteView bytes, Bytes& out);
