// The registers a function's run has not written yet at each of its calls,
// which a collection clears rather than marks.
//
// A register is a data-stack cell, and the cells of a call's window hold,
// until its code writes them, whatever an earlier call at that height left
// there: a tree a finished walk held, still reachable through a cell that no
// code will read before writing it. While the run waits on a call, every
// register its code has not written on each way to that call is such a
// cell (the code never reads a register before it writes it), so the
// collection clears it (clear_unwritten, compiled_resume.cpp).
//
// Which registers a way has written is found once, when the form is made:
// each instruction's registers written joined along the jumps, a point's
// set the meet of its ways in. An instruction whose writes are not known
// here counts as writing every register, and a way in that is not followed
// here (a hand-back landing on a statement) only leaves a point with more
// registers counted written: either way fewer cells are cleared, never one
// the code still reads. What the code does not write, a hand-over writes
// before it reads (a callee the code takes as a constant, a native's
// function below its frame); the blocks' code cells, which a hand-over or
// an error's place fills, are cleared only while the run's record (its
// place for an error) points at none.
#include <bit>

#include "evaluator/compiled_form.h"

namespace xeb::interpreter::compiled {

namespace {

constexpr uint64_t kAll = ~uint64_t{0};

uint64_t bit(Reg r) { return r >= 0 && r < 64 ? uint64_t{1} << r : 0; }
uint64_t bits(Reg from, Reg to) {  // [from, to)
  uint64_t m = 0;
  for (Reg r = std::max(from, Reg{0}); r < to && r < 64; r++) m |= uint64_t{1} << r;
  return m;
}

// The registers instruction i (at index n of f's code) may write.
uint64_t writes(const Form& f, const Ins& i, size_t n) {
  switch (i.op) {
    case I::K:
    case I::MOVE:
    case I::MOVEJ:
    case I::LOCAL:
    case I::LOCALJ:
    case I::WORD:
    case I::GETW:
    case I::OWORD:
    case I::ARITH:
    case I::ARITHK:
    case I::ARITHW:
    case I::ARITHJ:
    case I::ARITHKJ:
    case I::ARITHWJ:
    case I::WARITH:
    case I::WARITHK:
    case I::WARITHW:
    case I::WARITHJ:
    case I::WARITHKJ:
    case I::WARITHWJ:
    case I::ARITHO:
    case I::OARITH:
    case I::OARITHK:
    case I::OARITHJ:
    case I::OARITHKJ:
    case I::ARITHKI:
    case I::WARITHKI:
    case I::ARITHKJI:
    case I::WARITHKJI:
    case I::MKBLK:
    case I::NCALLV:
    case I::BREAKTO:
    case I::CALL:
    case I::CALLK:
      return bit(i.d);
    case I::SETL: return bit(i.a) | bit(i.d - 1);
    case I::SETW:
    case I::OSETW:
    case I::WARITHKIW: return bits(i.d - 1, i.d + 1);
    case I::ARITHS:
    case I::ARITHKS:
    case I::ARITHKIS: return bit(i.d) | bit(i.j) | bit(i.d - 1);
    case I::CALLEE: return bits(i.d - 3, i.d + 1);
    case I::SERIES: return bits(i.d, i.d + 4);
    case I::CLOSURE: return bits(i.d, i.d + 3);
    case I::SETPATH: return bits(i.d, i.d + 2);
    case I::PATH:
      // One whose SETL follows sets that one's register too.
      return bits(i.d - 1, i.d + 1) | (n + 1 < f.code.size() ? bit(f.code[n + 1].a) : 0);
    case I::COUNT: return bits(i.a, i.a + 2);
    case I::ITER: return bits(i.a, i.a + 3);
    case I::NEXT:
    case I::STEP: return bits(i.a, i.a + 3) | bit(i.b) | bit(i.d);
    case I::FITER:
    case I::FSTEP:
    case I::FRESET: return bits(i.a, i.a + 4) | bit(i.b) | bits(i.d, i.d + 3);
    case I::JMP:
    case I::JF:
    case I::JT:
    case I::JFS:
    case I::FPUSH:
    case I::FPOP:
    case I::RET:
    case I::RETEV:
    case I::ARGCHK:
    case I::LEFTCHK:
    case I::POLL:
    case I::SWPOLL:
    case I::SWITCH:
    case I::STALE:
      return 0;
    default:  // the interpreter's walk, a stale form's hand-over, a run made real, ...
      return kAll;
  }
}

// Whether i goes on at the next instruction, and where else it may jump.
bool falls_through(const Ins& i) {
  switch (i.op) {
    case I::JMP:
    case I::MOVEJ:
    case I::BREAKTO:
    case I::RET:
    case I::SWITCH:  // (to the jumps after it: ways not followed)
      return false;
    default: return true;
  }
}
int32_t jumps_to(const Ins& i) {
  switch (i.op) {
    case I::JMP:
    case I::JF:
    case I::JT:
    case I::JFS:
    case I::MOVEJ:
    case I::BREAKTO:
    case I::COUNT:
    case I::NEXT:
    case I::STEP:
    case I::FITER:
    case I::FSTEP:
    case I::ARITHJ:
    case I::ARITHKJ:
    case I::ARITHWJ:
    case I::WARITHJ:
    case I::WARITHKJ:
    case I::WARITHWJ:
    case I::OARITHJ:
    case I::OARITHKJ:
    case I::ARITHKJI:
    case I::WARITHKJI:
      return i.j;
    default: return -1;
  }
}

}  // namespace

void find_unwritten(Form& f) {
  f.unwritten.assign(f.sites.size(), 0);
  if (f.loop_form || f.code.empty()) return;  // (a loop's registers below its own are its function's)
  const size_t n = f.code.size();
  std::vector<uint64_t> in(n, kAll);
  in[0] = bits(0, f.slots);  // the arguments and the other slots, as each call starts them
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t p = 0; p < n; p++) {
      const Ins& i = f.code[p];
      const uint64_t out = in[p] | writes(f, i, p);
      auto meet = [&](size_t to) {
        if (to < n && (in[to] & out) != in[to]) in[to] &= out, changed = true;
      };
      if (falls_through(i)) meet(p + 1);
      if (const int32_t j = jumps_to(i); j >= 0) meet(static_cast<size_t>(j));
    }
  }
  // The code cells are cleared only while the run's record points at none
  // (code_cells).
  f.code_cells = 0;
  for (const Stmt& s : f.stmts) f.code_cells |= bit(s.code) | (s.mode ? bit(s.code - 1) : 0);
  std::vector<bool> seen(f.sites.size());
  for (size_t p = 0; p < n; p++) {
    const Ins& i = f.code[p];
    if ((i.op != I::CALL && i.op != I::CALLK) || i.j < 0 || static_cast<size_t>(i.j) >= f.sites.size()) continue;
    const uint64_t m = ~in[p] & bits(f.slots, i.d);
    const size_t s = static_cast<size_t>(i.j);
    f.unwritten[s] = seen[s] ? f.unwritten[s] & m : m;
    seen[s] = true;
  }
}

}  // namespace xeb::interpreter::compiled
