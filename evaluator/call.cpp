// Function calls: the argument cache, argument fetching by it, refinements
// from paths and apply blocks, and running natives, actions and function
// bodies.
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
#include "evaluator/call_body.h"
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
};

// The code is exhausted: at its end, or at its tail when an argument's
// evaluation cut it short.
bool at_end(const Fetch& f) {
  return f.pos >= f.end || !f.code || f.pos >= static_cast<int32_t>(series::buf(f.code)->cell_count());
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
      slot++;
      continue;
    }
    if (at_end(f)) {
      Cell w = param_word(f.fn, slot), nm = call_name(f);
      fire(Err::no_arg, &nm, &w);
    }
    f.pos = fetch_arg(f.code, f.pos, f.end, arg_class(&e), false, f.mode & CALL_SAFER);
    if (throwing()) return;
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

// First walk: the fixed arguments (and, for apply/all, every refinement);
// second walk: refinements from the path or, inline, from the code.
void fetch_args(Fetch& f) {
  cache_spec(f.fn);
  int32_t n = cache_size(f.fn);
  int call = f.mode & 3;
  bool active = true, left = f.infix;
  int32_t param = 0;
  if (f.infix) stack::set_top(stack::base() + 1);
  // The cache's cells, re-read only after an argument was fetched (that
  // may allocate and move the buffer).
  const Cell* cache = cache_cells(f.fn);
  for (int32_t k = 0; k < n; k++) {
    Cell e = cache[k];
    switch (type_of(&e)) {
      case T_TYPESET: {
        if (arg_class(&e) == ArgClass::returns) break;
        if (active) {
          if (left) {
            left = false;
          } else if (call && at_end(f)) {
            stack::push(&fixed_none);
          } else if (arg_class(&e) == ArgClass::literal && typeset::has(&e, T_UNSET) && at_end(f)) {
            set_unset(stack::push_new());
          } else {
            if (at_end(f)) {
              Cell w = param_word(f.fn, param), nm = call_name(f);
              fire(Err::no_arg, &nm, &w);
            }
            f.pos = fetch_arg(f.code, f.pos, f.end, arg_class(&e), f.infix, f.mode & CALL_SAFER);
            if (throwing()) return;
            cache = cache_cells(f.fn);
          }
          Cell* v = stack::top() - 1;
          if (!accepts(&e, type_of(v))) {
            Cell nm = call_name(f);
            expect_arg(&nm, v, f.fn, param);
          }
          f.count++;
        } else {
          if (f.is_fn) stack::push(&fixed_none);
          if (call == CALL_ALL && !at_end(f)) {
            f.pos = fetch_arg(f.code, f.pos, f.end, arg_class(&e), false, f.mode & CALL_SAFER);
            if (throwing()) return;
            stack::pop(1);
            cache = cache_cells(f.fn);
          }
        }
        param++;
        break;
      }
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

[[gnu::noinline]] bool land_body_exit() {
  if (pending_throw != ThrowCode::return_value && pending_throw != ThrowCode::exit) return false;
  pending_throw = ThrowCode::none;
  stack::cs.throw_origin = nullptr;
  stack::set_top(stack::base() + 1);
  return true;
}

namespace {

// The body run from its compiled form (a call with a path, a callback from
// C++), its value left in the base as eval_block_keep leaves it; false,
// having changed nothing, when it has none or gave up.
inline bool run_compiled(const Cell* fn) {
  Cell* base = stack::base();
  if (!compiled::run(fn, base, base)) return false;
  Cell* top = stack::top();
  stack::set_top(top > base ? top : base + 1);
  return true;
}

// Runs the body of the function on top of the call stack, its arguments
// and locals in place from the arguments base.
inline void run_body(const Cell* fn) {
  stack::enter_body(function::context_of(fn));
  // Every other call of a function passes here (call_function_with has the
  // short paths'): a Ctrl-C waiting halts the command before the body runs.
  if (interrupt::is_pending()) [[unlikely]] {
    if (interrupt::take()) return;
  }
  if ((fn->header & (HDR_TRACE | HDR_NO_TRACE | HDR_LIBRARY)) || trace::tracing) [[unlikely]] {
    run_body_traced(fn);
  } else if (const Cell* more = more_of(fn); is_type(more + 1, T_BLOCK)) [[likely]] {
    // A compiled run may collect: the body is found again after one.
    if (series::extra(more + 1) & SPEC_NOT_COMPILED) eval_block(more, true);
    else if (!run_compiled(fn)) eval_block(more_of(fn), true);
  } else {
    // A callback's function may not have its call cache yet: made here
    // (its spec was checked when it was made; fn is on the stack), it
    // lets the body run compiled.
    if (!compiled::switched_off) cache_spec(const_cast<Cell*>(fn));
    if (compiled::switched_off || !run_compiled(fn)) eval_block(more_of(fn), true);
  }
  if (throwing() && !land_body_exit()) return;
  stack::top_frame()->header &= ~FRAME_BODY;
}

}  // namespace

[[gnu::noinline, noreturn]] void refuse_fast(const Cell* fn, const Cell* v, int32_t k) {
  CallFrame* frame = stack::top_frame();
  Cell nm{T_WORD, frame->ctx, frame->sym, static_cast<uint32_t>(-1)};
  expect_arg(&nm, v, fn, k);
}

namespace {

// The code a short call takes its arguments from: its buffer and tail,
// re-read only after an argument ran code (which may allocate, move the
// buffer or change the block).
struct Source {
  Cell* code;
  int32_t limit;  // the caller's end
  int32_t end;    // the lesser of the limit and the tail
  Cell* cells;    // the buffer's first cell
  void read() {
    SeriesBuf* b = series::buf(code);
    int32_t tail = static_cast<int32_t>(b->cell_count());
    end = limit < tail ? limit : tail;
    cells = b->cells();
  }
};

}  // namespace

[[gnu::noinline]] void missing_arg(const Cell* start, int32_t k, ArgClass cls) {
  const Cell* e = cache_cells(start) + k;
  if (cls == ArgClass::literal && typeset::has(e, T_UNSET)) {
    set_unset(stack::push_new());
    return;
  }
  CallFrame* frame = stack::top_frame();
  Cell w = param_word(start, k), nm{T_WORD, frame->ctx, frame->sym, static_cast<uint32_t>(-1)};
  fire(Err::no_arg, &nm, &w);
}

[[gnu::noinline]] int32_t call_value(const Cell* fn, const Cell* w, Cell* code, int32_t pos, int32_t end,
                                     bool no_infix) {
  Cell* start = stack::top();
  int32_t after = compiled::switched_off ? -1 : call_fast(fn, code, pos + 1, end, true, w);
  if (after < 0) return eval_value(code, pos, end, no_infix, true, false);  // nothing has happened
  if (throwing() || no_infix) return after;
  return infix_after(code, after, end, true, start);
}

namespace {

// One ordinary argument at pos (before s.end), pushed: a literal, or a word
// holding a value that is neither callable nor unset, with any chain of
// integer operators on integer operands after it, taken in place; a call
// through a word by call_value; anything
// else through the interpreter, which may run code: ran is set then, and
// the caller re-reads s unless an exit is pending (the exit's value may
// have taken the code's cell). Answers the position after it.
template <typename Src>
[[gnu::always_inline]] inline int32_t fetch_plain(Src& s, int32_t pos, bool& ran) {
  const Cell* v = s.cells + pos;
  const Cell* val = v;
  TypeId vt = type_of(v);
  if (vt == T_WORD) {
    val = bound_value(v);
    if (!val) goto general;
    vt = type_of(val);
    if (in_types(ACTIVE_TYPES, vt)) {
      if (!callable(vt) || trace::tracing) goto general;
      ran = true;
      return call_value(val, v, s.code, pos, s.limit, false);
    }
  } else if (vt == T_PATH) {
    // A word and one element reaching a plain value (node/2, obj/field).
    if (!(val = path_value(v))) goto general;
  } else if (!plain_literal(vt)) {
    goto general;
  }
  if (trace::tracing) [[unlikely]] goto general;
  {
    Cell* at = stack::push(val);
    // The first operator after it, when an inline one on number operands,
    // is taken here; eval_infix takes any other, and the rest of a chain.
    if (++pos >= s.end) return pos;
    const Cell* w = s.cells + pos;
    if (!is_type(w, T_WORD)) return pos;
    const Cell* op = bound_value(w);
    if (!op || !is_type(op, T_OP)) return pos;
    int iop = integer_op(op);
    if (iop && inline_left(iop, at) && pos + 1 < s.end) {
      const Cell* rv = inline_operand(w + 1);
      if (rv && apply_inline(iop, at, rv)) {
        if ((pos += 2) >= s.end || !is_type(w + 2, T_WORD)) return pos;
      }
    }
    pos = eval_infix(s.code, pos, s.limit, true, at);
    ran = true;
    return pos;
  }
general:
  pos = eval_value(s.code, pos, s.limit, false, true, false);
  ran = true;
  return pos;
}

// The fixed arguments of a short call, pushed and checked against the
// spec's types. Answers the position after them (pending exits pass). Out
// of line: one copy for functions and natives, and no room for it in the
// C++ frame of every call a body makes (the sanitizer build's frames are
// large, and deep recursion must reach the language's limits first).
[[gnu::noinline]] int32_t fetch_fixed(Source& s, int32_t pos, const Cell* start, const Cell* cache,
                                                  uint32_t summary) {
  int32_t arity = spec_arity(summary);
  // The typesets, when the classes or the types need them; re-read after
  // an argument that ran code.
  constexpr uint32_t untyped = SPEC_PLAIN | SPEC_ANY;
  const Cell* types = (summary & untyped) == untyped ? nullptr : block::buf(cache)->cells();
  for (int32_t k = 0; k < arity; k++) {
    ArgClass cls = summary & SPEC_PLAIN ? ArgClass::normal : arg_class(types + k);
    if (pos >= s.end) [[unlikely]] {
      missing_arg(start, k, cls);
      continue;
    }
    bool ran = false;
    if (cls == ArgClass::normal) [[likely]] {
      pos = fetch_plain(s, pos, ran);
    } else {
      pos = fetch_arg(s.code, pos, s.limit, cls, false, false);
      ran = true;
    }
    if (ran) {
      if (throwing()) return pos;
      s.read();
      if (types) types = cache_cells(start);
    }
    Cell* v = stack::top() - 1;
    if (summary & SPEC_ANY) {
      if (is_type(v, T_UNSET)) [[unlikely]] refuse_fast(start, v, k);
    } else if (!accepts(types + k, type_of(v))) [[unlikely]] {
      refuse_fast(start, v, k);
    }
  }
  return pos;
}

// The fixed arguments of a short call from code (up to limit). One ordinary
// argument that takes any value but unset! is fetched in the caller's own
// frame: the commonest spec pays no call for it, nor a Source written to
// memory (the evaluator is built without scalar replacement of aggregates,
// so only a Source that fetch_fixed needs is made).
[[gnu::always_inline]] inline int32_t fetch_short(Cell* code, int32_t limit, int32_t pos, const Cell* start,
                                                 const Cell* cache, uint32_t summary) {
  constexpr uint32_t one_any = SPEC_PLAIN | SPEC_ANY | 1;
  SeriesBuf* b = series::buf(code);
  int32_t tail = static_cast<int32_t>(b->cell_count());
  struct {
    Cell* code;
    int32_t limit, end;
    const Cell* cells;
  } src{code, limit, limit < tail ? limit : tail, b->cells()};
  if ((summary & (SPEC_PLAIN | SPEC_ANY | SPEC_ARITY)) != one_any || pos >= src.end) {
    Source s{code, limit, src.end, b->cells()};
    return fetch_fixed(s, pos, start, cache, summary);
  }
  bool ran = false;
  pos = fetch_plain(src, pos, ran);
  if (ran && throwing()) return pos;
  Cell* v = stack::top() - 1;
  if (is_type(v, T_UNSET)) [[unlikely]] refuse_fast(start, v, 0);
  return pos;
}

// The arguments of a built-in conditional (its frame pushed): the
// condition, then each block checked as the spec does. Answers the position
// after them; the block to run in *branch, or null when the result (none)
// is in the base already.
[[gnu::always_inline]] inline int32_t conditional_args(Source& s, int32_t pos, const Cell* start, uint32_t summary,
                                           Cell** branch) {
  int32_t arity = spec_arity(summary);
  for (int32_t k = 0; k < arity; k++) {
    if (pos >= s.end) [[unlikely]]
      missing_arg(start, k, ArgClass::normal);
    if (k > 0) {
      // A literal block no operator follows is the argument as it stands.
      const Cell* c = s.cells + pos;
      if (is_type(c, T_BLOCK) && (pos + 1 >= s.end || !is_type(c + 1, T_WORD) || !op_at(s.code, pos + 1, s.end))) {
        stack::push(c);
        pos++;
        continue;
      }
    }
    bool ran = false;
    pos = fetch_plain(s, pos, ran);
    if (ran) {
      if (throwing()) return pos;
      s.read();
    }
    Cell* v = stack::top() - 1;
    if (k > 0 && !is_type(v, T_BLOCK)) [[unlikely]]
      refuse_fast(start, v, k);
  }
  Cell* base = stack::base();
  int k = natives::strict_branch_of(natives::conditional_of(native::index(start)), base);
  *branch = k ? base + k : nullptr;
  if (!k) stack::set_result_trim(&fixed_none);
  return pos;
}

// A built-in conditional called from code: the frame and the cells its call
// would push, the chosen block run on them.
int32_t call_conditional(const Cell* fn_in, Cell* code, int32_t pos, int32_t end, bool push, const Cell* name,
                         uint32_t summary) {
  Cell* branch;
  Cell* start = stack::push(fn_in);
  Source s{code, end, end, nullptr};
  s.read();
  push_native_frame(name);
  pos = conditional_args(s, pos, start, summary, &branch);
  if (throwing()) return pos;
  if (trace::tracing) [[unlikely]] late_call_event(trace::call, code, pos, name != nullptr, start, start);
  run_branch(branch, start, push, code, pos, name);
  return pos;
}

}  // namespace

// A call whose spec holds only ordinary arguments (and locals), from code,
// without a path or apply mode: the general fetch reduced to its steps.
// Answers -1, having done nothing, for any other call. fn_in and name may
// lie anywhere (a code buffer, a context's store): both are read before
// anything can allocate.
int32_t call_fast(const Cell* fn_in, Cell* code, int32_t pos, int32_t end, bool push, const Cell* name) {
  if (switches::reference) [[unlikely]] return -1;
  // Only a cache built already: building one allocates, and fn is not yet
  // on the stack.
  const Cell* cache = more_of(fn_in) + 1;
  if (!is_type(cache, T_BLOCK)) return -1;
  uint32_t summary = series::extra(cache);
  if (!(summary & SPEC_FAST)) return -1;
  if (summary & SPEC_COND) return call_conditional(fn_in, code, pos, end, push, name, summary);
  TypeId t = type_of(fn_in);
  natives::Entry native = nullptr;
  actions::Entry action = nullptr;
  routines::Fn routine = nullptr;
  switch (t) {
    case T_FUNCTION:
      if (!name) return -1;  // call_function_with makes no anonymous call
      break;
    case T_NATIVE:
      if (!(native = natives::entry(static_cast<int>(native::index(fn_in))))) return -1;
      break;
    case T_ACTION:
      if (!(action = actions::entry(static_cast<int>(native::index(fn_in))))) return -1;
      break;
    case T_ROUTINE:
      // The type tests (integer?, none? ...) are routines: off with the
      // other second paths, so that the two ways can be compared.
      if (compiled::switched_off || !(routine = routines::entry(get_int(more_of(fn_in) + 2)))) return -1;
      break;
    default:
      return -1;
  }
  if (t == T_FUNCTION)
    return call_function_with(fn_in, code, pos, push, name, summary, [&](const Cell* start, int32_t at) {
      return fetch_short(code, end, at, start, cache, summary);
    });
  return call_native_with(fn_in, native, action, routine, code, pos, push, name, [&](const Cell* start, int32_t at) {
    Source s{code, end, end, nullptr};
    s.read();
    return fetch_fixed(s, at, start, cache, summary);
  });
}

namespace {

// A function refused lately for a compiled run from C++ (no usable form, or
// its run gave up): not tried again until a collection has run.
struct LastCallback {
  Node refused;
  uint32_t refused_at;
};
LastCallback last_callback{0, 0};

}  // namespace

bool run_from_cpp(Cell* fn, const Cell* args, int count, Cell** result) {
  // Only a cache built already: the first call, general, builds it (a form
  // is decoded from it, and one found missing is not looked for again soon).
  if (trace::tracing || !is_type(fn, T_FUNCTION)) return false;
  Node more = callable::more_node(fn);
  LastCallback& last = last_callback;
  if (last.refused == more && last.refused_at == collector::collections) return false;
  if (!is_type(more_of(fn) + 1, T_BLOCK)) return false;
  if (compiled::run_callback(fn, args, count, series::compare_sort, result)) [[likely]] return true;
  if (interrupt::is_pending()) return false;  // given up for a Ctrl-C, not for want of a form
  last.refused = more;
  last.refused_at = collector::collections;
  return false;
}

bool call_from_cpp(Cell* fn, const Cell* name, const Cell* args, int count, Cell** result) {
  if (compiled::switched_off || trace::tracing || !is_type(fn, T_FUNCTION)) return false;
  // Only a cache built already: building one allocates, and the arguments
  // are copies the collector does not see.
  const Cell* cache = more_of(fn) + 1;
  if (!is_type(cache, T_BLOCK)) return false;
  uint32_t summary = series::extra(cache);
  if (!(summary & SPEC_FAST) || spec_arity(summary) != count) return false;
  call_function_with<false>(fn, nullptr, 0, true, name, summary, [&](const Cell*, int32_t at) {
    for (int i = 0; i < count; i++) stack::push(args + i);
    return at;
  });
  *result = throwing() ? nullptr : stack::top() - 1;
  return true;
}

namespace {

// A refinement a path names, found in the callee's cache before anything
// is fetched: its cache index, its parameter number and its ordinal.
struct NamedRef {
  int32_t k, param, ordinal;
};

// The refinements a path names after path_at, resolved against the cache
// as the general call's second walk finds them, in the path's order.
// Answers their count, or -1 for a path the general call must take (an
// element that is not a word, one the spec lacks or names twice: its
// error comes after the fixed arguments, as the general call raises it).
// Allocates nothing.
int32_t named_refinements(const Cell* cache, int32_t arity, const Cell* path, int32_t path_at, NamedRef* out) {
  SeriesBuf* cb = series::buf(cache);
  const Cell* cells = cb->cells();
  int32_t n = static_cast<int32_t>(cb->cell_count());
  SeriesBuf* pb = series::buf(path);
  int32_t len = static_cast<int32_t>(pb->cell_count()), count = 0;
  uint64_t seen = 0;
  for (int32_t i = path_at + 1; i < len; i++) {
    const Cell* el = pb->cells() + i;
    if (!is_type(el, T_WORD) || count == actions::MAX_REFINEMENTS) return -1;
    const auto [k, param] = find_refinement(cells, arity, n, symbol::resolve(word_symbol(el)));
    if (k == n) return -1;
    int32_t ordinal = word_index(cells + k);
    if (ordinal < 1 || ordinal > 63 || (seen >> ordinal & 1)) return -1;
    seen |= uint64_t{1} << ordinal;
    out[count++] = NamedRef{k, param, ordinal};
  }
  return count;
}

// The arguments of one named refinement, fetched from code at pos in spec
// order and checked; a function's go into their slots after the
// refinement's (switched on), a native's are pushed. Answers the position
// after them.
int32_t fetch_named(Cell* code, int32_t pos, int32_t end, const Cell* start, const NamedRef& r, bool is_fn) {
  if (is_fn) stack::base()[r.param] = fixed_true;
  int32_t slot = r.param + 1;
  for (int32_t k = r.k + 1; k < cache_size(start); k++, slot++) {
    Cell e = cache_cells(start)[k];
    if (!is_type(&e, T_TYPESET)) break;
    if (arg_class(&e) == ArgClass::returns) {  // a return marker takes no slot
      slot--;
      continue;
    }
    if (pos >= end || pos >= static_cast<int32_t>(series::buf(code)->cell_count())) {
      CallFrame* frame = stack::top_frame();
      Cell w = param_word(start, slot), nm{T_WORD, frame->ctx, frame->sym, static_cast<uint32_t>(-1)};
      fire(Err::no_arg, &nm, &w);
    }
    pos = fetch_arg(code, pos, end, arg_class(&e), false, false);
    if (throwing()) return pos;
    Cell* v = stack::top() - 1;
    if (!accepts(cache_cells(start) + k, type_of(v))) refuse_fast(start, v, slot);
    if (is_fn) {
      stack::base()[slot] = *v;
      stack::pop(1);
    }
  }
  return pos;
}

}  // namespace

int32_t call_refined(const Cell* fn_in, Cell* code, int32_t pos, int32_t end, bool push, const Cell* name,
                     const Cell* path, int32_t path_at) {
  const Cell* cache = more_of(fn_in) + 1;
  if (compiled::switched_off || !is_type(cache, T_BLOCK)) return -1;
  uint32_t summary = series::extra(cache);
  if (!(summary & SPEC_FAST) || (summary & SPEC_COND)) return -1;
  int32_t arity = spec_arity(summary);
  NamedRef refs[actions::MAX_REFINEMENTS];
  int32_t count = named_refinements(cache, arity, path, path_at, refs);
  if (count < 0) return -1;
  TypeId t = type_of(fn_in);
  bool is_fn = t == T_FUNCTION;
  natives::Entry native = nullptr;
  actions::Entry action = nullptr;
  if (t == T_NATIVE) native = natives::entry(static_cast<int>(native::index(fn_in)));
  else if (t == T_ACTION) action = actions::entry(static_cast<int>(native::index(fn_in)));
  else if (!is_fn) return -1;
  if (!is_fn) {
    if (!native && !action) return -1;
    for (int32_t i = 0; i < count; i++)
      if (refs[i].ordinal > actions::MAX_REFINEMENTS) return -1;
  }
  // From here the call is made as eval_call makes it, cell for cell on the
  // data stack (so the depth a recursion reaches does not depend on which
  // of the two makes it), without its walks over the cache and the path.
  Cell nm = name ? *name : anon_word();
  Cell* start = stack::push(fn_in);
  if (is_fn) {
    stack::push_frame(&nm, frame_flags(FrameType::function) | FRAME_INTERP);
    CallFrame* f = stack::top_frame();
    f->fctx = function::context_of(start);
    f->saved = stack::values_of(function::context_of(start));
  } else {
    stack::push_frame(&nm, frame_flags(FrameType::native) | FRAME_INTERP);
  }
  CallFrame* frame = stack::top_frame();
  pos = fetch_short(code, end, pos, start, cache, summary);
  if (throwing()) return pos;
  // A native's refinement gives the index of its first argument among the
  // arguments pushed, or -1 when off. A function's refinements are all off
  // (their arguments none) until the named ones are switched on.
  int32_t on[actions::MAX_REFINEMENTS];
  if (is_fn) {
    start_slots(start, arity);
  } else {
    for (int32_t& r : on) r = -1;
  }
  for (int32_t i = 0; i < count; i++) {
    if (!is_fn) on[refs[i].ordinal - 1] = static_cast<int32_t>(stack::top() - stack::base());
    pos = fetch_named(code, pos, end, start, refs[i], is_fn);
    if (throwing()) return pos;
  }
  Cell fn = *start;
  set_word_context(&nm, frame->ctx);
  const Cell* ref = name ? &nm : &fn;  // an anonymous call is named by the value
  trace::event(trace::call, code, pos, ref, &fn);
  if (is_fn) {
    eval_function(start);
  } else {
    // The entries again: fetching may have run code, but not changed the
    // tables.
    if (native) native(false, on);
    else action(on);
  }
  if (throwing()) return pos;
  if (trace::tracing) {
    fn = *start;
    set_word_context(&nm, frame->ctx);
  }
  trace::event(trace::return_, code, pos, ref, stack::base());
  Cell r = *stack::base();
  if (is_fn) stack::unwind_func();
  else stack::unwind();
  *start = r;
  stack::set_top(start + 1);
  if (!push) stack::set_result_trim(start);
  return pos;
}

int32_t eval_call(const Cell* fn_in, Cell* code, int32_t pos, int32_t end, bool push, Cell* path, int32_t path_at,
                  const Cell* name, int mode, bool infix) {
  if (!infix && mode == CALL_NORMAL && code && !trace::tracing) {
    int32_t after = path ? call_refined(fn_in, code, pos, end, push, name, path, path_at)
                         : call_fast(fn_in, code, pos, end, push, name);
    if (after >= 0) return after;
  }
  Cell fn = *fn_in;
  Fetch f;
  f.code = code;
  f.pos = pos;
  f.end = end;
  f.path = path;
  f.path_at = path_at;
  Cell nm = name ? *name : anon_word();
  f.mode = mode;
  f.infix = infix;
  f.is_fn = is_type(&fn, T_FUNCTION);
  if (!f.is_fn)
    for (int32_t& r : f.refs) r = -1;

  // The callee's copy sits just below its frame, so the result can replace
  // it and the call leaves exactly one cell.
  Cell* start;
  Cell left;
  if (infix) {
    start = stack::top() - 1;
    left = *start;
    *start = fn;
    stack::set_top(start + 1);
  } else {
    start = stack::push(&fn);
  }
  f.fn = start;
  if (f.is_fn) {
    stack::push_frame(&nm, frame_flags(FrameType::function) | FRAME_INTERP);
    CallFrame* frame = stack::top_frame();
    frame->fctx = function::context_of(&fn);
    frame->saved = stack::values_of(function::context_of(&fn));
  } else {
    stack::push_frame(&nm, frame_flags(FrameType::native) | FRAME_INTERP);
  }
  f.frame = stack::top_frame();
  if (infix) *stack::push_new() = left;

  trace::event(trace::open, code, pos, nullptr, &nm);
  fetch_args(f);
  if (throwing()) return f.pos;
  // Fetching may have collected and moved nodes: the callee is read again
  // from its stack cell and the name's context from the frame, both of
  // which the collector corrects.
  fn = *start;
  set_word_context(&nm, f.frame->ctx);
  // An anonymous call is named by the function value itself.
  const Cell* ref = name ? &nm : &fn;
  trace::event(trace::call, code, f.pos, ref, &fn);
  switch (type_of(&fn)) {
    case T_NATIVE: {
      natives::Entry e = natives::entry(static_cast<int>(native::index(&fn)));
      if (!e) fire(Err::not_done);
      e(false, f.refs);
      break;
    }
    case T_ACTION: {
      actions::Entry e = actions::entry(static_cast<int>(native::index(&fn)));
      if (!e) fire(Err::not_done);
      e(f.refs);
      break;
    }
    case T_FUNCTION:
      eval_function(f.fn);
      break;
    default:
      call_routine(f.fn);
  }
  if (throwing()) return f.pos;
  if (trace::tracing) {
    fn = *start;
    set_word_context(&nm, f.frame->ctx);
  }
  trace::event(trace::return_, code, f.pos, ref, stack::base());
  Cell r = *stack::base();
  if (f.is_fn) stack::unwind_func();
  else stack::unwind();
  *start = r;
  stack::set_top(start + 1);
  if (!push) stack::set_result_trim(start);
  return f.pos;
}

namespace {

// An event eval_call sends for an infix call when tracing is on by then
// (it came on while the right operand was fetched, or in the call): the
// call named by its frame's word, with the callee or the result.
[[gnu::noinline]] void infix_event(trace::Event e, Cell* code, int32_t pos, const Cell* value) {
  CallFrame* frame = stack::top_frame();
  Cell nm{T_WORD, frame->ctx, frame->sym, static_cast<uint32_t>(-1)};
  Cell v = *value;
  trace::event(e, code, pos, &nm, &v);
}

}  // namespace

void late_call_event(trace::Event e, Cell* code, int32_t pos, bool named, const Cell* fn, const Cell* value) {
  CallFrame* frame = stack::top_frame();
  Cell nm{T_WORD, frame->ctx, frame->sym, static_cast<uint32_t>(-1)};
  Cell callee = *fn;
  // The value is passed where it lies: a result at the stack top stays
  // below the callback's cells.
  trace::event(e, code, pos, named ? &nm : &callee, value);
}

int32_t call_infix(const Cell* fn_in, Cell* code, int32_t pos, int32_t end, bool push, const Cell* name) {
  const Cell* cache = more_of(fn_in) + 1;
  if (compiled::switched_off || !is_type(cache, T_BLOCK)) return -1;
  uint32_t summary = series::extra(cache);
  if ((summary & (SPEC_FAST | SPEC_PLAIN | SPEC_COND | SPEC_ARITY)) != (SPEC_FAST | SPEC_PLAIN | 2)) return -1;
  natives::Entry native = nullptr;
  actions::Entry action = nullptr;
  if (is_type(fn_in, T_NATIVE)) native = natives::entry(static_cast<int>(native::index(fn_in)));
  else if (is_type(fn_in, T_ACTION)) action = actions::entry(static_cast<int>(native::index(fn_in)));
  if (!native && !action) return -1;
  // As eval_call leaves it: the callee in the left operand's cell, its
  // frame, the left operand as the first argument.
  Cell* start = stack::top() - 1;
  Cell left = *start;
  *start = *fn_in;
  push_native_frame(name);
  Cell* v = stack::push(&left);
  constexpr uint32_t untyped = SPEC_ANY;
  if (summary & untyped) {
    if (is_type(v, T_UNSET)) [[unlikely]] refuse_fast(start, v, 0);
  } else if (!accepts(cache_cells(start), type_of(v))) [[unlikely]] {
    refuse_fast(start, v, 0);
  }
  int32_t tail = static_cast<int32_t>(series::buf(code)->cell_count());
  if (pos >= end || pos >= tail) [[unlikely]]
    missing_arg(start, 1, ArgClass::normal);
  // One value on the right, no operator after it: they chain to the left.
  pos = fetch_arg(code, pos, end, ArgClass::normal, true, false);
  if (throwing()) return pos;
  v = stack::top() - 1;
  if (summary & untyped) {
    if (is_type(v, T_UNSET)) [[unlikely]] refuse_fast(start, v, 1);
  } else if (!accepts(cache_cells(start) + 1, type_of(v))) [[unlikely]] {
    refuse_fast(start, v, 1);
  }
  if (trace::tracing) [[unlikely]] infix_event(trace::call, code, pos, start);
  if (native) native(false, kNoRefs);
  else action(kNoRefs);
  if (throwing()) return pos;
  if (trace::tracing) [[unlikely]] infix_event(trace::return_, code, pos, stack::base());
  finish_native(start, push);
  return pos;
}

namespace {

// The tracing state a body runs with, put back on every way out.
struct TraceScope {
  uint32_t saved;
  explicit TraceScope(uint32_t header) : saved(trace::enter_function(header)) {}
  ~TraceScope() { trace::leave_function(saved); }
};

}  // namespace

void run_body_traced(const Cell* fn) {
  // Library bodies behave as compiled code: nothing in them is traced.
  TraceScope scope(fn->header & HDR_LIBRARY ? HDR_NO_TRACE : fn->header);
  CallFrame* frame = stack::top_frame();
  Cell name{T_WORD, frame->ctx, frame->sym, static_cast<uint32_t>(-1)};
  trace::event(trace::prolog, more_of(fn), -1, &name, fn);
  eval_block(more_of(fn), true);
  if (!throwing()) trace::event(trace::epilog, more_of(fn), -1, &name, fn);
}

void eval_function(const Cell* fn) { run_body(fn); }

// A routine! carries its routine-table index in cell 2 of its more block; the
// C++ function reads its arguments from the base and leaves its result there.
void call_routine(const Cell* fn) {
  routines::Fn f = routines::entry(get_int(function::more(fn) + 2));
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

void call_evaluated(const Cell* fn_in, const Cell* name, Cell* start, int count, bool push) {
  Cell fn = *fn_in;
  for (int i = count; i > 0; i--) start[i] = start[i - 1];
  *start = fn;
  stack::set_top(start + 1);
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
