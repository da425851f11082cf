// Function calls: the argument cache, argument fetching by it, refinements
// from paths and apply blocks, and running natives, actions and function
// bodies.
#include <algorithm>
#include <cassert>
#include <cstring>

#include "datatypes/block.h"
#include "datatypes/datatype.h"
#include "datatypes/function.h"
#include "datatypes/logic.h"
#include "datatypes/map.h"
#include "datatypes/native.h"
#include "datatypes/series.h"
#include "datatypes/symbol.h"
#include "datatypes/typeset.h"
#include "datatypes/words.h"
#include "evaluator/actions.h"
#include "evaluator/internal.h"
#include "evaluator/interpreter.h"
#include "evaluator/native_rules.h"
#include "evaluator/natives.h"
#include "evaluator/compiled.h"
#include "evaluator/routines.h"
#include "evaluator/trace.h"
#include "runtime/collector.h"
#include "runtime/interrupt.h"
#include "runtime/switches.h"
#include "runtime/throw.h"

namespace xeb::interpreter {

Cell anon_word() { return words::word(words::W::anon); }

namespace {

inline Cell* cache_cells(const Cell* fn) { return series::buf(more_of(fn) + 1)->cells(); }
inline int32_t cache_size(const Cell* fn) { return static_cast<int32_t>(series::buf(more_of(fn) + 1)->cell_count()); }

// A function's slots from its cache's cell k on, pushed on the data stack
// as each_start gives them (fn's cache built).
inline void start_slots(const Cell* fn, int32_t k) {
  each_start(cache_cells(fn), k, cache_size(fn), [](const Cell& v) { stack::push(&v); });
}

}  // namespace

void push_start_slots(Cell* fn, int32_t given) {
  if (!is_type(more_of(fn) + 1, T_BLOCK)) cache_spec(fn);
  const Cell* c = cache_cells(fn);
  const int32_t n = cache_size(fn);
  int32_t slot = 0, k = 0;
  for (; k < n && slot < given; k++) {
    const Cell* e = c + k;
    if (is_type(e, T_REFINEMENT)) {
      slot++;
    } else if (is_type(e, T_TYPESET)) {
      if (arg_class(e) != ArgClass::returns) slot++;
    } else if (is_type(e, T_INTEGER)) {
      for (int32_t i = 0, locals = get_int(e); i < locals; i++, slot++)
        if (slot >= given) stack::push(i ? &fixed_none : &fixed_false);
    }
  }
  each_start(c, k, n, [](const Cell& v) { stack::push(&v); });
}

namespace {

// The spec's parameter #n (words and refinements in order, from 0) as a
// word!, for error messages.
Cell param_word(const Cell* fn, int32_t n) {
  SeriesBuf* b = buf_of(callable::spec_node(fn));
  for (Cell *c = b->cells(), *e = b->cells_tail(); c < e; c++) {
    TypeId t = type_of(c);
    if (t == T_WORD || t == T_GET_WORD || t == T_LIT_WORD || t == T_REFINEMENT) {
      if (n-- == 0) {
        Cell w = *c;
        w.header = T_WORD;
        return w;
      }
    }
  }
  return anon_word();
}

[[noreturn]] void expect_arg(const Cell* name, const Cell* value, const Cell* fn, int32_t param) {
  Cell n = *name, type = datatype::make_cell(type_of(value)), w = param_word(fn, param);
  fire(Err::expect_arg, &n, &type, &w);
}

// One argument by its class, pushed; answers the position after it.
inline int32_t fetch_arg_as_is(Cell* code, int32_t pos, int32_t end, ArgClass cls, bool infix, bool safer);

// An argument taken as it stands while tracing: fetched, then produced.
[[gnu::noinline]] int32_t fetch_arg_traced(Cell* code, int32_t pos, int32_t end, ArgClass cls, bool infix,
                                           bool safer) {
  trace::fire(trace::fetch, code, pos, nullptr, cell_at(code, pos));
  pos = fetch_arg_as_is(code, pos, end, cls, infix, safer);
  if (!throwing()) trace::event(trace::push, code, pos - 1, nullptr, stack::top() - 1);
  return pos;
}

[[gnu::always_inline]] inline int32_t fetch_arg(Cell* code, int32_t pos, int32_t end, ArgClass cls, bool infix,
                                              bool safer) {
  if (cls != ArgClass::normal && trace::tracing) [[unlikely]]
    return fetch_arg_traced(code, pos, end, cls, infix, safer);
  return fetch_arg_as_is(code, pos, end, cls, infix, safer);
}

[[gnu::always_inline]] inline int32_t fetch_arg_as_is(Cell* code, int32_t pos, int32_t end, ArgClass cls, bool infix,
                                                    bool safer) {
  Cell* v = cell_at(code, pos);
  switch (cls) {
    case ArgClass::get:
      stack::push(v);
      return pos + 1;
    case ArgClass::literal:
      switch (type_of(v)) {
        case T_PAREN: {
          Cell name = anon_word();
          Cell* entry = stack::top();
          stack::push_frame(&name, frame_flags(FrameType::native) | FRAME_INTERP);
          eval_block(v, true);
          if (throwing()) return pos;
          Cell r = *stack::base();
          stack::unwind();
          stack::set_top(entry);
          stack::push(&r);
          return pos + 1;
        }
        case T_GET_WORD: {
          Cell x = *word_value(v);
          stack::push(&x);
          return pos + 1;
        }
        case T_GET_PATH: {
          Cell p = *v;
          Cell* held = stack::push(&p);
          eval_path(held, nullptr, 0, 0, false, true, true, false);
          if (throwing()) return pos;
          Cell r = *(stack::top() - 1);
          stack::set_top(held);
          stack::push(&r);
          return pos + 1;
        }
        default:
          stack::push(v);
          return pos + 1;
      }
    default:
      return eval_value(code, pos, end, infix || safer, true, false);
  }
}

struct Fetch;
Cell call_name(const Fetch& f);

struct Fetch {
  Cell* fn;  // the callee's copy on the data stack
  Cell* code;
  int32_t pos, end;
  Cell* path;
  int32_t path_at;
  CallFrame* frame;  // the call's frame: its word names the call in errors
  int mode;
  bool infix;
  bool is_fn;
  int32_t count = 0;  // argument cells of a native or action
  int32_t refs[actions::MAX_REFINEMENTS];
  uint64_t set_by_walk = 0;  // function refinements given in the second walk
  int32_t given = 0;  // arguments in place already (a compiled form's, taken over): not fetched again

