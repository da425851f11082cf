// The managed region: one reservation of up to 4 GiB holding every frame and
// fixed buffer, so that managed addresses fit in 32 bits as offsets from its
// base. Offset 0 is the unmapped first page and serves as null.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace xeb {

using Off = uint32_t;  // offset of managed memory from the region base; 0 = null

namespace region {

#ifdef XEB_REGION_AT
// Where the region is reserved. A constant below 2 GiB folds the
// translation of an offset into the addressing of each access (a load or
// store at offset + displacement), where a base kept in a variable costs a
// load and an add, and a register the hot paths are short of. The
// sanitizers own this part of the address space: their builds leave the
// address to the system.
inline constexpr uintptr_t kFixedBase = XEB_REGION_AT;
#endif

extern std::byte* base;

// Reserves the region once, of the size start-up plans (runtime/reserve.h)
// and at most most bytes; of half that, and so on, while the system lacks
// the address space. Later calls do nothing; base stays null when nothing
// could be reserved.
void init(size_t most = SIZE_MAX);
size_t size();  // bytes reserved

// Page-granular blocks inside the region, committed on return. The block's
// first word holds its rounded size, as the memory manager's OS blocks do.
// Answers 0 when the region or the system refuses.
Off os_alloc(size_t bytes);
void os_free(Off block);
// The same for a block that never moves and is mostly left untouched (the
// stacks): taken below the first frame while there is room, in small pages,
// so that only the pages in use become resident. Inside the span of huge
// pages each of its 2 MB would be resident whole, and it would push the
// start-up heap's frames into one huge page more.
Off os_alloc_sparse(size_t bytes);
// Grows a block in place to hold bytes, with the pages right after it when
// they are free; false (the block unchanged) when they are not.
bool os_extend(Off block, size_t bytes);
size_t block_size(Off block);  // rounded size stored in the block

// The bytes in use beyond which os_alloc and os_extend refuse: the memory
// manager keeps the last of the region for reporting that it is full.
void set_limit(size_t bytes);

bool contains(const void* p);

// bytes of zeros in a mapping of their own, backed by small pages only where
// written, as static data is. The sanitizer builds keep their largest tables
// so: their leak checker reads every static array at each process's exit,
// a page fault for each page never written, and these tables hold offsets
// and counts, no pointers. Aborts when the system refuses (at start-up).
void* map_table(size_t bytes);
size_t committed();  // bytes currently committed

// Maps in the pages of [at, at + bytes), committed, in one call, where the
// caller is about to fill them: a fault per page costs several times the
// clearing of the page (a 30 MB text split into words spent 0.55 s of
// system time in faults on fresh frames, 0.18 s populated). A range over
// 64 MB is left to fault in as it is used.
void populate(Off at, size_t bytes);

// Maps in the pages of [p, p + bytes) (memory outside the region, such as
// data the program embeds) in one call rather than a fault per few pages;
// a system that cannot leaves them to fault in as they are read.
void prefault(const void* p, size_t bytes);

// Bytes to put at a place in the region (committed).
struct Piece {
  Off at;
  const void* bytes;
  size_t size;
};
// Puts each piece's bytes at its place. Pieces that lie back to back in data
// the program embeds, after at least 64 bytes of it, are read from the
// program's file in one call: reading them through their mapping would map
// each of their pages first. Anything else, or a read the system refuses or
// that does not match the program, is copied.
void place(const Piece* pieces, size_t count);

// What a heap image keeps of the region: where its first block lies, where
// fresh space starts, what is committed, and the ranges given back.
struct Layout {
  uint64_t start, brk, mapped_end, committed, huge_end;
  uint64_t low_start, low_end;  // the sparse blocks below start
  std::vector<std::pair<uint64_t, uint64_t>> free, warm;  // offset, length
};
Layout layout();
// Takes an image's layout over a region whose blocks are a prefix of it:
// commits up to its end and decommits its free ranges. False (nothing
// changed) when the image's region began elsewhere or the system refuses.
bool adopt(const Layout& l);

}  // namespace region

#ifdef XEB_REGION_AT
template <class T = std::byte>
inline T* at(Off o) { return reinterpret_cast<T*>(region::kFixedBase + o); }

inline Off off(const void* p) { return static_cast<Off>(reinterpret_cast<uintptr_t>(p) - region::kFixedBase); }
#else
template <class T = std::byte>
inline T* at(Off o) { return reinterpret_cast<T*>(region::base + o); }

inline Off off(const void* p) {
  return static_cast<Off>(static_cast<const std::byte*>(p) - region::base);
}
#endif

}  // namespace xeb
