// Decoded blocks: the decoder, the table of forms by node, and the steps.
#include "evaluator/decoded.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "datatypes/native.h"
#include "datatypes/series.h"
#include "evaluator/actions.h"
#include "evaluator/call_body.h"
#include "evaluator/internal.h"
#include "evaluator/natives.h"
#include "evaluator/trace.h"
#include "runtime/collector.h"
#include "runtime/frames.h"
#include "runtime/stack.h"
#include "runtime/stamp.h"

namespace xeb::interpreter::decoded {

const bool switched_off = [] {
  const char* v = std::getenv("XEB_NO_DECODED");
  return v && *v && std::strcmp(v, "0") != 0;
}();

uint64_t hits = 0, misses = 0;

namespace {

// An operator chained after a value: its word's position, its inline
// operation (or none) and what its right operand is.
struct Link {
  enum Right : uint8_t { NUMBER, WORD, OTHER };
  int32_t op_at;
  uint8_t iop;
  Right right;
};

// One value and the operators chained after it. Positions are absolute
// indexes into the block.
struct Op {
  enum Kind : uint8_t {
    LIT,    // a literal: its own value
    WORD,   // a word that held a plain value
    PAREN,  // a paren: run as a block (its own form)
    WALK,   // anything else: the walker evaluates the value
    CALL,   // a word that held a native, action or function with ordinary arguments
    COND,   // a word that held either, if or unless
    SET,    // a set-word and its expression
  };
  Kind kind = WALK;
  // Its value and chain can be had without running code or failing when its
  // words hold numbers (the walker's quick_value).
  bool quick = false;
  // The cell after it is a word of a function's context: its value is read
  // afresh at every call, so whether it holds an operator is asked each time.
  bool check_next = false;
  TypeId callee = T_UNSET;  // CALL, COND: the callee's type when decoded
  int32_t at = 0;           // its first cell
  int32_t next = 0;         // the position after it and its chain, as decoded
  uint32_t index = 0;       // CALL, COND: a native's or action's table index
  natives::Entry native = nullptr;
  actions::Entry action = nullptr;
  const Op* a = nullptr;         // SET: the value; COND: the condition
  std::vector<const Op*> args;   // CALL: the fixed arguments
  std::vector<Link> chain;
};

}  // namespace

// Every resolution of a word to a callable, an operator or a plain value
// holds while the binding epoch is the one seen when decoding.
struct Form {
  uint32_t stamp = 0;   // the block's stamp when decoded
  uint32_t epoch = 0;   // the binding epoch then
  int32_t base = 0;     // the first position decoded
  // It holds a call or a conditional: one without costs more per run than
  // it saves (measured: a loop body of one set-word and an operator 10%
  // slower from its form), and the block runs in the walker.
  bool worth = false;
  std::vector<const Op*> exprs;  // the expression starting at base + i, or null
  std::deque<Op> ops;
};

namespace {

inline bool holds(const Form* f, const Cell* code) {
  return stamp::of(series::node_of(code)) == f->stamp && stamp::bindings() == f->epoch;
}

// --- The decoder -------------------------------------------------------------

constexpr int MAX_DEPTH = 64;  // nesting of arguments decoded

struct Decoder {
  Form* f;
  const Cell* cs;  // the block's cells (nothing allocates while decoding)
  int32_t tail;
  int depth = 0;

  Op* make(Op::Kind k, int32_t at) {
    f->ops.emplace_back();
    Op* x = &f->ops.back();
    x->kind = k;
    x->at = at;
    x->next = at + 1;
    return x;
  }

  // A word of a function's context: the walker reads its value afresh at
  // every call, and no epoch tells when it changes.
  static bool local_word(const Cell* w) {
    Node ctx = word_context(w);
    return ctx && context::kind_of(ctx) == context::Kind::function;
  }