  // A call of fn's type reading its arguments from code at pos (to end).
  Fetch(const Cell* fn, Cell* code, int32_t pos, int32_t end, Cell* path, int32_t path_at, int mode, bool infix)
      : code(code), pos(pos), end(end), path(path), path_at(path_at), mode(mode), infix(infix),
        is_fn(is_type(fn, T_FUNCTION)) {
    if (!is_fn)
      for (int32_t& r : refs) r = -1;
  }
};

// The code is exhausted: at its end, or at its tail when an argument's
// evaluation cut it short.
bool at_end(const Fetch& f) {
  return f.pos >= f.end || !f.code || f.pos >= static_cast<int32_t>(series::buf(f.code)->cell_count());
}

// The position at_end is true from: the lesser of the end and the code's
// tail (any position without code). Valid until code runs.
inline int32_t code_limit(const Fetch& f) {
  if (!f.code) return INT32_MIN;
  int32_t tail = static_cast<int32_t>(series::buf(f.code)->cell_count());
  return f.end < tail ? f.end : tail;
}

Cell call_name(const Fetch& f) {
  return Cell{T_WORD, f.frame->ctx, f.frame->sym, static_cast<uint32_t>(-1)};
}

bool has_refinements(const Cell* fn) {
  Cell* c = cache_cells(fn);
  for (int32_t k = 0, n = cache_size(fn); k < n; k++)
    if (is_type(c + k, T_REFINEMENT)) return true;
  return false;
}

// One refinement of the second walk: finds it in the cache, activates it and
// fetches its arguments.
void walk_refinement(Fetch& f, const Cell* element, bool on) {
  int32_t sym = symbol::resolve(word_symbol(element));
  int32_t n = cache_size(f.fn), param = 0, k = 0;
  for (; k < n; k++) {
    Cell* e = cache_cells(f.fn) + k;
    if (is_type(e, T_REFINEMENT)) {
      if (symbol::resolve(word_symbol(e)) == sym) break;
      param++;
    } else if (is_type(e, T_TYPESET) && arg_class(e) != ArgClass::returns) {
      param++;
    }
  }
  if (k == n) {
    Cell el = *element;
    Cell nm = call_name(f);
    fire(Err::no_refine, &nm, &el);
  }
  int32_t ordinal = word_index(cache_cells(f.fn) + k);
  Cell* base = stack::base();
  if (f.is_fn) {
    uint64_t bit = uint64_t{1} << (ordinal & 63);
    if (f.set_by_walk & bit) fire(Err::dup_refine, f.path ? f.path : element);
    f.set_by_walk |= bit;
    base[param] = on ? fixed_true : fixed_false;
  } else {
    if (f.refs[ordinal - 1] != -1) fire(Err::dup_refine, f.path ? f.path : element);
    if (on) f.refs[ordinal - 1] = f.count;
  }
  int32_t slot = param + 1;
  for (k++; k < n; k++) {
    Cell e = cache_cells(f.fn)[k];
    if (!is_type(&e, T_TYPESET)) break;
    if (arg_class(&e) == ArgClass::returns) continue;
    if (!on && (f.mode & CALL_SAFER)) {
      // Passed over unevaluated: one value, as safer mode fetches it.
      if (!at_end(f)) f.pos++;
      slot++;
      continue;
    }
    if (f.given > 0) {
      f.given--;
    } else {
      if (at_end(f)) {
        Cell w = param_word(f.fn, slot), nm = call_name(f);
        fire(Err::no_arg, &nm, &w);
      }
      f.pos = fetch_arg(f.code, f.pos, f.end, arg_class(&e), false, f.mode & CALL_SAFER);
      if (throwing()) return;
    }
    Cell* v = stack::top() - 1;
    if (!on) {
      stack::pop(1);
    } else {
      if (!accepts(&e, type_of(v))) {
        Cell nm = call_name(f);
        expect_arg(&nm, v, f.fn, slot);
      }
      if (f.is_fn) {
        stack::base()[slot] = *v;
        stack::pop(1);
      } else {
        f.count++;
      }
    }
    slot++;
  }
}

// An argument the code has none left for: an apply's is none, an optional
// literal one unset!; any other raises no-arg.
[[gnu::noinline]] void missing_arg(const Fetch& f, const Cell* e, int32_t param) {
  if (f.mode & 3) {
    stack::push(&fixed_none);
  } else if (arg_class(e) == ArgClass::literal && typeset::has(e, T_UNSET)) {
    set_unset(stack::push_new());
  } else {
    Cell w = param_word(f.fn, param), nm = call_name(f);
    fire(Err::no_arg, &nm, &w);
  }
}

[[gnu::noinline, noreturn]] void refuse_arg(const Fetch& f, const Cell* v, int32_t param) {
  Cell nm = call_name(f);
  expect_arg(&nm, v, f.fn, param);
}

// First walk: the fixed arguments (and, for apply/all, every refinement);
// second walk: refinements from the path or, inline, from the code.
void fetch_args(Fetch& f) {
  SeriesBuf* cb = series::buf(cache_spec(f.fn));
  int32_t n = static_cast<int32_t>(cb->cell_count());
  int call = f.mode & 3;
  bool active = true, left = f.infix;
  int32_t param = 0;
  if (f.infix) stack::set_top(stack::base() + 1);
  // The cache's cells, re-read only after an argument was fetched that
  // moved buffers; the code's limit, after every argument fetched (that may
  // run code, which may change the code).
  const Cell* cache = cb->cells();
  uint32_t moves = memory::moves;
  int32_t limit = code_limit(f);
  const bool no_infix = f.infix || (f.mode & CALL_SAFER);
  for (int32_t k = 0; k < n; k++) {
    const Cell* at = cache + k;
    if (is_type(at, T_TYPESET) && active) [[likely]] {
      // A fixed argument, or one of a refinement apply/all switched on.
      ArgClass cls = arg_class(at);
      if (cls == ArgClass::returns) continue;
      if (left) {
        left = false;
      } else if (f.given > 0) [[unlikely]] {
        f.given--;  // in place already
      } else if (f.pos >= limit) [[unlikely]] {
        missing_arg(f, at, param);
      } else {
        f.pos = fetch_arg(f.code, f.pos, f.end, cls, no_infix, false);
        if (throwing()) return;
        if (moves != memory::moves) [[unlikely]] {
          moves = memory::moves;
          cache = cache_cells(f.fn);
          at = cache + k;
        }
        limit = code_limit(f);
      }
      const Cell* v = stack::base() + f.count;
      if (!accepts(at, type_of(v))) [[unlikely]] refuse_arg(f, v, param);
      f.count++;
      param++;
      continue;
    }
    Cell e = *at;
    switch (type_of(&e)) {
      case T_TYPESET:
        // An argument of a refinement switched off.
        if (arg_class(&e) == ArgClass::returns) break;
        if (f.is_fn) stack::push(&fixed_none);
        if (call == CALL_ALL && !at_end(f)) {
          f.pos = fetch_arg(f.code, f.pos, f.end, arg_class(&e), false, f.mode & CALL_SAFER);
          if (throwing()) return;
          stack::pop(1);
          cache = cache_cells(f.fn);
          limit = code_limit(f);
        }
        param++;
        break;
      case T_REFINEMENT: {
        active = false;
        if (call != CALL_ALL || at_end(f)) {
          // No more is taken from the code: the rest of the slots start
          // as every call starts them.
          if (f.is_fn) start_slots(f.fn, k);
          k = n;
          break;
        }
        f.pos = fetch_arg(f.code, f.pos, f.end, ArgClass::normal, false, f.mode & CALL_SAFER);
        if (throwing()) return;
        cache = cache_cells(f.fn);
        limit = code_limit(f);
        Cell* v = stack::top() - 1;
        if (!is_type(v, T_LOGIC)) {
          Cell w = param_word(f.fn, param), type = datatype::make_cell(type_of(v)), nm = call_name(f);
          fire(Err::expect_arg, &nm, &type, &w);
        }
        active = logic::get(v) == 1;
        if (!f.is_fn) {
          if (active) f.refs[word_index(&e) - 1] = f.count;
          stack::pop(1);
        }
        param++;
        break;
      }
      case T_INTEGER:
        if (f.is_fn) start_slots(f.fn, k);
        k = n;
        break;
      default:
        break;
    }
  }
  // A function's refinement arguments must now be complete before the second
  // walk writes into their slots: they were pushed above as none!.
  if (f.path) {
    int32_t len = static_cast<int32_t>(series::buf(f.path)->cell_count());
    for (int32_t i = f.path_at + 1; i < len; i++) {
      Cell el = *cell_at(f.path, i);
      bool on;
      if (is_type(&el, T_WORD)) {
        on = true;
      } else if (is_type(&el, T_GET_WORD)) {
        on = !is_false(word_value(&el));
      } else {
        if (call && !has_refinements(f.fn)) break;
        fire(Err::bad_refine, &el);
      }
      walk_refinement(f, &el, on);
      if (throwing()) return;
    }
  } else if (call == CALL_INLINE) {
    while (!at_end(f)) {
      Cell el = *cell_at(f.code, f.pos);
      if (!is_type(&el, T_REFINEMENT) && !is_type(&el, T_GET_WORD)) {
        if (!has_refinements(f.fn)) break;
        fire(Err::bad_refine, &el);
      }
      f.pos++;
      Cell* held = stack::push(&el);
      bool on = false;
      if (!at_end(f)) {
        f.pos = eval_value(f.code, f.pos, f.end, f.infix || (f.mode & CALL_SAFER), true, false);
        if (throwing()) return;
        Cell* v = stack::top() - 1;
        if (is_type(v, T_UNSET)) fire(Err::no_value, held);
        on = !is_false(v);
      }
      el = *held;
      stack::set_top(held);
      walk_refinement(f, &el, on);
      if (throwing()) return;
    }
  }
}

// The arity of the built-in conditional at a native index, 0 for another.
inline int32_t conditional_arity(uint32_t index) {
  if (index == natives::index(natives::Id::either)) return 3;
  if (index == natives::index(natives::Id::if_) || index == natives::index(natives::Id::unless)) return 2;
  return 0;
}

// Whether a native's cache (summarized) is a conditional's own spec; a
// native made with a conditional's index and another spec is not.
bool conditional_spec(const Cell* fn, const Cell* cache, uint32_t summary) {
  if (!is_type(fn, T_NATIVE)) return false;
  int32_t arity = conditional_arity(native::index(fn));
  if (!arity || summary != (SPEC_FAST | SPEC_PLAIN | static_cast<uint32_t>(arity))) return false;
  const Cell* ts = block::buf(cache)->cells();
  Cell all{T_TYPESET, ~0u, ~0u, ~0u}, blocks{T_TYPESET, 0, 0, 0};
  typeset::set_bit(&blocks, T_BLOCK);
  if (typeset::count(ts) != typeset::count(&all)) return false;
  for (int32_t k = 1; k < arity; k++)
    if (std::memcmp(typeset::bits(ts + k), typeset::bits(&blocks), 12)) return false;
  return true;
}

uint32_t summarize(const Cell* cache) {
  SeriesBuf* b = block::buf(cache);
  int32_t n = static_cast<int32_t>(b->cell_count()), arity = 0, locals = 0;
  uint32_t flags = SPEC_FAST | SPEC_PLAIN | SPEC_ANY;
  uint8_t any[12];
  std::memset(any, 0xFF, sizeof any);
  any[T_UNSET >> 3] &= static_cast<uint8_t>(~(0x80 >> (T_UNSET & 7)));  // the default typeset
  bool returns = false;
  for (int32_t k = 0; k < n; k++) {
    const Cell* e = b->cells() + k;
    if (is_type(e, T_TYPESET)) {
      // A return marker after the fixed arguments (a comparison's
      // return: [logic!]) takes no cell and leaves their typesets first.
      if (arg_class(e) == ArgClass::returns) {
        returns = true;
        continue;
      }
      if (flags & SPEC_REFINE) continue;
      if (returns) return 0;
      if (arg_class(e) != ArgClass::normal) flags &= ~SPEC_PLAIN;
      if (std::memcmp(typeset::bits(e), any, sizeof any)) flags &= ~SPEC_ANY;
      arity++;
    } else if (is_type(e, T_REFINEMENT)) {
      flags |= SPEC_REFINE;
    } else if (is_type(e, T_INTEGER) && k == n - 1) {
      if (!(flags & SPEC_REFINE)) locals = get_int(e);
    } else {
      return 0;
    }
  }
  if (arity > MAX_FAST_ARITY || locals < 0 || locals > MAX_FAST_LOCALS) return 0;
  return flags | static_cast<uint32_t>(arity) | static_cast<uint32_t>(locals) << SPEC_LOCALS_SHIFT;
}

}  // namespace

Cell* cache_spec(Cell* fn) {
  Cell* more = more_of(fn);
  if (is_type(more + 1, T_BLOCK)) return more + 1;
  // Functions made from one template (closures of one literal, methods of
  // one prototype's) take its cache, made once, while their spec is the
  // template's and plain (the caches are never written once made).
  Node t = 0, owner = 0;
  if (function::may_be_made_from(fn) && function::made_from(fn, &t, &owner, function::MadeAsk::run)) {
    const Cell* tf = buf_of(t)->cells() + function::TEMPLATE_FN;
    if (function::spec_node(tf) == function::spec_node(fn) && function::plain_spec(function::spec_node(fn))) {
      Cell* held = stack::push(tf);  // the template's cells may move while its cache is made
      const Cell c = *cache_spec(held);
      stack::pop(1);
      more_of(fn)[1] = c;
      return more_of(fn) + 1;
    }
  }
  Cell* saved = stack::top();
  Cell* f = stack::push(fn);
  bool native = !is_type(fn, T_FUNCTION) && !is_type(fn, T_ROUTINE);
  Cell* cache = block::push_only(8);
  Cell spec{T_BLOCK, 0, callable::spec_node(f), 0};
  Cell* sp = stack::push(&spec);
  int32_t ordinal = 0, locals = 0;
  bool in_locals = false;
  for (int32_t i = 0; i < static_cast<int32_t>(block::buf(sp)->cell_count()); i++) {
    Cell item = *cell_at(sp, i);
    TypeId t = type_of(&item);
    if (in_locals) {
      if (t == T_WORD) locals++;
      continue;
    }
    switch (t) {
      case T_WORD: case T_GET_WORD: case T_LIT_WORD: {
        ArgClass cls = t == T_WORD ? ArgClass::normal : t == T_GET_WORD ? ArgClass::get : ArgClass::literal;
        Cell* ts;
        if (i + 1 < static_cast<int32_t>(block::buf(sp)->cell_count()) && is_type(cell_at(sp, i + 1), T_BLOCK)) {
          Cell types = *cell_at(sp, ++i);
          Cell* held = stack::push(&types);
          ts = typeset::make_from_spec(cache, held);
          stack::pop(1);
        } else {
          ts = typeset::make_default(cache);
        }
        ts->header = T_TYPESET | (static_cast<uint32_t>(cls) << HDR_ARG_CLASS_SHIFT);
        break;
      }
      case T_REFINEMENT:
        if (words::is(word_symbol(&item), words::W::local_)) {
          in_locals = true;
          locals = 1;
        } else {
          Cell r{T_REFINEMENT, 0, static_cast<uint32_t>(word_symbol(&item)), static_cast<uint32_t>(++ordinal)};
          block::xs_append(cache, &r);
        }
        break;
      case T_SET_WORD: {
        if (!words::is(word_symbol(&item), words::W::return_)) fire(Err::bad_func_def, &item);
        Cell types = fixed_none;
        if (i + 1 < static_cast<int32_t>(block::buf(sp)->cell_count()) && is_type(cell_at(sp, i + 1), T_BLOCK))
          types = *cell_at(sp, ++i);
        Cell* ts;
        if (is_type(&types, T_BLOCK)) {
          Cell* held = stack::push(&types);
          ts = typeset::make_from_spec(cache, held);
          stack::pop(1);
        } else {
          ts = typeset::make_default(cache);
        }
        ts->header = T_TYPESET | (static_cast<uint32_t>(ArgClass::returns) << HDR_ARG_CLASS_SHIFT);
        break;
      }
      default:
        break;
    }
  }
  if (locals > 0) {
    Cell c{T_INTEGER, 0, static_cast<uint32_t>(locals), 0};
    block::xs_append(cache, &c);
  }
  if (native && ordinal > 0) {
    Cell c{T_INTEGER, 0, static_cast<uint32_t>(ordinal), 0};
    block::xs_append(cache, &c);
  }
  Cell c = *cache;
  uint32_t summary = summarize(&c);
  if (conditional_spec(f, &c, summary)) summary |= SPEC_COND;
  series::set_extra(&c, summary);
  more_of(f)[1] = c;
  stack::set_top(saved);
  return more_of(fn) + 1;
}

namespace {

// A pending exit met at the end of a body: return and exit land on this
// frame (their value already in its base); answers false for any other
// code, which passes on.
[[gnu::noinline]] bool land_body_exit() {
  if (pending_throw != ThrowCode::return_value && pending_throw != ThrowCode::exit) return false;
  pending_throw = ThrowCode::none;
  stack::cs.throw_origin = nullptr;
  stack::set_top(stack::base() + 1);
  return true;
}

// The tracing state a body runs with, put back on every way out.
struct TraceScope {
  uint32_t saved;
  explicit TraceScope(uint32_t header) : saved(trace::enter_function(header)) {}
  ~TraceScope() { trace::leave_function(saved); }
};

// A function's body when it is traced, left out of a trace, or library
// code. Out of line: the tracing scope's cells stay out of every call's
// C++ frame.
[[gnu::noinline]] void run_body_traced(const Cell* fn) {
  // Library bodies behave as compiled code: nothing in them is traced.
  TraceScope scope(fn->header & HDR_LIBRARY ? HDR_NO_TRACE : fn->header);
  CallFrame* frame = stack::top_frame();
  Cell name{T_WORD, frame->ctx, frame->sym, static_cast<uint32_t>(-1)};
  trace::event(trace::prolog, body_to_walk(fn), -1, &name, fn);
  eval_block(more_of(fn), true);
  if (!throwing()) trace::event(trace::epilog, more_of(fn), -1, &name, fn);
}

// A library function's body, from its compiled form when it has one: as
// its walk, nothing in it is traced, even when a trace starts inside it
// (its form then hands the rest to the interpreter, within this scope).
[[gnu::noinline]] void run_body_library(const Cell* fn) {
  TraceScope scope(HDR_NO_TRACE);
  Cell* base = stack::base();
  if (!is_type(more_of(fn) + 1, T_BLOCK)) cache_spec(const_cast<Cell*>(fn));
  if (compiled::run(fn, base)) {
    Cell* top = stack::top();
    stack::set_top(top > base ? top : base + 1);
  } else {
    eval_block(body_to_walk(fn), true);
  }
}

// A shared method's call (its frame on top, fn its callee's cell on the
// data stack) going on as the function it stands for: made real, the frame
// keeping that function's context; entered: the template's context had
// taken the call's values, given back now, and the real one takes them.
[[gnu::noinline]] void make_call_real(const Cell* fn, bool entered) {
  Cell* start = const_cast<Cell*>(fn);
  CallFrame* fr = stack::top_frame();
  const Node tctx = function::call_context(start);  // (made ahead, the real one's already)
  if (entered) stack::values_of(tctx) = fr->saved;
  function::materialize(start);
  const Node fctx = function::context_of(start);
  if (fr->fctx == tctx) {
    fr->fctx = fctx;
    fr->saved = stack::values_of(fctx);
  }
  if (entered) stack::enter_body(fctx);
}

// Runs the body of the function on top of the call stack, its arguments
// and locals in place from the arguments base: from its compiled form when
// it has one now (and compiled), else by the interpreter. A shared method
// runs its template's form for its owner when there is one, else it is
// made real first.
template <bool compiled>
inline void run_body(const Cell* fn) {
  if (function::is_shared(fn) &&
      (!compiled || (fn->header & (HDR_TRACE | HDR_NO_TRACE | HDR_LIBRARY)) || trace::tracing)) [[unlikely]]
    make_call_real(fn, false);
  stack::enter_body(function::call_context(fn));
  // Every call of a function passes here: a Ctrl-C waiting halts the
  // command before the body runs.
  if (interrupt::is_pending()) [[unlikely]] {
    if (interrupt::take()) return;
  }
  if ((fn->header & (HDR_TRACE | HDR_NO_TRACE)) || trace::tracing || (!compiled && (fn->header & HDR_LIBRARY)))
      [[unlikely]] {
    // Walked whatever its form: counted here, as compiled::run counts the
    // others (a compiled caller counts its walked calls itself).
    if constexpr (compiled) compiled::counts.walked_calls++;
    run_body_traced(fn);
  } else if (compiled && (fn->header & HDR_LIBRARY)) [[unlikely]] {
    run_body_library(fn);
  } else {
    Cell* base = stack::base();
    // A callback's function may not have its call cache yet: made here
    // (its spec was checked when it was made; fn is on the stack).
    if (!is_type(more_of(fn) + 1, T_BLOCK)) cache_spec(const_cast<Cell*>(fn));
    if (compiled && compiled::run(fn, base)) {
      Cell* top = stack::top();
      stack::set_top(top > base ? top : base + 1);
    } else {
      if (function::is_shared(fn)) [[unlikely]] make_call_real(fn, true);
      eval_block(body_to_walk(fn), true);
    }
  }
  if (throwing() && !land_body_exit()) return;
  stack::top_frame()->header &= ~FRAME_BODY;
}

}  // namespace

namespace {

// The open event of a call, named by its word (an anonymous call by the
// anonymous word).
[[gnu::noinline]] void open_event(Cell* code, int32_t pos, const Cell* name) {
  Cell nm = name ? *name : anon_word();
  trace::event(trace::open, code, pos, nullptr, &nm);
}

// The call and return events of a call: named by its word, its context
// read from the frame (which the collector corrects), an anonymous call by
// the callee (start); value is the callee or the result.
[[gnu::noinline]] void call_event(trace::Event e, Cell* code, int32_t pos, const Cell* name, const CallFrame* frame,
                                  const Cell* start, const Cell* value) {
  Cell nm = name ? *name : *start;
  if (name) set_word_context(&nm, frame->ctx);
  trace::event(e, code, pos, &nm, value);
}

}  // namespace

namespace {
int32_t call_made(Fetch& f, Cell* start, const Cell* name, bool push);
}  // namespace

int32_t eval_call(const Cell* fn_in, Cell* code, int32_t pos, int32_t end, bool push, Cell* path, int32_t path_at,
                  const Cell* name, int mode, bool infix) {
  Fetch f(fn_in, code, pos, end, path, path_at, mode, infix);

  // The callee's copy sits just below its frame, so the result can replace
  // it and the call leaves exactly one cell.
  Cell* start;
  Cell left;
  if (infix) {
    start = stack::top() - 1;
    left = *start;
    *start = *fn_in;
    stack::set_top(start + 1);
  } else {
    // A shared method stays one: its body runs for its owner, or it is
    // made real then (run_body). (An op's function was made real when the
    // op was made.)
    start = stack::push(fn_in);
  }
  f.fn = start;
  // A function's frame keeps its context's values pointer, given back when
  // the call ends.
  uint64_t fctx_saved = 0;
  if (f.is_fn) {
    Node fctx = function::call_context(start);
    fctx_saved = fctx | uint64_t{stack::values_of(fctx)} << 32;
  }
  uint32_t flags = frame_flags(f.is_fn ? FrameType::function : FrameType::native) | FRAME_INTERP;
  if (name) {
    stack::push_frame(name, flags, fctx_saved);
  } else {
    Cell nm = anon_word();
    stack::push_frame(&nm, flags, fctx_saved);
  }
  f.frame = stack::cs.top - 1;
  if (infix) *stack::push_new() = left;

  if (trace::tracing) [[unlikely]] open_event(code, pos, name);
  fetch_args(f);
  if (throwing()) return f.pos;
  return call_made(f, start, name, push);
}

namespace {

// The rest of a call whose arguments are fetched: the callee run, its frame
// popped, its value replacing the callee's cell.
int32_t call_made(Fetch& f, Cell* start, const Cell* name, bool push) {
  Cell* code = f.code;
  // Fetching may have collected and moved nodes: the callee is read again
  // from its stack cell, which the collector corrects.
  if (trace::tracing) [[unlikely]] call_event(trace::call, code, f.pos, name, f.frame, start, start);
  switch (type_of(start)) {
    case T_NATIVE: {
      natives::Entry e = natives::entry(static_cast<int>(native::index(start)));
      if (!e) fire(Err::not_done);
      e(false, f.refs);
      break;
    }
    case T_ACTION: {
      actions::Entry e = actions::entry(static_cast<int>(native::index(start)));
      if (!e) fire(Err::not_done);
      e(f.refs);
      break;
    }
    case T_FUNCTION:
      eval_function(start);
      break;
    default:
      call_routine(start);
  }
  if (throwing()) return f.pos;
  if (trace::tracing) [[unlikely]] call_event(trace::return_, code, f.pos, name, f.frame, start, stack::base());
  Cell r = *stack::base();
  if (f.is_fn) stack::unwind_func();
  else stack::unwind();
  *start = r;
  stack::set_top(start + 1);
  if (!push) stack::set_result_trim(start);
  return f.pos;
}

}  // namespace

int32_t resume_call(Cell* start, const Cell* name, Cell* code, int32_t pos, int32_t end, int32_t done, Cell* path,
                    int32_t path_at) {
  Fetch f(start, code, pos, end, path, path_at, CALL_NORMAL, false);
  f.fn = start;
  f.frame = stack::top_frame();
  f.given = done;
  stack::set_top(start + 1 + done);
  Cell nm = *name;
  fetch_args(f);
  if (throwing()) return f.pos;
  return call_made(f, start, &nm, true);
}

int32_t refused_given(Cell* start, int32_t done) {
  cache_spec(start);
  const int32_t n = cache_size(start);
  for (int32_t k = 0, param = 0; k < n && param < done; k++) {
    const Cell* e = cache_cells(start) + k;
    if (is_type(e, T_REFINEMENT) || is_type(e, T_INTEGER)) break;  // past the fixed arguments
    if (!is_type(e, T_TYPESET) || arg_class(e) == ArgClass::returns) continue;
    if (!accepts(e, type_of(start + 1 + param))) return param;
    param++;
  }
  return -1;
}

void refuse_given(Cell* start, const Cell* name, int32_t param) { expect_arg(name, start + 1 + param, start, param); }

void eval_function(const Cell* fn) { run_body<true>(fn); }
void eval_function_walked(const Cell* fn) { run_body<false>(fn); }
void eval_function_library(const Cell* fn) { run_body<true>(fn); }

// A routine! carries its routine-table index in cell 2 of its more block; the
// C++ function reads its arguments from the base and leaves its result there.
void call_routine(const Cell* fn) {
  routines::Fn f = routines::entry(routine::code_index(fn));
  if (!f) fire(Err::not_done);
  f();
}

bool call_caught(const Cell* fn, const Cell* args, int count, Cell* out) {
  Cell* const top = stack::top();
  static const Cell name = anon_word();  // a word of no context: it lasts
  stack::mark_try(&name);
  CatchPoint cp(CatchLevel::all);
  try {
    Cell* start = stack::top();
    for (int k = 0; k < count; k++) stack::push(args + k);
    call_evaluated(fn, &name, start, count, true);
    *out = *start;
  } catch (const LangError&) {
    cp.land();
    stack::set_top(top);
    return false;
  }
  stack::unwind();
  stack::set_top(top);
  return true;
}

Cell* call_values(const Cell* fn, const Cell* name, const Cell* args, int count) {
  // Everything on the stack before the argument cache may be made.
  Cell* start = stack::top();
  for (int k = 0; k < count; k++) stack::push(args + k);
  Cell* held = stack::push(fn);
  if (is_type(held, T_OP)) *held = op_function(held);
  function::materialize(held);
  cache_spec(held);
  int32_t fixed = 0;
  for (int32_t k = 0, n = cache_size(held); k < n; k++) {
    const Cell* e = cache_cells(held) + k;
    if (!is_type(e, T_TYPESET)) break;
    if (arg_class(e) != ArgClass::returns) fixed++;
  }
  Cell callee = *held;
  stack::set_top(start + std::min<int32_t>(count, fixed));
  for (int32_t k = count; k < fixed; k++) stack::push(&fixed_none);
  call_evaluated(&callee, name, start, fixed, true);
  return throwing() ? nullptr : start;
}

void call_evaluated(const Cell* fn_in, const Cell* name, Cell* start, int count, bool push) {
  Cell fn = *fn_in;
  for (int i = count; i > 0; i--) start[i] = start[i - 1];
  *start = fn;
  stack::set_top(start + 1);
  if (function::is_shared(start)) [[unlikely]] {
    stack::set_top(start + 1 + count);  // the arguments held meanwhile
    function::materialize(start);
    stack::set_top(start + 1);
    fn = *start;
  }
  bool is_fn = is_type(&fn, T_FUNCTION);
  Cell* base = stack::push_frame(name, frame_flags(is_fn ? FrameType::function : FrameType::native) | FRAME_INTERP);
  CallFrame* frame = stack::top_frame();
  if (is_fn) {
    frame->fctx = function::context_of(&fn);
    frame->saved = stack::values_of(function::context_of(&fn));
  }
  stack::set_top(base + count);
  cache_spec(start);
  int32_t n = cache_size(start), param = 0;
  int32_t k = 0;
  for (int32_t seen = 0; k < n && seen < count; k++) {
    Cell* e = cache_cells(start) + k;
    if (!is_type(e, T_TYPESET) || arg_class(e) == ArgClass::returns) continue;
    if (!accepts(e, type_of(base + seen))) {
      Cell nm{T_WORD, frame->ctx, frame->sym, static_cast<uint32_t>(-1)};
      expect_arg(&nm, base + seen, start, param);
    }
    seen++;
    param++;
  }
  // A function's context covers every slot: the arguments not given, its
  // refinements (false), their arguments and its locals get their cells.
  if (is_fn) start_slots(start, k);
  int32_t refs[actions::MAX_REFINEMENTS];
  for (int32_t& r : refs) r = -1;
  switch (type_of(&fn)) {
    case T_NATIVE: {
      natives::Entry e = natives::entry(static_cast<int>(native::index(&fn)));
      if (!e) fire(Err::not_done);
      e(false, refs);
      break;
    }
    case T_ACTION: {
      actions::Entry e = actions::entry(static_cast<int>(native::index(&fn)));
      if (!e) fire(Err::not_done);
      e(refs);
      break;
    }
    case T_FUNCTION: eval_function(start); break;
    default: call_routine(start);
  }
  if (throwing()) return;
  Cell r = *stack::base();
  if (is_fn) stack::unwind_func();
  else stack::unwind();
  *start = r;
  stack::set_top(start + 1);
  if (!push) stack::set_result_trim(start);
}

}  // namespace xeb::interpreter
