// The memory manager: series buffers in node-addressed frames inside the
// managed region. Values hold nodes, never buffer addresses, so the collector
// can slide buffers and repoint only the node.
//
// Any allocation below may run the collector and move every buffer: across
// such a call, keep only nodes (or cells reachable from a root) and re-read
// buffer addresses through the node afterwards.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/cell.h"
#include "runtime/region.h"
#include "runtime/stamp_clock.h"

namespace xeb {

using Node = Off;  // offset of a node slot; the slot holds the buffer's offset

// Buffer flags.
constexpr uint32_t SER_UNIT_MASK = 0x1F;
constexpr uint32_t SER_IN_USE = 0x80000000;
constexpr uint32_t SER_NEW = 0x20000000;
constexpr uint32_t SER_MARK = 0x08000000;  // set or clear: see memory::unmarked
constexpr uint32_t SER_BIG = 0x01000000;
constexpr uint32_t SER_HEAP = 0x00100000;
// A hash table's record (runtime/hashtable.h): the one kind of buffer that is
// not of cells and holds references the collector follows.
constexpr uint32_t SER_TABLE = 0x02000000;

constexpr int SERIES_HEADER = 20;   // bytes of the header before the data
// A buffer's bytes in its frame beyond its data area: the header alone. (A
// spare word after the data, which nothing read or wrote, took 4 bytes more
// of every buffer: 7% of a two-cell block.)
constexpr int SERIES_OVERHEAD = SERIES_HEADER;

struct SeriesBuf {
  uint32_t flags;
  Node node;     // owning node, 0 once replaced by a larger buffer
  int32_t size;  // bytes in the data area, a multiple of 16
  Off head;      // first used byte
  Off tail;      // one past the last used byte

