// Decoding a body into expressions, as the interpreter would take them
// apart: each expression's extent by the arities its words' values have now,
// and what each one is. A value met that the form does not take (an unset
// word, an operator with no left operand, a path through parens, a call
// whose arguments are taken in a way of their own) is left to the
// interpreter for its own extent; the extents guessed from the words'
// values now are checked as the code runs, and the interpreter takes over
// from where they part.
#include "evaluator/compiled_decode.h"

#include "evaluator/actions.h"

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/function.h"
#include "datatypes/native.h"
#include "datatypes/object.h"
#include "datatypes/series.h"
#include "datatypes/symbol.h"
#include "datatypes/words.h"
#include "evaluator/internal.h"
#include "evaluator/native_rules.h"
#include "runtime/collector.h"
#include "runtime/stamp.h"

namespace xeb::interpreter::compiled {

namespace {

using natives::Id;

constexpr int MAX_DEPTH = 64;      // blocks inside blocks the decoder follows
constexpr int MAX_ARGS = 16;       // a callee's arguments and refinements' arguments
constexpr int32_t MAX_CELLS = 20000;  // cells of a body worth decoding

struct Decoder {
  Form& f;
  Node fctx;
  const Cell* frame;  // the running call's slot values, or null
  // A shared method's body (function.h): its prototype, the fields its
  // words may name, and the owner of the call decoded for. Such a form
  // runs for every owner: a value that would show the body's own cells or
  // words bound to its contexts (a literal block, a lit-word of a field)
  // and a walk of the interpreter over it make the run real first (the
  // owner's own copy then); what the code would read in the prototype's
  // context instead (an operator or a loop's word in a field, a field
  // picked by a get-word in a path) is not taken, and the method then
  // runs from each owner's own copy.
  Node proto = 0;
  int32_t fields = 0;
  Node owner = 0;
  // Any template's body (a closure's too, with no prototype): its runs
  // stand for functions each with a body of its own.
  bool shared = false;
  const std::vector<PathHint>* hints = nullptr;
  int loops = 0;  // the loops run as jumps around the expression decoded
  int depth = 0;
  int32_t cells = 0;
  bool failed = false;

  int32_t konst(const Cell& c) {
    f.k.push_back(c);
    return static_cast<int32_t>(f.k.size()) - 1;
  }
  Expr* make(EK kind, int32_t at) {
    f.tree->exprs.emplace_back();
    Expr* e = &f.tree->exprs.back();
    e->kind = kind;
    e->at = at;
    e->end = at + 1;
    f.ops++;
    return e;
  }
  // What the interpreter takes: the value at pos, its extent guessed as
  // one cell (the code checks it).
  Expr* walk(int32_t pos) {
    Expr* e = make(EK::walk, pos);
    e->runs = true;
    return e;
  }

  int32_t own_slots = 0;  // the slots of fctx the code reads in place
  bool own(const Cell* w) const {
    return fctx && word_context(w) == fctx && word_index(w) >= 0 && word_index(w) < own_slots;
  }
  bool owned(const Cell* w) const { return owner_word(w, proto, fields); }
  // The slot of the call's own that a path's head word reads, or -1.
  int32_t path_slot(const Cell* p) const {
    SeriesBuf* pb = series::buf(p);
    const int32_t head = series::head(p);
    if (head >= static_cast<int32_t>(pb->cell_count())) return -1;
    const Cell* w = pb->cells() + head;
    return is_type(w, T_WORD) && own(w) ? word_index(w) : -1;
  }

  // A literal value that would hand out a shared body's own block or a
  // word bound to its contexts.
  bool leaks(const Cell& c) const {
    if (!shared) return false;
    const TypeId t = type_of(&c);
    return (series::block_like(t) && t != T_HASH) ||
           (t >= T_WORD && t <= T_REFINEMENT && ((proto && word_context(&c) == proto) || word_context(&c) == fctx));
  }
  Expr* lit(int32_t pos, const Cell& c) {
    Expr* e = make(EK::lit, pos);
    e->k = konst(c);
    e->real = leaks(c);
    return e;
  }
  // A path whose steps the code takes in C++: a get-word picking by a
  // field's value is not taken in a shared body, nor a paren in a set-path
  // (the interpreter's walk of it would run the body's own cells).
  void check_path(const Cell* p, bool set) {
    if (!proto) return;
    SeriesBuf* pb = series::buf(p);
    for (int32_t i = series::head(p), n = static_cast<int32_t>(pb->cell_count()); i < n; i++) {
      const Cell* el = pb->cells() + i;
      if ((set && is_type(el, T_PAREN)) || (is_type(el, T_GET_WORD) && owned(el))) failed = true;
    }
  }

  // The value a word holds now, or null (unbound, not running, unset).
  const Cell* now(const Cell* w) const {
    if (own(w)) return frame ? frame + word_index(w) : nullptr;
    if (owned(w)) {
      const Cell* v = owner_value(owner, w);
      return !v || is_type(v, T_UNSET) ? nullptr : v;
    }
    if (word_index(w) < 0) return self_value(w, word_context(w));
    const Cell* v = bound_value(w);
    if (!v || is_type(v, T_UNSET)) return nullptr;
    return v;
  }

