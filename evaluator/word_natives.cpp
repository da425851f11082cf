// Words, contexts and function makers: func, function, does, has, get,
// set, unset, value?, context?, bind, in, type?, construct, extend,
// new-line and new-line?.
#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/datatype.h"
#include "datatypes/function.h"
#include "datatypes/logic.h"
#include "datatypes/map.h"
#include "datatypes/object.h"
#include "datatypes/registry.h"
#include "datatypes/series.h"
#include "datatypes/words.h"
#include "evaluator/actions.h"
#include "evaluator/internal.h"
#include "evaluator/interpreter.h"
#include "evaluator/native_entries.h"
#include "runtime/throw.h"

namespace xeb::natives {

using interpreter::cell_at;

namespace {

// Pulls a series' head back to its buffer's cell count when it lies past the tail, so a block
// whose buffer has shrunk reads as empty instead of past its end; a head of 7 over a 5-cell buffer
// becomes 5.
void clamp_head(Cell* b) {
  int32_t n = static_cast<int32_t>(series::buf(b)->cell_count());
  if (series::head(b) > n) series::set_head(b, n);
}

// func over two cells on the data stack; the new function! is the result.
void make_function(Cell* spec, Cell* body, bool closure = false) {
  // Both heads are clamped before the function is built, so neither the spec check nor the body
  // sees a position beyond its cells.
  clamp_head(spec);
  clamp_head(body);
  if (closure) function::push_closure(spec, body);
  else function::push(spec, body, 0, 0, 0, function::validate(spec));
  // The new function sits at the stack top; it becomes the result in the base cell and the cells
  // above are dropped.
  stack::set_result_trim(stack::top() - 1);
}

bool is_path(TypeId t) { return t == T_PATH || t == T_GET_PATH || t == T_SET_PATH || t == T_LIT_PATH; }

// The context a bind or in target refers to, or 0. A shared method is made
// real in place: its words are its own.
Node context_of(Cell* v) {
  switch (type_of(v)) {
    case T_OBJECT: case T_ERROR: case T_PORT:
      return object::context_of(v);
    case T_FUNCTION: case T_ROUTINE:
      function::materialize(v);
      return function::context_of(v);
    default:
      return any_word(type_of(v)) ? word_context(v) : 0;
  }
}

}  // namespace

// Only func builds a closure; spec and body are the argument cells as given, with no copy.
void func(bool, const int32_t*) { make_function(arg(0), arg(1), true); }

void function(bool, const int32_t*) {
  // The spec is cloned so that collect_words can add the body's set-words to it without changing
  // the caller's block; the body is pushed so both stay on the stack while building allocates.
  Cell* spec = block::clone(arg(0), false, false);
  Cell* body = stack::push(arg(1));
  function::collect_words(spec, body);
  make_function(spec, body);
}

void does(bool, const int32_t*) {
  Cell* body = stack::push(arg(0));
  // The spec is a fresh empty block, so the function takes no arguments.
  Cell* spec = block::push_only(0);
  make_function(spec, body);
}

void has(bool, const int32_t*) {
  Cell* spec = block::clone(arg(0), false, false);
  Cell* body = stack::push(arg(1));
  // A /local refinement is inserted into the cloned spec, leaving the caller's block unchanged.
  Cell local = words::refinement(words::W::local_);
  block::insert_value(spec, &local, false, true);
  make_function(spec, body);
}

void get(bool, const int32_t* refs) {
  Cell* w = arg(0);
  if (is_path(type_of(w))) {
    // A path is evaluated for reading, with /case passed on; its value lands at the stack top and
    // becomes the result.
    interpreter::eval_path(w, nullptr, 0, 0, false, true, true, present(refs[ref(Id::get, "case")]));
    if (throwing()) return;
    stack::set_result_trim(stack::top() - 1);
    return;
  }
  if (is_type(w, T_OBJECT)) {
    Cell field = words::word(words::W::values);
    // An object answers its values through reflect, the same answer as `reflect obj 'values`.
    Cell* r = actions::direct::reflect(w, &field);
    stack::set_result_trim(r);
    return;
  }
  Cell* v = interpreter::word_value(w);
  // An unset word raises no-value unless /any is given; with /any the unset value is the result.
  if (is_type(v, T_UNSET) && !present(refs[ref(Id::get, "any")])) fire(Err::no_value, w);
  stack::set_result_trim(v);
}

void set(bool, const int32_t* refs) {
  Cell* w = arg(0);
  Cell* value = arg(1);
  bool any_ = present(refs[ref(Id::set, "any")]), only = present(refs[ref(Id::set, "only")]), some = present(refs[ref(Id::set, "some")]);
  // The unset check on the whole value runs before any path, object or word is touched.
  if (is_type(value, T_UNSET) && !any_) fire(Err::need_value, w);
  TypeId t = type_of(w);
  if (is_path(t)) {
    interpreter::eval_path(w, nullptr, 0, 0, true, false, true, present(refs[ref(Id::set, "case")]), value);
    if (throwing()) return;
  } else if (t == T_OBJECT) {
    object::set_many(w, value, any_, only, some);
    if (throwing()) return;
  } else if (t == T_BLOCK) {
    Cell name = interpreter::anon_word();
    // The frame and the pushed copies of the words and values keep both blocks on the stack while
    // set_word allocates.
    stack::push_frame(&name, frame_flags(FrameType::native) | FRAME_INTERP);
    Cell* words_ = stack::push(w);
    Cell* values = stack::push(value);
    int32_t n = block::xs_length_q(words_);
    // With spreading, `set [a b c] [1 2]` gives a=1, b=2 and c=none; with /only, or with a value
    // that is not block-like or a map, every word gets the whole value.
    bool spread = !only && (series::block_like(type_of(values)) || is_type(values, T_MAP));
    int32_t nv = spread ? block::xs_length_q(values) : 0;
    auto word_at = [&](int32_t i) { return cell_at(words_, series::head(words_) + i); };
    auto value_at = [&](int32_t i) { return cell_at(values, series::head(values) + i); };
    // All words and values are checked before the first assignment, so a bad element raises its
    // error while no word has changed yet.
    if (spread) {
      for (int32_t i = 0; i < n; i++) {
        Cell* e = word_at(i);
        TypeId et = type_of(e);
        if (et != T_WORD && et != T_SET_WORD && et != T_GET_WORD && et != T_LIT_WORD) fire(Err::invalid_arg, e);
        if (i < nv && is_type(value_at(i), T_UNSET) && !any_) fire(Err::need_value, e);
      }
    }
    for (int32_t i = 0; i < n; i++) {
      Cell v = spread ? (i < nv ? *value_at(i) : fixed_none) : *values;
      // /some skips none values, so the word keeps what it had; in the example above, c stays
      // unchanged.
      if (some && is_type(&v, T_NONE)) continue;
      Cell* wc = stack::push(word_at(i));
      Cell* vc = stack::push(&v);
      if (!any_word(type_of(wc))) fire(Err::invalid_arg, wc);
      interpreter::set_word(wc, vc);
      if (throwing()) return;
      stack::pop(2);
    }
    stack::unwind();
  } else {
    interpreter::set_word(w, value);
    if (throwing()) return;
  }
  // The result is the value argument, whatever the target was.
  stack::set_result_trim(arg(1));
}

void unset(bool, const int32_t*) {
  Cell* w = arg(0);
  Cell* u = stack::push(&fixed_unset);
  if (is_type(w, T_BLOCK)) {
    // Elements that are not words are skipped rather than raising an error.
    for (int32_t i = series::head(w); i < static_cast<int32_t>(series::buf(w)->cell_count()); i++) {
      Cell* wc = stack::push(cell_at(w, i));
      if (any_word(type_of(wc))) interpreter::set_word(wc, u);
      if (throwing()) return;
      stack::pop(1);
    }
  } else {
    interpreter::set_word(w, u);
    if (throwing()) return;
  }
  stack::set_result_trim(&fixed_unset);
}

void value_q(bool, const int32_t*) {
  Cell* v = arg(0);
  bool r;
  if (any_word(type_of(v))) {
    // An unbound word has no value cell, so it answers false, like an unset one.
    Cell* found = interpreter::bound_value(v);
    r = found && !is_type(found, T_UNSET);
  } else {
    r = !is_type(v, T_UNSET);
  }
  stack::set_result_trim(r ? &fixed_true : &fixed_false);
}

void context_q(bool, const int32_t*) {
  Node ctx = word_context(arg(0));
  // A word bound to no context answers none.
  if (!ctx) {
    stack::set_result_trim(&fixed_none);
    return;
  }
  // A method's context made ahead of it is owned by the method as it
  // stands meanwhile: the function it is, made real.
  Cell* own = stack::push(context::owner(ctx));
  // The owner is made real on the stack, so a shared method's context reports the function it
  // belongs to.
  function::materialize(own);
  stack::set_result_trim(own);
}

void bind(bool, const int32_t* refs) {
  Cell* target = arg(1);
  Node ctx = context_of(target);
  if (!ctx) fire(Err::invalid_arg, target);
  bool self = is_type(target, T_OBJECT);
  Cell* w = arg(0);
  if (is_type(w, T_BLOCK)) {
    Cell* b = present(refs[ref(Id::bind, "copy")]) ? block::clone(w, true, false) : stack::push(w);
    // context_of runs again after the clone, because the clone can allocate and move the context's
    // node.
    context::bind(b, context_of(target), self);  // the copy may have moved the context's node
    stack::set_result_trim(b);
    return;
  }
  context::bind_word(ctx, w);
  // A single word is bound in place; the first argument cell, left in the base, is the result.
  stack::set_top(stack::base() + 1);
}

void in(bool, const int32_t*) {
  Node ctx = context_of(arg(0));
  Cell* w = arg(1);
  // A word absent from the context answers none, and so does a target with no context.
  if (!ctx || context::bind_word(ctx, w) < 0) {
    stack::set_result_trim(&fixed_none);
    return;
  }
  // A refinement found in the context comes back as a plain word.
  if (is_type(w, T_REFINEMENT)) set_type(w, T_WORD);
  stack::set_result_trim(w);
}

void type_q(bool, const int32_t* refs) {
  int t = type_of(arg(0));
  if (present(refs[ref(Id::type_q, "word")])) {
    // /word answers the datatype's word; without it, a datatype! value.
    Cell w = datatype::entries[t].word;
    stack::set_result_trim(&w);
    return;
  }
  Cell d = datatype::make_cell(t);
  stack::set_result_trim(&d);
}

void construct(bool, const int32_t* refs) {
  Cell* r = object::construct(arg(0), present(refs[ref(Id::construct, "with")]) ? opt(refs[ref(Id::construct, "with")]) : nullptr, present(refs[ref(Id::construct, "only")]));
  stack::set_result_trim(r);
}

// An object is never extended.
void extend(bool, const int32_t* refs) {
  // Only maps can be extended; any other target raises not-done.
  if (!is_type(arg(0), T_MAP)) fire(Err::not_done);
  map::extend(arg(0), arg(1), present(refs[ref(Id::extend, "case")]));
}

void new_line(bool, const int32_t* refs) {
  Cell* pos = arg(0);
  bool on = !is_false(arg(1));
  int32_t step = 0;
  if (present(refs[ref(Id::new_line, "all")])) step = 1;
  if (present(refs[ref(Id::new_line, "skip")])) {
    Cell* size = opt(refs[ref(Id::new_line, "skip")]);
    step = get_int(size);
    if (step <= 0) fire(Err::out_of_range, size);
  }
  int32_t n = block::xs_length_q(pos);
  Cell* first = stamp::write_cells(series::node_of(pos)) + series::head(pos);
  auto mark = [](Cell* c, bool m) {
    if (m) c->header |= HDR_NEW_LINE;
    else c->header &= ~HDR_NEW_LINE;
  };
  // Without /all or /skip only the first cell is marked. With /skip, every step-th cell gets the
  // flag and the others get its opposite; /skip 2 over 5 cells with true sets cells 0, 2 and 4 and
  // clears 1 and 3. /skip overrides /all.
  if (step == 0) {
    if (n > 0) mark(first, on);
  } else {
    for (int32_t i = 0; i < n; i++) mark(first + i, step == 1 || i % step == 0 ? on : !on);
  }
  // The position argument in the base cell is the result.
  stack::set_top(stack::base() + 1);
}

void new_line_q(bool, const int32_t*) {
  Cell* pos = arg(0);
  // An empty position answers false without reading a cell.
  bool r = block::xs_length_q(pos) > 0 && (cell_at(pos, series::head(pos))->header & HDR_NEW_LINE);
  stack::set_result_trim(r ? &fixed_true : &fixed_false);
}

}  // namespace xeb::natives

