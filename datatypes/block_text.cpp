// block! construction, text and comparison. Form, mold and compare walk
// nested blocks, so each records the block it is inside on the cycle stack:
// a block holding itself is not entered twice, and nesting is bounded.
#include <algorithm>
#include <cmath>

#include "datatypes/block.h"
#include "datatypes/block_internal.h"
#include "datatypes/datatype.h"
#include "datatypes/dispatch.h"
#include "datatypes/error.h"
#include "datatypes/logic.h"
#include "datatypes/registry.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/typeset.h"
#include "datatypes/word.h"
#include "datatypes/words.h"
#include "runtime/cycle.h"
#include "runtime/stack.h"

namespace xeb::block {

// Left null, to() on a string! fires not_done; once set, it fills out from the string held on the
// stack.
void (*scan_hook)(const Cell* str, Cell* out) = nullptr;

namespace {

// Stores the block built on the stack top into out and drops it.
Cell* finish(Cell* out, Cell* built, int type) {
  // built must be the stack top, because the single pop drops it; its value is retyped and copied
  // out before the pop.
  set_type(built, static_cast<TypeId>(type));
  Cell v = *built;
  stack::pop(1);
  *out = v;
  return out;
}

[[noreturn]] void bad_make(int type, const Cell* spec) {
  Cell d = datatype::make_cell(type), v = *spec;
  fire(Err::bad_make_arg, &d, &v);
}

// The body of an object! or map!, through its reflect slot.
Cell* body_of(Cell* out, Cell* spec, int type) {
  // The reflect slot comes from the spec's own type; a type without one makes the spec a bad make
  // argument.
  auto reflect = datatype::slot<A_REFLECT>(type_of(spec));
  if (!reflect) bad_make(type, spec);
  Cell* held = stack::push(spec);
  Cell* r = reflect(held, words::sym(words::W::body));
  // Reflect may answer with another cell; its value is copied into held so that finish's pop drops
  // the only stack cell used.
  if (r != held) *held = *r;
  return finish(out, held, type);
}

// One cell per element of a vector!, read through its own slots.
Cell* from_vector(Cell* out, Cell* spec, int type) {
  auto length = datatype::slot<A_LENGTH_Q>(T_VECTOR);
  auto pick = datatype::slot<A_PICK>(T_VECTOR);
  if (!length || !pick) bad_make(type, spec);
  Cell* vec = stack::push(spec);
  // A negative length is clamped to zero, which gives an empty block.
  int32_t n = std::max(length(vec), 0);
  // push_only leaves the new block above vec, so the later pop(2) drops both. Pick indexes are
  // 1-based: a 3-element vector is picked at 1, 2 and 3.
  Cell* r = push_only(n);
  for (int32_t i = 1; i <= n; i++) {
    Cell* tmp = stack::push(vec);
    Cell* v = pick(tmp, i, nullptr);
    xs_append(r, v);
    stack::pop(1);
  }
  Cell v = *r;
  stack::pop(2);
  *out = v;
  set_type(out, static_cast<TypeId>(type));
  return out;
}

// An empty buffer gives -1, which is not a whitespace code, so form_each still emits a separator
// there.
int32_t last_char(const Cell* buffer) {
  int32_t n = string::xs_length_q(buffer);
  return n > 0 ? string::char_at(buffer, n - 1) : -1;
}

}  // namespace

Cell* make(Cell* proto, Cell* spec, int type) {
  int st = type_of(spec);
  if (series::block_like(st)) return finish(proto, clone(spec, false, false), type);
  switch (st) {
    case T_INTEGER: case T_FLOAT: {
      // A float is truncated toward zero, so 2.9 gives 2 and -0.5 gives 0. NaN fails the range
      // test below, because every comparison with it is false.
      double d = st == T_INTEGER ? get_int(spec) : std::trunc(get_double(spec));
      if (!(d >= INT32_MIN && d <= INT32_MAX)) {
        Cell v = *spec;
        fire(Err::out_of_range, &v);
      }
      int32_t n = static_cast<int32_t>(d);
      // The count only reserves room, and at least 1: make block! 0 or make block! -5 reserves one
      // cell.
      return finish(proto, push_only(n < 1 ? 1 : n), type);
    }
    case T_OBJECT: case T_MAP: return body_of(proto, spec, type);
    case T_VECTOR: return from_vector(proto, spec, type);
    default: bad_make(type, spec);
  }
}

// Numbers here fall to the default case, unlike in make: to block! 5 gives the one-element block
// [5].
Cell* to(Cell* proto, Cell* spec, int type) {
  int st = type_of(spec);
  if (series::block_like(st)) return finish(proto, clone(spec, false, false), type);
  switch (st) {
    case T_OBJECT: case T_MAP: return body_of(proto, spec, type);
    case T_VECTOR: return from_vector(proto, spec, type);
    case T_STRING: {
      if (!scan_hook) fire(Err::not_done);
      Cell* held = stack::push(spec);
      // out is pushed above held, so pop(2) drops both after the scan.
      Cell* out = begin_cell(stack::push_new());
      scan_hook(held, out);
      Cell v = *out;
      stack::pop(2);
      *proto = v;
      set_type(proto, static_cast<TypeId>(type));
      return proto;
    }
    case T_TYPESET: {
      Cell* out = begin_cell(stack::push_new());
      typeset::to_block(out, spec);
      return finish(proto, out, type);
    }
    default: {
      Cell* held = stack::push(spec);
      Cell* r = push_only(1);
      xs_append(r, held);
      Cell v = *r;
      stack::pop(2);
      *proto = v;
      set_type(proto, static_cast<TypeId>(type));
      return proto;
    }
  }
}

// --- Text ------------------------------------------------------------------------

int form_each(Cell* value, Cell* buffer, Cell* arg, int part) {
  // The block's node stays on the cycle stack while its elements are formed, so a nested reference
  // to it is caught by detect.
  cycles::push(value->w2);
  int32_t h = clamped_head(value);
  for (int32_t i = h;; i++) {
    // The buffer and its count are read again on each step, so a series that changes while an
    // element is formed is never read through a stale pointer.
    SeriesBuf* s = buf(value);
    if (i >= static_cast<int32_t>(s->cell_count())) break;
    // With arg, part is the remaining budget. Forming stops once it reaches zero, before the next
    // element.
    if (arg && part < 1) break;
    Cell* c = stack::push(s->cells() + i);
    if (i > h) {
      // No space follows output that ends in a tab or line break: [a "x^/" b] forms as "a x", a
      // newline, then "b".
      int32_t ch = last_char(buffer);
      if (ch != '\t' && ch != '\n' && ch != '\r') part = actions::emit(buffer, " ", part);
    }
    part = actions::form(c, buffer, arg, part);
    stack::pop(1);
  }
  cycles::pop();
  return part;
}

int form(Cell* value, Cell* buffer, Cell* arg, int part) {
  std::string_view ph = cycles::detect(value, false);
  if (!ph.empty()) return actions::emit(buffer, ph, part);
  return form_each(value, buffer, arg, part);
}

// mold_each opens an indented line at an element marked new-line. When the first element is marked
// (without only), the nesting is one level deeper, and a newline with the outer indent is added
// before the caller's closing bracket.
int mold_each(Cell* value, Cell* buffer, int only, int all, int flat, Cell* arg, int part, int indent) {
  cycles::push(value->w2);
  bool opened = false;
  int32_t h = clamped_head(value);
  for (int32_t i = h;; i++) {
    SeriesBuf* s = buf(value);
    if (i >= static_cast<int32_t>(s->cell_count())) break;
    // When the budget runs out, the function returns before the closing newline, and it pops the
    // cycle entry it pushed.
    if (arg && part < 1) {
      cycles::pop();
      return part;
    }
    Cell* c = stack::push(s->cells() + i);
    bool first = i == h;
    if (!flat && (c->header & HDR_NEW_LINE)) {
      if (first && !only) {
        indent++;
        opened = true;
      }
      // With only, a new-line mark on the first element adds indent but no leading newline.
      if (!(first && only)) part = actions::emit(buffer, "\n", part);
      part = actions::append_indent(buffer, indent, part);
    } else if (!first) {
      part = actions::emit(buffer, " ", part);
    }
    // Elements are always molded with only 0, so nested blocks keep their brackets.
    part = actions::mold(c, buffer, 0, all, flat, arg, part, indent);
    stack::pop(1);
  }
  cycles::pop();
  if (opened) {
    indent--;
    part = actions::emit(buffer, "\n", part);
    part = actions::append_indent(buffer, indent, part);
  }
  return part;
}

int mold(Cell* value, Cell* buffer, int only, int all, int flat, Cell* arg, int part, int indent) {
  std::string_view ph = cycles::detect(value, true);
  if (!ph.empty()) return actions::emit(buffer, ph, part);
  if (!only) part = actions::emit(buffer, "[", part);
  part = mold_each(value, buffer, only, all, flat, arg, part, indent);
  if (!only) part = actions::emit(buffer, "]", part);
  return part;
}

// --- Comparison ------------------------------------------------------------------------

namespace {
bool path_pair(int a, int b) {
  return (a == T_PATH || a == T_LIT_PATH) && (b == T_PATH || b == T_LIT_PATH);
}
bool equality_op(int op) {
  return op == COMP_EQUAL || op == COMP_NOT_EQUAL || op == COMP_STRICT_EQUAL || op == COMP_SAME_10 ||
         op == COMP_SAME_11 || op == COMP_FIND;
}
}  // namespace

int compare(Cell* value1, Cell* value2, int op) {
  int t1 = type_of(value1), t2 = type_of(value2);
  // Values of different types cannot be compared, except when a same-ness op meets a path! paired
  // with a lit-path!.
  if (t1 != t2 && !((op == COMP_SAME_10 || op == COMP_SAME_11) && path_pair(t1, t2))) return COMPARE_INVALID;
  bool same = value1->w2 == value2->w2 && head_of(value1) == head_of(value2);
  if (op == COMP_SAME) return same ? 0 : -1;
  if (same) return 0;
  // If value1 is already being compared further up, the two count as equal only when value2 is on
  // the cycle stack too.
  if (cycles::find(value1->w2)) return cycles::find(value2->w2) ? 0 : -1;
  NoCollection hold;
  int32_t n1 = std::max(xs_length_q(value1), 0), n2 = std::max(xs_length_q(value2), 0);
  // For equality ops, different lengths mean unequal at once. For ordering, [1 2] against [1 2 3]
  // finds equal elements and then orders by length: -1.
  if (n1 != n2 && equality_op(op)) return 1;
  // An empty block orders before a non-empty one from either side: the
  // answer falls to the lengths below, never to "equal".
  int r = 0;
  cycles::push(value1->w2);
  cycles::push(value2->w2);
  Cell* a = buf(value1)->cells() + std::max(head_of(value1), 0);
  Cell* b = buf(value2)->cells() + std::max(head_of(value2), 0);
  for (int32_t i = 0, n = std::min(n1, n2); i < n && r == 0; i++, a++, b++) {
    int ta = type_of(a), tb = type_of(b);
    // Elements of different types order by type id, unless both are words or both are numbers; the
    // loop stops at the first difference.
    if (ta != tb && !(any_word(static_cast<TypeId>(ta)) && any_word(static_cast<TypeId>(tb))) &&
        !(is_number(ta) && is_number(tb))) {
      r = ta < tb ? -1 : 1;
      break;
    }
    r = actions::compare(a, b, op);
    if (r == COMPARE_INVALID) r = 1;  // values of one kind that cannot be ordered count as different
  }
  cycles::drop(2);
  if (r != 0) return r;
  return n1 < n2 ? -1 : n1 > n2 ? 1 : 0;
}

}  // namespace xeb::block
