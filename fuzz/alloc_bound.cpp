// Every operator new of the program replaced by one that keeps the block's
// size before it, so that the bytes live can be followed while a
// MeasuredHeap lives. AddressSanitizer intercepts malloc and free, which
// these call, so it still sees every block; it no longer tells a delete from
// a free, which the code under test does not mix.
#include "alloc_bound.h"

#include <cstdlib>
#include <new>

namespace {

// Room kept before each block for its size and whether it is counted: the
// alignment new promises.
struct BlockHead {
  std::size_t size;
  bool counted;
};
constexpr std::size_t Head = alignof(std::max_align_t);
static_assert(sizeof(BlockHead) <= Head, "the head fits its room");

bool measuring = false;
std::size_t live = 0;
std::size_t most = 0;

void* take(std::size_t size) noexcept {
  void* block = std::malloc(size + Head);
  if (block == nullptr) return nullptr;
  *static_cast<BlockHead*>(block) = {size, measuring};
  if (measuring) {
    live += size;
    if (live > most) most = live;
  }
  return static_cast<char*>(block) + Head;
}

void* take_or_throw(std::size_t size) {
  void* block = take(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void give(void* pointer) noexcept {
  if (pointer == nullptr) return;
  void* block = static_cast<char*>(pointer) - Head;
  // A block made before the measure began is not counted out of it.
  const BlockHead& head = *static_cast<BlockHead*>(block);
  if (measuring && head.counted) live -= head.size;
  std::free(block);
}

}  // namespace

MeasuredHeap::MeasuredHeap() {
  measuring = true;
  live = 0;
  most = 0;
}

MeasuredHeap::~MeasuredHeap() { measuring = false; }

std::size_t MeasuredHeap::peak() const { return most; }

void* operator new(std::size_t size) { return take_or_throw(size); }
void* operator new[](std::size_t size) { return take_or_throw(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return take(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return take(size); }
void operator delete(void* pointer) noexcept { give(pointer); }
void operator delete[](void* pointer) noexcept { give(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { give(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { give(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { give(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { give(pointer); }
