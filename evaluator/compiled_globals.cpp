// A script's loop at top level reads and sets global words; stored through
// the global context at each set and read back at each use, they cost a
// lookup and a check each time (a float loop over globals spent 40% of its
// instructions there). A loop form keeps them in registers of its own
// instead: nothing but its own code can look at them while it runs.
// Whatever else may (a call it makes, the interpreter's run of a
// hand-back, a hook a store through a context or a path runs, a method a
// path calls, a Ctrl-C) finds them written back first and has them read in
// again after (globals_around, kKeptCall); every way out of the run (an
// error, its end) writes them back (compiled_exec.cpp). Such a write-back
// and read-in at each round would cost more than it saves: a loop keeps
// them only when its calls lie in branches it may not take each round (a
// progress report now and then, a helper called on a rare case).
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "datatypes/context.h"
#include "datatypes/logic.h"
#include "datatypes/series.h"
#include "evaluator/compiled_decode.h"
#include "evaluator/internal.h"
#include "runtime/interrupt.h"

namespace xeb::interpreter::compiled {

namespace {

// The instructions such a form may hold (before shorten): none reads an
// owner's field or steps forall's word or remove-each's, which read or
// set words where they lie, out of the form's sight. A path reads its
// words where they lie too: those words are not kept.
bool keeps_apart(I op) {
  switch (op) {
    case I::K: case I::MOVE: case I::MOVEJ: case I::LOCAL: case I::WORD: case I::GETW: case I::SETL: case I::SETW:
    case I::ARITH: case I::ARITHK: case I::ARITHW: case I::ARITHJ: case I::ARITHKJ: case I::ARITHWJ:
    case I::WARITH: case I::WARITHK: case I::WARITHW: case I::WARITHJ: case I::WARITHKJ: case I::WARITHWJ:
    case I::JMP: case I::JF: case I::JT: case I::JFS: case I::FPUSH: case I::FPOP: case I::RET: case I::WALK:
    case I::STALE: case I::POLL: case I::COUNT: case I::NEXT: case I::BREAKTO: case I::LEFTCHK: case I::SWITCH:
    case I::MKBLK: case I::RETEV: case I::PATH: case I::SETPATH: case I::CALL: case I::CALLEE: case I::SERIES:
    case I::ARGCHK: case I::NCALLV: case I::ITER: case I::STEP:
      return true;
    default:
      return false;
  }
}

// How a word's value now is met: 1, a kind the code computes with in place
// (kept); 0, a series or any other value it only moves (left where it
// lies); -1, a scalar whose arithmetic the code hands over to the
// interpreter (a date, money), where every word kept is written back and
// read in again: a loop that meets one keeps none (scalar steps of a date,
// money and a pair took 4% more instructions with the pair kept).
int computed_in_place(const Cell* w) {
  const Cell* v = bound_value(w);
  if (!v) return 0;
  switch (type_of(v)) {
    case T_UNSET: case T_NONE: case T_LOGIC: case T_INTEGER: case T_FLOAT: case T_PERCENT: case T_CHAR: case T_PAIR:
    case T_STRING:
      return 1;
    case T_DATE: case T_TIME: case T_MONEY: case T_TUPLE:
      return -1;
    default:
      return 0;
  }
}

// A word told apart from others by its context and its place there (any
// of its kinds: set-words and get-words of it too).
std::pair<Node, int32_t> word_id(const Cell* w) { return {word_context(w), word_index(w)}; }

// The words of a path (its head, its get-words, those in its parens) into
// out; false for one too deep to look through.
bool path_words(const Cell* p, std::vector<std::pair<Node, int32_t>>& out, int depth = 0) {
  if (depth > 8) return false;
  SeriesBuf* b = series::buf(p);
  for (size_t n = static_cast<size_t>(series::head(p)); n < b->cell_count(); n++) {
    const Cell* c = b->cells() + n;
    const TypeId t = type_of(c);
    if (t >= T_WORD && t <= T_REFINEMENT) out.push_back(word_id(c));
    else if (series::block_like(t) && t != T_HASH && !path_words(c, out, depth + 1)) return false;
  }
  return true;
}

// Whether every call of f's code lies in a branch of its loop's round: past
// a conditional jump that lands before the end of the loop it is in (a
// jump to a loop's end is its test). The call after an operation tried in
// place (SERIES) is made only when that fails: it is passed.
bool calls_in_branches(const Form& f) {
  std::vector<std::pair<int32_t, int32_t>> branches;
  for (size_t q = 0; q < f.code.size(); q++) {
    const Ins& i = f.code[q];
    if ((i.op != I::JF && i.op != I::JT && i.op != I::JFS) || i.j <= static_cast<int32_t>(q)) continue;
    const bool exits = std::any_of(f.loops.begin(), f.loops.end(), [&](const auto& l) { return l.first == i.j; });
    if (!exits) branches.push_back({static_cast<int32_t>(q), i.j});
  }
  for (size_t p = 0; p < f.code.size(); p++) {
    if ((f.code[p].op != I::CALL && f.code[p].op != I::CALLEE) || (p > 0 && f.code[p - 1].op == I::SERIES)) continue;
    const int32_t at = static_cast<int32_t>(p);
    if (std::none_of(branches.begin(), branches.end(), [&](const auto& b) { return b.first < at && at < b.second; }))
      return false;
  }
  return true;
}

}  // namespace

void keep_globals(Form& f, const Cell* own_word) {
  if (switches::reference || !f.loop_form) return;
  for (const Ins& i : f.code)
    if (!keeps_apart(i.op)) return;
  if (!calls_in_branches(f)) return;
  constexpr size_t kMost = 32;
  const Node global = context::global();
  std::vector<std::pair<Node, int32_t>> ids;  // the words kept, their registers in this order
  std::vector<int32_t> reg_of(f.k.size(), -1);
  std::vector<std::pair<Node, int32_t>> in_paths;
  for (const Ins& i : f.code) {
    if ((i.op == I::PATH || i.op == I::SETPATH) && !path_words(&f.k[static_cast<size_t>(i.k)], in_paths)) return;
    // (A call through a path finds its callee by the path's words.)
    if (i.op == I::CALL || i.op == I::CALLEE) {
      const Site& s = f.sites[static_cast<size_t>(i.j)];
      if (s.path >= 0 && !path_words(&f.k[static_cast<size_t>(s.path)], in_paths)) return;
    }
  }
  const auto apart = [&](const Cell* w) {
    return (own_word && is_type(own_word, T_WORD) && word_id(own_word) == word_id(w)) ||
           std::find(in_paths.begin(), in_paths.end(), word_id(w)) != in_paths.end();
  };
  // A word the form reads as no operator where one would take the value
  // before it (a guard) is checked again only when the binding epoch
  // moves, which a store into a register does not: such a word is kept
  // when the code cannot store an operator or a function into it. Only a
  // get-word's value, the interpreter's (WALK) and a path's can be one: a
  // plain word's read hands over at either.
  bool any_value = false;
  std::vector<std::pair<Node, int32_t>> stored;
  for (const Ins& i : f.code) {
    if (i.op == I::GETW || i.op == I::WALK || i.op == I::PATH) any_value = true;
    if (i.op == I::SETW && i.k >= 0) stored.push_back(word_id(&f.k[static_cast<size_t>(i.k)]));
  }
  const auto guarded = [&](const Cell* w) {
    if (!any_value || std::find(stored.begin(), stored.end(), word_id(w)) == stored.end()) return false;
    for (size_t g = 0; g < f.guards.size(); g += 2)
      if (word_id(&f.k[static_cast<size_t>(f.guards[g])]) == word_id(w)) return true;
    return false;
  };
  // Each constant k a word of the global context is read or set through.
  bool hands_over = false;
  const auto take = [&](int32_t k, bool sets) {
    if (k < 0 || static_cast<size_t>(k) >= f.k.size()) return;
    const Cell* w = &f.k[static_cast<size_t>(k)];
    if (!(type_of(w) >= T_WORD && type_of(w) <= T_REFINEMENT) || word_index(w) < 0 || word_context(w) != global ||
        apart(w) || guarded(w))
      return;
    if (const int in_place = computed_in_place(w); in_place <= 0) {
      hands_over |= in_place < 0;
      return;
    }
    size_t n = 0;
    while (n < ids.size() && ids[n] != word_id(w)) n++;
    if (n == ids.size()) {
      if (ids.size() == kMost) return;
      ids.push_back(word_id(w));
      f.globals.push_back(Form::Kept{k, f.top + static_cast<Reg>(n), false});
    }
    reg_of[static_cast<size_t>(k)] = f.globals[n].r;
    if (sets) f.globals[n].set = true;
  };
  for (const Ins& i : f.code) {
    switch (i.op) {
      case I::WORD: case I::GETW: case I::ARITHW: case I::ARITHWJ: take(i.k, false); break;
      case I::SETW: take(i.k, true); break;
      case I::WARITH: case I::WARITHK: case I::WARITHJ: case I::WARITHKJ: take(i.a, false); break;
      case I::WARITHW: case I::WARITHWJ: take(i.a, false), take(i.k, false); break;
      case I::NEXT: case I::STEP:
        if (i.d >= 0 && i.b < 0) take(i.k, true);
        break;
      default: break;
    }
  }
  if (hands_over) f.globals.clear();
  if (f.globals.empty()) return;
  const auto kept = [&](int32_t k) {
    return k >= 0 && static_cast<size_t>(k) < reg_of.size() ? reg_of[static_cast<size_t>(k)] : -1;
  };
  for (Ins& i : f.code) {
    switch (i.op) {
      case I::WORD:
        if (kept(i.k) >= 0) i.op = I::LOCAL, i.a = kept(i.k), i.k = -1;
        break;
      case I::GETW:
        // Any value, as a get-word of the call's own reads its slot.
        if (kept(i.k) >= 0) i.op = I::MOVE, i.a = kept(i.k), i.k = -1, i.x = -1;
        break;
      case I::SETW:
        // SETL's one point is SETW's before its store.
        if (kept(i.k) >= 0) i.op = I::SETL, i.a = kept(i.k), i.x = i.b, i.b = 0;
        break;
      case I::ARITHW: case I::ARITHWJ:
        if (kept(i.k) >= 0) i.op = i.op == I::ARITHW ? I::ARITH : I::ARITHJ, i.b = kept(i.k), i.k = -1;
        break;
      case I::WARITH: case I::WARITHJ:
        if (kept(i.a) >= 0) i.op = i.op == I::WARITH ? I::ARITH : I::ARITHJ, i.a = kept(i.a);
        break;
      case I::WARITHK: case I::WARITHKJ:
        if (kept(i.a) >= 0) i.op = i.op == I::WARITHK ? I::ARITHK : I::ARITHKJ, i.a = kept(i.a);
        break;
      case I::WARITHW: case I::WARITHWJ: {
        const bool j = i.op == I::WARITHWJ;
        const int32_t l = kept(i.a), r = kept(i.k);
        if (l >= 0 && r >= 0) i.op = j ? I::ARITHJ : I::ARITH, i.a = l, i.b = r, i.k = -1;
        else if (l >= 0) i.op = j ? I::ARITHWJ : I::ARITHW, i.a = l;
        else if (r >= 0) i.op = j ? I::WARITHJ : I::WARITH, i.b = r, i.k = -1;
        break;
      }
      case I::NEXT: case I::STEP:
        // A loop's word (a loop inside: its word a constant) set each
        // round into its register.
        if (i.d >= 0 && i.b < 0 && kept(i.k) >= 0) i.b = kept(i.k);
        break;
      default: break;
    }
  }
  f.top += static_cast<Reg>(f.globals.size());
}

bool keeps_word(const Form* f, const Cell* w) {
  for (const Form::Kept& g : f->globals)
    if (word_id(&f->k[static_cast<size_t>(g.k)]) == word_id(w)) return true;
  return false;
}

bool take_interrupt(const Form* f, Cell* R) {
  return globals_around(f, R, [] { return interrupt::take(); });
}

void set_word_kept(const Form* f, Cell* R, Cell* w, const Cell* v) {
  globals_around(f, R, [&] { return interpreter::set_word(w, v), true; });
}

void globals_in(const Form* f, Cell* R) {
  for (const Form::Kept& g : f->globals) {
    const Cell* v = bound_value(&f->k[static_cast<size_t>(g.k)]);
    R[g.r] = v ? *v : fixed_unset;
  }
}

void globals_out(const Form* f, const Cell* R) {
  for (const Form::Kept& g : f->globals) {
    if (!g.set) continue;
    // As SETW stores into the global context: a callable stored or
    // overwritten moves the binding epoch.
    if (Cell* v = bound_value(&f->k[static_cast<size_t>(g.k)])) {
      stamp::note_set(v, R + g.r);
      *v = R[g.r];
    }
  }
}

}  // namespace xeb::interpreter::compiled
