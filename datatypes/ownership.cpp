// The ownership table: a node-keyed hash table of records [owned value,
// owner object, field word]. Weak: records whose series or owner died are
// dropped at each collection, so ownership never keeps anything alive.
#include "datatypes/ownership.h"

#include "datatypes/context.h"
#include "datatypes/error.h"
#include "datatypes/init.h"
#include "datatypes/logic.h"
#include "datatypes/object.h"
#include "datatypes/series.h"
#include "datatypes/word.h"
#include "runtime/collector.h"
#include "runtime/cycle.h"
#include "runtime/hashtable.h"
#include "runtime/region_kept.h"
#include "runtime/stack.h"

namespace xeb::ownership {

namespace {

// The table node; it stays 0 until init builds it, and both the marker and the sweeper do nothing
// while it is 0.
Node tbl = 0;
XEB_KEPT_WITH_HEAP(tbl);

void mark_table() {
  if (tbl) hashtable::mark(&tbl);
}
void sweep_table() {
  if (tbl) hashtable::sweep_records(tbl);
}

// The types whose buffer node keys a record; any other type is either walked as an object by
// bind_value and unbind_value or ignored.
bool keyed_series(TypeId t) {
  switch (t) {
    case T_BLOCK: case T_PAREN: case T_PATH: case T_LIT_PATH: case T_SET_PATH: case T_GET_PATH: case T_HASH:
    case T_STRING: case T_FILE: case T_URL: case T_TAG: case T_EMAIL: case T_REF: case T_BINARY: case T_VECTOR:
    case T_BITSET: case T_IMAGE:
      return true;
    default:
      return false;
  }
}

// Records v (on a root) as owned by owner through word, and what it holds.
void bind_value(Cell* v, Cell* owner, Cell* word) {
  TypeId t = type_of(v);
  if (keyed_series(t)) {
    Node n = series::node_of(v);
    if (!n) return;  // an image without pixels
    // The flag keeps one record per series: a series that is already owned keeps its first owner
    // and field, and a second bind does not overwrite them, though its contents are still walked
    // below.
    if (!(buf_of(n)->flags & SER_OWNED)) {
      buf_of(n)->flags |= SER_OWNED;
      // A null word is recorded as the none cell, and check later passes it on to the hook as the
      // field.
      Cell rec[3] = {*v, *owner, word ? *word : fixed_none};
      Cell* slot = hashtable::put_ptr(tbl, n);
      slot[0] = rec[0];
      slot[1] = rec[1];
      slot[2] = rec[2];
    }
    // Block-like contents are bound to the same owner and word, so an edit inside a nested block
    // reaches the same hook; the cycle stack stops a block that contains itself from recursing
    // without end.
    if (series::block_like(t) && !cycles::find(n)) {
      cycles::push(n);
      int32_t len = static_cast<int32_t>(buf_of(n)->cell_count());
      // Binding starts at v's head, so cells before the head are not bound; each element is pushed
      // so that it stays a root during the recursive call.
      for (int32_t i = series::head(v); i < len; i++) {
        Cell* c = stack::push(buf_of(n)->cells() + i);
        bind_value(c, owner, word);
        stack::pop(1);
      }
      cycles::pop();
    }
  } else if (t == T_OBJECT) {
    Node ctx = object::context_of(v);
    // An object flagged HDR_OWNS_SERIES was bound as an owner itself, so its fields keep their own
    // records and are not rebound here.
    if ((context::cell(ctx)->header & HDR_OWNS_SERIES) || cycles::find(ctx)) return;
    cycles::push(ctx);
    int32_t n = context::size(ctx);
    for (int32_t i = 0; i < n; i++) {
      Cell* c = stack::push(context::values(ctx) + i);
      // A field that holds the owner itself is skipped, so the owner is never recorded as owned by
      // itself.
      if (!(is_type(c, T_OBJECT) && object::context_of(c) == object::context_of(owner))) {
        // An object reached through a field is owned through that field.
        Cell own = word ? *word : context::word_of(ctx, i);
        Cell* w = stack::push(&own);
        bind_value(c, owner, w);
      }
      // Pops as many cells as this pass pushed: the field, plus the word cell when bind_value ran.
      stack::pop(is_type(c, T_OBJECT) && object::context_of(c) == object::context_of(owner) ? 1 : 2);
    }
    cycles::pop();
  }
}

// Returns 1 when v is an object that was walked or a series whose record was found, else 0; nested
// contents are released only under a found record.
int unbind_value(Cell* v) {
  TypeId t = type_of(v);
  if (t == T_OBJECT) {
    Node ctx = object::context_of(v);
    if (cycles::find(ctx) || (context::cell(ctx)->header & HDR_OWNS_SERIES)) return 0;
    cycles::push(ctx);
    for (int32_t i = 0, n = context::size(ctx); i < n; i++) {
      Cell* c = stack::push(context::values(ctx) + i);
      unbind_value(c);
      stack::pop(1);
    }
    cycles::pop();
    return 1;
  }
  if (!keyed_series(t)) return 0;
  Node n = series::node_of(v);
  if (!n) return 0;
  // The flag is cleared even when no record exists, so a later bind records the series afresh.
  buf_of(n)->flags &= ~SER_OWNED;
  Cell* rec = hashtable::get_ptr(tbl, n);
  if (!rec) return 0;
  rec[0] = rec[1] = rec[2] = fixed_unset;
  hashtable::remove_ptr(tbl, n);
  // There is no cycle guard here: a block that holds itself stops on the second visit, because its
  // record is already gone and get_ptr returns null.
  if (series::block_like(t)) {
    int32_t len = static_cast<int32_t>(buf_of(n)->cell_count());
    for (int32_t i = series::head(v); i < len; i++) {
      Cell* c = stack::push(buf_of(n)->cells() + i);
      unbind_value(c);
      stack::pop(1);
    }
  }
  return 1;
}

}  // namespace

// The static flag registers the marker and the sweeper just once, however often adopt and init
// run.
void adopt() {
  static bool registered = false;
  if (!registered) {
    collector::add_root_marker(mark_table);
    collector::add_weak_sweeper(sweep_table);
    registered = true;
  }
}

void init() {
  adopt();
  // Each record takes 3 cells (owned value, owner, field word), which matches the record layout
  // written by bind_value.
  tbl = hashtable::init(1000, nullptr, hashtable::Kind::node, 3);
}

void bind(Cell* value, Cell* owner, Cell* word) {
  // modify's [owner field] block comes from the user: the owner must be an
  // object and the field a word (a number was read as an object's context).
  if (!is_type(owner, T_OBJECT)) fire(Err::invalid_arg, owner);
  if (word && !any_word(type_of(word))) fire(Err::invalid_arg, word);
  collector::KeepNodes keep;
  // All arguments are copied onto the data stack as roots; resetting to saved at the end drops
  // every cell pushed here at once.
  Cell* saved = stack::top();
  Cell* v = stack::push(value);
  Cell* o = stack::push(owner);
  Cell* w = word ? stack::push(word) : nullptr;
  if (is_type(v, T_OBJECT) && object::context_of(v) == object::context_of(o)) {
    // The owner itself: each field with its own word.
    Node ctx = object::context_of(o);
    if (!cycles::find(ctx)) {
      cycles::push(ctx);
      for (int32_t i = 0, n = context::size(ctx); i < n; i++) {
        Cell* c = stack::push(context::values(ctx) + i);
        Cell own = context::word_of(ctx, i);
        Cell* fw = stack::push(&own);
        // The owner's own self-reference is skipped, and every other field is bound under its own
        // field word.
        if (!(is_type(c, T_OBJECT) && object::context_of(c) == ctx)) bind_value(c, o, fw);
        stack::pop(2);
      }
      cycles::pop();
    }
  } else {
    bind_value(v, o, w);
  }
  // This is set even when nothing was recorded; from then on, bind_value called on this object as
  // a value stops at it.
  context::cell(object::context_of(o))->header |= HDR_OWNS_SERIES;
  stack::set_top(saved);
}

int unbind(Cell* value) {
  collector::KeepNodes keep;
  Cell* saved = stack::top();
  Cell* v = stack::push(value);
  int r = unbind_value(v);
  stack::set_top(saved);
  return r;
}

// Returns a pointer into the table's record, not a copy of the owner.
Cell* owner_of(Node series) {
  Cell* rec = hashtable::get_ptr(tbl, series);
  return rec ? rec + 1 : &fixed_none;
}

// Returns 0 and fires nothing when there is no record, or when the owner has no hook record; an
// object is looked up by its context node, a series by its buffer node.
int check(Cell* value, Cell* action, Cell* arg, int32_t index, int32_t part) {
  Node key = is_type(value, T_OBJECT) ? object::context_of(value) : series::node_of(value);
  Cell* rec = hashtable::get_ptr(tbl, key);
  if (!rec || !object::hooks_of(&rec[1])) return 0;
  Cell* saved = stack::top();
  // The record cells and the arguments are copied onto the stack so that they are roots while the
  // hook runs.
  Cell* owner = stack::push(rec + 1);
  Cell* word = stack::push(rec + 2);
  Cell* target = stack::push(value);
  Cell* act = stack::push(action);
  Cell* a = arg ? stack::push(arg) : nullptr;
  object::fire_on_deep_change(owner, word, target, act, a, index, part);
  stack::set_top(saved);
  return 1;
}

}  // namespace xeb::ownership
