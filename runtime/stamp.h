// Change stamps: what a cache of compiled code checks to know that what it
// was built from has not changed since.
//
// Series stamps. Every node carries a 32-bit stamp, kept in a side table
// indexed by the node's offset (not in the buffer, whose layout is fixed),
// so that reading it is one load from the node: of(n). A stamp is a value of
// one process-wide clock, taken afresh at each bump, so within one turn of
// the clock no two bumps give the same value, and "of(n) == seen" means that
// nothing bumped n since seen was read. The stamp lives with the node, not
// with the buffer: a collection sliding the buffer or an expansion replacing
// it keeps it; the collector moving the series to another node (node
// compaction) bumps the new node; a node taken for a new series is bumped, so
// a cache keyed by a node that died and was handed out again misses.
//
// The rule for every writer of a block's cells (any series of cells: block,
// paren, path and the word lists of contexts): the write goes through
// write_cells() (or bump()s the node after it, before anything can run the
// block), unless the block is fresh, made by the writer and not yet seen by
// any code that runs or caches it. Writes into other series (strings,
// binaries) need not bump; nothing caches them. Nor need a memo that leaves
// what the cell means as it was: a word's index filled in within the context
// it is already bound to, a path element bound to the object it selects from
// (a path step finds its field by symbol), the collector's own fixing of
// node numbers.
//
// Node numbers kept outside the heap. Node compaction renumbers series and
// rewrites every reference to them in cells, without bumping the blocks that
// hold those cells (their meaning is unchanged). A cache that keeps a node
// number (a context a word resolved to, a literal's series) outside the heap
// therefore keeps it right through collector::add_moved_fixer and
// collector::redirect, or drops it when collector::node_compactions moves;
// the stamps do not tell it.
//
// The binding epoch. One process-wide counter, bumped by every change a
// cache leaning on a word's value could miss: a callable value (native,
// action, op, function, routine) written into, or overwritten in, the value
// store of a heap context (the global context, objects, plain contexts), by
// any path (a set-word, set, set on an object, a path, parse's set), and
// every word a context's word list gains. A cache that resolved a word to a
// callable (its arity, its argument classes) or to "not callable" keeps
// bindings() and checks it in one load and one compare. A running function's
// values (on the data stack) are rewritten at every call and carry no epoch:
// a cache reads them each time and leans on nothing more than the word's
// own binding, which lies in the (stamped) block.
//
// Turning the clock. Both counters are 32-bit; when one wraps, every hook
// registered with on_wrap() runs first (a cache drops everything it keeps),
// so that no value seen before the wrap can match again by chance.
#pragma once
#include <cstdint>

#include "runtime/memory.h"
#include "runtime/stamp_clock.h"
#include "runtime/types.h"

namespace xeb::stamp {

extern uint32_t epoch;    // the binding epoch

// Reserves the table for the first most bytes of the region, or for less
// (a multiple of 2 MB) when the system lacks the address space; answers
// the bytes covered, 0 when nothing could be reserved. Idempotent;
// memory::init() calls it.
size_t init(size_t most);
// Maps in the stamps of the nodes in [from, from + bytes) (a new node
// frame's) in one call rather than a fault per page as they are taken.
void prepare(Off from, size_t bytes);
using Hook = void (*)();
void on_wrap(Hook h);

// The one write path into a block's cells: bumps the node, then answers its
// first cell (valid until the next allocation, as buf_of(n)->cells()).
inline Cell* write_cells(Node n) {
  bump(n);
  return buf_of(n)->cells();
}

inline uint32_t bindings() { return epoch; }
inline void bump_bindings() {
  if (++epoch == 0) [[unlikely]] {
    wrapped();
    epoch = 1;
  }
}

// The types whose values a store moves the binding epoch for, as a bit
// set (type ids lie below 64): both cells of a store tested at once.
constexpr uint64_t CALLABLE_BITS = uint64_t{1} << T_NATIVE | uint64_t{1} << T_ACTION | uint64_t{1} << T_OP |
                                   uint64_t{1} << T_FUNCTION | uint64_t{1} << T_ROUTINE;
inline bool callable(TypeId t) { return (CALLABLE_BITS >> (t & 63)) & 1; }
// To be called by a write of new over old in a heap context's value store.
// Forced inline: the compiled loop writes fields through it on every store.
[[gnu::always_inline]] inline void note_set(const Cell* old, const Cell* nv) {
  if (((CALLABLE_BITS >> (type_of(old) & 63)) | (CALLABLE_BITS >> (type_of(nv) & 63))) & 1) [[unlikely]]
    bump_bindings();
}

}  // namespace xeb::stamp