  // The value at pos, without the operators after it. The width of a WALK
  // is a guess of one cell: the walker's end decides at run time.
  Op* value(int32_t pos) {
    const Cell* v = cs + pos;
    TypeId t = type_of(v);
    if (t == T_PAREN) return make(Op::PAREN, pos);
    if (t == T_SET_WORD) {
      if (pos + 1 >= tail || depth >= MAX_DEPTH) return make(Op::WALK, pos);
      Op* x = make(Op::SET, pos);
      depth++;
      x->a = expr(pos + 1);
      depth--;
      x->next = x->a->next;
      return x;
    }
    if (t != T_WORD) {
      Op* x = make(plain_literal(t) ? Op::LIT : Op::WALK, pos);
      x->quick = x->kind == Op::LIT && t != T_UNSET;
      return x;
    }
    const Cell* val = bound_value(v);
    if (!val) return make(Op::WALK, pos);
    TypeId vt = type_of(val);
    if (!callable(vt)) {
      if (vt == T_OP || vt == T_UNSET) return make(Op::WALK, pos);
      Op* x = make(Op::WORD, pos);
      x->quick = true;
      return x;
    }
    if (local_word(v) || depth >= MAX_DEPTH || vt == T_ROUTINE) return make(Op::WALK, pos);
    const Cell* cache = more_of(val) + 1;
    if (!is_type(cache, T_BLOCK)) return make(Op::WALK, pos);  // built on its first call
    uint32_t summary = series::extra(cache);
    if (!(summary & SPEC_FAST)) return make(Op::WALK, pos);
    int32_t arity = static_cast<int32_t>(summary & 0xFF);
    Op* x = make(summary & SPEC_COND ? Op::COND : summary & SPEC_PLAIN ? Op::CALL : Op::WALK, pos);
    x->callee = vt;
    if (vt == T_NATIVE) x->native = natives::entry(static_cast<int>(native::index(val)));
    if (vt == T_ACTION) x->action = actions::entry(static_cast<int>(native::index(val)));
    if (vt != T_FUNCTION) {
      x->index = native::index(val);
      if (!x->native && !x->action) x->kind = Op::WALK;
    }
    int32_t at = pos + 1;
    depth++;
    if (x->kind == Op::COND) {
      // The condition, then literal blocks no operator follows.
      if (at >= tail) {
        x->kind = Op::WALK;
      } else {
        x->a = expr(at);
        at = x->a->next;
        for (int32_t k = 1; k < arity; k++, at++)
          if (at >= tail || !is_type(cs + at, T_BLOCK)) x->kind = Op::WALK;
      }
    } else {
      // A call's arguments; the literal and get ones of a call left to the
      // walker are one cell each.
      const Cell* types = series::buf(cache)->cells();
      for (int32_t k = 0; k < arity; k++) {
        if (at >= tail) {
          x->kind = Op::WALK;  // too few: the walker raises the error
          break;
        }
        if (x->kind == Op::WALK && arg_class(types + k) != ArgClass::normal) {
          at++;
          continue;
        }
        const Op* arg = expr(at);
        if (x->kind == Op::CALL) x->args.push_back(arg);
        at = arg->next;
      }
    }
    depth--;
    x->next = at;
    return x;
  }

  // A value and the operators chained after it.
  const Op* expr(int32_t pos) {
    Op* x = value(pos);
    for (;;) {
      int32_t at = x->next;
      if (at >= tail || !is_type(cs + at, T_WORD)) return x;
      const Cell* w = cs + at;
      if (local_word(w)) {
        x->check_next = true;
        return x;
      }
      const Cell* op = bound_value(w);
      if (!op || !is_type(op, T_OP)) return x;
      Link l{at, static_cast<uint8_t>(integer_op(op)), Link::OTHER};
      x->next = at + 2;
      if (at + 1 >= tail) {
        x->quick = false;
        x->next = at + 1;
        x->chain.push_back(l);
        return x;
      }
      const Cell* r = cs + at + 1;
      TypeId rt = type_of(r);
      if (plain_literal(rt)) {
        l.right = Link::NUMBER;  // a number checked at run time
      } else if (rt == T_WORD) {
        const Cell* rv = bound_value(r);
        if (rv && !in_types(ACTIVE_TYPES, type_of(rv))) l.right = Link::WORD;
      }
      if (!l.iop || l.right == Link::OTHER) x->quick = false;
      x->chain.push_back(l);
    }
  }

