// The paragraph heap: blocks of whole 16-byte paragraphs with an 8-byte header (size, prev, next,
// refCount as 16-bit little-endian words), a doubly linked free list, first fit along the free
// list, cutting from the top of a free block, merging at release.
//
// The heap lives in a region of this library that plays the memory beyond the program: paragraph
// numbers are absolute and never 0, and a block reference is a real pointer to paragraph * 16 + 8
// of that region. heapInit() makes paragraphs 1000h-9FFFh (576 KiB) the heap, once at program
// start; heapInitBlock() takes another run of paragraphs, clamped to 0001h-FFFFh.
//
// Heap blocks are easy to hold in C++ with HeapBlock, which releases one reference when it goes.
#pragma once
#include <cstdint>
#include <utility>

namespace lib {

struct HeapInfo {
  uint16_t base;  // first paragraph
  uint16_t size;  // in paragraphs
};

HeapInfo heapInit();
HeapInfo heapInitBlock(uint16_t startParagraph, uint16_t sizeParagraphs);

// Returns the block reference, or nullptr when no free block is large enough. *sizeBytes (when
// given) receives the block's usable size, paragraphs * 16.
void* heapAlloc(uint16_t bytes, uint32_t* sizeBytes = nullptr);
// heapFree, heapResize and heapAddRef reject a reference whose offset is not 8, one outside the
// heap and a block that is already free.
bool heapFree(void* block);
// Returns the (possibly moved) reference, or nullptr with the old block unchanged.
void* heapResize(void* block, uint16_t bytes);
bool heapAddRef(void* block);

uint16_t heapBase();
bool heapContains(const void* block);  // its paragraph lies from the base up to the end, excluded
bool heapIsBlock(const void* block);
uint16_t heapBlockSize(const void* block);  // paragraphs; 0 when not a block reference
uint16_t heapLargestFree();
uint32_t heapTotalFree();

// The paragraph number of a reference and back (for tests and diagnostics).
uint16_t heapParagraphOf(const void* block);
void* heapReferenceOf(uint16_t paragraph);

// Owns one reference to a heap block (or nothing) and releases it with heapFree.
class HeapBlock {
 public:
  HeapBlock() = default;
  explicit HeapBlock(void* block) : block_(block) {}
  HeapBlock(const HeapBlock&) = delete;
  HeapBlock& operator=(const HeapBlock&) = delete;
  HeapBlock(HeapBlock&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  HeapBlock& operator=(HeapBlock&& other) noexcept {
    if (this != &other) reset(std::exchange(other.block_, nullptr));
    return *this;
  }
  ~HeapBlock() { reset(); }

  void reset(void* block = nullptr) {
    if (block_) heapFree(block_);
    block_ = block;
  }
  void* release() { return std::exchange(block_, nullptr); }
  void* get() const { return block_; }
  char* text() const { return static_cast<char*>(block_); }
  explicit operator bool() const { return block_ != nullptr; }

 private:
  void* block_ = nullptr;
};

}  // namespace lib
