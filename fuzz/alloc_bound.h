// The heap a read takes: every operator new of the program is counted while a
// MeasuredHeap lives, and it gives the most bytes that were live at once.
#pragma once

#include <cstddef>

class MeasuredHeap {
 public:
  MeasuredHeap();
  ~MeasuredHeap();
  MeasuredHeap(const MeasuredHeap&) = delete;
  MeasuredHeap& operator=(const MeasuredHeap&) = delete;

  // The most bytes allocated since the start and live at one time.
  std::size_t peak() const;
};

// What a JSON document of a received folder may take to read: its text is
// the only source of the values parsed, and each byte of it makes at most
// this many bytes of live heap, beside a fixed amount for the parser's own
// state and the messages of a refusal.
//
// Measured with the seeds: a manifest.json or disc.json takes 3 to 7 bytes
// a byte of text; the dearest shapes are "[{},{},...]" and "["","",...]",
// three bytes of text a value of 40 or 48 bytes (its slot in the array and
// its object or string), with up to as much again spare in an array grown by
// doubling: 24 bytes a byte of text. Inside an object it is twice that at
// the most: when an object's members outgrow their room the members before
// are copied, not moved (a member's key is const), so for a moment a
// subtree is there twice. The dearest seed, such an array inside the
// manifest's "archive", takes 45; 4097 empty strings there, an array that
// has just doubled, take 49. 64 leaves room; what passes it has built more
// than the text holds.
constexpr std::size_t HeapPerTextByte = 64;
constexpr std::size_t HeapBeyondText = 64 * 1024;
