// The paragraph heap: its layout rules, its edge cases, and a random sequence of operations
// checked after every step against the heap's invariants and a model of the live blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>

#include "lib/heap.h"

namespace lib {

namespace {

enum Field { Size = 0, Prev = 2, Next = 4, RefCount = 6, PrevFree = 8, NextFree = 10 };

uint16_t field(uint16_t paragraph, Field f) {
  const uint8_t* p = static_cast<const uint8_t*>(heapReferenceOf(paragraph)) - 8 + f;
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint16_t paragraphOf(const void* block) { return heapParagraphOf(block); }

// Checks tiling, links, the free list and the free totals. Returns "" or what is wrong.
std::string checkHeap(HeapInfo heap) {
  uint32_t end = uint32_t{heap.base} + heap.size;
  std::set<uint16_t> freeBlocks;
  uint32_t total = 0;
  uint16_t largest = 0;
  uint16_t prev = 0;
  bool prevFree = false;
  uint32_t b = heap.base;
  while (b < end) {
    auto p = static_cast<uint16_t>(b);
    uint16_t size = field(p, Size);
    std::string at = " at " + std::to_string(p);
    if (size == 0 || b + size > end) return "bad size" + at;
    if (field(p, Prev) != prev) return "bad prev" + at;
    if (field(p, Next) != (b + size == end ? 0 : b + size)) return "bad next" + at;
    bool isFree = field(p, RefCount) == 0;
    if (isFree && prevFree) return "adjacent free blocks" + at;
    if (isFree) {
      freeBlocks.insert(p);
      total += size;
      largest = std::max(largest, size);
    }
    prevFree = isFree;
    prev = p;
    b += size;
  }
  if (b != end) return "blocks overrun the end";
  // The free list: one head (prevFree 0), every free block exactly once, links both ways.
  std::set<uint16_t> heads;
  for (uint16_t f : freeBlocks) {
    if (field(f, PrevFree) == 0) heads.insert(f);
  }
  if (heads.size() != (freeBlocks.empty() ? 0u : 1u)) return "free list heads: " +
                                                               std::to_string(heads.size());
  std::set<uint16_t> seen;
  uint16_t before = 0;
  for (uint16_t f = freeBlocks.empty() ? 0 : *heads.begin(); f != 0; f = field(f, NextFree)) {
    if (!freeBlocks.count(f)) return "free list holds a block in use: " + std::to_string(f);
    if (!seen.insert(f).second) return "free list loops at " + std::to_string(f);
    if (field(f, PrevFree) != before) return "bad prevFree at " + std::to_string(f);
    before = f;
  }
  if (seen.size() != freeBlocks.size()) return "free blocks missing from the free list";
  if (heapTotalFree() != total) return "heapTotalFree disagrees";
  if (heapLargestFree() != largest) return "heapLargestFree disagrees";
  return "";
}

// Where the next allocation of `need` paragraphs must land: first fit along the free list, cut
// from the top. 0 when it must fail.
uint16_t expectedPlace(HeapInfo heap, uint32_t need) {
  uint16_t head = 0;
  for (uint32_t b = heap.base; b < uint32_t{heap.base} + heap.size;
       b += field(static_cast<uint16_t>(b), Size)) {
    auto p = static_cast<uint16_t>(b);
    if (field(p, RefCount) == 0 && field(p, PrevFree) == 0) head = p;
  }
  for (uint16_t f = head; f != 0; f = field(f, NextFree)) {
    if (field(f, Size) >= need) return static_cast<uint16_t>(f + field(f, Size) - need);
  }
  return 0;
}

uint32_t paragraphsFor(uint32_t bytes) { return (bytes + 8 + 15) / 16; }

#define EXPECT_HEAP_OK(heap) EXPECT_EQ(checkHeap(heap), "")

TEST(Heap, FreshHeapAllocatesFromTheTop) {
  const uint16_t n = 0x100;
  HeapInfo heap = heapInitBlock(0x1000, n);
  ASSERT_EQ(heap.base, 0x1000);
  ASSERT_EQ(heap.size, n);
  EXPECT_EQ(heapBase(), 0x1000);
  uint32_t bytes = 0;
  void* a = heapAlloc(256, &bytes);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(bytes, 17u * 16);
  EXPECT_EQ(paragraphOf(a), 0x1000 + n - 17);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 8u);
  EXPECT_EQ(heapBlockSize(a), 17);
  EXPECT_EQ(field(0x1000, Size), n - 17);
  EXPECT_EQ(field(paragraphOf(a), RefCount), 1);
  EXPECT_HEAP_OK(heap);
  EXPECT_EQ(heapInit().size, 0x9000);
  EXPECT_EQ(heapBase(), 0x1000);
}

TEST(Heap, ParagraphsForARequest) {
  HeapInfo heap = heapInit();
  const struct {
    uint16_t bytes;
    uint16_t paragraphs;
  } cases[] = {{0, 1}, {8, 1}, {9, 2}, {24, 2}, {25, 3}, {256, 17}, {65528, 4096}, {65535, 4097}};
  for (auto c : cases) {
    uint32_t bytes = 0;
    void* b = heapAlloc(c.bytes, &bytes);
    ASSERT_NE(b, nullptr) << c.bytes;
    EXPECT_EQ(heapBlockSize(b), c.paragraphs) << c.bytes;
    EXPECT_EQ(bytes, c.paragraphs * 16u) << c.bytes;
    std::memset(b, 0xAB, c.bytes);
    EXPECT_TRUE(heapFree(b));
  }
  EXPECT_HEAP_OK(heap);
  EXPECT_EQ(heapTotalFree(), heap.size);
}

TEST(Heap, ShrinkingSplitsOnlyWhenThreeParagraphsAreFreed) {
  const struct {
    uint16_t bytes;
    uint16_t size;  // of the block afterwards
  } cases[] = {{1, 1}, {200, 13}, {216, 14}, {230, 17}, {248, 17}, {264, 17}};
  for (auto c : cases) {
    HeapInfo heap = heapInitBlock(0x1000, 0x80);
    void* after = heapAlloc(100);
    void* block = heapAlloc(256);  // just below `after`
    ASSERT_TRUE(heapFree(after));  // a free neighbour after the block
    std::memset(block, 'x', 256);
    EXPECT_EQ(heapResize(block, c.bytes), block) << c.bytes;
    EXPECT_EQ(heapBlockSize(block), c.size) << c.bytes;
    EXPECT_HEAP_OK(heap);
    uint16_t p = paragraphOf(block);
    if (c.size < 17) {
      // The rest merged with the free block after it into the last block of the heap.
      uint16_t rest = field(p, Next);
      EXPECT_EQ(rest, p + c.size);
      EXPECT_EQ(field(rest, RefCount), 0);
      EXPECT_EQ(field(rest, Next), 0);
      EXPECT_EQ(rest + field(rest, Size), 0x1080);
    }
    size_t kept = std::min<size_t>(c.bytes, 256);
    EXPECT_EQ(std::string(static_cast<char*>(block), kept), std::string(kept, 'x'));
  }
}

TEST(Heap, ReleasesMergeIntoOneBlock) {
  const int orders[][3] = {{1, 0, 2}, {0, 1, 2}, {2, 1, 0}, {0, 2, 1}, {1, 2, 0}, {2, 0, 1}};
  for (const auto& order : orders) {
    HeapInfo heap = heapInitBlock(0x2000, 60);
    void* blocks[3] = {heapAlloc(100), heapAlloc(200), heapAlloc(300)};
    // Leave no free rest at the base, so the three are the whole heap.
    void* rest = heapAlloc(static_cast<uint16_t>(heapLargestFree() * 16 - 8));
    ASSERT_NE(rest, nullptr);
    ASSERT_EQ(heapTotalFree(), 0u);
    for (int i : order) {
      EXPECT_TRUE(heapFree(blocks[i]));
      EXPECT_HEAP_OK(heap);
    }
    EXPECT_TRUE(heapFree(rest));
    EXPECT_HEAP_OK(heap);
    EXPECT_EQ(heapLargestFree(), 60);
    EXPECT_EQ(field(0x2000, Size), 60);
    EXPECT_EQ(field(0x2000, Next), 0);
  }
}

TEST(Heap, ReferenceCounts) {
  HeapInfo heap = heapInitBlock(0x1000, 0x40);
  void* b = heapAlloc(56);
  EXPECT_TRUE(heapAddRef(b));
  EXPECT_TRUE(heapFree(b));
  EXPECT_EQ(field(paragraphOf(b), RefCount), 1);
  EXPECT_EQ(heapTotalFree(), 0x40u - 4);
  EXPECT_TRUE(heapFree(b));
  EXPECT_EQ(heapTotalFree(), 0x40u);
  EXPECT_FALSE(heapFree(b));
  EXPECT_FALSE(heapAddRef(b));          // a released block takes no holder
  EXPECT_EQ(heapResize(b, 1), nullptr);  // nor a resize
  EXPECT_HEAP_OK(heap);
}

TEST(Heap, GrowingASharedBlockCopiesIt) {
  HeapInfo heap = heapInitBlock(0x1000, 0x40);
  char* b = static_cast<char*>(heapAlloc(20));
  std::strcpy(b, "shared text");
  ASSERT_TRUE(heapAddRef(b));
  char* grown = static_cast<char*>(heapResize(b, 100));
  ASSERT_NE(grown, nullptr);
  EXPECT_NE(grown, b);
  EXPECT_STREQ(grown, "shared text");
  EXPECT_STREQ(b, "shared text");
  EXPECT_EQ(field(paragraphOf(b), RefCount), 1);
  EXPECT_EQ(field(paragraphOf(grown), RefCount), 1);
  EXPECT_EQ(heapBlockSize(grown), 7);
  EXPECT_HEAP_OK(heap);
}

TEST(Heap, FailuresChangeNothing) {
  HeapInfo heap = heapInitBlock(0x1000, 20);
  char* b = static_cast<char*>(heapAlloc(100));  // 7 paragraphs
  std::strcpy(b, "kept");
  uint32_t bytes = 1;
  EXPECT_EQ(heapAlloc(14 * 16 - 8, &bytes), nullptr);  // 14 paragraphs; 13 are free
  EXPECT_EQ(bytes, 0u);
  EXPECT_EQ(heapResize(b, 400), nullptr);
  EXPECT_STREQ(b, "kept");
  EXPECT_EQ(heapBlockSize(b), 7);
  EXPECT_EQ(heapTotalFree(), 13u);
  EXPECT_HEAP_OK(heap);
  // An empty region: nothing to hand out.
  heap = heapInitBlock(0x3000, 0);
  EXPECT_EQ(heapAlloc(0), nullptr);
  EXPECT_EQ(heapLargestFree(), 0);
  EXPECT_EQ(heapTotalFree(), 0u);
}

TEST(Heap, RejectsWhatIsNotABlockReference) {
  HeapInfo heap = heapInitBlock(0x1000, 0x40);
  char* b = static_cast<char*>(heapAlloc(40));
  int local = 0;
  void* wrong[] = {b + 1, b - 8, b + 8, &local, nullptr, heapReferenceOf(0x0800),
                   heapReferenceOf(0x1040)};
  for (void* w : wrong) {
    EXPECT_FALSE(heapFree(w)) << w;
    EXPECT_FALSE(heapAddRef(w)) << w;
    EXPECT_EQ(heapResize(w, 10), nullptr) << w;
    EXPECT_FALSE(heapIsBlock(w)) << w;
  }
  EXPECT_FALSE(heapContains(b + 1));
  EXPECT_EQ(heapBlockSize(b + 1), 0);
  EXPECT_EQ(heapBlockSize(&local), 0);
  EXPECT_EQ(heapBlockSize(heapReferenceOf(0x1040)), 0);
  EXPECT_HEAP_OK(heap);
  EXPECT_EQ(field(paragraphOf(b), RefCount), 1);
}

TEST(Heap, Queries) {
  HeapInfo heap = heapInitBlock(0x1000, 0x40);
  void* b = heapAlloc(56);  // paragraphs 103Ch-103Fh
  EXPECT_TRUE(heapIsBlock(b));
  EXPECT_TRUE(heapIsBlock(heapReferenceOf(0x1000)));  // the free block
  EXPECT_FALSE(heapIsBlock(heapReferenceOf(0x103D)));
  const struct {
    uint16_t paragraph;
    bool contained;
  } cases[] = {{0x0FFF, false}, {0x1000, true}, {0x103F, true}, {0x1040, false}};
  for (auto c : cases) {
    EXPECT_EQ(heapContains(heapReferenceOf(c.paragraph)), c.contained) << c.paragraph;
  }
  EXPECT_EQ(heapBlockSize(heapReferenceOf(0x1000)), 0x3C);
  EXPECT_HEAP_OK(heap);
}

TEST(Heap, FirstFitFollowsTheFreeListNotTheAddresses) {
  HeapInfo heap = heapInitBlock(0x1000, 0x100);
  void* a = heapAlloc(4 * 16 - 8);
  void* spacer = heapAlloc(0);
  void* c = heapAlloc(3 * 16 - 8);
  void* spacer2 = heapAlloc(0);
  ASSERT_TRUE(heapFree(a));  // list: a, base
  ASSERT_TRUE(heapFree(c));  // list: c, a, base
  // One paragraph comes from the top of c, the head of the list, though a lies above it and the
  // base block below it.
  void* one = heapAlloc(8);
  EXPECT_EQ(paragraphOf(one), paragraphOf(c) + 2);
  // Two paragraphs: c's rest (2) fits exactly and leaves the list.
  void* two = heapAlloc(24);
  EXPECT_EQ(two, c);
  // Three paragraphs: a's top; its one-paragraph rest stays a free block.
  void* three = heapAlloc(40);
  EXPECT_EQ(paragraphOf(three), paragraphOf(a) + 1);
  EXPECT_EQ(heapBlockSize(a), 1);
  EXPECT_EQ(field(paragraphOf(a), RefCount), 0);
  EXPECT_HEAP_OK(heap);
  (void)spacer;
  (void)spacer2;
}

// Where a released block lands in the free list decides where later allocations go: a block
// that absorbs its free successor goes to the head, a block absorbed by its free predecessor
// leaves the predecessor where it was, and a split-off rest is released the same way.
TEST(Heap, ReleasesPlaceBlocksInTheFreeList) {
  struct Case {
    const char* name;
    bool shrinkD;  // release D's rest by resizing D to 1 byte instead of freeing C and D
  };
  for (Case c : {Case{"freed block absorbs its successor", false},
                 Case{"split rest absorbs its successor", true}}) {
    SCOPED_TRACE(c.name);
    // From the base up: F (free), E, D, C, B, A.
    HeapInfo heap = heapInitBlock(0x1000, 0x100);
    void* a = heapAlloc(4 * 16 - 8);
    void* b = heapAlloc(0);
    void* cc = heapAlloc(4 * 16 - 8);
    void* d = heapAlloc(c.shrinkD ? 256 : 0);
    void* e = heapAlloc(0);
    ASSERT_TRUE(heapFree(cc));  // list: C, F
    ASSERT_TRUE(heapFree(a));   // list: A, C, F
    uint16_t cTop = static_cast<uint16_t>(paragraphOf(cc) + 3);
    if (c.shrinkD) {
      ASSERT_EQ(heapResize(d, 1), d);  // the rest absorbs C and heads the list
    } else {
      ASSERT_TRUE(heapFree(d));  // D absorbs C and heads the list
    }
    EXPECT_HEAP_OK(heap);
    // One paragraph comes from the top of the merged block, not from A.
    void* one = heapAlloc(8);
    EXPECT_EQ(paragraphOf(one), cTop);
    (void)b;
    (void)e;
  }
  // From the base up: F (free), C, B, A. C is absorbed by F, which stays behind A in the list.
  HeapInfo heap = heapInitBlock(0x1000, 0x100);
  void* a = heapAlloc(4 * 16 - 8);
  void* b = heapAlloc(0);
  void* cc = heapAlloc(0);
  ASSERT_TRUE(heapFree(a));   // list: A, F
  ASSERT_TRUE(heapFree(cc));  // list: A, F (grown)
  EXPECT_HEAP_OK(heap);
  void* one = heapAlloc(8);
  EXPECT_EQ(paragraphOf(one), paragraphOf(a) + 3);
  (void)b;
}

TEST(Heap, RegionsAreClampedToTheAddressSpace) {
  const struct {
    uint16_t start, size, base, actual;
  } cases[] = {{0, 16, 1, 15}, {0xFFF0, 0x100, 0xFFF0, 0x10}, {0xFFFF, 1, 0xFFFF, 1},
               {0, 0xFFFF, 1, 0xFFFE}, {0x8000, 0xFFFF, 0x8000, 0x8000}};
  for (auto c : cases) {
    HeapInfo heap = heapInitBlock(c.start, c.size);
    EXPECT_EQ(heap.base, c.base);
    EXPECT_EQ(heap.size, c.actual);
    // The topmost paragraph is usable.
    void* b = heapAlloc(8);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(paragraphOf(b), uint32_t{c.base} + c.actual - 1);
    std::memset(b, 0x55, 8);
    EXPECT_HEAP_OK(heap);
  }
}

TEST(Heap, HeapBlockHoldsOneReference) {
  HeapInfo heap = heapInitBlock(0x1000, 0x40);
  {
    HeapBlock held(heapAlloc(10));
    ASSERT_TRUE(held);
    HeapBlock moved = std::move(held);
    EXPECT_FALSE(held);
    EXPECT_EQ(heapTotalFree(), 0x40u - 2);
    HeapBlock other(heapAlloc(10));
    other = std::move(moved);  // releases other's block
    EXPECT_EQ(heapTotalFree(), 0x40u - 2);
  }
  EXPECT_EQ(heapTotalFree(), 0x40u);
  EXPECT_HEAP_OK(heap);
}

// Random operations against a model: every live block keeps its holders, its size and its
// contents; allocations land where first fit along the free list says.
TEST(Heap, RandomSequenceKeepsTheInvariants) {
  const uint16_t heapSize = 3000;
  HeapInfo heap = heapInitBlock(0x2000, heapSize);
  struct Live {
    uint16_t holders;
    uint16_t bytes;
    uint8_t fill;
  };
  std::map<void*, Live> live;
  std::mt19937 random(20261222);
  auto pick = [&]() {
    auto it = live.begin();
    std::advance(it, random() % live.size());
    return it;
  };
  auto bytesWanted = [&]() -> uint16_t {
    switch (random() % 8) {
      case 0: return static_cast<uint16_t>(random() % 9);
      case 1: return static_cast<uint16_t>(20000 + random() % 45536);
      default: return static_cast<uint16_t>(random() % 2000);
    }
  };
  uint8_t nextFill = 1;
  for (int step = 0; step < 6000; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    unsigned op = live.empty() ? 0 : random() % 10;
    if (op < 4) {
      uint16_t bytes = bytesWanted();
      uint16_t expected = expectedPlace(heap, paragraphsFor(bytes));
      void* b = heapAlloc(bytes);
      ASSERT_EQ(paragraphOf(b), b ? expected : 0);
      if (b) {
        std::memset(b, nextFill, bytes);
        live[b] = {1, bytes, nextFill++};
      }
    } else if (op < 7) {
      auto it = pick();
      ASSERT_TRUE(heapFree(it->first));
      if (--it->second.holders == 0) {
        void* gone = it->first;
        live.erase(it);
        EXPECT_FALSE(heapFree(gone));
      }
    } else if (op < 8) {
      auto it = pick();
      ASSERT_TRUE(heapAddRef(it->first));
      ++it->second.holders;
    } else {
      auto it = pick();
      void* old = it->first;
      Live before = it->second;
      uint16_t bytes = bytesWanted();
      uint32_t need = paragraphsFor(bytes);
      uint16_t size = heapBlockSize(old);
      uint16_t expected = need > size ? expectedPlace(heap, need) : paragraphOf(old);
      void* b = heapResize(old, bytes);
      if (expected == 0) {
        ASSERT_EQ(b, nullptr);
        ASSERT_EQ(heapBlockSize(old), size);
        continue;
      }
      ASSERT_EQ(paragraphOf(b), expected);
      uint32_t newSize = need > size ? need : (size < need + 3 ? size : need);
      ASSERT_EQ(heapBlockSize(b), newSize);
      uint16_t kept = std::min(before.bytes, bytes);
      for (uint16_t i = 0; i < kept; ++i) {
        ASSERT_EQ(static_cast<uint8_t*>(b)[i], before.fill) << "byte " << i;
      }
      if (b != old) {
        if (--it->second.holders == 0) live.erase(it);
        live[b] = {1, bytes, before.fill};
      } else {
        it->second.bytes = bytes;
        ASSERT_EQ(it->second.holders, before.holders);
      }
      std::memset(b, before.fill, bytes);
    }
    ASSERT_EQ(checkHeap(heap), "");
    uint32_t used = 0;
    for (auto& [block, info] : live) {
      ASSERT_EQ(field(paragraphOf(block), RefCount), info.holders);
      ASSERT_GE(heapBlockSize(block) * 16u - 8, info.bytes);
      used += heapBlockSize(block);
      const uint8_t* data = static_cast<const uint8_t*>(block);
      const uint8_t fill = info.fill;  // a copy: clang 14 cannot capture a structured binding
      ASSERT_TRUE(std::all_of(data, data + info.bytes, [fill](uint8_t v) { return v == fill; }));
    }
    ASSERT_EQ(heapTotalFree() + used, heapSize);
  }
  while (!live.empty()) {
    auto it = live.begin();
    for (; it->second.holders > 0; --it->second.holders) ASSERT_TRUE(heapFree(it->first));
    live.erase(it);
  }
  EXPECT_EQ(heapLargestFree(), heapSize);
  EXPECT_HEAP_OK(heap);
}

}  // namespace

}  // namespace lib