  std::byte* data() { return reinterpret_cast<std::byte*>(this) + SERIES_HEADER; }
  std::byte* end() { return data() + size; }
  std::byte* head_ptr() { return at(head); }
  std::byte* tail_ptr() { return at(tail); }
  int unit() const { return static_cast<int>(flags & SER_UNIT_MASK); }
  uint32_t used() const { return tail - head; }
  Cell* cells() { return at<Cell>(head); }
  Cell* cells_tail() { return at<Cell>(tail); }
  uint32_t cell_count() const { return (tail - head) >> 4; }
};
static_assert(sizeof(SeriesBuf) == SERIES_HEADER);

inline Off& node_slot(Node n) { return *at<Off>(n); }
inline SeriesBuf* buf_of(Node n) { return at<SeriesBuf>(*at<Off>(n)); }

namespace memory {

// The mark bit's meaning alternates from one collection to the next: a
// collection marks by giving the bit the value it does not have here, and
// afterwards this takes that value. So the survivors are unmarked for the
// next collection without a pass that clears their bits, and every buffer
// made meanwhile is made with this value. Code that sets a buffer's flags
// whole keeps this bit from the buffer just made.
extern uint32_t unmarked;

// Counts the events that can move a buffer or repoint a node: collections,
// expansions and released nodes. A buffer address kept aside stays right
// while the count is unchanged.
extern uint32_t moves;

// One buffer address kept aside by its hottest reader (the evaluator's
// global word store), under the node it was read through: each event that
// counts in moves clears the key, so a key that matches means the address
// holds, in one comparison.
struct KeptCells {
  Node key = ~0u;  // no node lies there
  Cell* cells = nullptr;
};
extern KeptCells kept;
// The same for a running function's context, whose values lie on the data
// stack (which never moves): its node and its arguments' first cell. Every
// write of a function context's values pointer sets or clears it.
inline KeptCells kept_local;
// The same for the last other heap context a word was read through (an
// object's, while its methods run).
inline KeptCells kept_heap;
// The same for the object whose method runs compiled (its fields read by
// the body's words), apart from kept_heap so that the other contexts its
// words read do not push it out.
inline KeptCells kept_owner;
// The word list of the object context whose field a path step found last
// (key, its first word cell, its length then): the step of the next method
// call on that object, and the stores its body makes into the object's
// fields (which mark their words changed), skip the walk from the context
// to its word list. A word table that takes another record block clears it
// too; words added since only make it look short.
struct KeptWords {
  Node key = ~0u;
  Cell* words = nullptr;
  uint32_t count = 0;
};
inline KeptWords kept_words;
inline void count_move() {
  moves++;
  kept.key = ~0u;
  kept_local.key = ~0u;
  kept_heap.key = ~0u;
  kept_owner.key = ~0u;
  kept_words.key = ~0u;
}

// Layout constants.
constexpr int NODES_PER_FRAME = 10000;
constexpr int64_t INITIAL_FRAME_SIZE = 1048576;
constexpr int64_t LARGEST_FRAME_SIZE = 2097152;  // also the big-buffer threshold
constexpr int64_t MIN_FREE_IN_FRAME = 52428;     // a frame with less room is passed over

struct NodeFrame {
  Off next, prev;
  int32_t count;
  Off free_head;
  int32_t used;
  uint32_t stamp;
  int32_t last_used;
  uint32_t history;
  int32_t emptying;
  Off* slots() { return reinterpret_cast<Off*>(this + 1); }
  bool holds(Off p) const {  // p points into this frame's slot area
    Off s = off(this + 1);
    return p >= s && p < s + static_cast<Off>(count) * 4;
  }
};
constexpr int NODE_FRAME_HEADER = 36;
static_assert(sizeof(NodeFrame) == NODE_FRAME_HEADER);

struct SeriesFrame {
  Off next, prev;
  int32_t frame_size;  // data area plus this header
  Off heap;            // first free byte
  Off end;             // one past the data area
  Off data_start() const { return off(this) + sizeof(SeriesFrame); }
};
constexpr int SERIES_FRAME_HEADER = 20;
static_assert(sizeof(SeriesFrame) == SERIES_FRAME_HEADER);

struct BigFrame {
  Off next;
  uint32_t zero;
  int32_t needed;  // buffer size + 24
  SeriesBuf* buffer() { return reinterpret_cast<SeriesBuf*>(this + 1); }
};
constexpr int BIG_FRAME_HEADER = 12;
static_assert(sizeof(BigFrame) == BIG_FRAME_HEADER);

struct State {
  int64_t total;  // bytes taken from the system, size words included
  Off first_node_frame, last_node_frame, current_node_frame;
  Off first_series_frame, current_series_frame, last_series_frame;
  int64_t initial_size, next_size, largest_size;
  Off first_big_frame;
  int64_t heap_bytes;  // fixed buffers and tables the runtime holds, 16 bytes bookkeeping each
};
extern State state;

void init();  // reserves the region and fills the state; idempotent per process
void after_collection();  // the collector's last step: sets the next collection's pace
// The pace itself, kept with a heap image: bytes allocated since the last
// collection, the budgets that one set, and the series frames' bytes now
// and at their most.
struct Pace {
  int64_t allocated_since, budget, grow_budget, frame_bytes, frame_peak;
};
Pace pace();
void set_pace(const Pace& p);
void reset_for_tests();  // frees every frame and fixed buffer, then init()

// Allocation entry points; n counts elements. Series requests whose byte
// size does not fit the 32-bit layout raise the internal no-memory error
// (runtime error 94 before language errors exist); fixed buffers end the
// process with runtime error 94.
SeriesBuf* alloc_buffer(int64_t n, int unit, int offset);
Node alloc_series_slow(int64_t n, int unit, int offset);
inline Node alloc_series(int64_t n, int unit, int offset);
Node alloc_heap_series(int64_t n, int unit, int offset);  // never moves
inline Node alloc_cell_buffer(int64_t n) { return alloc_series(n, 16, 0); }
Node alloc_cells(int64_t n);
inline Node alloc_bytes(int64_t n) { return alloc_series(n == 0 ? 16 : n, 1, 0); }
inline Node alloc_string(int64_t n, int unit) { return alloc_series(n == 0 ? 16 >> (unit >> 1) : n, unit, 0); }
Node alloc_filled(int64_t n, uint8_t byte);
void set_flags(Node n, uint32_t mask);
SeriesBuf* expand_series(SeriesBuf* old, int64_t new_size);
// The same for a caller that writes all the data itself: a buffer that
// cannot grow where it lies is replaced without its data being copied over.
// *from answers where the data is then: old itself, or the old buffer, left
// intact up to the next allocation. The used length stays old's.
SeriesBuf* expand_uncopied(SeriesBuf* old, int64_t new_size, SeriesBuf** from);
// Room for at least extra bytes after the tail, the data kept. A buffer that
// must grow takes at least twice its used bytes, so a run of appends copies
// each byte a bounded number of times; answers b when it already has room.
SeriesBuf* grow_tail(SeriesBuf* b, int64_t extra);
inline SeriesBuf* reserve_tail(SeriesBuf* b, int64_t extra) {
  if (extra <= int64_t{off(b->end())} - b->tail) [[likely]] return b;
  return grow_tail(b, extra);
}
Node copy_series(SeriesBuf* old);
// Where start-up ends: every buffer of the series frames whose room past its
// tail passes an eighth of its used bytes by 16 bytes or more takes a buffer
// of its used bytes and that eighth (the room then grows as any buffer's
// does, by doubling); then a collection drops the old buffers and slides the
// frames together. Values and nodes stay as they are; buffer addresses do
// not. The small buffers' room counts too: some thousand blocks of a cell
// or a few spare held 80 KB of a start-up heap every collection marks.
void give_back_room();

// Tail allocation (cell primitives). Growing may move the buffer: the
// returned pointer is valid, the buffer must be re-read through its node.
Cell* alloc_tail_cell(SeriesBuf* s);
Cell* new_tail_cell(const Cell* block);  // on the buffer of a block-like cell
std::byte* alloc_tail(SeriesBuf* s, int64_t n);

// Internal operations shared with the collector.
Off take_node();
void release_node(NodeFrame* f, Off node);
// The frame whose slots hold node n, in one load: every page of a node
// frame's block names the frame, so that releasing a node needs no search.
#ifdef XEB_SANITIZE
extern Off* const frame_of_page;  // a mapping of its own there (region::map_table)
#else
extern Off frame_of_page[];
#endif
inline NodeFrame* frame_of(Node n) { return at<NodeFrame>(frame_of_page[n >> 12]); }
// Rebuilds that index from the frame list (a heap image brings its frames),
// and maps in the frames' stamps.
void index_node_frames();
void update_node_frames();
void sweep_big_frames();
void free_series_frame(SeriesFrame* f);
NodeFrame* new_node_frame(int count);
SeriesFrame* new_series_frame();
SeriesFrame* find_series_frame(int64_t needed);

inline NodeFrame* node_frame(Off o) { return o ? at<NodeFrame>(o) : nullptr; }
inline SeriesFrame* series_frame(Off o) { return o ? at<SeriesFrame>(o) : nullptr; }

// Bytes of buffers allocated since the last collection (the pacing's count).
extern int64_t allocated;
// Bytes to allocate since the last collection before the next one.
extern int64_t budget;
// Whether the next collection is due (a caller that holds nothing a
// collection could move then makes it).
inline bool collection_due() { return allocated >= budget; }

// XEB_NO_FAST_ALLOC (set, not 0) at start, or set_whole_algorithm: every
// allocation takes the whole algorithm (alloc_series_slow) and every
// expansion makes a new buffer, for a program run both ways to show that the
// short cuts change nothing.
bool whole_algorithm();
void set_whole_algorithm(bool whole);
// Whether every allocation takes the whole algorithm: so switched, or the
// stress build counting allocations towards its next collection (an
// interval set in collector::stress_every). One flag that both settings
// keep, so that the inline path tests a single byte, and the same in every
// build: this header then reads the same in the stress build as in release,
// and the compiler cache serves the one's objects to the other.
extern bool inline_off;
inline bool counting_allocations() { return inline_off; }
// Sets inline_off from both settings (each calls it when set).
void update_inline_off();

// A series in the common case inline: a small buffer with room in the
// current series frame, its node the head of the current node frame's free
// list; the same steps as alloc_buffer and take_node take there, without
// the calls and the tests of what cannot happen. Anything else (no current
// frame, no room, no free node, a big buffer, a size beyond the layout, the
// stress build's count) takes alloc_series_slow, the whole algorithm.
inline Node alloc_series(int64_t n, int unit, int offset) {
  constexpr uint64_t kSmall = 1 << 16;  // bytes; far below the big-buffer threshold
  const uint64_t bytes = static_cast<uint64_t>(n) * static_cast<uint64_t>(unit);
  const Off fo = state.current_series_frame, no = state.current_node_frame;
  if (static_cast<uint64_t>(n) <= kSmall && static_cast<unsigned>(unit - 1) < 16u && fo && no) [[likely]] {
    const auto size = static_cast<uint32_t>((bytes + 15) & ~uint64_t{15});
    const uint32_t needed = size + SERIES_OVERHEAD;
    SeriesFrame* f = at<SeriesFrame>(fo);
    NodeFrame* nf = at<NodeFrame>(no);
    const Off node = nf->free_head;
    if (node && uint64_t{f->heap} + needed < f->end && !counting_allocations()) [[likely]] {
      auto* b = at<SeriesBuf>(f->heap);
      f->heap += needed;
      allocated += needed;
      b->flags = static_cast<uint32_t>(unit) | SER_IN_USE | SER_NEW | unmarked;
      b->node = node;
      b->size = static_cast<int32_t>(size);
      b->head = b->tail = off(b->data()) + static_cast<Off>(offset);
      nf->free_head = node_slot(node);
      node_slot(node) = off(b);
      nf->used++;
      stamp::renew(node);  // a cache keyed by this node when it held a dead series misses
      return node;
    }
  }
  return alloc_series_slow(n, unit, offset);
}

}  // namespace memory
}  // namespace xeb
