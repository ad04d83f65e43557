// The paragraph heap. The region `memory` stands for the 1 MiB real-mode address space: every
// 16-bit paragraph number names 16 bytes of it, so no header word, however wrong, can point
// outside it. The program "occupies" the paragraphs below the heap.
#include "lib/heap.h"

#include <cstring>

namespace lib {

namespace {

constexpr uint32_t paragraphCount = 0x10000;
alignas(16) uint8_t memory[paragraphCount * 16];

// heapInit's region: paragraphs 1000h to 9FFFh, 576 KiB.
constexpr uint16_t defaultBase = 0x1000;
constexpr uint16_t defaultSize = 0x9000;

// The module's state: the region the heap manages (paragraphs base to end - 1) and the first
// block of its free list (0: none).
struct Heap {
  uint16_t base = 0;
  uint16_t size = 0;
  uint32_t end = 0;  // may be 10000h, one past the last paragraph number
  uint16_t freeHead = 0;
};
Heap heap;

// Header fields: byte offsets of little-endian words in a block's first paragraph.
enum Field : unsigned { Size = 0, Prev = 2, Next = 4, RefCount = 6, PrevFree = 8, NextFree = 10 };

uint16_t get(uint16_t paragraph, Field field) {
  const uint8_t* p = memory + paragraph * 16u + field;
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

void set(uint16_t paragraph, Field field, uint16_t value) {
  uint8_t* p = memory + paragraph * 16u + field;
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}

// The paragraph of a reference that points into the region at offset 8 of a paragraph.
bool paragraphOf(const void* block, uint16_t& paragraph) {
  auto address = reinterpret_cast<uintptr_t>(block);
  auto start = reinterpret_cast<uintptr_t>(memory);
  if (address < start || address - start >= sizeof memory) return false;
  uintptr_t offset = address - start;
  if ((offset & 15) != 8) return false;
  paragraph = static_cast<uint16_t>(offset >> 4);
  return true;
}

bool inHeap(uint16_t paragraph) { return paragraph >= heap.base && paragraph < heap.end; }

// A reference to an in-use block. Only the offset, the heap's bounds and the header's own size
// are checked (a block's data never reaches past the heap); a reference into the middle of a
// block is the caller's fault, as with any allocator.
bool blockInUse(const void* block, uint16_t& p) {
  if (!paragraphOf(block, p) || !inHeap(p)) return false;
  uint16_t blockSize = get(p, Size);
  return blockSize != 0 && p + uint32_t{blockSize} <= heap.end && get(p, RefCount) != 0;
}

void unlinkFree(uint16_t p) {
  uint16_t prevFree = get(p, PrevFree);
  uint16_t nextFree = get(p, NextFree);
  if (prevFree == 0) heap.freeHead = nextFree;
  else set(prevFree, NextFree, nextFree);
  if (nextFree != 0) set(nextFree, PrevFree, prevFree);
}

// Makes `into` take over the block physically after it.
void absorbNext(uint16_t into) {
  uint16_t next = get(into, Next);
  set(into, Size, static_cast<uint16_t>(get(into, Size) + get(next, Size)));
  uint16_t after = get(next, Next);
  set(into, Next, after);
  if (after != 0) set(after, Prev, into);
}

// The block's refCount has just dropped to 0: merge it with free neighbours, or make it the head
// of the free list.
void release(uint16_t p) {
  uint16_t next = get(p, Next);
  if (next != 0 && get(next, RefCount) == 0) {
    unlinkFree(next);
    absorbNext(p);
  }
  uint16_t prev = get(p, Prev);
  if (prev != 0 && get(prev, RefCount) == 0) {
    absorbNext(prev);
    return;
  }
  set(p, PrevFree, 0);
  set(p, NextFree, heap.freeHead);
  if (heap.freeHead != 0) set(heap.freeHead, PrevFree, p);
  heap.freeHead = p;
}

// Paragraphs for a request of `bytes`, header included (65535 bytes need 4097).
uint32_t paragraphsFor(uint16_t bytes) { return (uint32_t{bytes} + 8 + 15) / 16; }

void* reference(uint16_t paragraph) { return memory + paragraph * 16u + 8; }

}  // namespace

HeapInfo heapInit() { return heapInitBlock(defaultBase, defaultSize); }

HeapInfo heapInitBlock(uint16_t startParagraph, uint16_t sizeParagraphs) {
  // Paragraph 0 means "none" in every link, so a region that starts there loses it.
  uint32_t last = uint32_t{startParagraph} + sizeParagraphs;
  if (last > paragraphCount) last = paragraphCount;
  uint16_t first = startParagraph == 0 ? 1 : startParagraph;
  heap.base = first;
  heap.end = last > first ? last : first;
  heap.size = static_cast<uint16_t>(heap.end - heap.base);
  heap.freeHead = 0;
  if (heap.size != 0) {
    set(heap.base, Size, heap.size);
    set(heap.base, Prev, 0);
    set(heap.base, Next, 0);
    set(heap.base, RefCount, 0);
    set(heap.base, PrevFree, 0);
    set(heap.base, NextFree, 0);
    heap.freeHead = heap.base;
  }
  return {heap.base, heap.size};
}

void* heapAlloc(uint16_t bytes, uint32_t* sizeBytes) {
  uint32_t need = paragraphsFor(bytes);
  uint16_t f = heap.freeHead;
  while (f != 0 && get(f, Size) < need) f = get(f, NextFree);
  if (f == 0) {
    if (sizeBytes) *sizeBytes = 0;
    return nullptr;
  }
  uint16_t blockSize = get(f, Size);
  uint16_t p = f;
  if (blockSize == need) {
    unlinkFree(f);
  } else {
    // Cut from the top; the rest keeps its place in the free list.
    p = static_cast<uint16_t>(f + blockSize - need);
    uint16_t next = get(f, Next);
    set(p, Size, static_cast<uint16_t>(need));
    set(p, Prev, f);
    set(p, Next, next);
    if (next != 0) set(next, Prev, p);
    set(f, Next, p);
    set(f, Size, static_cast<uint16_t>(blockSize - need));
  }
  set(p, RefCount, 1);
  if (sizeBytes) *sizeBytes = need * 16;
  return reference(p);
}

bool heapFree(void* block) {
  uint16_t p;
  if (!blockInUse(block, p)) return false;
  uint16_t count = static_cast<uint16_t>(get(p, RefCount) - 1);
  set(p, RefCount, count);
  if (count == 0) release(p);
  return true;
}

void* heapResize(void* block, uint16_t bytes) {
  uint16_t p;
  if (!blockInUse(block, p)) return nullptr;
  uint32_t need = paragraphsFor(bytes);
  uint16_t blockSize = get(p, Size);
  if (need > blockSize) {
    void* moved = heapAlloc(bytes);
    if (moved == nullptr) return nullptr;
    std::memcpy(moved, block, blockSize * 16u - 8);
    heapFree(block);
    return moved;
  }
  if (blockSize < need + 3) return block;
  // Split off the rest as a block of its own and release it.
  uint16_t rest = static_cast<uint16_t>(p + need);
  uint16_t next = get(p, Next);
  set(rest, Size, static_cast<uint16_t>(blockSize - need));
  set(rest, Prev, p);
  set(rest, Next, next);
  set(rest, RefCount, 1);
  if (next != 0) set(next, Prev, rest);
  set(p, Next, rest);
  set(p, Size, static_cast<uint16_t>(need));
  heapFree(reference(rest));
  return block;
}

bool heapAddRef(void* block) {
  uint16_t p;
  if (!blockInUse(block, p)) return false;
  uint16_t count = get(p, RefCount);
  if (count == 0xFFFF) return false;  // one more would read as free
  set(p, RefCount, static_cast<uint16_t>(count + 1));
  return true;
}

uint16_t heapBase() { return heap.base; }

bool heapContains(const void* block) {
  uint16_t p;
  return paragraphOf(block, p) && inHeap(p);
}

bool heapIsBlock(const void* block) {
  uint16_t p;
  if (!paragraphOf(block, p) || !inHeap(p)) return false;
  for (uint32_t b = heap.base; b < heap.end; b += get(static_cast<uint16_t>(b), Size)) {
    if (b == p) return true;
    if (get(static_cast<uint16_t>(b), Size) == 0) break;
  }
  return false;
}

uint16_t heapBlockSize(const void* block) {
  uint16_t p;
  if (!paragraphOf(block, p) || !inHeap(p)) return 0;
  return get(p, Size);
}

uint16_t heapLargestFree() {
  uint16_t largest = 0;
  for (uint16_t f = heap.freeHead; f != 0; f = get(f, NextFree)) {
    if (get(f, Size) > largest) largest = get(f, Size);
  }
  return largest;
}

uint32_t heapTotalFree() {
  uint32_t total = 0;
  for (uint16_t f = heap.freeHead; f != 0; f = get(f, NextFree)) total += get(f, Size);
  return total;
}

uint16_t heapParagraphOf(const void* block) {
  auto address = reinterpret_cast<uintptr_t>(block);
  auto start = reinterpret_cast<uintptr_t>(memory);
  if (address < start || address - start >= sizeof memory) return 0;
  return static_cast<uint16_t>((address - start) >> 4);
}

void* heapReferenceOf(uint16_t paragraph) { return reference(paragraph); }

}  // namespace lib
