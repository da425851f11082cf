// The abstract series type: navigation, element access and the in-place
// edits shared by every series, at any unit width.
#include "datatypes/series.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "datatypes/binary.h"
#include "datatypes/datatype.h"
#include "datatypes/function.h"
#include "datatypes/logic.h"
#include "datatypes/ownership.h"
#include "datatypes/pair.h"
#include "datatypes/registry.h"
#include "datatypes/string.h"
#include "runtime/counts.h"
#include "runtime/hashtable.h"
#include "runtime/stack.h"
#include "runtime/stamp.h"
#include "runtime/throw.h"

namespace xeb::series {

// Set by the vector module; element_value calls it for every vector! read without checking for
// null.
Cell (*vector_get)(const Cell*, int32_t) = nullptr;
void (*vector_set)(const Cell*, int32_t, const Cell*) = nullptr;
// Left null, draw falls back to fallback_random, so random still works before a generator is
// installed.
int32_t (*random_range)(int32_t n, bool secure) = nullptr;
// sort_refines raises not-done while this is null and a function /compare is given, so a sort
// never silently ignores its comparator.
Cell* (*compare_call)(Cell* func, Cell* a, Cell* b) = nullptr;
bool (*compare_again)(const Cell* func, const Cell* a, const Cell* b, Cell* out) = nullptr;
// The id of the sort now running; a CompareSort replaces it with a fresh id and keeps the previous
// one in saved.
uint32_t compare_sort = 0;
namespace {
// Counts sorts started; the ids come from it.
uint32_t compare_sorts = 0;
}  // namespace
// Each sort gets the next id; when the counter wraps to 0 it restarts at 1, so compare_sort is
// never set to 0 here.
CompareSort::CompareSort() : saved(compare_sort) {
  if (++compare_sorts == 0) compare_sorts = 1;
  compare_sort = compare_sorts;
}

// Maps the answer of f(b, a) to a result for a against b by flipping its sense: a logic true gives
// 1 and false -1, an integer is negated (answer 3 gives -3), a float's sign is reversed (0.0 stays
// 0), none gives -1 and any other type 1.
int32_t swapped_answer(const Cell* r) {
  switch (type_of(r)) {
    case T_LOGIC: return logic::get(r) == 1 ? 1 : -1;
    case T_INTEGER: return counts::neg(get_int(r));
    case T_FLOAT: {
      double d = get_double(r);
      return d > 0 ? -1 : d < 0 ? 1 : 0;
    }
    case T_NONE: return -1;
    default: return 1;
  }
}
// Left null, random/seed still hashes the series but seeds nothing.
void (*random_seed)(uint32_t seed) = nullptr;

namespace {

// The integer's bits go in the cell's third word; char_cell does the same with a code point.
inline Cell int_cell(int32_t n) { return Cell{T_INTEGER, 0, static_cast<uint32_t>(n), 0}; }
inline Cell char_cell(int32_t cp) { return Cell{T_CHAR, 0, static_cast<uint32_t>(cp), 0}; }
inline Cell logic_cell(bool f) { return Cell{T_LOGIC, f ? 1u : 0u, 0, 0}; }

inline int unit_of(const Cell* s) { return buf(s)->unit(); }
// Byte address of element i: the first used byte plus i times the unit, e.g. unit 2 and i 5 give
// 10 bytes on.
inline std::byte* elem(SeriesBuf* b, int64_t i) { return b->head_ptr() + (i << shift_of(b)); }

// The element at p as a value: the cell for block-likes, an integer! byte for
// binary!, a char! for text.
Cell element_value(const Cell* s, int32_t p) {
  // The unit decides the decoding: 16-byte units are whole cells copied out, vector! goes through
  // its module's accessor, and every other width is a character of 1, 2 or 4 bytes.
  SeriesBuf* b = buf(s);
  int u = b->unit();
  if (u == 16) return *reinterpret_cast<Cell*>(elem(b, p));
  if (is_type(s, T_VECTOR)) return vector_get(s, p);
  int32_t c = string::get_char(elem(b, p), u);
  // Only binary! turns its byte into an integer; string-likes give a char!.
  return is_type(s, T_BINARY) ? int_cell(c) : char_cell(c);
}

// Answers 1..n; n must be at least 1, since the modulo divides by n. Every call in this file
// passes a length or count of 1 or more.
int32_t fallback_random(int32_t n, bool) {
  // Until the random generator is wired in: a fixed xorshift sequence.
  static uint32_t x = 2463534242u;
  x ^= x << 13, x ^= x >> 17, x ^= x << 5;
  return static_cast<int32_t>(x % static_cast<uint32_t>(n)) + 1;
}
// Chooses the installed generator on each call, so installing one later takes effect at once.
inline int32_t draw(int32_t n, bool secure) { return (random_range ? random_range : fallback_random)(n, secure); }

}  // namespace

// --- Errors and notices --------------------------------------------------------

void fail_refine(words::W refinement, const Cell* value) {
  Cell r = words::refinement(refinement);
  Cell v = *value;
  fire(Err::invalid_refine_arg, &r, &v);
}

void fail_int_refine(words::W refinement, int32_t n) {
  Cell r = words::refinement(refinement), v = int_cell(n);
  fire(Err::invalid_refine_arg, &r, &v);
}

void fail_int(Err id, int32_t n) {
  Cell v = int_cell(n);
  fire(id, &v);
}

void fail_path(Err id, const PathStep& step, const Cell* element) {
  // A step with no path reports none! in the path's place.
  Cell p = step.path ? *step.path : fixed_none, e = *element;
  fire(id, &p, &e);
}

namespace {
// The word each notice sends before an edit (the action's name) and after it (its past tense).
struct NoticeWords {
  words::W before, after;
};
// Indexed by Notice.
constexpr NoticeWords kNotices[] = {
    {words::W::append, words::W::appended}, {words::W::insert, words::W::inserted},
    {words::W::change, words::W::changed},  {words::W::clear, words::W::cleared},
    {words::W::poke, words::W::poked},      {words::W::put, words::W::put_ed},
    {words::W::remove, words::W::removed},  {words::W::random, words::W::randomized},
    {words::W::reverse, words::W::reversed}, {words::W::sort, words::W::sorted},
    {words::W::swap, words::W::swaped},     {words::W::take, words::W::taken},
    {words::W::move, words::W::moved},      {words::W::trim, words::W::trimmed},
};

// The length and width of a series' buffer, as an edit measured them.
struct Shape {
  // Bytes in use and bytes per element; both stay 0 for a value that is not a measurable series,
  // so two such shapes compare equal.
  uint32_t used = 0;
  int unit = 0;
  bool operator==(const Shape&) const = default;
};
// Read through the value's cell (a collector root), never a held node: the
// hook may move buffers and renumber nodes.
Shape shape_of(const Cell* v) {
  // An image's pixels sit outside a series buffer, so it measures as no series at all.
  if (!any_series(type_of(v)) || is_type(v, T_IMAGE)) return {};
  SeriesBuf* b = buf(v);
  return {b->used(), b->unit()};
}

// Answers whether an owner took the notice, or true when its hook threw; callers test throwing()
// before touching the buffer.
bool notify(const Cell* s, words::W w, const Cell* arg, int32_t index, int32_t count, bool before) {
  // Every edit of a block passes here before and after it: the stamp moves
  // for whatever cache was built from the cells (a hook may run the block
  // between the two).
  if (block_like(type_of(s))) stamp::bump(node_of(s));
  // Only series marked as owned have a record to find: skip the lookup.
  if (!owned(s)) return false;
  // The series, word and argument are copied onto the data stack so the hook gets rooted cells
  // that stay put even if it allocates.
  Cell v = *s, word = words::word(w), a = arg ? *arg : fixed_none;
  Cell* cells = stack::push(&v);
  stack::push(&word);
  stack::push(&a);
  // Measured before the hook runs, for the comparison after it.
  Shape target = shape_of(cells), source = shape_of(cells + 2);
  int r = ownership::check(cells, cells + 1, cells + 2, index, count);
  if (throwing()) return true;  // the hook's exit: the edit stops before anything else
  // The edit has measured both series and goes on from those measures once
  // the hook returns; a hook that resized either would have it copy, move
  // or write past the tail.
  bool kept = shape_of(cells) == target && shape_of(cells + 2) == source;
  // Pops the three cells pushed above.
  stack::pop(3);
  // Only the before notice with an owner found enforces the shapes; after the edit the hook may
  // resize freely.
  if (before && r && !kept) {
    Cell hook = words::word(words::W::on_deep_change);
    fire(Err::invalid_obj_evt, &hook);
  }
  return r != 0;
}
}  // namespace

// A flag test on the buffer, cheap enough to run before every edit.
bool owned(const Cell* s) { return (buf(s)->flags & ownership::SER_OWNED) != 0; }

bool notify_before(const Cell* s, Notice n, const Cell* arg, int32_t index, int32_t count) {
  // kNotices is indexed by the enum's value, so its rows must stay in the order of Notice's
  // members.
  return notify(s, kNotices[static_cast<int>(n)].before, arg, index, count, true);
}
void notify_after(const Cell* s, Notice n, const Cell* arg, int32_t index, int32_t count) {
  notify(s, kNotices[static_cast<int>(n)].after, arg, index, count, false);
}

// --- Operations -----------------------------------------------------------------

bool xs_tail_q(const Cell* s) {
  SeriesBuf* b = buf(s);
  // Both sides are byte offsets in 64 bits, so a large head cannot overflow; a head past the tail
  // also counts as at the tail. E.g. unit 2, head 3 and 6 bytes used: 6 >= 6, true.
  return int64_t{b->head} + (int64_t{head(s)} << shift_of(b)) >= int64_t{b->tail};
}

int32_t buffer_length(const Cell* s) {
  SeriesBuf* b = buf(s);
  // Used bytes shifted down by the unit's log2 give the element count.
  return static_cast<int32_t>(b->used() >> shift_of(b));
}

bool xs_skip(Cell* s, int32_t n) {
  SeriesBuf* b = buf(s);
  // Computed in bytes like xs_tail_q. With 4 elements and head 3, n 1 reaches 4: the head moves
  // and true is answered; n 2 reaches 5: the head stays and true is still answered.
  int64_t pos = int64_t{b->head} + ((int64_t{head(s)} + n) << shift_of(b));
  if (pos <= int64_t{b->tail}) set_head(s, head(s) + n);
  return pos >= int64_t{b->tail};
}

int32_t get_length(Cell* s, bool absolute) {
  int32_t whole = buffer_length(s);
  if (absolute) return whole;
  int32_t n = length_from(head(s), whole);
  // A head left past a shortened tail is pulled back to it; the length already answers 0 for it.
  if (head(s) > whole) set_head(s, whole);
  return n;
}

// Raises invalid-arg with the argument itself when it is not an integer!.
int32_t get_index(int base) {
  Cell* s = stack::base();
  Cell* arg = s + 1;
  if (!is_type(arg, T_INTEGER)) {
    Cell v = *arg;
    fire(Err::invalid_arg, &v);
  }
  return index_by(s, get_int(arg), base);
}

int32_t index_by(const Cell* s, int32_t n, int base) {
  // at by 0 or less behaves like skip, so with head 2: at 3 gives 4, at 0 stays at 2, at -1 gives
  // 1. The result is clamped to 0..length.
  if (base == 1 && n < 1) base = 0;
  int64_t h = int64_t{head(s)} + n - base;
  return static_cast<int32_t>(std::clamp<int64_t>(h, 0, buffer_length(s)));
}

int32_t part_count(const Cell* s, const Cell* part) {
  if (is_type(part, T_INTEGER)) return get_int(part);
  // A series sharing the buffer gives the head difference, which is negative when part lies before
  // s.
  if (type_of(part) == type_of(s) && node_of(part) == node_of(s)) return head(part) - head(s);
  // fail_refine does not return, so no value is needed after it.
  fail_refine(words::W::part, part);
}

int32_t sort_part(Cell* s, const Cell* part) {
  int32_t c = part_count(s, part);
  if (c < 0) {
    // The head moves back by the count counts::back answers, so the sorted span ends where the
    // head was.
    c = counts::back(c, head(s));
    set_head(s, head(s) - c);
  }
  return c;
}

SortRefines sort_refines(int32_t n, const Cell* skip, Cell* compare, bool all, bool bare_offset_bad_refines) {
  SortRefines r;
  if (skip) {
    if (!is_type(skip, T_INTEGER)) fail_refine(words::W::skip, skip);
    r.size = get_int(skip);
    // The record size must divide n: for 6 elements, /skip 3 gives size 3 and /skip 4 raises
    // invalid-refine-arg.
    if (r.size < 1 || r.size > n || n % r.size) fail_int_refine(words::W::skip, r.size);
  } else if (all) {
    fire(Err::bad_refines);
  }
  if (!compare) return r;
  TypeId t = type_of(compare);
  // Every callable type is taken as a comparator.
  if (t == T_FUNCTION || t == T_NATIVE || t == T_ACTION || t == T_OP || t == T_ROUTINE) {
    if (!compare_call) fire(Err::not_done);  // never a silently unsorted result
    function::materialize(compare);  // each comparison calls the same function
    r.func = compare;
  } else if (is_type(compare, T_INTEGER) && (all || (!skip && bare_offset_bad_refines))) {
    fire(Err::bad_refines);
  } else if (is_type(compare, T_INTEGER) && skip) {
    // The offset is 1-based in the call, 0-based here: /skip 3 /compare 2 gives offset 1; 0 or 4
    // is out of range.
    int32_t k = get_int(compare);
    if (k < 1 || k > r.size) fail_int(Err::out_of_range, k);
    r.offset = k - 1;
  } else if (t == T_INTEGER) {
    fail_refine(words::W::compare, compare);  // an offset without records
  } else {
    // A value of a type refused is named by its type: a block molded
    // whole would bury the message.
    Cell w = words::refinement(words::W::compare), type = datatype::make_cell(t);
    fire(Err::invalid_refine_arg, &w, &type);
  }
  return r;
}

// --- Navigation slots --------------------------------------------------------------

void head_q() {
  // The result overwrites the series in its own slot, here and in tail_q and index_q.
  Cell* s = stack::base();
  *s = logic_cell(head(s) == 0);
}
void tail_q() {
  Cell* s = stack::base();
  *s = logic_cell(xs_tail_q(s));
}
void index_q() {
  // Answers the 1-based index.
  Cell* s = stack::base();
  *s = int_cell(head(s) + 1);
}
int length_q(Cell* s) { return get_length(s, false); }
void head_() { set_head(stack::base(), 0); }
// The head goes to the element count, just past the last element.
void tail_() { set_head(stack::base(), buffer_length(stack::base())); }
void next() { xs_skip(stack::base(), 1); }
void back() { step_back(stack::base()); }
// at counts from 1 and skip from 0; both clamp through index_by.
void at() { set_head(stack::base(), get_index(1)); }
void skip() { set_head(stack::base(), get_index(0)); }

// --- Element access -----------------------------------------------------------------

Cell* pick(Cell* s, int index, Cell* /*boxed*/) {
  // Index 0 and any index outside the series give -1.
  int32_t p = pick_position(s, index);
  // Out of range answers the shared none cell and leaves s unchanged.
  if (p < 0) return &fixed_none;
  *s = element_value(s, p);
  return s;
}

Cell* poke(Cell* s, int index, Cell* data, Cell* /*boxed*/) {
  // An index outside the series raises out-of-range naming the index.
  int32_t p = pick_position(s, index);
  if (p < 0) fail_int(Err::out_of_range, index);
  int t = type_of(s);
  // Block-likes, binary! and vector! take any value here; string-likes only take a char!.
  if (!block_like(t) && t != T_BINARY && t != T_VECTOR && !is_type(data, T_CHAR)) {
    Cell v = *data;
    fire(Err::invalid_arg, &v);
  }
  // The owner hears of one element at the poked position.
  bool owned = notify_before(s, Notice::poke, data, p, 1);
  // A hook that threw stops the poke before anything is written.
  if (throwing()) return data;
  SeriesBuf* b = buf(s);
  if (block_like(t)) {
    *reinterpret_cast<Cell*>(elem(b, p)) = *data;
  } else if (t == T_BINARY) {
    binary::byte_from_value(elem(b, p), data);
  } else if (t == T_VECTOR) {
    vector_set(s, p, data);
  } else {
    string::set_char(b, elem(b, p), get_int(data));
  }
  // The after notice is only sent when the before one found an owner.
  if (owned) notify_after(s, Notice::poke, data, p, 1);
  return data;
}

Cell* path_index(Cell* s, Cell* element, Cell* value) {
  int32_t i = get_int(element);
  // With a value the step is a poke, the element cell passed as the boxed argument.
  if (value) return poke(s, i, value, element);
  // The pick overwrites its cell, so it runs on a pushed copy that leaves s intact.
  Cell* r = stack::push(s);
  Cell out = *pick(r, i, element);
  stack::pop(1);
  // Pushed, so the answer is a rooted stack cell.
  return stack::push(&out);
}

// --- Edits ---------------------------------------------------------------------------

Cell* clear(Cell* s) {
  // The count from the head, after any head past the tail has been pulled back.
  int32_t n = get_length(s, false);
  if (n >= 1) {
    bool owned = notify_before(s, Notice::clear, nullptr, head(s), n);
    if (throwing()) return s;
    SeriesBuf* b = buf(s);
    // Clearing only moves the tail back to the head's byte offset; nothing is freed.
    b->tail = b->head + static_cast<Off>(int64_t{head(s)} << shift_of(b));
    // The after notice reports a count of 0: nothing remains to describe.
    if (owned) notify_after(s, Notice::clear, nullptr, head(s), 0);
  }
  return s;
}

Cell* remove(Cell* s, Cell* part, Cell* key) {
  int32_t c = 1;
  if (part) {
    c = part_count(s, part);
    // A /part of 0 or less removes nothing.
    if (c < 1) return s;
  }
  if (key) {
    Cell* pos = stack::push(s);
    auto find = datatype::slot<A_FIND>(type_of(s));
    // The type's find action runs on a pushed copy of s, so finding does not move s itself.
    Cell* r = find(pos, key, nullptr, 0, 1, 0, 0, nullptr, nullptr, 0, 0, 0, 0);
    if (!r || is_type(r, T_NONE)) {
      stack::pop(1);
      return &fixed_none;
    }
    // s's own head moves to the key found, and one more element goes, so the key leaves with the
    // value after it (two elements without /part).
    set_head(s, head(r));
    stack::pop(1);
    c++;
  }
  if (!xs_tail_q(s)) {
    bool owned = notify_before(s, Notice::remove, nullptr, head(s), c);
    if (throwing()) return s;
    SeriesBuf* b = buf(s);
    int sh = shift_of(b);
    std::byte* p = elem(b, head(s));
    std::byte* t = b->tail_ptr();
    int64_t bytes = int64_t{c} << sh;
    // A count reaching the tail just truncates: with 5 one-byte elements, head 3 and count 4, the
    // 2 bytes left go. Otherwise the remainder slides down over the gap.
    if (t - p <= bytes) {
      b->tail = off(p);
    } else {
      std::memmove(p, p + bytes, static_cast<size_t>(t - p - bytes));
      b->tail -= static_cast<Off>(bytes);
    }
    if (owned) notify_after(s, Notice::remove, nullptr, head(s), 0);
  }
  return s;
}

Cell* reverse(Cell* s, Cell* part, Cell* skip) {
  if (xs_tail_q(s)) return s;
  // Without /part the whole rest is reversed; a /part beyond the end is capped below.
  int32_t t = part ? part_count(s, part) : get_length(s, false);
  if (t < 1) return s;
  t = std::min(t, get_length(s, false));
  int32_t k = 1;
  if (skip) {
    if (!is_type(skip, T_INTEGER)) fail_refine(words::W::skip, skip);
    k = get_int(skip);
    // A single record as wide as the span would come back unchanged.
    if (k == t) return s;
    if (k < 1) fail_int(Err::out_of_range, k);
    // The span must hold whole records: 6 elements by /skip 4 raises invalid-refine-arg naming
    // /skip.
    if (t < k || t % k) {
      Cell r = words::refinement(words::W::skip), v = int_cell(k);
      fire(Err::invalid_refine_arg, &r, &v);
    }
  }
  bool owned = notify_before(s, Notice::reverse, nullptr, head(s), t);
  if (throwing()) return s;
  SeriesBuf* b = buf(s);
  // Records, not elements, are swapped: with 6 elements and /skip 2, three records of width unit*2
  // become record 3, 2, 1.
  int width = b->unit() * k;
  std::byte* lo = elem(b, head(s));
  std::byte* hi = lo + int64_t{t / k - 1} * width;
  // One record of scratch space, reused for every swap.
  std::vector<std::byte> tmp(width);
  for (; lo < hi; lo += width, hi -= width) {
    std::memcpy(tmp.data(), lo, width);
    std::memcpy(lo, hi, width);
    std::memcpy(hi, tmp.data(), width);
  }
  if (owned) notify_after(s, Notice::reverse, nullptr, head(s), t);
  return s;
}

Cell* take(Cell* s, Cell* part, int /*deep*/, int last) {
  // The count from the head; an empty rest answers none!.
  int32_t len = get_length(s, false);
  if (len < 1) {
    set_type(s, T_NONE);
    return s;
  }
  int32_t raw = 1;
  if (part) {
    if (is_type(part, T_INTEGER)) {
      raw = get_int(part);
    } else if (type_of(part) == type_of(s) && node_of(part) == node_of(s)) {
      // A /part series before the head takes nothing; with /last the count is measured from the
      // part's position to the end.
      if (head(part) < head(s)) raw = 0;
      else raw = last ? len - (head(part) - head(s)) : head(part) - head(s);
    } else {
      fail_refine(words::W::part, part);
    }
  }
  int32_t avail = len, c = raw;
  // A negative count takes elements before the head: avail becomes the head, and with /last just
  // one is taken.
  if (raw < 0) {
    avail = head(s);
    c = last ? 1 : counts::neg(raw);
  }
  c = std::min(c, avail);
  // A count of 0 still takes one element.
  if (c == 0) c = 1;
  // The owner is told the raw count, before it was limited.
  bool owned = notify_before(s, Notice::take, nullptr, head(s), raw);
  if (throwing()) return s;
  // Every taken value gets a buffer of its own: a shared scratch buffer
  // would be overwritten by the next take while the value is still held.
  int unit = unit_of(s);
  Node n = memory::alloc_series(c, unit, 0);
  SeriesBuf* src = buf(s);
  SeriesBuf* dst = buf_of(n);
  // The new buffer takes the source's flags except those bits, keeping its own size and mark bits.
  dst->flags = (src->flags & ~(SER_BIG | SER_MARK | SER_HEAP | 0x20000)) | (dst->flags & (SER_BIG | SER_MARK));
  Cell* r = stack::push_new();
  // vector! and hash! keep their type-specific extra word in the new cell.
  set_cell(r, type_of(s), n, 0, (is_type(s, T_VECTOR) || is_type(s, T_HASH)) ? s->w3 : 0);
  int sh = shift_of(src);
  int64_t from;
  if (raw < 1) {
    // With /last, or too few elements before the head, the new empty series is answered and s
    // keeps all its elements.
    if (last || head(s) < c) return r;
    // E.g. raw -2 and head 5: c is 2, from 3, so elements 3 and 4 leave and the head becomes 3.
    from = head(s) - c;
  } else {
    from = last ? buffer_length(s) - c : head(s);
  }
  int64_t bytes = int64_t{c} << sh;
  std::byte* p = elem(src, from);
  std::memcpy(dst->head_ptr(), p, static_cast<size_t>(bytes));
  dst->tail = dst->head + static_cast<Off>(bytes);
  if (last) {
    // With /last the taken elements are the tail's, so cutting the tail is enough.
    src->tail = off(p);
  } else {
    std::memmove(p, p + bytes, static_cast<size_t>(src->tail_ptr() - p - bytes));
    src->tail -= static_cast<Off>(bytes);
    // After taking from before the head, the head moves back to where the taken run began.
    if (raw < 1) set_head(s, static_cast<int32_t>(from));
  }
  if (owned) notify_after(s, Notice::take, nullptr, head(s), 0);
  return r;
}

Cell* copy(Cell* s, Cell* result, Cell* part, int /*deep*/, Cell* /*types*/) {
  int32_t whole = buffer_length(s);
  // A negative head copies from the first element.
  int64_t start = std::max(head(s), 0);
  int64_t count = std::max<int64_t>(whole - start, 0);
  if (part) {
    if (is_type(part, T_INTEGER)) {
      count = get_int(part);
    } else if (is_type(part, T_PAIR)) {
      int32_t x = pair::x(part), y = pair::y(part);
      // A pair! picks a range relative to the head: head 0 with 2x5 starts at 1 (0-based) and
      // copies 3 elements.
      start = std::max<int64_t>(x < 0 ? start + x : start + x - 1, 0);
      count = y < x ? 0 : int64_t{y} - x;
    } else if (type_of(part) == type_of(s) && node_of(part) == node_of(s)) {
      count = int64_t{head(part)} - head(s);
    } else {
      fail_refine(words::W::part, part);
    }
    // A negative count copies the elements before the start instead; running past the first
    // element copies from 0 up to the head.
    if (count < 0) {
      start += count;
      count = -count;
      if (start < 0) {
        start = 0;
        count = head(s);
      }
    }
  }
  // The range is clipped to the buffer, so a copy never reads past the tail.
  if (start > whole) start = whole, count = 0;
  if (start + count > whole) count = whole - start;
  TypeId t = type_of(s);
  // The new-line flag of the source cell is carried to the result.
  uint32_t nl = s->header & HDR_NEW_LINE;
  uint32_t extra = t == T_VECTOR ? s->w3 : 0;
  int unit = buf(s)->unit();
  Cell src_cell = *s;  // result may be s itself
  // The copy is rooted on the stack: allocating may move buffers, so the source buffer is read
  // through it only after the allocation.
  Cell* held = stack::push(&src_cell);
  if (result != s) begin_cell(result);
  Node n = memory::alloc_series(count, unit, 0);
  SeriesBuf* src = buf(held);
  stack::pop(1);
  SeriesBuf* dst = buf_of(n);
  // Flags are copied exactly as take copies them.
  dst->flags = (src->flags & ~(SER_BIG | SER_MARK | SER_HEAP | 0x20000)) | (dst->flags & (SER_BIG | SER_MARK));
  int64_t bytes = count << shift_of(src);
  std::memcpy(dst->head_ptr(), elem(src, start), static_cast<size_t>(bytes));
  dst->tail = dst->head + static_cast<Off>(bytes);
  set_cell(result, t, n, 0, extra);
  result->header |= nl;
  return result;
}

Cell* random(Cell* s, int seed, int secure, int only) {
  if (seed) {
    SeriesBuf* b = buf(s);
    std::byte* p = elem(b, std::max(head(s), 0));
    int64_t n = b->tail_ptr() - p;
    // The bytes from the head to the tail are hashed into a seed; an empty rest hashes no bytes.
    uint32_t h = hashtable::murmur3(p, n > 0 ? static_cast<size_t>(n) : 0);
    if (random_seed) random_seed(h);
    // A seeding call answers unset!.
    set_unset(s);
    return s;
  }
  int32_t len = get_length(s, false);
  // The notice comes before /only is checked, so a single pick also notifies the owner.
  bool owned = notify_before(s, Notice::random, nullptr, head(s), len);
  if (throwing()) return s;
  if (only) {
    if (len < 1) {
      set_type(s, T_NONE);
      return s;
    }
    *s = element_value(s, head(s) + draw(len, secure) - 1);
    return s;
  }
  int width = unit_of(s);
  std::vector<std::byte> tmp(width);
  // A shuffle: each position swaps with one chosen from itself to the end, then the span shrinks
  // by one. The buffer is re-read on every pass.
  for (int32_t c = len, i = head(s); c >= 1; c--, i++) {
    int32_t m = draw(c, secure);
    // A draw of 1 chooses the position itself: nothing to swap.
    if (m == 1) continue;
    SeriesBuf* b = buf(s);
    std::byte* a = elem(b, i);
    std::byte* z = elem(b, int64_t{i} + m - 1);
    std::memcpy(tmp.data(), a, width);
    std::memcpy(a, z, width);
    std::memcpy(z, tmp.data(), width);
  }
  if (owned) notify_after(s, Notice::random, nullptr, head(s), len);
  return s;
}

Cell* move(Cell* origin, Cell* target, int part) {
  int tt = type_of(target);
  // A target that is not a series raises expect-arg, naming the call's second argument.
  if (!any_series(tt)) {
    Cell w = words::word(words::W::move), d = datatype::make_cell(tt), a;
    error::get_call_argument(1, &a);
    fire(Err::expect_arg, &w, &d, &a);
  }
  // An origin at its tail has nothing to move, and the target is answered unchanged.
  if (xs_tail_q(origin)) return target;
  int32_t c = 1;
  if (part >= 0) {
    if (part < 1) return target;
    // A part count is capped to the elements left after the origin's head; a part of 0 moves
    // nothing.
    c = std::min(part, get_length(origin, false));
  }
  // An image keeps its pixels outside any series buffer: nothing moves in.
  if (tt == T_IMAGE) {
    Cell a = datatype::make_cell(type_of(origin)), z = datatype::make_cell(tt);
    fire(Err::move_bad, &a, &z);
  }
  int sh = shift_of(buf(origin));
  int64_t bytes = int64_t{c} << sh;
  int32_t index;
  // The same node: the move happens inside one buffer. O, D and T are byte offsets of the origin,
  // the target and the tail.
  if (origin->w2 == target->w2) {
    SeriesBuf* b = buf(origin);
    int64_t O = int64_t{head(origin)} << sh, D = int64_t{head(target)} << sh, T = b->used();
    if (D == O) return target;
    // A target inside the run's reach near the tail, with fewer bytes after it than the run holds,
    // gives up and answers origin.
    if (D > O && D < T && T - D < bytes) return origin;
    if (D > T) D = T;
    bool owned = notify_before(target, Notice::move, origin, head(origin), c);
    if (throwing()) return target;
    b = buf(origin);  // the owner's hook may have run the collector, which slides buffers
    std::byte* base = b->head_ptr();
    std::vector<std::byte> saved(base + O, base + O + bytes);
    // Moving forward, the run lands just after the target element. E.g. with unit 1, O 0, D 3, one
    // byte and T 5, bytes 1..3 slide down and the saved byte lands at 3.
    if (O < D) {
      // A target at the tail appends the run at the end.
      if (D == T) {
        std::memmove(base + O, base + O + bytes, static_cast<size_t>(T - O - bytes));
        std::memcpy(base + T - bytes, saved.data(), static_cast<size_t>(bytes));
      } else {
        int64_t end = D + (int64_t{1} << sh);  // up to and including the target element
        std::memmove(base + O, base + O + bytes, static_cast<size_t>(end - O - bytes));
        std::memcpy(base + end - bytes, saved.data(), static_cast<size_t>(bytes));
      }
    } else {
      // Moving backward, the bytes from D up to O shift up by the run's size and the run is put at
      // D.
      std::memmove(base + D + bytes, base + D, static_cast<size_t>(O - D));
      std::memcpy(base + D, saved.data(), static_cast<size_t>(bytes));
    }
    // The position reported to the owner.
    index = head(target) - c;
    if (owned) notify_after(target, Notice::move, nullptr, index, c);
    return target;
  }
  int ot = type_of(origin);
  bool ob = block_like(ot), tb = block_like(tt);
  // Cells cannot move into a string and characters cannot move into a block.
  if (ob != tb) {
    Cell a = datatype::make_cell(ot), z = datatype::make_cell(tt);
    fire(Err::move_bad, &a, &z);
  }
  bool owned = notify_before(target, Notice::move, origin, head(origin), c);
  if (throwing()) return target;
  // Different widths are only allowed between string-likes, which string::move_chars converts.
  if (unit_of(origin) != unit_of(target)) {
    if (ot == T_BINARY || tt == T_BINARY || ot == T_VECTOR || tt == T_VECTOR) {
      Cell a = datatype::make_cell(ot), z = datatype::make_cell(tt);
      fire(Err::move_bad, &a, &z);
    }
    string::move_chars(origin, target, c);
    return target;
  }
  SeriesBuf* t = buf(target);
  // When free space is short, the target grows to twice what it will use.
  if (int64_t{off(t->end())} - t->tail < bytes) t = memory::expand_series(t, (int64_t{t->used()} + bytes) * 2);
  // The origin's buffer is read after the target may have grown.
  SeriesBuf* o = buf(origin);
  // A target head past its tail inserts at the tail.
  int32_t th = std::min(head(target), buffer_length(target));
  std::byte* dp = elem(t, th);
  // The target first opens a gap at its head, then the run is copied in and closed up in the
  // origin.
  std::memmove(dp + bytes, dp, static_cast<size_t>(t->tail_ptr() - dp));
  t->tail += static_cast<Off>(bytes);
  std::byte* op = elem(o, head(origin));
  std::memcpy(dp, op, static_cast<size_t>(bytes));
  std::memmove(op, op + bytes, static_cast<size_t>(o->tail_ptr() - op - bytes));
  o->tail -= static_cast<Off>(bytes);
  index = head(target);
  if (owned) notify_after(target, Notice::move, nullptr, index, c);
  return target;
}

Cell* reflect(Cell* s, int field_symbol) {
  // Only the owned field is supported; any other raises not-done.
  if (!words::is(field_symbol, words::W::owned)) fire(Err::not_done);
  *s = *ownership::owner_of(s->w2);
  return s;
}

Cell* modify(Cell* s, Cell* field, Cell* value, int /*case_*/) {
  if (!words::is(word_symbol(field), words::W::owned)) fire(Err::not_done);
  // none! unbinds the owner; a block binds its first cell as owner and its second, when present,
  // as the field word. Any other value changes nothing.
  if (is_type(value, T_NONE)) {
    ownership::unbind(s);
  } else if (is_type(value, T_BLOCK) && series::get_length(value, false) >= 1) {
    // [owner field]: cells of the block, pushed so they stay put.
    Cell* spec = reinterpret_cast<Cell*>(elem(buf(value), head(value)));
    Cell* owner = stack::push(spec);
    Cell* word = series::get_length(value, false) >= 2 ? stack::push(spec + 1) : nullptr;
    ownership::bind(s, owner, word);
    stack::pop(word ? 2 : 1);
  }
  // The value is answered as given.
  return value;
}

void init() {
  // The abstract series type registers its slots for the series types to take over.
  datatype::Registration r{T_SERIES, 0, "series!"};
  r.set<A_RANDOM>(&random).set<A_REFLECT>(&reflect).set<A_AT>(&at).set<A_BACK>(&back).set<A_CLEAR>(&clear);
  r.set<A_COPY>(&copy).set<A_HEAD>(&head_).set<A_HEAD_Q>(&head_q).set<A_INDEX_Q>(&index_q);
  r.set<A_LENGTH_Q>(&length_q).set<A_MOVE>(&move).set<A_NEXT>(&next).set<A_PICK>(&pick).set<A_POKE>(&poke);
  r.set<A_REMOVE>(&remove).set<A_REVERSE>(&reverse).set<A_SKIP>(&skip).set<A_TAIL>(&tail_);
  r.set<A_TAIL_Q>(&tail_q).set<A_TAKE>(&take).set<A_MODIFY>(&modify);
  datatype::register_type(r);
}

}  // namespace xeb::series