  void block(int32_t head) {
    f->base = head;
    f->exprs.assign(static_cast<size_t>(tail - head), nullptr);
    for (int32_t pos = head; pos < tail;) {
      const Op* x = expr(pos);
      f->exprs[static_cast<size_t>(pos - head)] = x;
      pos = x->next > pos ? x->next : pos + 1;
    }
  }
};

// --- The table of forms --------------------------------------------------

// What is known of a block by its node: the stamp it had when last seen,
// how often it ran since and in all, how often its form was given up, and
// its form.
struct Entry {
  uint32_t stamp = 0;
  uint32_t runs = 0;
  uint32_t total = 0;
  uint32_t rebuilds = 0;
  std::unique_ptr<Form> form;
};

std::unordered_map<Node, Entry> entries;

// The way in, in front of the map: a live form by its node.
struct Slot {
  Node node = 0;
  Form* form = nullptr;
};
std::array<Slot, 1024> slots;
uint32_t compactions_seen = 0;

constexpr size_t MAX_ENTRIES = 1 << 16;
constexpr uint32_t MAX_REBUILDS = 16;

inline Slot& slot_of(Node n) { return slots[(n * 2654435761u) >> 22]; }

// A form given up may still be held by a block's run under way (which
// finds its stamp changed at its next step): it is freed once no run holds
// any form.
std::vector<std::unique_ptr<Form>> retired;

void retire(std::unique_ptr<Form>& f) {
  if (f) retired.push_back(std::move(f));
}

void forget_all() {
  for (auto& [n, e] : entries) retire(e.form);
  entries.clear();
  slots.fill(Slot{});
}

[[gnu::noinline]] Form* find_slow(const Cell* code, Node n) {
  if (collector::node_compactions != compactions_seen || entries.size() > MAX_ENTRIES) {
    // Nodes were renumbered: the table's keys name other series now.
    compactions_seen = collector::node_compactions;
    forget_all();
  }
  static bool hooked = false;
  if (!hooked) {
    hooked = true;
    stamp::on_wrap(forget_all);
  }
  Entry& e = entries[n];
  uint32_t now = stamp::of(n);
  if (e.form && e.form->epoch != stamp::bindings()) {
    // Words were rebound: decoded afresh (a block of a program that keeps
    // rebinding words is left to the walker, as one that keeps changing).
    e.rebuilds++;
    if (slot_of(n).node == n) slot_of(n) = Slot{};
    retire(e.form);
  }
  if (e.stamp != now || !e.runs) {
    // New, edited, or another series at the node: seen afresh.
    if (e.form) {
      e.rebuilds++;
      if (slot_of(n).node == n) slot_of(n) = Slot{};
      retire(e.form);
    }
    e.stamp = now;
    e.runs = 0;
  }
  e.total++;
  // A block that changes between many of its runs is left to the walker.
  if (++e.runs < 2 || (e.rebuilds > MAX_REBUILDS && e.rebuilds > e.total / 4)) return nullptr;
  if (!e.form) {
    SeriesBuf* b = series::buf(code);
    int32_t head = series::head(code), tail = static_cast<int32_t>(b->cell_count());
    if (head >= tail) return nullptr;
    e.form = std::make_unique<Form>();
    e.form->stamp = now;
    e.form->epoch = stamp::bindings();
    Decoder d{e.form.get(), b->cells(), tail};
    d.block(head);
    for (const Op& x : e.form->ops)
      if (x.kind == Op::CALL || x.kind == Op::COND) e.form->worth = true;
  }
  slot_of(n) = Slot{n, e.form.get()};
  return e.form->worth ? e.form.get() : nullptr;
}

// --- The steps -----------------------------------------------------------

int32_t expr(Form* f, const Op* x, Cell* code, int32_t pos, int32_t end);

// An expression at pos from its form when the form still knows it there,
// else from the walker; pushed.
inline int32_t expr_or_walk(Form* f, const Op* x, Cell* code, int32_t pos, int32_t end) {
  if (pos == x->at && !trace::tracing && holds(f, code)) return expr(f, x, code, pos, end);
  return eval_value(code, pos, end, false, true, false);
}

// An operator's right operand taken in place: a number, or a word holding
// one; null for any other.
[[gnu::always_inline]] inline const Cell* right_operand(const Link& l, const Cell* r) {
  if (l.right == Link::NUMBER) return inline_number(r) ? r : nullptr;
  if (l.right == Link::WORD) return inline_operand(r);
  return nullptr;
}

// The value of a quick expression into out, or false (nothing has happened
// then) when a word does not hold what it takes, as the walker's
// quick_value answers. The form holds (the caller has checked).
bool quick(const Op* x, Cell* code, int32_t end, Cell* out) {
  const Cell* cells = series::buf(code)->cells();
  const Cell* v = cells + x->at;
  if (x->kind == Op::WORD) {
    v = bound_value(v);
    if (!v || in_types(ACTIVE_TYPES, type_of(v))) return false;
  }
  *out = *v;
  for (const Link& l : x->chain) {
    if (l.op_at + 1 >= end) return false;
    const Cell* rv = right_operand(l, cells + l.op_at + 1);
    if (!rv || !takes_inline(l.iop, out, rv)) return false;
    scalar_infix(l.iop, out, rv);
  }
  return !x->check_next || !op_at(code, x->next, end);
}

int32_t call(Form* f, const Op* x, Cell* code, int32_t pos, int32_t end) {
  const Cell* w = cell_at(code, pos);
  const Cell* fn = bound_value(w);
  if (!fn || type_of(fn) != x->callee) [[unlikely]] return eval_value(code, pos, end, true, true, false);
  // The summary read afresh: a function's may have gained the mark that
  // its body has no pure form.
  uint32_t summary = series::extra(more_of(fn) + 1);
  auto args = [&](const Cell* start, int32_t at) {
    constexpr uint32_t untyped = SPEC_PLAIN | SPEC_ANY;
    bool typed = (summary & untyped) != untyped;
    for (size_t k = 0, n = x->args.size(); k < n; k++) {
      int32_t tail = static_cast<int32_t>(series::buf(code)->cell_count());
      if (at >= (end < tail ? end : tail)) [[unlikely]] {
        missing_arg(start, static_cast<int32_t>(k), ArgClass::normal);
        continue;
      }
      at = expr_or_walk(f, x->args[k], code, at, end);
      if (throwing()) return at;
      Cell* v = stack::top() - 1;
      if (!typed) {
        if (is_type(v, T_UNSET)) [[unlikely]] refuse_fast(start, v, static_cast<int32_t>(k));
      } else if (!accepts(cache_cells(start) + k, type_of(v))) [[unlikely]] {
        refuse_fast(start, v, static_cast<int32_t>(k));
      }
    }
    return at;
  };
  if (x->callee == T_FUNCTION) return call_function_with(fn, pos + 1, true, w, summary, args);
  return call_native_with(fn, x->native, x->action, pos + 1, true, w, args);
}

// either, if, unless: as call_conditional makes them.
int32_t conditional(Form* f, const Op* x, Cell* code, int32_t pos, int32_t end) {
  const Cell* w = cell_at(code, pos);
  const Cell* fn = bound_value(w);
  if (!fn || type_of(fn) != x->callee) [[unlikely]] return eval_value(code, pos, end, true, true, false);
  bool either = x->index == natives::index(natives::Id::either);
  bool unless = x->index == natives::index(natives::Id::unless);
  int32_t arity = either ? 3 : 2;
  Cell cond;
  if (x->a->quick && quick(x->a, code, end, &cond)) {
    int32_t after = x->a->next, last = after + arity - 1;
    if (!op_at(code, last, end)) {
      const Cell* blocks = cell_at(code, after);
      int32_t k = either ? (is_false(&cond) ? 2 : 1) : is_false(&cond) == unless ? 1 : 0;
      Cell v = fixed_none;
      if (!k || quick_branch(blocks + k - 1, &v)) {
        *stack::push_new() = v;
        return last;
      }
      // The branch runs under a frame of the call's name, holding one
      // cell: the block while it runs, then its value.
      push_native_frame(w);
      eval_block_keep(blocks + k - 1);
      if (throwing()) return last;
      stack::unwind();
      return last;
    }
  }
  // The general call: the condition evaluated in the call's frame.
  Cell* start = stack::push(fn);
  push_native_frame(w);
  pos = expr_or_walk(f, x->a, code, pos + 1, end);
  if (throwing()) return pos;
  for (int32_t k = 1; k < arity; k++) {
    int32_t tail = static_cast<int32_t>(series::buf(code)->cell_count()), lim = end < tail ? end : tail;
    if (pos >= lim) [[unlikely]]
      missing_arg(start, k, ArgClass::normal);
    const Cell* c = cell_at(code, pos);
    if (is_type(c, T_BLOCK) && !op_at(code, pos + 1, lim)) {
      stack::push(c);
      pos++;
    } else {
      pos = eval_value(code, pos, end, false, true, false);
      if (throwing()) return pos;
    }
    Cell* v = stack::top() - 1;
    if (!is_type(v, T_BLOCK)) [[unlikely]] refuse_fast(start, v, k);
  }
  Cell* base = stack::base();
  Cell* branch;
  if (either) {
    branch = base + (strict_true(base) ? 1 : 2);
  } else if (is_false(base) == unless) {
    branch = base + 1;
  } else {
    branch = nullptr;
    stack::set_result_trim(&fixed_none);
  }
  run_branch(branch, start, true);
  return pos;
}

// A set-word and its expression: as eval_set_word makes it. ran: code may
// have run (anything but a quick value stored directly).
int32_t set(Form* f, const Op* x, Cell* code, int32_t pos, int32_t end, bool& ran) {
  const Cell* v = cell_at(code, pos);
  Cell* start = stack::top();
  Cell r;
  bool known = x->a->quick && quick(x->a, code, end, &r);
  // A value that cannot fail, stored where nothing can fail, needs no
  // frame to name it in an error.
  if (known && set_word_direct(v, &r)) {
    *stack::push_new() = r;
    return x->next;
  }
  ran = true;
  Cell* base = stack::push_frame(v, frame_flags(FrameType::native) | FRAME_INTERP);
  stack::push(v);
  trace::event(trace::push, code, pos, nullptr, base);
  if (known) {
    // Evaluating it again would give the same value and run nothing.
    *stack::push_new() = r;
    pos = x->next;
  } else {
    pos = expr_or_walk(f, x->a, code, pos + 1, end);
    if (throwing()) return pos;
  }
  trace::event(trace::set, code, pos, base, base + 1);
  if (is_type(base + 1, T_UNSET)) fire(Err::need_value, base);
  set_word(base, base + 1);
  if (throwing()) return pos;  // out of a change hook
  r = base[1];
  stack::unwind();
  stack::set_top(start);
  *stack::push_new() = r;
  return pos;
}

// One value of the form at pos (its x->at), pushed; ran tells whether code
// may have run meanwhile (the form may no longer hold).
[[gnu::always_inline]] inline int32_t value(Form* f, const Op* x, Cell* code, int32_t pos, int32_t end, bool& ran) {
  switch (x->kind) {
    case Op::LIT:
      stack::push(cell_at(code, pos));
      return pos + 1;
    case Op::WORD: {
      const Cell* v = bound_value(cell_at(code, pos));
      if (v && !in_types(ACTIVE_TYPES, type_of(v))) [[likely]] {
        stack::push(v);
        return pos + 1;
      }
      break;
    }
    case Op::PAREN:
      ran = true;
      eval_paren(cell_at(code, pos));
      return pos + 1;
    case Op::CALL:
      ran = true;
      return call(f, x, code, pos, end);
    case Op::COND:
      ran = true;
      return conditional(f, x, code, pos, end);
    case Op::SET:
      return set(f, x, code, pos, end, ran);
    case Op::WALK:
      break;
  }
  ran = true;
  return eval_value(code, pos, end, true, true, false);
}

// An expression's value from its form (its value and chain), pushed; then
// any operator the walker would still take after it.
int32_t expr(Form* f, const Op* x, Cell* code, int32_t pos, int32_t end) {
  Cell* start = stack::top();
  bool ran = false;
  pos = value(f, x, code, pos, end, ran);
  if (throwing()) return pos;
  for (const Link& l : x->chain) {
    if (pos != l.op_at || trace::tracing || (ran && !holds(f, code))) [[unlikely]]
      return eval_infix(code, pos, end, true, start);
    if (l.iop && pos + 1 < end) {
      const Cell* rv = right_operand(l, cell_at(code, pos + 1));
      if (rv && takes_inline(l.iop, start, rv)) {
        scalar_infix(l.iop, start, rv);
        pos += 2;
        continue;
      }
    }
    // The walker takes the operator from here, and the rest of the chain.
    return eval_infix_at(code, pos, end, true, start, bound_value(cell_at(code, pos)));
  }
  if (pos != x->next || x->check_next || (ran && !holds(f, code))) [[unlikely]]
    return infix_after(code, pos, end, true, start);
  return pos;
}

}  // namespace

uint32_t holding = 0;

void release_retired() { retired.clear(); }

Form* find(const Cell* code) {
  if (switched_off) [[unlikely]] return nullptr;
  Node n = series::node_of(code);
  Slot& s = slot_of(n);
  if (s.node == n && s.form->stamp == stamp::of(n) && s.form->epoch == stamp::bindings()) [[likely]]
    return s.form->worth ? s.form : nullptr;
  return find_slow(code, n);
}

int32_t step(Form* f, Cell* code, int32_t pos, int32_t end) {
  uint32_t i = static_cast<uint32_t>(pos - f->base);
  if (i >= f->exprs.size() || !holds(f, code)) return -1;
  const Op* x = f->exprs[i];
  if (!x) return -1;
  hits++;
  return expr(f, x, code, pos, end);
}

}  // namespace xeb::interpreter::decoded
