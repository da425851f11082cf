// The peephole pass over a form's instructions once they are emitted:
// pairs that follow each other where nothing else goes on at the second
// become one instruction, and the form's checks that cannot fail go.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "evaluator/compiled_decode.h"
#include "evaluator/internal.h"

namespace xeb::interpreter::compiled {

namespace {

// The places an instruction goes on at besides the next one.
bool jumps(I op) {
  switch (op) {
    case I::JMP: case I::MOVEJ: case I::JF: case I::JT: case I::JFS: case I::COUNT: case I::NEXT: case I::STEP: case I::BREAKTO:
    case I::FITER: case I::FSTEP:
    case I::ARITHJ: case I::ARITHKJ: case I::ARITHWJ: case I::WARITHJ: case I::WARITHKJ: case I::WARITHWJ:
    case I::OARITHJ: case I::OARITHKJ: case I::ARITHKJI: case I::WARITHKJI:
      return true;
    default:
      return false;
  }
}

// The places code or a hand-back may come to other than from the
// instruction before: the first, each statement's next and after, each
// loop's tops, and the targets of jumps and of a switch's arms.
std::vector<uint8_t> entries(const Form& f) {
  const size_t n = f.code.size();
  std::vector<uint8_t> entry(n + 1, 0);
  entry[0] = 1;
  for (const Stmt& s : f.stmts) {
    if (s.next >= 0) entry[static_cast<size_t>(s.next)] = 1;
    if (s.after >= 0) entry[static_cast<size_t>(s.after)] = 1;
  }
  for (const auto& l : f.loops) {
    if (l.first >= 0) entry[static_cast<size_t>(l.first)] = 1;
    if (l.second >= 0) entry[static_cast<size_t>(l.second)] = 1;
  }
  for (size_t k = 0; k < n; k++) {
    const Ins& i = f.code[k];
    if (jumps(i.op) && i.j >= 0) entry[static_cast<size_t>(i.j)] = 1;
    if (i.op == I::SWITCH)
      for (int32_t t = 1; t <= i.b && k + 1 + static_cast<size_t>(t) <= n; t++) entry[k + 1 + static_cast<size_t>(t)] = 1;
  }
  return entry;
}

}  // namespace

// The instructions that take over the work of the one after them on their
// fast path, that one staying for every other way there:
// - the round polls a loop's test takes over (Ins::polls): a round's POLL
//   is a dispatch of its own in every round of every compiled loop. Run
//   once the POLLs' checks are final (a shared body's look further, sub 7,
//   and are left to run);
// - a type test's branch (below);
// - the form's return after a native's return event;
// - a global word's sum with a literal set back into that word
//   (WARITHKIW): a counter's step in a script's loop;
// - a while's condition's POLL, on the way back to it (below).
void take_over_next(Form& f) {
  const size_t n = f.code.size();
  const std::vector<uint8_t> entry = entries(f);
  for (size_t k = 0; k < n; k++) {
    Ins& i = f.code[k];
    size_t next = k + 1;
    switch (i.op) {
      case I::SERIES:
        // A type test in place whose value a branch takes right after its
        // call (the call there for when the test is not made in place):
        // the test branches itself.
        if (i.sub == static_cast<uint8_t>(SeriesOp::type_q) && !i.b && k + 2 < n && f.code[k + 1].op == I::CALL &&
            (f.code[k + 2].op == I::JF || f.code[k + 2].op == I::JT || f.code[k + 2].op == I::JFS) &&
            f.code[k + 2].a == i.d) {
          i.polls = 1;
          // Its operand a local's value read just before (nothing comes to
          // the test but from that read): the test reads the local itself,
          // ahead of the read, which stays for when the test is not made
          // in place (then the read, its own checks, and the call).
          if (k > 0 && !entry[k]) {
            Ins& l = f.code[k - 1];
            if (l.op == I::LOCAL && l.sub == 0 && l.d == i.d + 1) {
              i.polls = 3;
              i.b = l.a;
              std::swap(l, i);
            }
          }
        }
        continue;
      case I::RETEV:
        // A native's return event (its check) and then the form's return:
        // the event returns itself.
        if (k + 1 < n && f.code[k + 1].op == I::RET && !f.code[k + 1].sub && f.code[k + 1].a >= 0) i.polls = 1;
        continue;
      case I::CALL: case I::CALLK:
        // Its value moved on at once (an operand's register): a lazy
        // return moves it too, past the MOVE (left for every other way).
        if (k + 1 < n && f.code[k + 1].op == I::MOVE && f.code[k + 1].a == i.d) i.polls = 1;
        continue;
      case I::WARITHKI:
        if (k + 1 < n && f.code[k + 1].op == I::SETW && f.code[k + 1].d == i.d) {
          const Cell& w = f.k[static_cast<size_t>(i.a)];
          const Cell& sw = f.k[static_cast<size_t>(f.code[k + 1].k)];
          if (word_index(&w) >= 0 && word_context(&w) == word_context(&sw) && word_index(&w) == word_index(&sw))
            i.op = I::WARITHKIW;
        }
        continue;
      case I::NEXT: case I::STEP:
        break;
      case I::JFS:
        if (i.sub != 1) continue;  // a loop's own test only
        break;
      case I::LOCALJ:
        // A read that takes the branch after it: the loop's test when that
        // is one.
        if (k + 1 >= n || f.code[k + 1].op != I::JFS || f.code[k + 1].sub != 1) continue;
        next = k + 2;
        break;
      case I::ARITHJ: case I::ARITHKJ: case I::ARITHWJ: case I::WARITHJ: case I::WARITHKJ: case I::WARITHWJ:
      case I::OARITHJ: case I::OARITHKJ: case I::ARITHKJI: case I::WARITHKJI:
        next += i.sub >> 7;  // ARITH_SKIP: past the branch kept for a hand-back
        break;
      default:
        continue;
    }
    // A poll that also checks the form (sub 3; not a shared body's, 7) is
    // taken over with that check.
    if (next < n && f.code[next].op == I::POLL && (f.code[next].sub == 1 || f.code[next].sub == 3))
      i.polls = (f.code[next].sub == 1 ? 1 : 2) | (f.lazy_rounds ? 4 : 0);
  }
  // A while's next round, or a continue, goes past its condition's POLL
  // where that only looks at a waiting Ctrl-C (sub 0, no check of the form
  // joined to it): the body's POLL has looked in this round already, and a
  // Ctrl-C taken there is taken as if it came a moment later.
  for (Ins& i : f.code)
    if ((i.op == I::JMP || i.op == I::MOVEJ) && i.j >= 0 && static_cast<size_t>(i.j) + 1 < n &&
        f.code[static_cast<size_t>(i.j)].op == I::POLL && f.code[static_cast<size_t>(i.j)].sub == 0)
      i.j++;
}

// Drops each STALE check that cannot fail: one every way to which passes,
// since the last check of the form (a STALE, or a call's return, which
// hands over at once when the form went stale), only through instructions
// that change nothing the check reads (a direct store checks the binding
// epoch itself, which a callable stored or overwritten moves). A place the
// interpreter hands back to with the form unchecked (a block's end, a
// loop's exit or next round) comes from anywhere: its check stays.
//
// Before that, pairs become one instruction where nothing else goes on at
// the second: a local read into the operation that takes it (whose point,
// should the operation not take the value, is the read's: nothing has
// been done between), and an operation into the branch on its value.
void shorten(Form& f) {
  const size_t n = f.code.size();
  std::vector<uint8_t> entry = entries(f);
  std::vector<uint8_t> gone(n + 1, 0);
  const auto arith = [](I op) { return op == I::ARITH || op == I::ARITHK || op == I::ARITHW; };
  for (size_t k = 0; k + 1 < n; k++) {
    Ins& i = f.code[k];
    Ins& next = f.code[k + 1];
    if (!arith(i.op) || !(i.sub & INT_COMPARE)) continue;
    if ((next.op == I::JF || next.op == I::JFS) && next.a == i.d) {
      // A comparison's value is a logic!: never unset. A branch the
      // interpreter may hand back to stays, gone past when the test holds.
      i.op = i.op == I::ARITH ? I::ARITHJ : i.op == I::ARITHK ? I::ARITHKJ : I::ARITHWJ;
      i.j = next.j;
      if (entry[k + 1]) i.sub |= ARITH_SKIP;
      else gone[k + 1] = 1;
      k++;
    }
  }
  const auto left_reg = [](I op) { return op == I::ARITH || op == I::ARITHK || op == I::ARITHW || op == I::ARITHJ ||
                                          op == I::ARITHKJ || op == I::ARITHWJ; };
  for (size_t k = 0; k + 1 < n; k++) {
    Ins& i = f.code[k];
    Ins& next = f.code[k + 1];
    if (entry[k + 1] || gone[k] || gone[k + 1] || !left_reg(next.op) || next.a != i.d || next.d != i.d) continue;
    if (i.op == I::LOCAL && i.sub == 0) {
      next.a = i.a;
    } else if (i.op == I::OWORD && i.sub == 0) {
      // A field of a shared body's owner, into an operation whose right
      // operand is a register or a literal.
      switch (next.op) {
        case I::ARITH: next.op = I::OARITH; break;
        case I::ARITHK: next.op = I::OARITHK; break;
        case I::ARITHJ: next.op = I::OARITHJ; break;
        case I::ARITHKJ: next.op = I::OARITHKJ; break;
        default: continue;
      }
      next.a = i.k;
    } else if (i.op == I::WORD && i.sub == 0) {
      switch (next.op) {
        case I::ARITH: next.op = I::WARITH; break;
        case I::ARITHK: next.op = I::WARITHK; break;
        case I::ARITHW: next.op = I::WARITHW; break;
        case I::ARITHJ: next.op = I::WARITHJ; break;
        case I::ARITHKJ: next.op = I::WARITHKJ; break;
        default: next.op = I::WARITHWJ; break;
      }
      next.a = i.k;
    } else {
      continue;
    }
    next.x = i.x;
    gone[k] = 1;
  }
  // A value kept as a loop goes round, then the jump back: one
  // instruction. So is an operation whose value a local is set to.
  for (size_t k = 0; k + 1 < n; k++) {
    Ins& i = f.code[k];
    Ins& next = f.code[k + 1];
    if (entry[k + 1] || gone[k] || gone[k + 1]) continue;
    if (i.op == I::MOVE && next.op == I::JMP) {
      next.op = I::MOVEJ;
      next.d = i.d;
      next.a = i.a;
      gone[k] = 1;
    } else if ((i.op == I::ARITH || i.op == I::ARITHK) && next.op == I::SETL && next.d == i.d) {
      // An operation's value is never unset!: SETL's check cannot fail.
      i.op = i.op == I::ARITH ? I::ARITHS : I::ARITHKS;
      i.j = next.a;
      gone[k + 1] = 1;
    } else {
      continue;
    }
    k++;
  }
  // A value moved into a register, then moved back where it came from with
  // only checks between (a paren's call's value into an operator's frame):
  // that second move changes nothing.
  for (size_t k = 0; k + 1 < n; k++) {
    const Ins& i = f.code[k];
    if (gone[k] || i.op != I::MOVE) continue;
    size_t m = k + 1;
    while (m + 1 < n && !entry[m] && (gone[m] || f.code[m].op == I::LEFTCHK || f.code[m].op == I::STALE)) m++;
    const Ins& back = f.code[m];
    if (entry[m] || gone[m] || back.op != I::MOVE || back.d != i.a || back.a != i.d) continue;
    gone[m] = 1;
  }
  // A path read, then a local set to its value: the read's fast path sets
  // the local too and goes past the SETL, which stays for the slow path
  // (and for a hand-back landing on it).
  for (size_t k = 0; k + 1 < n; k++) {
    Ins& i = f.code[k];
    const Ins& next = f.code[k + 1];
    if (gone[k] || gone[k + 1] || i.op != I::PATH || next.op != I::SETL || next.d != i.d) continue;
    i.sub |= PATH_SETS;
  }
  // A word's test that it holds no operator (after the value before it),
  // then the same word read as the next value: one instruction, each
  // failure handing over at its own point.
  for (size_t k = 0; k + 1 < n; k++) {
    Ins& i = f.code[k];
    Ins& next = f.code[k + 1];
    if (entry[k + 1] || gone[k] || gone[k + 1] || i.sub != 1 || next.sub != 0 || i.op != next.op) continue;
    if (!(i.op == I::LOCAL && i.a == next.a) && !(i.op == I::WORD && i.k == next.k)) continue;
    next.sub = 2;
    next.b = next.x;
    next.x = i.x;
    gone[k] = 1;
    k++;
  }
  // A local read, then the branch on it: the read takes the branch.
  for (size_t k = 0; k + 1 < n; k++) {
    Ins& i = f.code[k];
    const Ins& br = f.code[k + 1];
    if (gone[k] || gone[k + 1] || i.op != I::LOCAL || i.sub != 0) continue;
    if ((br.op == I::JF || br.op == I::JT || br.op == I::JFS) && br.a == i.d) i.op = I::LOCALJ;
  }
  // A statement's next is handed back to only once the form holds: no
  // entry here.
  std::fill(entry.begin(), entry.end(), 0);
  entry[0] = 1;
  // A hand-back after a block that meets a check through moves alone
  // checks the form itself (Stmt::after_x): those places are reached
  // checked. Any other landing is an entry.
  std::vector<size_t> landing_check(f.stmts.size(), n);
  std::vector<uint8_t> landing(n + 1, 0);
  for (size_t si = 0; si < f.stmts.size(); si++) {
    const Stmt& s = f.stmts[si];
    if (s.after < 0) continue;
    size_t p = static_cast<size_t>(s.after);
    while (p < n && (gone[p] || f.code[p].op == I::MOVE)) p++;
    if (p >= n || f.code[p].op != I::STALE) {
      entry[static_cast<size_t>(s.after)] = 1;
      continue;
    }
    landing_check[si] = p;
    for (size_t q = static_cast<size_t>(s.after); q <= p; q++) landing[q] = 1;
  }
  for (const auto& l : f.loops) {
    if (l.first >= 0) entry[static_cast<size_t>(l.first)] = 1;
    if (l.second >= 0) entry[static_cast<size_t>(l.second)] = 1;
  }
  // Whether the check holds after each instruction, given it held before.
  const auto keeps = [&](const Ins& i) {
    switch (i.op) {
      case I::K: case I::MOVE: case I::LOCAL: case I::LOCALJ: case I::WORD: case I::OWORD: case I::GETW: case I::SETL: case I::ARITH:
      case I::ARITHK: case I::ARITHW: case I::ARITHJ: case I::ARITHKJ: case I::ARITHWJ: case I::WARITH:
      case I::WARITHK: case I::WARITHW: case I::WARITHJ: case I::WARITHKJ: case I::WARITHWJ: case I::JMP: case I::JF: case I::JT: case I::JFS: case I::CALLEE: case I::FPUSH:
      case I::MOVEJ: case I::ARITHS: case I::ARITHKS: case I::ARITHKI: case I::ARITHKIS: case I::WARITHKI: case I::ARITHKJI: case I::WARITHKJI: case I::ARITHO: case I::OARITH: case I::OARITHK: case I::OARITHJ:
      case I::OARITHKJ:
      case I::FPOP: case I::POLL: case I::ARGCHK: case I::LEFTCHK: case I::BREAKTO: case I::SWITCH:
        return true;
      default:
        return false;
    }
  };
  // Holds before: 1 on every way so far; entries never. Iterated down to
  // the fixpoint from all-holding.
  std::vector<uint8_t> in(n + 1, 1);
  for (size_t k = 0; k <= n; k++)
    if (entry[k]) in[k] = 0;
  for (bool changed = true; changed;) {
    changed = false;
    const auto lower = [&](int32_t at, bool v) {
      if (at < 0 || v || !in[static_cast<size_t>(at)]) return;
      in[static_cast<size_t>(at)] = 0;
      changed = true;
    };
    for (size_t k = 0; k < n; k++) {
      if (gone[k]) {
        lower(static_cast<int32_t>(k + 1), in[k]);
        continue;
      }
      const Ins& i = f.code[k];
      bool out;
      if (i.op == I::STALE) out = true;
      else if (i.op == I::CALL || i.op == I::SETW || i.op == I::OSETW || i.op == I::PATH) out = i.x >= 0;
      else out = in[k] && keeps(i);
      if (jumps(i.op)) lower(i.j, out);
      if (i.op == I::SWITCH)
        for (int32_t t = 1; t <= i.b; t++) lower(static_cast<int32_t>(k) + 1 + t, out);
      if (i.op != I::JMP && i.op != I::MOVEJ && i.op != I::RET && i.op != I::BREAKTO)
        lower(static_cast<int32_t>(k + 1), out);
    }
  }
  // A check that stays right after a native's return event, at the same
  // point and reached only from it, is done by the event's instruction.
  for (size_t k = 0; k + 1 < n; k++) {
    Ins& i = f.code[k];
    const Ins& next = f.code[k + 1];
    if (gone[k] || i.op != I::RETEV || next.op != I::STALE || gone[k + 1] || in[k + 1] || entry[k + 1] ||
        landing[k + 1] || next.x != i.x)
      continue;
    i.sub = 1;
    gone[k + 1] = 1;
  }
  // So is a check right after a loop round's poll.
  for (size_t k = 0; k + 1 < n; k++) {
    Ins& i = f.code[k];
    const Ins& next = f.code[k + 1];
    if (gone[k] || i.op != I::POLL || next.op != I::STALE || gone[k + 1] || in[k + 1] || entry[k + 1] ||
        landing[k + 1])
      continue;
    i.sub |= 2;
    i.b = next.x;
    gone[k + 1] = 1;
  }
  // The landings whose check is dropped: the hand-back checks.
  for (size_t si = 0; si < f.stmts.size(); si++) {
    const size_t p = landing_check[si];
    if (p >= n || !in[p]) continue;
    Stmt& s = f.stmts[si];
    s.after_x = f.code[p].x;
    s.after_owned = f.code[p].sub != 0;
    s.after_moves = 0;
    for (size_t q = static_cast<size_t>(s.after); q < p; q++) s.after_moves += !gone[q];
  }
  // A call's callee a guarded constant (K) put into its register before
  // the arguments are made: put there by the call itself (as a native's
  // computed in place is, Site::lazy_callee), when nothing between reads or
  // writes that register; a hand-over in the arguments writes it first.
  for (size_t q = 0; q < n; q++) {
    const Ins& c = f.code[q];
    if (gone[q] || c.op != I::CALL || c.sub) continue;
    Site& site = f.sites[static_cast<size_t>(c.j)];
    if (site.lazy_callee || site.fn < 0) continue;
    const Reg x = c.d;
    size_t p = q;
    bool clear = true;
    while (p-- > 0) {
      const Ins& i = f.code[p];
      if (gone[p]) continue;
      if (i.op == I::K && i.d == x) break;
      if (i.d == x || i.a == x || i.b == x ||
          (i.op == I::FPUSH && !i.sub && f.frames[static_cast<size_t>(i.k)].callee == x) || i.op == I::CALL ||
          i.op == I::CALLK) {
        clear = false;
        break;
      }
    }
    if (!clear || p >= q || f.code[p].k != site.fn) continue;
    site.lazy_callee = true;
    f.code[q].op = I::CALLK;
    gone[p] = 1;
  }
  // An integer literal added or subtracted: its value kept in the
  // instruction, the sum made without arith's tests.
  // So is one compared.
  for (size_t k = 0; k < n; k++) {
    Ins& i = f.code[k];
    if (gone[k] || i.k < 0) continue;
    const bool sum = i.op == I::ARITHK || i.op == I::ARITHKS || i.op == I::WARITHK;
    const bool test = i.op == I::ARITHKJ || i.op == I::WARITHKJ;
    if (!(sum && (i.sub == INT_ADD || i.sub == INT_SUB)) && !test) continue;
    const Cell& c = f.k[static_cast<size_t>(i.k)];
    if (!is_type(&c, T_INTEGER) || (i.sub == INT_SUB && get_int(&c) == INT32_MIN)) continue;
    i.b = i.sub == INT_SUB ? -get_int(&c) : get_int(&c);
    switch (i.op) {
      case I::ARITHK: i.op = I::ARITHKI; break;
      case I::ARITHKS: i.op = I::ARITHKIS; break;
      case I::WARITHK: i.op = I::WARITHKI; break;
      case I::ARITHKJ: i.op = I::ARITHKJI; break;
      default: i.op = I::WARITHKJI; break;
    }
  }
  std::vector<int32_t> to(n + 1);
  int32_t m = 0;
  for (size_t k = 0; k < n; k++) {
    to[k] = m;
    if (!gone[k] && !(f.code[k].op == I::STALE && in[k])) f.code[static_cast<size_t>(m++)] = f.code[k];
  }
  to[n] = m;
  if (static_cast<size_t>(m) == n) return;
  f.code.resize(static_cast<size_t>(m));
  for (Ins& i : f.code)
    if (jumps(i.op) && i.j >= 0) i.j = to[static_cast<size_t>(i.j)];
  for (Stmt& s : f.stmts) {
    if (s.next >= 0) s.next = to[static_cast<size_t>(s.next)];
    if (s.after >= 0) s.after = to[static_cast<size_t>(s.after)];
  }
  for (auto& l : f.loops) {
    if (l.first >= 0) l.first = to[static_cast<size_t>(l.first)];
    if (l.second >= 0) l.second = to[static_cast<size_t>(l.second)];
  }
}

}  // namespace xeb::interpreter::compiled