  // A callable's argument cache, built if it is not yet.
  static Cell* cache_of(const Cell* fn) {
    Cell* c = stack::push(fn);
    Cell* cache = cache_spec(c);
    stack::pop(1);
    return cache;
  }

  Blk* block(const Cell* cell);
  Expr* value(const Cell* code, int32_t pos, int32_t n, bool no_infix);
  Expr* expr(const Cell* code, int32_t pos, int32_t n) { return value(code, pos, n, false); }
  Expr* word_value(const Cell* code, int32_t pos, int32_t n);
  Expr* call(const Cell* code, int32_t pos, int32_t n, const Cell* fn, Callee how, const Cell* name,
             const Cell* path, int32_t path_at);
  Expr* special(const Cell* code, int32_t pos, int32_t n, const Cell* fn, const Cell* name);
  Expr* guarded(Expr* e, const Cell* fn, const Cell* name);
  Expr* switch_default(const Cell* code, int32_t pos, int32_t n, const Cell* fn, const Cell* name, const Cell* path,
                       int32_t path_at);
  Expr* path(const Cell* code, int32_t pos, int32_t n, const Cell* p);
  Expr* loop(const Cell* code, int32_t pos, int32_t n, LK kind, int arity);
  Expr* case_chain(const Cell* cell);
  Expr* switch_cases(Expr* value, const Cell* cases);
  int32_t watch(const Cell* cell);
  Expr* infix_chain(const Cell* code, Expr* left, int32_t n);
  bool literal_block(const Cell* code, int32_t pos, int32_t n) const {
    return pos < n && is_type(interpreter::cell_at(code, pos), T_BLOCK);
  }
  // Whether the cell at pos is a word holding an operator now. After a
  // literal block argument, the operator takes that block as its left
  // operand, as the interpreter fetches the argument: the native then gets
  // the operator's value, and its call is the general one.
  bool op_follows(const Cell* code, int32_t pos, int32_t n) const {
    if (pos >= n) return false;
    const Cell* w = interpreter::cell_at(code, pos);
    if (!is_type(w, T_WORD) || own(w)) return false;
    const Cell* v = now(w);
    return v && is_type(v, T_OP);
  }
};

// A block the code leans on (its constant): an edit of it makes the form
// stale.
int32_t Decoder::watch(const Cell* cell) {
  const int32_t k = konst(*cell);
  f.blocks.push_back(k);
  f.stamps.push_back(stamp::of(series::node_of(cell)) & ~stamp::CODE_MARK);
  return k;
}

Blk* Decoder::block(const Cell* cell) {
  f.tree->blks.emplace_back();
  Blk* b = &f.tree->blks.back();
  b->cell = watch(cell);
  SeriesBuf* sb = series::buf(cell);
  b->head = series::head(cell);
  b->end = static_cast<int32_t>(sb->cell_count());
  if (b->head > b->end) b->head = b->end;
  cells += b->end - b->head;
  if (++depth > MAX_DEPTH || cells > MAX_CELLS) {
    failed = true;
    depth--;
    return b;
  }
  // The code cell is found where the interpreter keeps it: a copy on the
  // data stack, re-read after anything that may move its buffer.
  Cell* code = stack::push(cell);
  for (int32_t pos = b->head; pos < b->end && !failed;) {
    Expr* e = expr(code, pos, b->end);
    b->stmts.push_back(e);
    b->runs |= e->runs;
    pos = e->end;
  }
  stack::pop(1);
  depth--;
  return b;
}

// An operator's chain after left, as the interpreter's infix lookahead takes
// it: each operator takes the value so far and the one value after it.
Expr* Decoder::infix_chain(const Cell* code, Expr* left, int32_t n) {
  for (;;) {
    int32_t pos = left->end;
    if (pos >= n) return left;
    const Cell* w = interpreter::cell_at(code, pos);
    if (!is_type(w, T_WORD)) return left;
    const Cell* v = now(w);
    if (!v || !is_type(v, T_OP)) return left;
    if (pos + 1 >= n && !owned(w)) {
      // No right operand: the interpreter's error, which it raises going
      // on from the value so far (the word's test hands over there).
      if (own(w)) left->opcheck = word_index(w);
      else left->opcheck_word = konst(*w);
      return left;
    }
    Expr* x = make(EK::infix, left->at);
    Cell fn = op_function(v);
    if (owned(w)) failed = true;  // an operator in the owner's field
    x->fn = konst(fn);
    x->k = konst(*w);
    x->iop = static_cast<uint8_t>(integer_op(v));
    x->a = left;
    x->name = x->k;
    if (own(w) || (word_context(w) && context::on_stack(word_context(w)))) {
      // A running function's word holding an operator: no epoch tells of
      // its changes.
      failed = true;
      return x;
    }
    f.guards.push_back(x->k);
    f.guards.push_back(konst(*v));
    if (pos + 1 >= n) {
      // No right operand: the interpreter's error.
      Expr* r = walk(pos);
      r->end = n;
      x->b = r;
      x->end = n;
      x->runs = true;
      return x;
    }
    x->b = value(code, pos + 1, n, true);
    x->end = x->b->end;
    x->runs = left->runs || x->b->runs || !x->iop;
    left = x;
  }
}

Expr* Decoder::value(const Cell* code, int32_t pos, int32_t n, bool no_infix) {
  if (failed) return walk(pos);
  const Cell v = *interpreter::cell_at(code, pos);
  Expr* e = nullptr;
  switch (type_of(&v)) {
    case T_PAREN: {
      e = make(EK::paren, pos);
      e->blocks[0] = block(&v);
      e->runs = e->blocks[0]->runs;
      break;
    }
    case T_SET_WORD: {
      if (pos + 1 >= n) {
        e = walk(pos);  // needs a value: the interpreter's error
        e->end = n;
        break;
      }
      if (own(&v)) {
        e = make(EK::setl, pos);
        e->slot = word_index(&v);
        e->k = konst(v);
      } else {
        // A store elsewhere may run a change hook: through the context,
        // with the frames left out pushed first (set_through_context).
        e = make(EK::setw, pos);
        Cell w = v;
        e->k = konst(w);
      }
      e->a = expr(code, pos + 1, n);
      e->end = e->a->end;
      e->runs |= e->a->runs;
      f.worth = true;
      break;
    }
    case T_SET_PATH: {
      if (pos + 1 >= n) {
        e = walk(pos);
        e->end = n;
        break;
      }
      // Its store runs code only on its slow way (a hook), which pushes
      // the frames left out first (SETPATH).
      check_path(&v, true);
      e = make(EK::setpath, pos);
      e->k = watch(&v);  // the steps its stores keep lean on its elements
      e->slot = path_slot(&v);
      e->a = expr(code, pos + 1, n);
      e->end = e->a->end;
      e->runs = e->a->runs;
      f.worth = true;
      break;
    }
    case T_GET_WORD:
      if (own(&v)) {
        e = make(EK::local, pos);  // a get-word of the call's own reads its slot, whatever it holds
        e->slot = word_index(&v);
        e->k = -2;  // no check: any value
      } else {
        e = make(EK::getw, pos);
        e->k = konst(v);
      }
      break;
    case T_LIT_WORD: {
      Cell w = v;
      set_type(&w, T_WORD);
      e = lit(pos, w);
      break;
    }
    case T_LIT_PATH: {
      Cell p = v;
      set_type(&p, T_PATH);
      series::set_extra(&p, 0);
      e = lit(pos, p);
      break;
    }
    case T_WORD:
      e = word_value(code, pos, n);
      break;
    case T_PATH:
      e = path(code, pos, n, &v);
      break;
    case T_NATIVE: case T_ACTION: case T_FUNCTION: case T_ROUTINE:
      e = call(code, pos, n, &v, Callee::konst, nullptr, nullptr, 0);
      break;
    case T_GET_PATH: case T_OP: case T_ISSUE: case T_UNSET:
      e = walk(pos);
      break;
    default:
      e = lit(pos, v);
      break;
  }
  if (no_infix || e->end >= n) return e;
  e = infix_chain(code, e, n);
  // A word next: it would take the value so far as its left operand if it
  // held an operator. A word of the call's own is looked at as the code
  // runs; any other is a word the form leans on (an operator set into it
  // moves the binding epoch, and the form is checked again).
  if (e->end < n) {
    const Cell* w = interpreter::cell_at(code, e->end);
    if (is_type(w, T_WORD)) {
      if (own(w)) {
        e->opcheck = word_index(w);
      } else if (owned(w) || (word_index(w) >= 0 && word_context(w) && context::on_stack(word_context(w)))) {
        // A running function's word (a loop form's): its values carry no
        // epoch, so it is looked at as the code runs.
        e->opcheck_word = konst(*w);
      } else if (word_index(w) >= 0 && word_context(w)) {
        const Cell* v = bound_value(w);
        f.guards.push_back(konst(*w));
        f.guards.push_back(konst(v ? *v : fixed_unset));
      }
    }
  }
  return e;
}

Expr* Decoder::word_value(const Cell* code, int32_t pos, int32_t n) {
  const Cell w = *interpreter::cell_at(code, pos);
  if (own(&w)) {
    const Cell* v = now(&w);
    if (v && (callable(type_of(v)))) {
      Cell fn = *v;
      return call(code, pos, n, &fn, Callee::slot, &w, nullptr, 0);
    }
    Expr* e = make(EK::local, pos);
    e->slot = word_index(&w);
    return e;
  }
  const Cell* v = now(&w);
  if (!v || is_type(v, T_OP)) return walk(pos);
  if (callable(type_of(v))) {
    Cell fn = *v;
    if (owned(&w)) return call(code, pos, n, &fn, Callee::owner, &w, nullptr, 0);
    if (Expr* s = special(code, pos, n, &fn, &w)) return s;
    Expr* e = call(code, pos, n, &fn, Callee::word, &w, nullptr, 0);
    const TypeId t = type_of(&fn);
    const bool plain_fn = t == T_FUNCTION && !(fn.header & (HDR_SHARED_METHOD | HDR_MADE_FROM));
    if (e->kind == EK::call && (t == T_NATIVE || t == T_ACTION || t == T_ROUTINE || plain_fn) && word_index(&w) >= 0 &&
        !(word_context(&w) && context::on_stack(word_context(&w)))) {
      e->guarded = true;
      f.guards.push_back(e->name);
      f.guards.push_back(e->fn);
    }
    return e;
  }
  Expr* e = make(EK::word, pos);
  e->k = konst(w);
  return e;
}

// A call of fn, named by name (null: none), its arguments from pos + 1 as
// its argument cache takes them; through a path, the refinements the path
// names after path_at.
Expr* Decoder::call(const Cell* code, int32_t pos, int32_t n, const Cell* fn, Callee how, const Cell* name,
                    const Cell* path, int32_t path_at) {
  Expr* e = make(EK::call, pos);
  e->callee = how;
  e->fn = konst(*fn);
  // A site that finds its callee anew at each call only compares it: a
  // shared method's cell would keep its owner alive as long as the form.
  if (how != Callee::konst) f.k[static_cast<size_t>(e->fn)] = kept_value(*fn);
  e->runs = true;
  f.worth = true;
  if (how == Callee::slot) e->slot = word_index(name);
  e->name = konst(name ? *name : anon_word());
  f.sites.emplace_back();
  e->site = static_cast<int32_t>(f.sites.size()) - 1;
  // The decoding of the arguments makes sites of its own: the entry is
  // found again after each.
  struct SiteRef {
    Form& f;
    int32_t i;
    Site* operator->() { return &f.sites[static_cast<size_t>(i)]; }
  } s{f, e->site};
  s->name = e->name;
  s->fn = e->fn;
  s->type = type_of(fn);
  const Cell* cache = cache_of(fn);
  s->summary = series::extra(cache);
  SeriesBuf* cb = series::buf(cache);
  const int32_t ncache = static_cast<int32_t>(cb->cell_count());
  const bool is_fn = is_type(fn, T_FUNCTION);
  int32_t p = pos + 1, k = 0;
  // The fixed arguments.
  for (; k < ncache; k++) {
    const Cell at = cb->cells()[k];
    if (is_type(&at, T_REFINEMENT) || is_type(&at, T_INTEGER)) break;
    if (!is_type(&at, T_TYPESET) || arg_class(&at) == ArgClass::returns) continue;
    if (p >= n) {
      // Too few: an optional literal argument is unset!, anything else
      // the interpreter's error.
      if (arg_class(&at) == ArgClass::literal && typeset::has(&at, T_UNSET)) {
        Expr* u = make(EK::lit, p);
        u->end = p;
        u->k = konst(fixed_unset);
        e->args.push_back(u);
        s->arity++;
        continue;
      }
      Expr* w = walk(pos);
      w->end = n;
      return w;
    }
    Expr* a;
    s->cache_at.push_back(k);
    const Cell c = *interpreter::cell_at(code, p);
    switch (arg_class(&at)) {
      case ArgClass::get:
        a = lit(p, c);
        break;
      case ArgClass::literal:
        if (is_type(&c, T_PAREN) || is_type(&c, T_GET_PATH)) {
          a = walk(p);  // evaluated in a way of its own
        } else if (is_type(&c, T_GET_WORD)) {
          a = own(&c) ? make(EK::local, p) : make(EK::getw, p);
          if (own(&c)) a->slot = word_index(&c), a->k = -2;
          else a->k = konst(c);
        } else {
          a = lit(p, c);
        }
        break;
      default:
        a = expr(code, p, n);
    }
    e->args.push_back(a);
    e->runs |= a->runs;
    p = a->end;
    s->arity++;
    if (s->arity > MAX_ARGS) {
      Expr* w = walk(pos);
      w->end = n;
      return w;
    }
  }
  s->count = s->arity;
  if (proto && is_type(fn, T_NATIVE)) {
    // A function maker copies the blocks it takes: the method need not be
    // made real for them (running::fresh).
    const uint32_t i = native::index(fn);
    if (i == natives::index(Id::func) || i == natives::index(Id::function) || i == natives::index(Id::does) ||
        i == natives::index(Id::has)) {
      for (Expr* a : e->args) a->fresh = a->kind == EK::lit && a->real && is_type(&f.k[static_cast<size_t>(a->k)], T_BLOCK);
      e->closure = i == natives::index(Id::func) && !path && e->args.size() == 2 && e->args[0]->fresh && e->args[1]->fresh;
    }
  }
  if (path) {
    // The path's refinements, each with its arguments, in the path's order.
    e->refined = true;
    e->path = konst(*path);
    s->path = e->path;
    s->path_at = path_at;
    s->at = pos;
    s->method = path_at > series::head(path);
    if (s->method) {
      s->steps = static_cast<int32_t>(f.steps.size());
      f.steps.emplace_back();
    }
    if (!is_fn) s->refs.assign(actions::MAX_REFINEMENTS, -1);
    SeriesBuf* pb = series::buf(path);
    const int32_t plen = static_cast<int32_t>(pb->cell_count());
    uint64_t seen = 0;
    for (int32_t i = path_at + 1; i < plen; i++) {
      const Cell el = pb->cells()[i];
      if (!is_type(&el, T_WORD)) {
        Expr* w = walk(pos);
        w->end = n;
        return w;
      }
      const int32_t sym = symbol::resolve(word_symbol(&el));
      // The refinement in the cache, its ordinal and its slot (each
      // argument and refinement takes one, a return marker none).
      int32_t slot = 0, kk = 0, ordinal = -1;
      for (kk = 0; kk < ncache; kk++) {
        const Cell* c = series::buf(cache)->cells() + kk;
        if (is_type(c, T_REFINEMENT)) {
          if (symbol::resolve(word_symbol(c)) == sym) {
            ordinal = cache_ordinal(c);
            break;
          }
          slot++;
        } else if (is_type(c, T_TYPESET) && arg_class(c) != ArgClass::returns) {
          slot++;
        }
      }
      if (ordinal < 0 || ordinal >= 64 || (seen >> ordinal & 1) || (!is_fn && ordinal > actions::MAX_REFINEMENTS)) {
        Expr* w = walk(pos);  // unknown or named twice: the interpreter's error
        w->end = n;
        return w;
      }
      seen |= uint64_t{1} << ordinal;
      if (is_fn) s->slots.push_back({slot, true});
      else s->refs[ordinal - 1] = s->count;
      for (kk++; kk < ncache; kk++) {
        const Cell at = series::buf(cache)->cells()[kk];
        if (!is_type(&at, T_TYPESET)) break;
        if (arg_class(&at) == ArgClass::returns) continue;
        slot++;
        // A function's refinement with arguments: the interpreter's.
        if (is_fn || arg_class(&at) != ArgClass::normal || p >= n) {
          Expr* w = walk(pos);
          w->end = n;
          return w;
        }
        Expr* a = expr(code, p, n);
        e->args.push_back(a);
        e->runs |= a->runs;
        p = a->end;
        if (is_fn) s->slots.push_back({slot, false});
        else s->count++;
        if (static_cast<int32_t>(e->args.size()) > MAX_ARGS) {
          Expr* w = walk(pos);
          w->end = n;
          return w;
        }
      }
    }
  }
  // A native computed in place runs no code there: its frame and those
  // around it are pushed only when its call is taken. Not for a callee a
  // local or a path holds (a function passed in, say): another kind of
  // callee there would hand over at each call.
  SeriesOp op;
  int operand;
  if (!switches::reference && !e->refined && (e->callee == Callee::word || e->callee == Callee::konst) &&
      series_op_of(*s.operator->(), fn, false, e->args.size(), &op, &operand)) {
    bool args_run = false;
    for (const Expr* a : e->args) args_run |= a->runs;
    if (!args_run) e->lazy = edits_in_place(op) ? 2 : 1;
    e->runs = args_run;
  }
  // A native's refinement argument is checked at the call: one that a
  // later argument running code would follow is the interpreter's, which
  // checks it as it takes it.
  for (size_t k = static_cast<size_t>(s->arity); k + 1 < e->args.size(); k++) {
    bool later = false;
    for (size_t j = k + 1; j < e->args.size(); j++) later |= e->args[j]->runs;
    if (later) {
      Expr* w = walk(pos);
      w->end = n;
      return w;
    }
  }
  e->end = p;
  return e;
}

// The natives the form runs as jumps, when their specs are their own:
// either, if, unless; while, until, loop, repeat, forever, foreach, forall; return
// and exit; break and continue. Null for any other callable.
Expr* Decoder::special(const Cell* code, int32_t pos, int32_t n, const Cell* fn, const Cell* name) {
  if (!is_type(fn, T_NATIVE)) return nullptr;
  const uint32_t i = native::index(fn);
  const Cell* cache = cache_of(fn);
  const uint32_t summary = series::extra(cache);
  const auto plain = [&](int arity) {
    return (summary & (SPEC_FAST | SPEC_PLAIN | SPEC_ARITY)) == (SPEC_FAST | SPEC_PLAIN | static_cast<uint32_t>(arity));
  };
  const auto op_after = [&](int32_t at) { return op_follows(code, at, n); };
  const auto guarded = [&](Expr* e) { return this->guarded(e, fn, name); };
  if (summary & SPEC_COND) {
    const natives::Conditional kind = natives::conditional_of(i);
    const int blocks = kind == natives::Conditional::either ? 2 : 1;
    if (pos + 1 >= n) return nullptr;
    Expr* c = expr(code, pos + 1, n);
    int32_t p = c->end;
    for (int k = 0; k < blocks; k++)
      if (!literal_block(code, p + k, n)) return nullptr;
    if (op_after(p + blocks)) return nullptr;
    Expr* e = make(EK::cond, pos);
    e->cond = static_cast<uint8_t>(kind);
    e->a = c;
    for (int k = 0; k < blocks; k++) e->blocks[k] = block(interpreter::cell_at(code, p + k));
    e->end = p + blocks;
    e->runs = c->runs || e->blocks[0]->runs || (e->blocks[1] && e->blocks[1]->runs);
    return guarded(e);
  }
  if ((i == natives::index(Id::any) || i == natives::index(Id::all)) && plain(1) && literal_block(code, pos + 1, n) &&
      !op_after(pos + 2)) {
    Expr* e = make(EK::anyall, pos);
    e->cond = i == natives::index(Id::all);
    e->blocks[0] = block(interpreter::cell_at(code, pos + 1));
    e->end = pos + 2;
    e->runs = e->blocks[0]->runs;
    return guarded(e);
  }
  if (i == natives::index(Id::reduce) && plain(1) && literal_block(code, pos + 1, n) && !op_after(pos + 2)) {
    // Its values are kept in a row of registers: a block of more
    // expressions than the native gathers before it makes its block stays
    // the native's.
    Expr* e = make(EK::reduce, pos);
    e->blocks[0] = block(interpreter::cell_at(code, pos + 1));
    if (e->blocks[0]->stmts.size() >= natives::REDUCE_CHUNK) return nullptr;
    e->end = pos + 2;
    e->runs = e->blocks[0]->runs;
    return guarded(e);
  }
  if (i == natives::index(Id::case_) && plain(1) && literal_block(code, pos + 1, n) && !op_after(pos + 2)) {
    Expr* e = case_chain(interpreter::cell_at(code, pos + 1));
    if (!e) return nullptr;
    e->at = pos;
    e->end = pos + 2;
    return guarded(e);
  }
  if (i == natives::index(Id::switch_) && plain(2) && pos + 1 < n) {
    Expr* v = expr(code, pos + 1, n);
    if (!literal_block(code, v->end, n) || op_after(v->end + 1)) return nullptr;
    Expr* e = switch_cases(v, interpreter::cell_at(code, v->end));
    e->at = pos;
    e->end = v->end + 1;
    return guarded(e);
  }
  if (i == natives::index(Id::return_) || i == natives::index(Id::exit_)) {
    const bool value = i == natives::index(Id::return_);
    if (!fctx || f.loop_form || !plain(value ? 1 : 0)) return nullptr;
    Expr* e = make(EK::ret, pos);
    if (value) {
      if (pos + 1 >= n) return nullptr;
      e->a = expr(code, pos + 1, n);
      e->end = e->a->end;
      e->runs = e->a->runs;
    }
    return guarded(e);
  }
  if ((i == natives::index(Id::break_) || i == natives::index(Id::continue_)) && loops > 0 &&
      (summary & (SPEC_FAST | SPEC_ARITY)) == SPEC_FAST) {
    Expr* e = make(EK::brk, pos);
    e->cond = i == natives::index(Id::continue_);
    return guarded(e);
  }
  struct L {
    Id id;
    LK kind;
    int arity;
  };
  static constexpr L kLoops[] = {{Id::while_, LK::while_, 2}, {Id::until, LK::until, 1}, {Id::loop, LK::loop, 2},
                                 {Id::repeat, LK::repeat, 3}, {Id::forever, LK::forever, 1}, {Id::foreach, LK::foreach, 3},
                                 {Id::forall, LK::forall, 2}, {Id::remove_each, LK::remove_each, 3}};
  for (const L& l : kLoops) {
    if (i != natives::index(l.id)) continue;
    if ((summary & (SPEC_FAST | SPEC_ARITY)) != (SPEC_FAST | static_cast<uint32_t>(l.arity))) return nullptr;
    Expr* e = loop(code, pos, n, l.kind, l.arity);
    return e ? guarded(e) : nullptr;
  }
  return nullptr;
}

// A loop whose blocks are literal (and a word of one word, for repeat,
// foreach and forall), run as jumps.
Expr* Decoder::loop(const Cell* code, int32_t pos, int32_t n, LK kind, int arity) {
  int32_t p = pos + 1;
  Cell word = fixed_none;
  const bool has_word = kind == LK::repeat || kind == LK::foreach || kind == LK::forall || kind == LK::remove_each;
  if (has_word) {
    if (p >= n || !is_type(interpreter::cell_at(code, p), T_WORD)) return nullptr;
    word = *interpreter::cell_at(code, p);
    if (word_index(&word) < 0 || !word_context(&word)) return nullptr;
    if (owned(&word)) failed = true;
    p++;
  }
  Expr* count = nullptr;
  if (kind == LK::loop || kind == LK::repeat || kind == LK::foreach || kind == LK::remove_each) {
    if (p >= n) return nullptr;
    count = expr(code, p, n);
    p = count->end;
  }
  Blk* cond = nullptr;
  if (kind == LK::while_ && (!literal_block(code, p, n) || op_follows(code, p + 1, n))) return nullptr;
  if (!literal_block(code, p + (kind == LK::while_), n) || op_follows(code, p + (kind == LK::while_) + 1, n))
    return nullptr;
  loops++;
  if (kind == LK::while_) {
    cond = block(interpreter::cell_at(code, p));
    p++;
  }
  Blk* body = block(interpreter::cell_at(code, p));
  loops--;
  p++;
  (void)arity;
  Expr* e = make(EK::loop, pos);
  e->cond = static_cast<uint8_t>(kind);
  e->a = count;
  e->blocks[0] = cond;
  e->blocks[1] = body;
  e->end = p;
  if (has_word) {
    e->k = konst(word);
    if (own(&word)) e->slot = word_index(&word);
  }
  // A word of another context is set each round, which may run its
  // object's change hook.
  const bool sets_elsewhere = has_word && e->slot < 0;
  e->runs = (count && count->runs) || (cond && cond->runs) || body->runs || sets_elsewhere;
  return e;
}

// case's block as the native walks it: a condition, the literal block of its
// body, and so on to the end. Null for any other shape (a body that is no
// literal block, a condition at the end): the native's walk then.
Expr* Decoder::case_chain(const Cell* cell) {
  f.tree->blks.emplace_back();
  Blk* conds = &f.tree->blks.back();
  conds->cell = watch(cell);
  conds->head = series::head(cell);
  conds->end = static_cast<int32_t>(series::buf(cell)->cell_count());
  if (conds->head > conds->end) conds->head = conds->end;
  Expr* e = make(EK::case_, 0);
  e->blocks[0] = conds;
  cells += conds->end - conds->head;
  if (++depth > MAX_DEPTH || cells > MAX_CELLS) failed = true;
  Cell* code = stack::push(cell);
  bool shaped = true;
  for (int32_t pos = conds->head; pos < conds->end && !failed;) {
    Expr* c = expr(code, pos, conds->end);
    if (!literal_block(code, c->end, conds->end)) {
      shaped = false;
      break;
    }
    conds->stmts.push_back(c);
    conds->runs |= c->runs;
    Blk* arm = block(interpreter::cell_at(code, c->end));
    e->arms.push_back(arm);
    e->runs |= c->runs || arm->runs;
    pos = c->end + 1;
  }
  stack::pop(1);
  depth--;
  return shaped ? e : nullptr;
}

// A native run as jumps, named by name: the word and the native are guards
// of the form.
Expr* Decoder::guarded(Expr* e, const Cell* fn, const Cell* name) {
  if (owned(name)) failed = true;
  e->name = konst(*name);
  e->fn = konst(*fn);
  f.guards.push_back(e->name);
  f.guards.push_back(e->fn);
  f.worth = true;
  return e;
}

// switch/default (the path p, its head at path_at naming the native) of a
// literal cases block and a literal default block: as switch's own, the
// default block run when no case matches. Its call is laid out as a path's
// (the native's cells above the path's), and a site holding the path tells
// a hand-over inside its value which refinement the call names.
Expr* Decoder::switch_default(const Cell* code, int32_t pos, int32_t n, const Cell* fn, const Cell* name,
                              const Cell* p, int32_t path_at) {
  if (!is_type(fn, T_NATIVE) || native::index(fn) != natives::index(Id::switch_)) return nullptr;
  SeriesBuf* pb = series::buf(p);
  if (static_cast<int32_t>(pb->cell_count()) != path_at + 2 || !is_type(pb->cells() + path_at + 1, T_WORD)) return nullptr;
  const Cell* cache = cache_of(fn);
  if ((series::extra(cache) & (SPEC_FAST | SPEC_PLAIN | SPEC_ARITY)) != (SPEC_FAST | SPEC_PLAIN | 2)) return nullptr;
  // Its one refinement, with its one block argument, named by the path.
  SeriesBuf* cb = series::buf(cache);
  const Cell* refinement = nullptr;
  for (int32_t k = 0; k < static_cast<int32_t>(cb->cell_count()) && !refinement; k++)
    if (is_type(cb->cells() + k, T_REFINEMENT)) refinement = cb->cells() + k;
  if (!refinement ||
      symbol::resolve(word_symbol(refinement)) != symbol::resolve(word_symbol(pb->cells() + path_at + 1)))
    return nullptr;
  if (pos + 1 >= n) return nullptr;
  Expr* v = expr(code, pos + 1, n);
  if (!literal_block(code, v->end, n) || !literal_block(code, v->end + 1, n) || op_follows(code, v->end + 2, n))
    return nullptr;
  Expr* e = switch_cases(v, interpreter::cell_at(code, v->end));
  e->blocks[0] = block(interpreter::cell_at(code, v->end + 1));
  e->runs |= e->blocks[0]->runs;
  e->at = pos;
  e->end = v->end + 2;
  guarded(e, fn, name);
  f.sites.emplace_back();
  Site& s = f.sites.back();
  e->site = static_cast<int32_t>(f.sites.size()) - 1;
  e->path = konst(*p);
  s.name = e->name;
  s.fn = e->fn;
  s.type = T_NATIVE;
  s.summary = series::extra(cache);
  s.arity = 2;
  s.count = 3;
  s.refs.assign(actions::MAX_REFINEMENTS, -1);
  s.refs[0] = 2;
  s.path = e->path;
  s.path_at = path_at;
  s.at = pos;
  s.lazy_callee = true;  // written where a hand-over finds it, as a guarded native's
  return e;
}

// switch of value over a literal cases block: each block in it decoded, in
// order; the keys are the native's to compare.
Expr* Decoder::switch_cases(Expr* value, const Cell* cases_in) {
  const Cell cases = *cases_in;
  Expr* e = make(EK::switch_, 0);
  e->a = value;
  e->k = watch(&cases);
  e->runs = value->runs;
  const int32_t n = static_cast<int32_t>(series::buf(&cases)->cell_count());
  for (int32_t i = series::head(&cases); i < n && !failed; i++) {
    const Cell c = series::buf(&cases)->cells()[i];
    if (!is_type(&c, T_BLOCK)) continue;
    Blk* arm = block(&c);
    e->arms.push_back(arm);
    e->runs |= arm->runs;
  }
  return e;
}

// A path: a call through it when its head holds a callable or its steps
// reach a method now (read without running anything: fields and picks);
// else a read.
Expr* Decoder::path(const Cell* code, int32_t pos, int32_t n, const Cell* p) {
  SeriesBuf* pb = series::buf(p);
  const int32_t head = series::head(p), len = static_cast<int32_t>(pb->cell_count());
  if (head >= len) return walk(pos);
  const Cell first = pb->cells()[head];
  if (!is_type(&first, T_WORD)) return walk(pos);
  check_path(p, false);
  const Cell* v = now(&first);
  if (hints && (!v || !callable(type_of(v)))) {
    // What this path's head held when a run of it called a method: a local
    // set to objects of other kinds in other branches holds one of those
    // now, which would decode this path for the wrong one again.
    const Node at = series::node_of(code);
    for (const PathHint& h : *hints)
      if (h.block == at && h.pos == pos) {
        if (!is_type(&h.head, T_NONE)) v = &h.head;  // none: its object died
        break;
      }
  }
  if (v && callable(type_of(v))) {
    Cell fn = *v;
    if (own(&first)) return walk(pos);
    if (Expr* e = switch_default(code, pos, n, &fn, &first, p, head)) return e;
    Expr* e = call(code, pos, n, &fn, Callee::path, &first, p, head);
    return e;
  }
  // Follow fields and picks as far as they go without running code.
  Cell cur = v ? *v : fixed_none;
  for (int32_t i = head + 1; i < len && v; i++) {
    Cell el = pb->cells()[i];
    if (is_type(&el, T_GET_WORD)) {
      // A pick by a word's integer, as the code's read takes it.
      const Cell* g = now(&el);
      if (!g || !is_type(g, T_INTEGER)) break;
      el = *g;
    }
    if (is_type(&cur, T_OBJECT) && is_type(&el, T_WORD)) {
      const int32_t index = object::path_field(object::context_of(&cur), &el);
      if (index < 0) break;
      cur = context::values(object::context_of(&cur))[index];
      if (callable(type_of(&cur))) {
        if (!is_type(&cur, T_FUNCTION)) break;
        // A method: found through the path at each call, named by its
        // field's word.
        Cell fn = cur;
        Cell name = el;
        return call(code, pos, n, &fn, Callee::path, &name, p, i);
      }
      continue;
    }
    if ((is_type(&cur, T_BLOCK) || is_type(&cur, T_PAREN)) && is_type(&el, T_INTEGER)) {
      cur = *series::pick_cell(&cur, series::pick_offset(get_int(&el)));
      continue;
    }
    break;
  }
  // A read runs no code in place: a path that would (a call, or anything
  // the code does not take) hands over, or calls with its frames pushed
  // first (call_path), so the constructs around it need not push theirs.
  Expr* e = make(EK::path, pos);
  e->k = watch(p);  // the steps its reads keep lean on its elements
  e->slot = path_slot(p);
  f.worth = true;
  return e;
}

}  // namespace

bool decode(Form& f, const Cell* body, Node fctx, const Cell* frame, const function::SharedMethod* sm,
            const std::vector<PathHint>* hints) {
  collector::NoCollection hold;
  collector::KeepNodes keep;
  Cell* saved = stack::top();
  Decoder d{f, fctx, frame};
  d.own_slots = f.slots;
  d.hints = hints;
  if (sm) {
    d.proto = sm->prototype;
    d.fields = sm->fields;
    d.owner = sm->owner;
    d.shared = true;
    f.tmpl = d.konst(Cell{T_BLOCK, 0, sm->more, 0});
  }
  f.top_blk = d.block(body);
  stack::set_top(saved);
  return !d.failed;
}

bool decode_loop(Form& f, const Cell* cond, const Cell* body, Node fctx, int32_t slots, const Cell* values) {
  collector::NoCollection hold;
  collector::KeepNodes keep;
  Cell* saved = stack::top();
  Decoder d{f, fctx, values};
  d.own_slots = fctx ? slots : 0;
  d.loops = 1;
  if (cond) {
    f.cond_blk = d.block(cond);
    f.cond_k = f.cond_blk->cell;
  }
  f.top_blk = d.block(body);
  f.body_k = f.top_blk->cell;
  stack::set_top(saved);
  return !d.failed;
}

// Whether e or an expression in it does what the interpreter's fetch of an
// argument before it would not let happen had that argument been refused:
// code of its own runs, a word or path is set, a call is made (a native's
// error is raised where it is, past the hand-over that checks the
// arguments made; a native tried in place checks them itself before its
// call), the interpreter takes some of it, a loop or an exit.
bool has_effect(const Expr* e) {
  if (!e) return false;
  switch (e->kind) {
    case EK::call:
      if (e->lazy != 1) return true;
      break;
    case EK::setl: case EK::setw: case EK::setpath: case EK::walk: case EK::ret: case EK::brk: case EK::loop:
      return true;
    default:
      break;
  }
  if (e->runs || has_effect(e->a) || has_effect(e->b)) return true;
  for (const Expr* a : e->args)
    if (has_effect(a)) return true;
  for (const Blk* b : e->blocks)
    if (b)
      for (const Expr* x : b->stmts)
        if (has_effect(x)) return true;
  for (const Blk* b : e->arms)
    for (const Expr* x : b->stmts)
      if (has_effect(x)) return true;
  return false;
}

}  // namespace xeb::interpreter::compiled
