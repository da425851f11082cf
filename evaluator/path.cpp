// Path evaluation: the head word's value, then one path-element step per
// further element through the container type's slot; a function reached is
// called with the remaining elements as its refinements.

#include "datatypes/series.h"
#include "datatypes/context.h"
#include "datatypes/logic.h"
#include "datatypes/object.h"
#include "datatypes/scalar.h"
#include "datatypes/words.h"
#include "evaluator/actions.h"
#include "evaluator/internal.h"
#include "evaluator/interpreter.h"
#include "evaluator/trace.h"
#include "runtime/stamp.h"
#include "runtime/switches.h"
#include "runtime/throw.h"

namespace xeb::interpreter {

namespace {

// After a set through step k changed the container in place: while that
// container is a value kept whole in its cell, it is stored into the
// container before it by the element that reached it (through that type's
// own setter, so owners hear of it), and finally into the head word. An
// event is kept whole in its cell too: the global handlers retype events.
void store_back(Cell* head_word, Cell* path, Cell* chain, int32_t k, Cell* changed, bool case_) {
  while (scalar::immediate_type(type_of(changed)) || type_of(changed) == T_EVENT) {
    if (k == 0) {
      context::set(head_word, changed);
      return;
    }
    k--;
    Cell* container = chain + 2 * k;
    Cell* element = container + 1;
    act::EvalPath* step = actions::get_path_action(container, path, element, k);
    PathStep s{path, k, case_, false, true, false};
    step(container, element, changed, s);
    if (throwing()) return;
    changed = container;
  }
}

// The paths most code holds, a word and one element (p/x, node/2, a/deposit),
// taken with the least work while not tracing: the head word's value read in
// place, an object's field found through its hint, a block's cell picked in
// place, a field stored at once where no hook watches it, a method called
// with its object's store kept aside. No work cells: a step that can neither fail nor
// run code leaves nothing anyone could see. Off with XEB_NO_COMPILED.
const bool quick_paths = !switches::get().no_compiled;

// Where a quick step leads: to its value, or to the field of an object,
// or (setting) to a block's cell. Only what the step's kind needs is set.
struct Quick {
  const Cell* value;  // the element's value (valid until the next allocation)
  Node ctx;           // an object's field: its context and slot
  int32_t index;
  bool hooked;        // the object watches its fields
  Node block;         // setting a block's cell (else 0): its node and position
  int32_t at;
};

// The step of a two-element path as the general walk would take it, when
// it can neither fail nor run code; false (nothing has happened) for any
// other path or outcome, which the general walk then takes from the start.
[[gnu::always_inline]] inline bool quick_step(const Cell* path, bool set, Quick& q) {
  SeriesBuf* b = series::buf(path);
  int32_t head = series::head(path);
  int32_t len = static_cast<int32_t>(b->cell_count()) - head;
  if (len != 2) return false;
  const Cell* first = b->cells() + head;
  const Cell* elem = first + 1;
  if (!is_type(first, T_WORD)) return false;
  const Cell* v = bound_value(first);
  if (!v) return false;
  TypeId vt = type_of(v), et = type_of(elem);
  if (vt == T_OBJECT && et == T_WORD) {
    Node ctx = object::context_of(v);
    int32_t index = object::path_field(ctx, elem);
    if (index < 0) return false;
    // The object's store is kept aside for the next steps into it.
    if (ctx != memory::kept_path.key) memory::kept_path = memory::KeptCells{ctx, context::values(ctx)};
    const Cell* field = memory::kept_path.cells + index;
    if (!set && is_type(field, T_UNSET)) return false;  // the step raises
    q.value = field;
    q.ctx = ctx;
    q.index = index;
    q.hooked = object::hooks_of(v) != 0;
    q.block = 0;
    return true;
  }
  if ((vt == T_BLOCK || vt == T_PAREN) && et == T_INTEGER) {
    // A pick: the cell as it stands, none out of range.
    int32_t offset = series::pick_offset(get_int(elem));
    q.ctx = 0;
    q.index = 0;
    q.hooked = false;
    if (!set) {
      q.value = series::pick_cell(v, offset);
      return true;
    }
    // A poke in range of a block nobody owns (no hook, no protection): it
    // can neither fail nor run code.
    int64_t p = series::pick_in(series::head(v), offset, series::buf(v)->cell_count());
    if (p < 0 || series::owned(v)) return false;
    q.block = series::node_of(v);
    q.at = static_cast<int32_t>(p);
    return true;
  }
  return false;
}

// A set the quick step found a place for, where no hook watches it (an
// object's hooked field goes the general way): stored as the element's
// step would, with nothing that can fail or run code. False, having done
// nothing, for a hooked field.
[[gnu::always_inline]] inline bool quick_store(const Quick& q, const Cell* value) {
  if (q.block) {
    // The one write path into a block's cells: its stamp moves.
    stamp::write_cells(q.block)[q.at] = *value;
    return true;
  }
  if (q.hooked) return false;
  context::store_direct(q.ctx, q.index, value);
  return true;
}

// The path's result put by the mode, as the general walk ends.
inline void put_result(const Cell* v, bool push, Cell* start) {
  Cell r = *v;
  if (push) {
    stack::set_top(start);
    stack::push(&r);
  } else {
    stack::set_result_trim(&r);
  }
}

// A method (or other function) an object's field holds, called from the
// code after its path (which names no refinement). The path is held on the data stack meanwhile: the call may
// switch tracing on, and its exit event then shows it.
[[gnu::noinline]] int32_t call_method(const Cell* path_in, const Cell* method, Node ctx, int32_t index, Cell* code,
                                      int32_t pos, int32_t end, bool push, Cell* start) {
  SeriesBuf* b = series::buf(path_in);
  // The frame names the method as its object binds it.
  Cell name = b->cells()[series::head(path_in) + 1];
  set_word_context(&name, ctx);
  set_word_index(&name, index);
  Cell* held = stack::push(path_in);
  // The body reads and sets its object's fields most: their store is kept
  // aside for its words now, not found through the context at the first.
  memory::kept_heap = memory::KeptCells{ctx, const_cast<Cell*>(method) - index};
  // Pushing allocated nothing: the method's cell still holds.
  Cell fn = *method;
  pos = eval_call(&fn, code, pos, end, true, nullptr, 0, &name, CALL_NORMAL, false);
  if (throwing()) return pos;
  trace::event(trace::exit, held, static_cast<int32_t>(series::buf(held)->cell_count()), nullptr, held + 1);
  put_result(held + 1, push, start);
  return pos;
}

// A path the quick step takes, evaluated as eval_path would; -1 (nothing
// has happened) for any other, which the general walk then takes.
[[gnu::always_inline]] inline int32_t quick_path(Cell* path_in, Cell* code, int32_t pos, int32_t end, bool set,
                                              bool get, bool push, Cell* value) {
  Quick q;
  if (!quick_step(path_in, set, q)) return -1;
  Cell* start = push ? stack::top() : stack::base();
  if (set) {
    if (!quick_store(q, value)) return -1;
    put_result(value, push, start);
    return pos;
  }
  if (get || !callable(type_of(q.value))) {
    put_result(q.value, push, start);
    return pos;
  }
  if (!q.ctx) return -1;
  return call_method(path_in, q.value, q.ctx, q.index, code, pos, end, push, start);
}

// Every path the quick step does not take: each element's step through its
// container type's slot. Out of line, so that a quick path pays none of
// its frame.
[[gnu::noinline]] int32_t walk_path(Cell* path_in, Cell* code, int32_t pos, int32_t end, bool set, bool get,
                                    bool push, bool case_, Cell* value) {
  Cell* start = push ? stack::top() : stack::base();
  // Work cells, all on the data stack: the path, the value reached, the
  // current element's value and the element.
  Cell* path = stack::push(path_in);
  Cell* cont = stack::push(&fixed_none);
  Cell* item = stack::push(&fixed_none);
  Cell* elem = stack::push(&fixed_none);

  int32_t head = series::head(path);
  int32_t len = static_cast<int32_t>(series::buf(path)->cell_count());
  if (head >= len) fire(Err::empty_path);
  trace::event(trace::enter, path, head, nullptr, nullptr);
  trace::event(trace::fetch, path, head, nullptr, cell_at(path, head));
  len = static_cast<int32_t>(series::buf(path)->cell_count());  // the callback may have cut it
  if (head >= len) fire(Err::empty_path);
  // On the data stack too: a paren in the path may move its context's node
  // before a set stores back through it.
  Cell* first = stack::push(cell_at(path, head));
  // A set keeps each step's container and element: a value kept whole in
  // its cell is changed in a copy, which must go back where it came from.
  Cell* chain = stack::top();
  if (set)
    for (int32_t i = head + 1; i < len; i++) stack::push(&fixed_none), stack::push(&fixed_none);
  Cell* work = stack::top();
  if (!is_type(first, T_WORD)) fire(Err::word_first, path);
  Cell* v = word_value(first);
  if (callable(type_of(v))) {
    if (set) fire(Err::invalid_path_set, path);
    if (get) fire(Err::invalid_path_get, path);
    Cell fn = *v;
    pos = eval_call(&fn, code, pos, end, true, path, head, first, CALL_NORMAL, false);
    if (throwing()) return pos;
    *cont = *(stack::top() - 1);
  } else {
    if (is_type(v, T_UNSET)) fire(Err::unset_path, path, first);
    *cont = *v;
    trace::event(trace::push, path, head, nullptr, cont);
    for (int32_t i = head + 1; i < len && i < static_cast<int32_t>(series::buf(path)->cell_count()); i++) {
      stack::set_top(work);
      trace::event(trace::fetch, path, i, nullptr, cell_at(path, i));
      if (i >= static_cast<int32_t>(series::buf(path)->cell_count())) break;
      *elem = *cell_at(path, i);
      switch (type_of(elem)) {
        case T_GET_WORD:
          *item = *word_value(elem);
          break;
        case T_PAREN:
          eval_block(elem, false);
          if (throwing()) return pos;
          *item = *(stack::top() - 1);
          stack::set_top(work);
          break;
        default:
          *item = *elem;
      }
      trace::event(trace::push, path, i, nullptr, item);
      if (is_type(item, T_UNSET)) fire(Err::invalid_path, path, elem);
      bool last = i == len - 1;
      act::EvalPath* step = actions::get_path_action(cont, path, item, i - head - 1);
      PathStep s{path, i - head - 1, case_, get, last, false};
      if (set) {
        chain[2 * (i - head - 1)] = *cont;
        chain[2 * (i - head - 1) + 1] = *item;
      }
      Cell* r = step(cont, item, set && last ? value : nullptr, s);
      if (throwing()) return pos;  // out of a change hook
      Cell result = *r;
      if (set && last) {
        store_back(first, path, chain, i - head - 1, cont, case_);
        if (throwing()) return pos;
      }
      if (!get && !set && callable(type_of(&result))) {
        Cell owner = *cont;
        // The call's frame names the method as its object binds it, so that
        // error reports and the debugger find it there. The object's step
        // found the field by the element's symbol and left the element bound
        // to it (item), so naming it takes no second lookup.
        Cell name = !is_type(elem, T_WORD)        ? anon_word()
                    : is_type(&owner, T_OBJECT) ? *item
                                                : *elem;
        // The elements after this one are the call's refinements.
        pos = eval_call(&result, code, pos, end, true, path, i, &name, CALL_NORMAL, false);
        if (throwing()) return pos;
        *cont = *(stack::top() - 1);
        break;
      }
      *cont = result;
    }
  }
  trace::event(trace::exit, path, static_cast<int32_t>(series::buf(path)->cell_count()), nullptr, cont);
  put_result(cont, push, start);
  return pos;
}

}  // namespace

const Cell* path_value(const Cell* path) {
  Quick q;
  if (!quick_paths || !quick_step(path, false, q) || in_types(ACTIVE_TYPES, type_of(q.value)))
    return nullptr;
  return q.value;
}

const Cell* path_scalar(const Cell* path) {
  Quick q;
  if (!quick_paths || !quick_step(path, false, q) || !inline_scalar(q.value)) return nullptr;
  return q.value;
}

int32_t eval_set_path(Cell* code, int32_t pos, int32_t end, bool push, Cell* start) {
  int32_t tail = static_cast<int32_t>(series::buf(code)->cell_count());
  if (end > tail) end = tail;  // the code may have shrunk under us
  stack::push_frame(static_cast<uint32_t>(words::sym(words::W::set_path)), 0,
                    frame_flags(FrameType::native) | FRAME_INTERP);
  Cell* path = stack::push(cell_at(code, pos));
  trace::event(trace::push, code, pos, nullptr, path);
  if (++pos >= end) fire(Err::need_value, path);
  pos = eval_value(code, pos, end, false, true, false);
  if (throwing()) return pos;
  Cell* value = stack::top() - 1;
  trace::event(trace::set, code, pos, path, value);
  eval_path(path, nullptr, 0, 0, true, false, true, false, value);
  if (throwing()) return pos;
  Cell r = *(stack::top() - 1);
  stack::unwind();
  put_result(&r, push, start);
  return pos;
}

int32_t eval_path(Cell* path_in, Cell* code, int32_t pos, int32_t end, bool set, bool get, bool push, bool case_,
                  Cell* value) {
  if (quick_paths && !trace::tracing) [[likely]] {
    int32_t after = quick_path(path_in, code, pos, end, set, get, push, value);
    if (after >= 0) return after;
  }
  return walk_path(path_in, code, pos, end, set, get, push, case_, value);
}

}  // namespace xeb::interpreter
