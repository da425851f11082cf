// Blocks: the cell-level storage primitives every block-like type (block!,
// paren!, the paths, hash!, the block of a map!) builds on, and the block!
// action slots: construction, text, comparison, search, editing, copying,
// sorting and the set operations.
//
// A block cell: w1 the head (cells from the buffer's first used cell, may lie
// past the tail), w2 the node of a unit-16 buffer, w3 the index table of a
// hash! (0 otherwise).
//
// Cell pointers answered here point into a buffer: they hold only until the
// next allocation, which may move every buffer. Arguments that are values
// are copied before anything allocates, so they may point into the block
// being changed.
#pragma once
#include <cstdint>

#include "datatypes/actions.h"
#include "datatypes/upcalls.h"
#include "runtime/cell.h"
#include "runtime/collector.h"
#include "runtime/memory.h"

namespace xeb::block {

// Block-like cells (block! paren! and the paths): word 2 is the node of the
// cells.
constexpr collector::Layout layout{collector::Holds::nothing, collector::Holds::cells, collector::Holds::nothing};

// --- Reading ---------------------------------------------------------------

inline SeriesBuf* buf(const Cell* b) { return buf_of(b->w2); }
inline int32_t head_of(const Cell* b) { return static_cast<int32_t>(b->w1); }
inline void set_head(Cell* b, int32_t h) { b->w1 = static_cast<uint32_t>(h); }

int32_t xs_length_q(const Cell* b);  // negative when the head is past the tail
Cell* xs_head(Cell* b);              // clamps a head past the tail, in the cell
Cell* xs_tail(const Cell* b);
Cell* xs_abs_at(const Cell* b, int32_t index);  // from the buffer's first used cell

// --- Changing ----------------------------------------------------------------

SeriesBuf* xs_set_tail(Cell* b, int32_t n);
void xs_clear(Cell* b);
Cell* xs_append(Cell* b, const Cell* value);  // the new cell
Cell* xs_append_values(Cell* dst, const Cell* src);
// Appends n cells (outside b's buffer) to a block its maker alone holds, not
// yet run or cached by anything: no stamp to bump, one copy; each cell loses
// its new-line mark.
void append_fresh(Cell* b, const Cell* from, int32_t n);
Cell* insert_value(Cell* b, const Cell* value, bool advance, bool at_start);

// --- Searching -----------------------------------------------------------------

// The cell after the first word of the symbol (any word type but
// refinement!), or the fixed none cell. strict: the identical spelling.
Cell* select_word(Cell* b, const Cell* word, bool strict);
// select/only of a value in a block without an index (not a hash!), with
// no other refinement but the comparison's (op: COMP_FIND, or strict or
// same): the cell after the first from the head that equals value, or the
// fixed none cell. Without /only the same for a value that is neither a
// datatype, a typeset nor a block-like series. Valid until the next
// allocation.
const Cell* select_value(const Cell* b, const Cell* value, int op);

// --- Making --------------------------------------------------------------------

Cell* make_at(Cell* c, int32_t n);  // room for n cells (n < 0 gives 1)
Cell* push_only(int32_t n);  // an empty block on the data stack
// Called on the cells of each block a clone makes, as soon as they are
// copied and before their nested blocks are; it must not allocate.
struct CloneVisit {
  void (*fn)(Cell* cells, int32_t n, const void* arg);
  const void* arg;
};
// A copy pushed on the data stack; deep copies nested blocks, and with any
// also parens and paths.
Cell* clone(const Cell* b, bool deep, bool any, const CloneVisit* visit = nullptr);
// copy/types: copies in place the cells whose type is in types.
void copy_types(Cell* block, int32_t first, int32_t end, int32_t step, int deep, Cell* types);

// --- Text ----------------------------------------------------------------------

// The mold loop shared by every block-like mold (no brackets).
int mold_each(Cell* value, Cell* buffer, int only, int all, int flat, Cell* arg, int part, int indent);
int form_each(Cell* value, Cell* buffer, Cell* arg, int part);

// --- Slots of block! ---------------------------------------------------------------
// Those other modules call or register, by the file that defines them.

// block_text.cpp: making, text and comparison.
act::Make make;
act::To to;
act::Form form;
act::Mold mold;
act::Compare compare;
// block_find.cpp: path steps and searches.
act::EvalPath eval_path;
act::Find find;
act::Select select;
act::Put put;
// block_edit.cpp
act::Insert insert;
// append of one value with no /part or /dup, done at once when nothing
// watches the block (no owner, no index) and value is not spread; false
// otherwise, the block untouched.
bool append_plain(Cell* s, const Cell* value, int only);
// append_plain's store of one value that is no block, where the buffer has
// room for it: allocates nothing; false, having done nothing, otherwise.
bool append_in_room(Cell* s, const Cell* value);
act::Change change;
act::Take take;
act::Swap swap;
act::Trim trim;
act::Copy copy;
// block_sort.cpp
act::Sort sort;

// unique union intersect exclude difference (op codes 8-12): operands at the
// arguments base (base[0], base[1]); the result replaces base[0].
void do_set_op(int case_, Cell* skip, int op);

// Sort flags: bit 0 reverse, bit 1 whole records, bits 2+ the record size
// (with bit 1) or the compared cell's offset in the record.
constexpr int SORT_REVERSE = 1;
constexpr int SORT_ALL = 2;
int32_t sort_compare(const void* a, const void* b, int op, int flags);

void init();  // registers block!

}  // namespace xeb::block
