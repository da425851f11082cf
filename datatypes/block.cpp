// Block storage: reading, growing and editing cell buffers, making and
// cloning blocks, and the registration of block!.
#include "datatypes/block.h"

#include <algorithm>
#include <cstring>

#include "datatypes/datatype.h"
#include "datatypes/error.h"
#include "datatypes/hash.h"
#include "datatypes/logic.h"
#include "datatypes/registry.h"
#include "datatypes/series.h"
#include "datatypes/symbol.h"
#include "datatypes/typeset.h"
#include "datatypes/word.h"
#include "datatypes/dispatch.h"
#include "datatypes/block_internal.h"
#include "runtime/counts.h"
#include "runtime/cycle.h"
#include "runtime/hashtable.h"
#include "runtime/stack.h"
#include "runtime/stamp.h"

namespace xeb::block {

// --- Internal helpers ---------------------------------------------------------

SeriesBuf* reserve(Cell* b, int64_t n) {
  // Each cell takes 16 bytes, so the check keeps n * 16 within int32: INT32_MAX / 16 is 134217727,
  // and a request for 134217728 cells fires no_memory before the multiply.
  if (n > INT32_MAX / 16) fire(Err::no_memory);
  return memory::reserve_tail(buf(b), n * 16);
}

// Only a hash! carries an index table; 0 tells the editing code below that there is no index to
// keep in step with the cells.
Node index_of(const Cell* b) { return is_type(b, T_HASH) ? hash::table_node(b) : 0; }

// The head can lie past the tail after the buffer shrank, or below zero; it is pulled back into
// range and written back to the cell. Example: head 10 over 4 cells becomes 4, so length_from_head
// answers 0.
int32_t clamped_head(Cell* b) {
  int32_t n = static_cast<int32_t>(buf(b)->cell_count());
  if (head_of(b) > n) set_head(b, n);
  if (head_of(b) < 0) set_head(b, 0);
  return head_of(b);
}

int32_t length_from_head(Cell* b) { return static_cast<int32_t>(buf(b)->cell_count()) - clamped_head(b); }

bool is_number(int t) { return t == T_INTEGER || t == T_FLOAT || t == T_PERCENT; }

// --- Reading -------------------------------------------------------------------

int32_t xs_length_q(const Cell* b) { return static_cast<int32_t>(buf(b)->cell_count()) - head_of(b); }

// Only a head past the tail is corrected; a negative head is left as it is.
Cell* xs_head(Cell* b) {
  SeriesBuf* s = buf(b);
  int32_t n = static_cast<int32_t>(s->cell_count());
  if (head_of(b) > n) set_head(b, n);
  return s->cells() + head_of(b);
}

Cell* xs_tail(const Cell* b) { return buf(b)->cells_tail(); }
Cell* xs_abs_at(const Cell* b, int32_t index) { return buf(b)->cells() + index; }

// --- Changing ---------------------------------------------------------------------

SeriesBuf* xs_set_tail(Cell* b, int32_t n) {
  stamp::bump(series::node_of(b));
  SeriesBuf* s = buf(b);
  s->tail = s->head + static_cast<Off>(n) * 16;
  return s;
}

void xs_clear(Cell* b) {
  // A negative head cuts from 0. A head at or past the tail leaves the block and its stamp
  // untouched.
  if (head_of(b) < static_cast<int32_t>(buf(b)->cell_count())) xs_set_tail(b, std::max(head_of(b), 0));
}

Cell* xs_append(Cell* b, const Cell* value) {
  // The value is copied first because it may lie in b's own buffer, which new_tail_cell can move.
  Cell v = *value;
  Cell* c = memory::new_tail_cell(b);
  *c = v;
  return c;
}

Cell* xs_append_values(Cell* dst, const Cell* src) {
  // The source is held on the data stack and its cells are re-read after reserve, so dst may be
  // src: a block appended to itself gains a copy of the cells it had from its head.
  Cell* s = stack::push(src);
  int32_t n = std::max(xs_length_q(s), 0);
  if (n > 0) {
    stamp::bump(series::node_of(dst));
    SeriesBuf* d = reserve(dst, n);
    Cell* from = buf(s)->cells() + head_of(s);  // after the growth: re-read
    std::memmove(d->cells_tail(), from, static_cast<size_t>(n) * 16);
    d->tail += static_cast<Off>(n) * 16;
  }
  stack::pop(1);
  return dst;
}

// Each copy loses its new-line marker. A count of zero or less adds nothing.
void append_fresh(Cell* b, const Cell* from, int32_t n) {
  if (n <= 0) return;
  SeriesBuf* s = reserve(b, n);
  Cell* d = s->cells_tail();
  for (int32_t i = 0; i < n; i++) {
    d[i] = from[i];
    clear_new_line(d + i);
  }
  s->tail += static_cast<Off>(n) * 16;
}

Cell* insert_value(Cell* b, const Cell* value, bool advance, bool at_start) {
  // Copied before reserve for the same reason as in xs_append.
  Cell v = *value;
  stamp::bump(series::node_of(b));
  SeriesBuf* s = reserve(b, 1);
  int32_t n = static_cast<int32_t>(s->cell_count());
  // Example: head 2 over 5 cells moves cells 2..4 to 3..5 and puts the value at 2; with advance
  // the head becomes 3.
  int32_t at = at_start ? 0 : std::clamp(head_of(b), 0, n);
  Cell* p = s->cells() + at;
  Node t = index_of(b);
  bool rebuild = false;
  if (at < n) {
    std::memmove(p + 1, p, static_cast<size_t>(n - at) * 16);
    // When refresh_range answers nonzero, the whole table is rebuilt for n + 1 cells below instead
    // of adding the one new entry.
    if (t) rebuild = hashtable::refresh_range(t, 1, at, n - at, true) != 0;
  }
  if (t) {
    s = buf(b);  // growing the index may have moved every buffer
    p = s->cells() + at;
  }
  s->tail += 16;
  *p = v;
  if (t && rebuild) hashtable::rehash(t, n + 1);
  else if (t) hashtable::put(t, buf(b)->cells() + at);
  if (advance) set_head(b, head_of(b) + 1);
  return b;
}

// --- Searching ------------------------------------------------------------------------

Cell* select_word(Cell* b, const Cell* word, bool strict) {
  int32_t sym = word_symbol(word);
  int32_t canon = strict ? sym : symbol::resolve(sym);
  Cell* c = xs_head(b);
  Cell* end = xs_tail(b);
  for (; c < end; c++) {
    int t = type_of(c);
    // Every type from T_WORD through T_GET_WORD counts as a word. Without strict, the symbols are
    // compared by their resolved forms.
    if (t < T_WORD || t > T_GET_WORD) continue;
    int32_t s = word_symbol(c);
    // A match in the last cell has no value after it and answers none, as a missing word does.
    if (s == sym || (!strict && symbol::resolve(s) == canon)) return c + 1 < end ? c + 1 : &fixed_none;
  }
  return &fixed_none;
}

// --- Making ------------------------------------------------------------------------------

Cell* make_at(Cell* c, int32_t n) {
  set_type(c, T_UNSET);
  c->w1 = 0;
  // A negative n still gets room for one cell.
  Node node = memory::alloc_cell_buffer(n < 0 ? 1 : n);
  c->w2 = node;
  c->w3 = 0;
  set_type(c, T_BLOCK);
  return c;
}

Cell* push_only(int32_t n) {
  Cell* c = begin_cell(stack::push_new());
  // A count of 0 also gets room for one cell.
  return make_at(c, n == 0 ? 1 : n);
}

Cell* clone(const Cell* b, bool deep, bool any, const CloneVisit* visit) {
  Cell* src = stack::push(b);
  // The copy starts at the clamped head, so a head past the tail gives an empty block.
  int32_t n = length_from_head(src);
  Cell* r = begin_cell(stack::push_new());
  r->w1 = 0;
  r->w3 = 0;
  r->w2 = memory::alloc_cell_buffer(n > 0 ? n : 1);
  r->header = T_BLOCK;
  SeriesBuf* d = buf(r);
  std::memcpy(d->cells(), buf(src)->cells() + head_of(src), static_cast<size_t>(n) * 16);
  d->tail += static_cast<Off>(n) * 16;
  // visit sees the shallow copies before any nested block is replaced by its own clone.
  if (visit && n > 0) visit->fn(d->cells(), n, visit->arg);
  if (deep && n > 0) {
    // A block holding itself would clone forever.
    if (cycles::find(src->w2)) {
      cycles::reset();
      fire(Err::no_cycle);
    }
    cycles::push(src->w2);
    // Nothing allocates between nested clones: the cells are read in place.
    Cell* cells = buf(r)->cells();
    for (int32_t i = 0; i < n; i++) {
      Cell* c = cells + i;
      int t = type_of(c);
      if (!(t == T_BLOCK || (any && t != T_HASH && series::block_like(t)))) continue;
      uint32_t header = c->header;
      Cell* nc = clone(c, deep, any, visit);
      cells = buf(r)->cells();
      Cell* dst = cells + i;
      *dst = *nc;
      // The original header is kept, so a nested cell keeps its own type and new-line marker over
      // the block! header that clone gives it.
      dst->header = header;
      stack::pop(1);
    }
    cycles::pop();
  }
  r->header = type_of(src);  // b may point into a buffer the nested clones moved
  *src = *r;
  stack::pop(1);
  return src;
}

namespace {
bool copyable_by_type(int t) {
  return series::block_like(t) || series::string_like(t) || t == T_VECTOR || t == T_BINARY || t == T_IMAGE ||
         t == T_BITSET || t == T_OBJECT || t == T_ERROR || t == T_MAP;
}
// types is a typeset! or a datatype!; any other value matches nothing.
bool type_matches(int t, const Cell* types) {
  if (is_type(types, T_TYPESET)) return typeset::has(types, t);
  return is_type(types, T_DATATYPE) && datatype::id_of(types) == t;
}
}  // namespace

void copy_types(Cell* block, int32_t first, int32_t end, int32_t step, int deep, Cell* types) {
  // Example: first 0, end 6, step 2 visits cells 0, 2 and 4. The cell count is read again on every
  // step because each copy allocates and may move the buffer.
  for (int32_t i = first; i < end; i = counts::add(i, step)) {
    if (i >= static_cast<int32_t>(buf(block)->cell_count())) break;
    Cell* c = buf(block)->cells() + i;
    int t = type_of(c);
    if (!copyable_by_type(t) || !type_matches(t, types)) continue;
    auto copy_slot = datatype::slot<A_COPY>(t);
    if (!copy_slot) continue;
    uint32_t nl = c->header & HDR_NEW_LINE;
    Cell* held = stack::push(c);
    // The copy replaces the held value in place; types is passed on to nested copies only when
    // deep.
    copy_slot(held, held, nullptr, deep, deep ? types : nullptr);
    Cell* dst = buf(block)->cells() + i;
    *dst = *held;
    // Only the copy's new-line marker is taken from the original cell.
    dst->header = (dst->header & ~HDR_NEW_LINE) | nl;
    stack::pop(1);
  }
}

// --- Registration ---------------------------------------------------------------------------

void init() {
  datatype::Registration r{T_BLOCK, T_SERIES, "block!"};
  r.hashes(&hashtable::by_words<1, 2>, true);
  r.marks(layout);
  r.set<A_MAKE>(&make).set<A_TO>(&to).set<A_FORM>(&form).set<A_MOLD>(&mold).set<A_EVAL_PATH>(&eval_path);
  r.set<A_COMPARE>(&compare).set<A_APPEND>(&insert).set<A_INSERT>(&insert).set<A_CHANGE>(&change);
  r.set<A_COPY>(&copy).set<A_TAKE>(&take).set<A_TRIM>(&trim).set<A_SWAP>(&swap).set<A_SORT>(&sort);
  r.set<A_FIND>(&find).set<A_SELECT>(&select).set<A_PUT>(&put);
  // block! is registered under T_SERIES; the actions listed here are inherited rather than set by
  // this file.
  r.inherit({A_RANDOM, A_REFLECT, A_AT, A_BACK, A_CLEAR, A_HEAD, A_HEAD_Q, A_INDEX_Q, A_LENGTH_Q, A_MOVE, A_NEXT,
             A_PICK, A_POKE, A_REMOVE, A_REVERSE, A_SKIP, A_TAIL, A_TAIL_Q, A_MODIFY});
  datatype::register_type(r);
}

}  // namespace xeb::block
