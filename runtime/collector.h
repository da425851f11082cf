// The garbage collector: precise mark and slide. It scans no native stack;
// its roots are the markers registered by the runtime's modules (root block,
// stacks, hash tables, lexer states) and the language-level mark hooks.
// Marking uses an explicit work list, so nesting depth never reaches the C++
// stack.
#pragma once
#include <cstdint>

#include "runtime/memory.h"

namespace xeb::collector {

extern int enabled;             // 0 until the library's top level turns it on
extern int collecting;          // 1 while a collection runs
extern int compaction_allowed;  // node compaction; cleared during rehashes
extern uint32_t collections;
extern uint32_t node_compactions;
constexpr int HISTORY_LENGTH = 5;
constexpr int MAX_MARK_HOOKS = 100;

// Holds collections off for a scope: the only place where C++ code may keep
// a raw pointer into a series buffer across a call that can allocate (scans
// and sorts whose comparison slots may allocate). Elsewhere, walk with a
// position (series::Cursor) and re-read the buffer through the node.
struct NoCollection {
  int saved = enabled;
  NoCollection() { enabled = 0; }
  ~NoCollection() { enabled = saved; }
  NoCollection(const NoCollection&) = delete;
  NoCollection& operator=(const NoCollection&) = delete;
};

void init();  // counters 0
void collect();
void collect_if_enabled();
inline bool collecting_now() { return collecting != 0; }

// Defers node compaction while it lives. No native stack is scanned, so a
// node held in a C++ local is not corrected when compaction moves it: code
// that keeps one across a call that can allocate holds one of these.
struct KeepNodes {
  int saved = compaction_allowed;
  KeepNodes() { compaction_allowed = 0; }
  ~KeepNodes() { compaction_allowed = saved; }
  KeepNodes(const KeepNodes&) = delete;
  KeepNodes& operator=(const KeepNodes&) = delete;
};

using Hook = void (*)();
// Language-level mark hooks: at most 100; answers false when the list is full.
bool add_mark_hook(Hook h);
// Runtime roots (root block, stacks, tables...), marked before the hooks.
void add_root_marker(Hook h);
// For a module that may start more than once (each test runtime): its
// marker is added at the first start only.
template <Hook H>
void add_root_marker_once() {
  static const bool added = (add_root_marker(H), true);
  (void)added;
}
// Runs first in each collection, before anything is marked or moved: cells
// that no code will read again taken out of the roots (cleared).
void add_unroot_hook(Hook h);
// Runs after marking when node compaction moved nodes: correct references
// the collector does not mark (collector::redirect).
void add_moved_fixer(Hook h);
// Runs after marking, before sweeping: drop weak entries of dead series.
void add_weak_sweeper(Hook h);
// What each type's payload words hold, set by the type's own module when it
// registers: the collector knows no cell layout of its own. A cell whose type
// set no layout holds no reference.
enum class Holds : uint8_t {
  nothing,
  series,  // a series whose contents hold no references (marked, not scanned)
  cells,   // a series of cells (marked and scanned), or 0
  table,   // a hash table (mark_hashtable_hook marks its buffers), or 0
};
using CellMarker = void (*)(Cell* c);
struct Layout {
  Holds word1 = Holds::nothing, word2 = Holds::nothing, word3 = Holds::nothing;
  CellMarker extra = nullptr;  // what the words alone cannot say (flags, handles)
};
void set_layout(int type, const Layout& layout);

extern void (*mark_hashtable_hook)(Off* table_ref);
extern void (*sweep_handles_hook)();

// Marking entry points, usable from markers and hooks. Each takes the address
// of a reference so a node moved by compaction is corrected in place.
bool mark_series(Off* ref);   // marks the buffer only; true when newly marked
void mark_node(Off* ref);     // the buffer and the cells in it
void mark_context(Off* ref);  // a context: table, values, owner
void mark_cells(Cell* first, Cell* end);
void mark_cell(Cell* c);
void redirect(Off* ref);      // corrects a reference without marking it
bool is_marked(Node n);       // during a collection, after marking
// Between the two, each reference marked that names a buffer not old
// (runtime/old_heap.h) is noted: probe_end answers whether one did.
void probe_begin();
bool probe_end();
// Whether nodes moved in the collection running (references are corrected).
bool nodes_moved();
// Scans the cells of the buffer at bo (not empty), marked or old, with the
// marking's own loop.
void scan_cells(Off bo);
void release_node(Node n);

// Fixed (heap) series: no sweep visits them, and the runtime may hold one no
// marking reaches, so each collection ends by giving every one of them the
// bit of the survivors.
void register_fixed(Node n);

// Series frames laid anew outside a collection (a reset, a heap image's):
// what the collector recorded of their layout no longer holds.
void forget_layouts();

// The stress build's knobs, declared in every build so that a file that sets
// them reads the same in each (and the compiler cache serves one build's
// object to the other); only the stress build reads them.
// Collect every N buffer allocations (0 = never): a number set and read as
// any, whose setting also tells the allocator whether its inline path steps
// aside (memory::counting_allocations).
struct StressEvery {
  uint32_t n = 0;
  operator uint32_t() const { return n; }
  StressEvery& operator=(uint32_t every) {
    n = every;
    memory::update_inline_off();
    return *this;
  }
};
extern StressEvery stress_every;
// Move every node to a fresh frame at each collection that may move nodes
// (XEB_GC_STRESS_MOVES=1 in the environment).
extern bool stress_moves;
// True in the stress build.
extern const bool stress_build;

}  // namespace xeb::collector
