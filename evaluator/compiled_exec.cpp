// The loop that runs compiled forms.
//
// A call from one form to another pushes the callee's frame as the
// interpreter does and goes on in the callee's code in the same loop, with
// an activation record of its own (no C++ recursion); a call whose code
// only computes on its registers writes those lazily (see Lazy). Anything
// else (a native, a function with no form, an expression the form does not
// take) runs from here as a call into C++; the hand-over to the interpreter
// is in compiled_resume.cpp, the operations tried in place in
// compiled_inplace.cpp.
#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "datatypes/actions.h"
#include "datatypes/block.h"
#include "datatypes/char.h"
#include "datatypes/context.h"
#include "datatypes/function.h"
#include "datatypes/integer.h"
#include "datatypes/native.h"
#include "datatypes/object.h"
#include "datatypes/ownership.h"
#include "datatypes/pair.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/words.h"
#include "evaluator/actions.h"
#include "evaluator/compare.h"
#include "evaluator/compiled.h"
#include "evaluator/compiled_form.h"
#include "evaluator/compiled_run.h"
#include "evaluator/internal.h"
#include "evaluator/native_rules.h"
#include "evaluator/natives.h"
#include "evaluator/routines.h"
#include "runtime/collector.h"
#include "runtime/frames.h"
#include "runtime/interrupt.h"
#include "runtime/stack.h"
#include "runtime/stamp.h"
#include "runtime/switches.h"
#include "runtime/throw.h"

namespace xeb::interpreter::compiled {

// The activations and the helpers the loop shares with its other stages.
using namespace running;

namespace {
// Each handler's place from the loop's first, by handler (lz): the eager
// loop's, and a lazy run's.
const int32_t* handler_places = nullptr;
const int32_t* lazy_handler_places = nullptr;
#if XEB_PACKED_PLACES
constexpr int kPlaceShift = 3;
#endif

// An instruction's places, for its handler lz.
void set_places(Ins& i) {
  i.h = handler_places[i.lz];
#if XEB_PACKED_PLACES
  i.hz = static_cast<int16_t>(lazy_handler_places[i.lz] >> kPlaceShift);
#endif
}
}  // namespace

void set_handlers(Form& f) {
  if (!handler_places) exec(nullptr, nullptr, nullptr);
  for (Ins& i : f.code) {
    i.lz = static_cast<uint8_t>(i.op);
    if (i.op == I::SERIES && i.sub == static_cast<uint8_t>(SeriesOp::type_q) && i.polls == 3 && i.x >= 0)
      i.lz = kTypeTest;
    else if (i.op == I::FPUSH && !i.sub && f.frames[static_cast<size_t>(i.k)].callee < 0)
      i.lz = kPushOut;
    else if (i.op == I::FPOP && i.a != 1)
      i.lz = kPopOut;
    else if ((i.op == I::CALL || i.op == I::CALLK) && (i.polls & 2))
      i.lz = kKeptCall;
    set_places(i);
  }
}

void set_op(Ins& i, I op) {
  i.op = op;
  i.lz = static_cast<uint8_t>(op);
  set_places(i);
}

namespace running {

void to_float_variant(const Ins& i) {
  const int family = float_family(i.op);
  if (family < 0 || i.sub < INT_ADD || i.sub > INT_DIV || switches::reference) return;
  Ins& q = const_cast<Ins&>(i);
  q.lz = static_cast<uint8_t>(kFloatArith + 4 * family + i.sub - INT_ADD);
  set_places(q);
}

}  // namespace running

namespace {

// A variant's instruction back to its op's own handler.
[[gnu::noinline]] void from_float_variant(const Ins& i) {
  Ins& q = const_cast<Ins&>(i);
  q.lz = static_cast<uint8_t>(i.op);
  set_places(q);
}

}  // namespace

Run exec(Form* f, Cell* R, CallFrame* frame, Node owner) {
#define XEB_PLACE(l) static_cast<int32_t>(static_cast<const char*>(&&l) - static_cast<const char*>(&&L_K))
  // Each handler's place from the first's: an instruction keeps its own
  // (set_handlers). Each handler ends in a jump of its own to the next
  // one's: one indirect jump per handler predicts better than a switch's
  // one. The empty assembly, told apart by its number, keeps the compiler
  // from merging those jumps back into one.
  static const int32_t handlers[] = {XEB_PLACE(L_K), XEB_PLACE(L_MOVE), XEB_PLACE(L_LOCAL), XEB_PLACE(L_WORD), XEB_PLACE(L_GETW), XEB_PLACE(L_SETL), XEB_PLACE(L_SETW), XEB_PLACE(L_ARITH), XEB_PLACE(L_ARITHK), XEB_PLACE(L_JMP), XEB_PLACE(L_JF), XEB_PLACE(L_JT), XEB_PLACE(L_JFS), XEB_PLACE(L_CALLEE), XEB_PLACE(L_FPUSH), XEB_PLACE(L_FPOP), XEB_PLACE(L_CALL), XEB_PLACE(L_RET), XEB_PLACE(L_WALK), XEB_PLACE(L_STALE), XEB_PLACE(L_POLL), XEB_PLACE(L_COUNT), XEB_PLACE(L_NEXT), XEB_PLACE(L_ITER), XEB_PLACE(L_STEP), XEB_PLACE(L_BREAKTO), XEB_PLACE(L_PATH), XEB_PLACE(L_SETPATH), XEB_PLACE(L_NCALLV), XEB_PLACE(L_RETEV), XEB_PLACE(L_ARGCHK), XEB_PLACE(L_LEFTCHK), XEB_PLACE(L_ARITHW), XEB_PLACE(L_ARITHJ), XEB_PLACE(L_ARITHKJ), XEB_PLACE(L_ARITHWJ), XEB_PLACE(L_WARITH), XEB_PLACE(L_WARITHK), XEB_PLACE(L_WARITHW), XEB_PLACE(L_WARITHJ), XEB_PLACE(L_WARITHKJ), XEB_PLACE(L_WARITHWJ), XEB_PLACE(L_OWORD), XEB_PLACE(L_OSETW), XEB_PLACE(L_KREAL), XEB_PLACE(L_SERIES), XEB_PLACE(L_FITER), XEB_PLACE(L_FSTEP), XEB_PLACE(L_FRESET), XEB_PLACE(L_SWITCH), XEB_PLACE(L_MKBLK), XEB_PLACE(L_MOVEJ), XEB_PLACE(L_ARITHS), XEB_PLACE(L_ARITHKS), XEB_PLACE(L_ARITHO), XEB_PLACE(L_OARITH), XEB_PLACE(L_OARITHK), XEB_PLACE(L_OARITHJ), XEB_PLACE(L_OARITHKJ), XEB_PLACE(L_SWPOLL), XEB_PLACE(L_LOCALJ), XEB_PLACE(L_ARITHKI), XEB_PLACE(L_ARITHKIS), XEB_PLACE(L_WARITHKI), XEB_PLACE(L_ARITHKJI), XEB_PLACE(L_WARITHKJI), XEB_PLACE(L_WARITHKIW), XEB_PLACE(L_CALLK), XEB_PLACE(L_RMSTEP), XEB_PLACE(L_CLOSURE),
      XEB_PLACE(L_FA_ADD), XEB_PLACE(L_FA_SUB), XEB_PLACE(L_FA_MUL), XEB_PLACE(L_FA_DIV), XEB_PLACE(L_FK_ADD), XEB_PLACE(L_FK_SUB), XEB_PLACE(L_FK_MUL), XEB_PLACE(L_FK_DIV), XEB_PLACE(L_FS_ADD), XEB_PLACE(L_FS_SUB), XEB_PLACE(L_FS_MUL), XEB_PLACE(L_FS_DIV), XEB_PLACE(L_FKS_ADD), XEB_PLACE(L_FKS_SUB), XEB_PLACE(L_FKS_MUL), XEB_PLACE(L_FKS_DIV), XEB_PLACE(L_FW_ADD), XEB_PLACE(L_FW_SUB), XEB_PLACE(L_FW_MUL), XEB_PLACE(L_FW_DIV), XEB_PLACE(L_FWL_ADD), XEB_PLACE(L_FWL_SUB), XEB_PLACE(L_FWL_MUL), XEB_PLACE(L_FWL_DIV), XEB_PLACE(L_FWK_ADD), XEB_PLACE(L_FWK_SUB), XEB_PLACE(L_FWK_MUL), XEB_PLACE(L_FWK_DIV), XEB_PLACE(L_FWW_ADD), XEB_PLACE(L_FWW_SUB), XEB_PLACE(L_FWW_MUL), XEB_PLACE(L_FWW_DIV),
      XEB_PLACE(L_SERIES), XEB_PLACE(L_FPUSH), XEB_PLACE(L_FPOP), XEB_PLACE(L_KEPT_CALL)};
  static_assert(sizeof handlers / sizeof *handlers == kHandlers);
  // The handlers of a lazy call's run (see Lazy), by operation: any other
  // operation has the frames written and runs in its own handler.
  static int32_t lazy_places[sizeof handlers / sizeof *handlers];
  if (!f) [[unlikely]] {
    handler_places = handlers;  // set_handlers asks once, before any form runs
    for (int32_t& p : lazy_places) p = XEB_PLACE(Z_OUT);
    static const std::pair<I, int32_t> lazy_ops[] = {{I::K, XEB_PLACE(Z_K)}, {I::MOVE, XEB_PLACE(Z_MOVE)},
        {I::MOVEJ, XEB_PLACE(Z_MOVEJ)}, {I::LOCAL, XEB_PLACE(Z_LOCAL)}, {I::LOCALJ, XEB_PLACE(Z_LOCALJ)},
        {I::SETL, XEB_PLACE(Z_SETL)}, {I::WORD, XEB_PLACE(Z_WORD)}, {I::ARITH, XEB_PLACE(Z_ARITH)},
        {I::ARITHK, XEB_PLACE(Z_ARITHK)}, {I::ARITHKI, XEB_PLACE(Z_ARITHKI)}, {I::ARITHS, XEB_PLACE(Z_ARITHS)},
        {I::ARITHKS, XEB_PLACE(Z_ARITHKS)}, {I::ARITHKIS, XEB_PLACE(Z_ARITHKIS)}, {I::ARITHJ, XEB_PLACE(Z_ARITHJ)},
        {I::ARITHKJ, XEB_PLACE(Z_ARITHKJ)}, {I::ARITHKJI, XEB_PLACE(Z_ARITHKJI)}, {I::LEFTCHK, XEB_PLACE(Z_LEFTCHK)},
        {I::JMP, XEB_PLACE(Z_JMP)}, {I::JF, XEB_PLACE(Z_JF)}, {I::JT, XEB_PLACE(Z_JT)}, {I::POLL, XEB_PLACE(Z_POLL)},
        {I::FPUSH, XEB_PLACE(Z_FPUSH)}, {I::FPOP, XEB_PLACE(Z_FPOP)}, {I::CALLK, XEB_PLACE(Z_CALLK)},
        {I::CALL, XEB_PLACE(Z_CALL)}, {I::RETEV, XEB_PLACE(Z_RETEV)}, {I::RET, XEB_PLACE(Z_RET)},
        {I::CALLEE, XEB_PLACE(Z_CALLEE)}, {I::STALE, XEB_PLACE(Z_STALE)}, {I::COUNT, XEB_PLACE(Z_COUNT)},
        {I::NEXT, XEB_PLACE(Z_NEXT)}, {I::ITER, XEB_PLACE(Z_ITER)}, {I::STEP, XEB_PLACE(Z_STEP)}, {I::RMSTEP, XEB_PLACE(Z_RMSTEP)},
        {I::SWITCH, XEB_PLACE(Z_SWITCH)}, {I::OWORD, XEB_PLACE(Z_OWORD)}, {I::OSETW, XEB_PLACE(Z_OSETW)},
        {I::ARITHO, XEB_PLACE(Z_ARITHO)}, {I::OARITH, XEB_PLACE(Z_OARITH)}, {I::OARITHK, XEB_PLACE(Z_OARITHK)},
        {I::OARITHJ, XEB_PLACE(Z_OARITHJ)}, {I::OARITHKJ, XEB_PLACE(Z_OARITHKJ)}, {I::PATH, XEB_PLACE(Z_PATH)},
        {I::ARITHW, XEB_PLACE(Z_ARITHW)}, {I::WARITH, XEB_PLACE(Z_WARITH)},
        {I::WARITHK, XEB_PLACE(Z_WARITHK)}, {I::WARITHW, XEB_PLACE(Z_WARITHW)}, {I::WARITHKI, XEB_PLACE(Z_WARITHKI)},
        {I::ARITHWJ, XEB_PLACE(Z_ARITHWJ)}, {I::WARITHJ, XEB_PLACE(Z_WARITHJ)},
        {I::WARITHKJ, XEB_PLACE(Z_WARITHKJ)}, {I::WARITHWJ, XEB_PLACE(Z_WARITHWJ)},
        {I::WARITHKJI, XEB_PLACE(Z_WARITHKJI)}, {I::SERIES, XEB_PLACE(Z_SERIES)}, {I::JFS, XEB_PLACE(Z_JFS)}, {I::ARGCHK, XEB_PLACE(Z_ARGCHK)}, {I::SETPATH, XEB_PLACE(Z_SETPATH)}, {I::SETW, XEB_PLACE(Z_SETW)}, {I::WARITHKIW, XEB_PLACE(Z_WARITHKIW)}};
    for (const auto& [op, place] : lazy_ops) lazy_places[static_cast<size_t>(op)] = place;
    static const int32_t float_places[] = {XEB_PLACE(Z_FA_ADD), XEB_PLACE(Z_FA_SUB), XEB_PLACE(Z_FA_MUL), XEB_PLACE(Z_FA_DIV), XEB_PLACE(Z_FK_ADD), XEB_PLACE(Z_FK_SUB), XEB_PLACE(Z_FK_MUL), XEB_PLACE(Z_FK_DIV), XEB_PLACE(Z_FS_ADD), XEB_PLACE(Z_FS_SUB), XEB_PLACE(Z_FS_MUL), XEB_PLACE(Z_FS_DIV), XEB_PLACE(Z_FKS_ADD), XEB_PLACE(Z_FKS_SUB), XEB_PLACE(Z_FKS_MUL), XEB_PLACE(Z_FKS_DIV), XEB_PLACE(Z_FW_ADD), XEB_PLACE(Z_FW_SUB), XEB_PLACE(Z_FW_MUL), XEB_PLACE(Z_FW_DIV), XEB_PLACE(Z_FWL_ADD), XEB_PLACE(Z_FWL_SUB), XEB_PLACE(Z_FWL_MUL), XEB_PLACE(Z_FWL_DIV), XEB_PLACE(Z_FWK_ADD), XEB_PLACE(Z_FWK_SUB), XEB_PLACE(Z_FWK_MUL), XEB_PLACE(Z_FWK_DIV), XEB_PLACE(Z_FWW_ADD), XEB_PLACE(Z_FWW_SUB), XEB_PLACE(Z_FWW_MUL), XEB_PLACE(Z_FWW_DIV)};
    static_assert(sizeof float_places / sizeof *float_places == kTypeTest - kFloatArith);
    for (size_t v = 0; v < sizeof float_places / sizeof *float_places; v++) lazy_places[kFloatArith + v] = float_places[v];
    lazy_places[kTypeTest] = XEB_PLACE(Z_TYPEQ);
    lazy_handler_places = lazy_places;
#if XEB_PACKED_PLACES
    // Each lazy place a whole number of 8-byte units that an int16_t
    // holds, as the build's alignment of the loop's labels makes them.
    for (const int32_t p : lazy_places)
      if (p % (1 << kPlaceShift) || (p >> kPlaceShift) != static_cast<int16_t>(p >> kPlaceShift)) {
        std::fputs("xeb: a handler of the compiled code's loop is not aligned as this build expects\n", stderr);
        std::abort();
      }
#endif
    return Run::not_taken;
  }
  if (!acts.a) acts.e = acts.a = new Act[stack::MAX_FRAMES + 2];
  if (!lazy.a) lazy.e = lazy.a = new Lazy[stack::MAX_FRAMES + 2];
  const size_t base = acts.size();  // the activations below are other runs'
  acts.push(f, R, nullptr, frame, owner).kept_out = false;
  // On every way out (errors included) the activations of this run go, and
  // its lazy calls' records: left behind by an error, a later run's hand-over
  // would write them, their places in forms a collection may have dropped.
  struct Unwind {
    size_t base;
    CodeRec* chain;
    Lazy* lazy_base;
    ~Unwind() {
      acts.resize(base);
      lazy.e = lazy_base;
      interpreter::code_chain() = chain;
    }
  } unwind{base, acts.back().rec.prev, lazy.e};
  const Cell* K = f->k.data();
  const Ins* pc = f->code.data();
  stack::set_top(R + f->top);

#define XEB_ACT (acts.back())
#define XEB_RELOAD()            \
  do {                          \
    f = XEB_ACT.f;              \
    R = XEB_ACT.R;              \
    K = f->k.data();            \
  } while (0)
#if XEB_PACKED_PLACES
#define XEB_LAZY_PLACE(i) (static_cast<intptr_t>((i)->hz) << kPlaceShift)
#else
#define XEB_LAZY_PLACE(i) (lazy_places[(i)->lz])
#endif
#define XEB_STR2(n) #n
#define XEB_STR(n) XEB_STR2(n)
#define XEB_NEXT()                                           \
  do {                                                       \
    ip = pc++;                                               \
    assert(ip->h == handlers[ip->lz]);                       \
    const void* handler_ = static_cast<const char*>(&&L_K) + ip->h; \
    asm("# dispatch " XEB_STR(__COUNTER__) : "+r"(handler_)); \
    goto* handler_;                                          \
  } while (0)

  // A loop's round goes on: the POLL that begins it, when the test took it
  // over (Ins::polls), done here and gone past; with a Ctrl-C waiting the
  // POLL runs. In this loop, a round of a loop form whose rounds run
  // lazily (polls 4) goes on at round_lazy, with its POLL there; in a lazy
  // run's handlers (XEB_LROUND_IF) there is nothing to ask.
#define XEB_ROUND_AS(goes_on, ask)                                                            \
  do {                                                                                        \
    if (ip->polls && (goes_on)) {                                                             \
      ask;                                                                                    \
      if (!interrupt::is_pending() && ((ip->polls & 1) || f->epoch == stamp::bindings())) [[likely]] { \
        counts.compiled_rounds++;                                                             \
        pc++;                                                                                 \
      }                                                                                       \
    }                                                                                         \
  } while (0)
#define XEB_ROUND_IF(goes_on) XEB_ROUND_AS(goes_on, if (ip->polls & 4) [[unlikely]] goto round_lazy)
#define XEB_ROUND() XEB_ROUND_IF(true)
#define XEB_LROUND_IF(goes_on) XEB_ROUND_AS(goes_on, (void)0)
#define XEB_LROUND() XEB_LROUND_IF(true)
  // LOCALJ's branch on the value it read (v), the JT or JF after it
  // decided here.
#define XEB_LOCAL_BRANCH(v, ROUND_IF)                        \
  do {                                                       \
    const Ins* br_ = pc;                                     \
    const bool no_ = is_false(v);                            \
    const bool jumps_ = br_->op == I::JT ? !no_ : no_;       \
    pc = jumps_ ? f->code.data() + br_->j : br_ + 1;         \
    ROUND_IF(!jumps_);                                       \
  } while (0)

  // A comparison and the branch on it: two integers (or two chars, by their
  // code points, as arith compares them) compared here, the bits of sub
  // saying which outcomes hold; on past the next instruction when it holds
  // and that is a branch kept for a hand-back to land on.
#define XEB_INT_BRANCH(left_value, right_value)                                             \
  do {                                                                                      \
    const int32_t a_ = (left_value), b_ = (right_value);                                    \
    const bool holds_ = (ip->sub >> ((a_ > b_) - (a_ < b_) + 1)) & 1;                       \
    R[ip->d] = holds_ ? fixed_true : fixed_false;                                           \
    pc = holds_ ? pc + (ip->sub >> 7) : f->code.data() + ip->j;                             \
    XEB_ROUND_IF(holds_);                                                                   \
    XEB_NEXT();                                                                             \
  } while (0)
#define XEB_ARITH_J(left, right)                                                            \
  do {                                                                                      \
    const Cell* l_ = (left);                                                                \
    const Cell* r_ = (right);                                                               \
    if (l_ && r_ && type_of(l_) == type_of(r_) && (is_type(l_, T_INTEGER) || is_type(l_, T_CHAR))) [[likely]] { \
      XEB_INT_BRANCH(get_int(l_), get_int(r_));                                             \
    }                                                                                       \
    if (!l_ || !r_ || !arith(ip->sub & ARITH_OP, R + ip->d, l_, r_)) [[unlikely]] goto deopt; \
    if (is_false(R + ip->d)) {                                                              \
      pc = f->code.data() + ip->j;                                                          \
    } else {                                                                                \
      pc += ip->sub >> 7;                                                                   \
      XEB_ROUND();                                                                          \
    }                                                                                       \
    XEB_NEXT();                                                                             \
  } while (0)

  // The same of a left operand and an integer literal whose value is the
  // instruction's (b): an integer left operand compared here, any other
  // value as above.
#define XEB_ARITH_JI(left)                                                                  \
  do {                                                                                      \
    const Cell* li_ = (left);                                                               \
    if (li_ && is_type(li_, T_INTEGER)) [[likely]] {                                        \
      XEB_INT_BRANCH(get_int(li_), ip->b);                                                  \
    }                                                                                       \
    XEB_ARITH_J(li_, K + ip->k);                                                            \
  } while (0)

  // A function's call run in this loop, its frame pushed (fr): the
  // callee's other slots started from its form's values, as every call
  // starts them (its arguments at args).
#define XEB_START_SLOTS(g_)                                         \
  do {                                                              \
    if (const size_t n_ = (g_)->inits.size()) {                     \
      const Cell* from_ = (g_)->inits.data();                       \
      Cell* to_ = args + (g_)->arity;                               \
      for (size_t k_ = 0; k_ < n_; k_++) to_[k_] = from_[k_];       \
    }                                                               \
  } while (0)
  // Then its prologue (enter_body, its frame marked already): the base and
  // its context's values (at values_) pointed at its arguments, its
  // activation pushed (push_), and the run on at its first instruction.
#define XEB_ENTER(g_, fctx_, values_, push_)                                              \
  do {                                                                                    \
    stack::set_base(args);                                                                \
    values_ = off(args);                                                                  \
    if (!switches::reference) memory::kept_local = memory::KeptCells{fctx_, args};        \
    (g_)->used = collector::collections;                                                  \
    counts.compiled_calls++;                                                              \
    XEB_ACT.rec.lazy = ip;                                                                \
    push_;                                                                                \
    f = (g_);                                                                             \
    R = args;                                                                             \
    K = f->k.data();                                                                      \
    stack::set_top(R + f->top);                                                           \
    pc = f->code.data();                                                                  \
    if (interrupt::is_pending()) [[unlikely]] {                                           \
      if (interrupt::take()) goto pending;                                                \
    }                                                                                     \
    XEB_NEXT();                                                                           \
  } while (0)

  // A lazy call's run: the next instruction by its operation's handler.
#define XEB_LNEXT()                                                                                \
  do {                                                                                             \
    ip = pc++;                                                                                     \
    const void* handler_ = static_cast<const char*>(&&L_K) + XEB_LAZY_PLACE(ip);                     \
    asm("# lazy dispatch " XEB_STR(__COUNTER__) : "+r"(handler_));                                 \
    goto* handler_;                                                                                \
  } while (0)
  // A call whose frames are written lazily: its record, its frame's place
  // held (pushed_: the place held while its arguments ran), and its run on
  // (its slots started, its room checked).
#define XEB_LAZY_ENTER(g_, owner_, pushed_)                 \
  do {                                                      \
    Lazy& c_ = *lazy.e++;                                   \
    c_.f = (g_);                                            \
    c_.R = args;                                            \
    c_.ret = pc;                                            \
    c_.frame = stack::cs.top - (pushed_);                   \
    stack::cs.top = c_.frame + 1;                           \
    c_.owner = (owner_);                                    \
    (g_)->used = collector::collections;                    \
    counts.compiled_calls++;                                \
    f = (g_);                                               \
    R = args;                                               \
    K = f->k.data();                                        \
    pc = f->code.data();                                    \
    XEB_LNEXT();                                            \
  } while (0)

  // A variant's case: OP of two floats at LEFT and RIGHT, as arith
  // computes it (the left operand's header kept), then STORE; else on at
  // BACK, which switches the instruction back to its op and runs it there.
#define XEB_FLOAT_ARITH(OP, LEFT, RIGHT, STORE, BACK, NEXT)                                  \
  do {                                                                                      \
    const Cell* l_ = (LEFT);                                                                \
    const Cell* r_ = (RIGHT);                                                               \
    if (l_ && r_ && is_type(l_, T_FLOAT) && is_type(r_, T_FLOAT)) [[likely]] {              \
      put_double_from(R + ip->d, l_, get_double(l_) OP get_double(r_));                     \
      STORE;                                                                                \
      NEXT();                                                                               \
    }                                                                                       \
    goto BACK;                                                                              \
  } while (0)
  // A family's four variants, their labels P's.
#define XEB_FLOAT_FAMILY(P, LEFT, RIGHT, STORE, BACK, NEXT)      \
  P##ADD : XEB_FLOAT_ARITH(+, LEFT, RIGHT, STORE, BACK, NEXT);    \
  P##SUB : XEB_FLOAT_ARITH(-, LEFT, RIGHT, STORE, BACK, NEXT);    \
  P##MUL : XEB_FLOAT_ARITH(*, LEFT, RIGHT, STORE, BACK, NEXT);    \
  P##DIV : XEB_FLOAT_ARITH(/, LEFT, RIGHT, STORE, BACK, NEXT)
  // The store of ARITHS and ARITHKS (SETL's), the fields read before the
  // stores (which the compiler cannot tell from the instruction); and none.
#define XEB_SET_STORE() \
  do { const int32_t d_ = ip->d; const int32_t j_ = ip->j; const Cell v_ = R[d_]; R[j_] = v_; R[d_ - 1] = v_; } while (0)
#define XEB_FLOAT_SET XEB_SET_STORE()
#define XEB_FLOAT_NONE ((void)0)

  const Ins* ip;
  // An owner's field operation's operands (a lazy run's compared ones, and
  // the value its return gives).
  const Cell *ol, *orr;
  Site* sp;  // a lazy run's call's site
  bool holds;            // a lazy run's branch
  assert(!f->loop_form || stack::cs.top == frame + 1);
  if (f->lazy_rounds) goto loop_lazy;
  XEB_NEXT();
  for (;;) {
    switch (ip->op) {
      case I::K: L_K:
        R[ip->d] = K[ip->k];
        XEB_NEXT();
      case I::MOVE: L_MOVE:
        R[ip->d] = R[ip->a];
        XEB_NEXT();
      case I::MOVEJ: L_MOVEJ:
        R[ip->d] = R[ip->a];
        pc = f->code.data() + ip->j;
        XEB_NEXT();
      case I::KREAL: L_KREAL:
        R[ip->d] = ip->sub ? fresh(XEB_ACT, K[ip->k]) : seen(XEB_ACT, K[ip->k]);
        XEB_NEXT();
      case I::LOCAL: L_LOCAL: {
        // A plain value passes both tests at once: an operator is active.
        const Cell* v = R + ip->a;
        if (ip->sub != 1 && !active(v)) [[likely]] {
          R[ip->d] = *v;
          XEB_NEXT();
        }
        if (!ip->sub) goto deopt;
        // The word after a value: an operator would take the value.
        if (is_type(v, T_OP)) goto deopt;
        if (ip->sub == 1) XEB_NEXT();
        // The same word then read as the next value, which is active.
        goto deopt_b;
      }
      case I::LOCALJ: L_LOCALJ: {
        // Read as LOCAL reads it (unset! is active: the read's own error).
        const Cell* v = R + ip->a;
        if (active(v)) [[unlikely]] goto deopt;
        R[ip->d] = *v;
        XEB_LOCAL_BRANCH(v, XEB_ROUND_IF);
        XEB_NEXT();
      }
      case I::WORD: L_WORD: {
        const Cell* v = bound_value(K + ip->k);
        if (!v) [[unlikely]] v = self_value(K + ip->k, word_context(K + ip->k));
        if (v && ip->sub != 1 && !active(v)) [[likely]] {
          R[ip->d] = *v;
          XEB_NEXT();
        }
        if (!ip->sub) goto deopt;
        // The word after a value: an operator would take the value.
        if (v && is_type(v, T_OP)) goto deopt;
        if (ip->sub == 1) XEB_NEXT();
        goto deopt_b;
      }
      case I::GETW: L_GETW: {
        const Cell* v = bound_value(K + ip->k);
        if (!v) [[unlikely]] v = self_value(K + ip->k, word_context(K + ip->k));
        if (!v) [[unlikely]] goto deopt;
        R[ip->d] = *v;
        XEB_NEXT();
      }
      case I::SETL: L_SETL:
        // The value stored, and left where the set-word began.
        if (is_type(R + ip->d, T_UNSET)) [[unlikely]] goto deopt;
        R[ip->a] = R[ip->d];
        R[ip->d - 1] = R[ip->d];
        XEB_NEXT();
      case I::OWORD: L_OWORD: {
        const Cell* v = owner_value(XEB_ACT.owner, K + ip->k);
        if (ip->sub == 1) {
          if (v && is_type(v, T_OP)) [[unlikely]] goto deopt;
          XEB_NEXT();
        }
        if (!v || (ip->sub == 0 && active(v))) [[unlikely]] goto deopt;
        R[ip->d] = *v;
        XEB_NEXT();
      }
      case I::SETW: L_SETW:
        if (is_type(R + ip->d, T_UNSET)) [[unlikely]] goto deopt_b;
        if (set_word_direct(K + ip->k, R + ip->d)) {
          R[ip->d - 1] = R[ip->d];
          // A callable stored, or one overwritten, moves the binding epoch.
          if (f->epoch != stamp::bindings() && !recheck(f)) [[unlikely]] {
            if (ip->x >= 0) goto deopt;
            f->make_stale();
          }
          XEB_NEXT();
        }
        if (!set_through_context(XEB_ACT, ip, K[ip->k])) goto pending;
        goto after_call;
      case I::OSETW: L_OSETW: {
        if (is_type(R + ip->d, T_UNSET)) [[unlikely]] goto deopt_b;
        {
          // The owner's field through the cells its reads keep at hand,
          // as set_word_direct stores it, while no hook watches the object.
          const Node owner = XEB_ACT.owner;
          const int32_t i = word_index(K + ip->k);
          if (owner == memory::kept_owner.key && i >= 0 && context::direct_store(owner)) [[likely]] {
            Cell* slot = memory::kept_owner.cells + i;
            stamp::note_set(slot, R + ip->d);
            if (context::kind_of(owner) == context::Kind::object) context::mark_changed(owner, i);
            *slot = R[ip->d];
            R[ip->d - 1] = R[ip->d];
            if (f->epoch != stamp::bindings() && !recheck(f)) [[unlikely]] {
              if (ip->x >= 0) goto deopt;
              f->make_stale();
            }
            XEB_NEXT();
          }
        }
        // A shared body's word for a field: the owner's.
        Cell w = K[ip->k];
        set_word_context(&w, XEB_ACT.owner);
        if (set_word_direct(&w, R + ip->d)) {
          R[ip->d - 1] = R[ip->d];
          if (f->epoch != stamp::bindings() && !recheck(f)) [[unlikely]] {
            if (ip->x >= 0) goto deopt;
            f->make_stale();
          }
          XEB_NEXT();
        }
        if (!set_through_context(XEB_ACT, ip, w)) goto pending;
        goto after_call;
      }
      // The arithmetic of the float families (kFloatArith): a float pair
      // for +, -, * or / switches the instruction to its variant.
      case I::ARITH: L_ARITH:
        if (!arith<true>(ip->sub, R + ip->d, R + ip->a, R + ip->b, ip)) [[unlikely]] goto deopt;
        XEB_NEXT();
      case I::ARITHK: L_ARITHK:
        if (!arith<true>(ip->sub, R + ip->d, R + ip->a, K + ip->k, ip)) [[unlikely]] goto deopt;
        XEB_NEXT();
      case I::ARITHS: L_ARITHS:
        if (!arith<true>(ip->sub, R + ip->d, R + ip->a, R + ip->b, ip)) [[unlikely]] goto deopt;
        XEB_SET_STORE();
        XEB_NEXT();
      case I::ARITHKS: L_ARITHKS:
        if (!arith<true>(ip->sub, R + ip->d, R + ip->a, K + ip->k, ip)) [[unlikely]] goto deopt;
        XEB_SET_STORE();
        XEB_NEXT();
      // The variants, back to their op at any other operands.
      XEB_FLOAT_FAMILY(L_FA_, R + ip->a, R + ip->b, XEB_FLOAT_NONE, float_back, XEB_NEXT);
      XEB_FLOAT_FAMILY(L_FK_, R + ip->a, K + ip->k, XEB_FLOAT_NONE, float_back, XEB_NEXT);
      XEB_FLOAT_FAMILY(L_FS_, R + ip->a, R + ip->b, XEB_FLOAT_SET, float_back, XEB_NEXT);
      XEB_FLOAT_FAMILY(L_FKS_, R + ip->a, K + ip->k, XEB_FLOAT_SET, float_back, XEB_NEXT);
      XEB_FLOAT_FAMILY(L_FW_, R + ip->a, bound_value(K + ip->k), XEB_FLOAT_NONE, float_back, XEB_NEXT);
      XEB_FLOAT_FAMILY(L_FWL_, bound_value(K + ip->a), R + ip->b, XEB_FLOAT_NONE, float_back, XEB_NEXT);
      XEB_FLOAT_FAMILY(L_FWK_, bound_value(K + ip->a), K + ip->k, XEB_FLOAT_NONE, float_back, XEB_NEXT);
      XEB_FLOAT_FAMILY(L_FWW_, bound_value(K + ip->a), bound_value(K + ip->k), XEB_FLOAT_NONE, float_back, XEB_NEXT);
      float_back:
        // A variant's instruction back to its op, run again there.
        from_float_variant(*ip);
        pc = ip;
        XEB_NEXT();
      case I::ARITHKI: L_ARITHKI:
        if (!arith_literal(*ip, R + ip->d, R + ip->a, K)) [[unlikely]] goto deopt;
        XEB_NEXT();
      case I::ARITHKIS: L_ARITHKIS:
        if (!arith_literal_set(*ip, R, K)) [[unlikely]] goto deopt;
        XEB_NEXT();
      // The operations with a field of the running call's owner for an
      // operand share two bodies (two copies of arith, not five): the
      // operands found, then the operation, and the branch of the J forms.
      case I::ARITHO: L_ARITHO:
        ol = R + ip->a;
        orr = owner_value(XEB_ACT.owner, K + ip->k);
        goto owner_arith;
      case I::OARITH: L_OARITH:
        ol = owner_value(XEB_ACT.owner, K + ip->a);
        orr = R + ip->b;
        goto owner_arith;
      case I::OARITHK: L_OARITHK:
        ol = owner_value(XEB_ACT.owner, K + ip->a);
        orr = K + ip->k;
      owner_arith:
        if (!ol || !orr || !arith(ip->sub, R + ip->d, ol, orr)) [[unlikely]] goto deopt;
        XEB_NEXT();
      case I::OARITHJ: L_OARITHJ:
        XEB_ARITH_J(owner_value(XEB_ACT.owner, K + ip->a), R + ip->b);
      case I::OARITHKJ: L_OARITHKJ:
        XEB_ARITH_J(owner_value(XEB_ACT.owner, K + ip->a), K + ip->k);
      case I::ARITHW: L_ARITHW: {
        const Cell* v = bound_value(K + ip->k);
        if (!v || !arith<true>(ip->sub, R + ip->d, R + ip->a, v, ip)) [[unlikely]] goto deopt;
        XEB_NEXT();
      }
      case I::ARITHJ: L_ARITHJ:
        XEB_ARITH_J(R + ip->a, R + ip->b);
      case I::ARITHKJ: L_ARITHKJ:
        XEB_ARITH_J(R + ip->a, K + ip->k);
      case I::ARITHKJI: L_ARITHKJI:
        XEB_ARITH_JI(R + ip->a);
      case I::WARITHKJI: L_WARITHKJI:
        XEB_ARITH_JI(bound_value(K + ip->a));
      case I::ARITHWJ: L_ARITHWJ:
        XEB_ARITH_J(R + ip->a, bound_value(K + ip->k));
      case I::WARITH: L_WARITH: {
        const Cell* l = bound_value(K + ip->a);
        if (!l || !arith<true>(ip->sub, R + ip->d, l, R + ip->b, ip)) [[unlikely]] goto deopt;
        XEB_NEXT();
      }
      case I::WARITHK: L_WARITHK: {
        const Cell* l = bound_value(K + ip->a);
        if (!l || !arith<true>(ip->sub, R + ip->d, l, K + ip->k, ip)) [[unlikely]] goto deopt;
        XEB_NEXT();
      }
      case I::WARITHKIW: L_WARITHKIW: {
        if (global_step(*ip, R, K, f)) [[likely]] {
          pc++;
          XEB_NEXT();
        }
        goto L_WARITHKI;
      }
      case I::WARITHKI: L_WARITHKI: {
        const Cell* l = bound_value(K + ip->a);
        if (!l || !arith_literal(*ip, R + ip->d, l, K)) [[unlikely]] goto deopt;
        XEB_NEXT();
      }
      case I::WARITHW: L_WARITHW: {
        const Cell* l = bound_value(K + ip->a);
        const Cell* v = bound_value(K + ip->k);
        if (!l || !v || !arith<true>(ip->sub, R + ip->d, l, v, ip)) [[unlikely]] goto deopt;
        XEB_NEXT();
      }
      case I::WARITHJ: L_WARITHJ:
        XEB_ARITH_J(bound_value(K + ip->a), R + ip->b);
      case I::WARITHKJ: L_WARITHKJ:
        XEB_ARITH_J(bound_value(K + ip->a), K + ip->k);
      case I::WARITHWJ: L_WARITHWJ:
        XEB_ARITH_J(bound_value(K + ip->a), bound_value(K + ip->k));
      case I::JMP: L_JMP:
        pc = f->code.data() + ip->j;
        XEB_NEXT();
      case I::JF: L_JF:
        if (is_false(R + ip->a)) pc = f->code.data() + ip->j;
        XEB_NEXT();
      case I::JT: L_JT:
        if (!is_false(R + ip->a)) pc = f->code.data() + ip->j;
        XEB_NEXT();
      case I::JFS: L_JFS: {
        const int t = logic::truth(R + ip->a);
        if (t < 0) [[unlikely]] {
          if (!ip->sub) goto deopt;
          // A loop's own test: its native raises no-return.
          const Deopt& d = f->deopts[static_cast<size_t>(ip->x)];
          materialize(f, R, d);
          place_at(XEB_ACT, ip->x);
          fire(Err::no_return);
        }
        if (t == 0) pc = f->code.data() + ip->j;
        else XEB_ROUND();
        XEB_NEXT();
      }
      case I::CALLEE: L_CALLEE: {
        Site& s = f->sites[static_cast<size_t>(ip->j)];
        const Cell* fn;
        if (static_cast<Callee>(ip->sub) == Callee::word) [[likely]] {
          fn = bound_value(K + s.name);
        } else {
          switch (static_cast<Callee>(ip->sub)) {
            case Callee::konst: fn = K + ip->k; break;
            case Callee::slot: fn = R + ip->a; break;
            case Callee::owner: fn = owner_value(XEB_ACT.owner, K + s.name); break;
            default: fn = site_path_callee(f, s, K, R + ip->d - 3, ip->b ? XEB_ACT.owner : 0); break;
          }
        }
        if (!fn) [[unlikely]] goto deopt;
        {
          // Copied first: the shape's check may make the callee's argument
          // cache, and a collection then moves what fn points into. The
          // callee the site met last (or was decoded for) is told from the
          // copy held aside, not read back from where it was just written.
          const Cell v = *fn;
          R[ip->d] = v;
          // A site is made for a callable callee only: its type is one.
          const TypeId t = type_of(&v);
          if (t == s.type &&
              (callable::more_node(&v) == s.more || callable::more_node(&v) == callable::more_node(K + ip->k))) [[likely]] {
            // A shared method of the template met before: the callee unless
            // made real for its owner meanwhile (below).
            if (!(v.header & HDR_SHARED_METHOD) || !function::materialized(&v)) XEB_NEXT();
          }
        }
        // A shared method stays one (its template's form runs it for its
        // owner), unless it has been made real meanwhile.
        if (function::is_shared(R + ip->d)) [[unlikely]] {
          if (const Cell* made = function::materialized(R + ip->d)) R[ip->d] = *made;
        }
        if (!same_shape(s, K + ip->k, R + ip->d)) [[unlikely]] goto deopt;
        XEB_NEXT();
      }
      case I::FPUSH: L_FPUSH: {
        if (ip->sub) [[likely]] {
          // A native's or a set-word's frame: its name, kind and base are
          // the instruction's own.
          stack::push_frame_at(K + ip->a, frame_flags(static_cast<FrameType>(ip->d)) | FRAME_INTERP, R + ip->b);
        } else {
          push_frame_of(f, R, f->frames[static_cast<size_t>(ip->k)]);
        }
        stack::set_top(R + f->top);
        XEB_NEXT();
      }
      case I::FPOP: L_FPOP:
        if (ip->a == 1) [[likely]] stack::set_base(stack::saved_base(--stack::cs.top));
        else pop_frames(ip->a);
        stack::set_top(R + f->top);
        XEB_NEXT();
      L_KEPT_CALL:
        kept_call_out(XEB_ACT);
        goto* (ip->op == I::CALLK ? &&L_CALLK : &&L_CALL);
      case I::CALLK: L_CALLK:
        // A callee the form's guards hold, not written before: written now.
        R[ip->d] = K[f->sites[static_cast<size_t>(ip->j)].fn];
        [[fallthrough]];
      case I::CALL: L_CALL: {
        Site& s = f->sites[static_cast<size_t>(ip->j)];
        Cell* start = R + ip->d;
        Cell* args = start + 1;
        // The commonest call first: a plain function (no method, no trace
        // mark, no library code) of the form the site knows, by its plain
        // word, with untyped arguments; the general way below does the
        // same for it with more to look at.
        if ((start->header & (HDR_TYPE_MASK | HDR_SHARED_METHOD | HDR_MADE_FROM | HDR_TRACE | HDR_NO_TRACE |
                              HDR_LIBRARY)) == T_FUNCTION &&
            !ip->sub && !s.method) [[likely]] {
          Form* g = s.form;
          if (g && callable::more_node(start) == s.more && g->gen == s.gen && !g->typed && g->tmpl < 0 &&
              !g->superseded && g->epoch == stamp::bindings() && !trace::tracing &&
              s.slots.empty() && args + g->top < stack::ds.end &&
              stack::cs.top + g->frames_max + 2 < stack::cs.end) [[likely]] {
            XEB_START_SLOTS(g);
            if (lazy_open(g) && !interrupt::is_pending()) [[likely]] {
              XEB_ACT.rec.lazy = ip;
              XEB_LAZY_ENTER(g, 0, false);
            }
            const Node fctx = function::context_of(start);
            Off& values = stack::values_of(fctx);
            CallFrame* fr = body_frame(false, K + s.name, fctx, values);
            XEB_ENTER(g, fctx, values, acts.push_plain(g, args, pc, fr));
          }
        } else if ((start->header & (HDR_TYPE_MASK | HDR_SHARED_METHOD | HDR_TRACE | HDR_NO_TRACE | HDR_LIBRARY)) ==
                   (T_FUNCTION | HDR_SHARED_METHOD)) [[likely]] {
          // The commonest method call: a shared method of the template the
          // site knows, nothing made real or ahead for its slot, run by the
          // template's form for its owner. The form is the template
          // context's, which a template keeps for good; a frame pushed
          // while the arguments ran code was given that context then.
          Form* g = s.form;
          if (g && callable::more_node(start) == s.more && g->gen == s.gen && !g->typed && g->tmpl >= 0 &&
              !g->superseded && g->epoch == stamp::bindings() && !trace::tracing && s.slots.empty() &&
              args + g->top < stack::ds.end && stack::cs.top + g->frames_max + 2 < stack::cs.end &&
              !function::slot_record(start) && (!ip->sub || stack::cs.top[-1].fctx == g->fctx)) [[likely]] {
            const Node fctx = g->fctx;
            assert(fctx == function::shared_context(start));
            XEB_START_SLOTS(g);
            if (lazy_open(g) && !ip->sub && !interrupt::is_pending()) [[likely]] {
              XEB_ACT.rec.lazy = ip;
              XEB_LAZY_ENTER(g, function::context_of(start), false);
            }
            Off& values = stack::values_of(fctx);
            CallFrame* fr = body_frame(ip->sub, s.method ? start - 3 : K + s.name, fctx, values);
            XEB_ENTER(g, fctx, values, acts.push_clean(g, args, pc, fr, function::context_of(start)));
          }
        }
        if (is_type(start, T_FUNCTION)) {
          // A function whose form the site knows, run in this loop: its
          // arguments checked by the form's typesets, its other slots
          // started from the form's values.
          Form* g = s.form;
          Node fnode = callable::more_node(start), fowner = 0;
          // A shared method with nothing made real or ahead for its slot
          // (the commonest method call): its template's context, looked
          // up once here for the call and its activation.
          bool clean = false;
          if (start->header & (HDR_SHARED_METHOD | HDR_MADE_FROM)) [[unlikely]] {
            if (start->header & HDR_SHARED_METHOD) {
              fowner = function::context_of(start);
              clean = !function::slot_record(start);
            } else {
              Node t = 0;
              if (of_template(start, &t, &fowner, true)) fnode = t;
            }
          }
          // Another function at this site (a method of an object made from
          // another prototype): its form, when found at once.
          if (g && s.more != fnode) [[unlikely]] {
            if (Form* r = other_callee(s, fnode, start)) g = r;
          }
          if (g && s.more == fnode && g->gen == s.gen && !g->superseded &&
              g->epoch == stamp::bindings() && !trace::tracing &&
              !(start->header & (HDR_TRACE | HDR_NO_TRACE)) && library_ok(start) && args + g->top < stack::ds.end &&
              stack::cs.top + g->frames_max + 2 < stack::cs.end) [[likely]] {
            if (g->typed) {
              for (int32_t k = 0; k < g->arity; k++) {
                const int t = type_of(args + k);
                if (!(g->types[static_cast<size_t>(k)][t >> 3] & (0x80 >> (t & 7)))) [[unlikely]] goto deopt_b;
              }
            }
            // Its frames written lazily, as the first ways do, when a lazy
            // run's CALL would take it (lazy_callee).
            if (lazy_enters(start, clean) && !ip->sub && lazy_open(g) && !interrupt::is_pending()) {
              start_call_slots(*g, s, args);
              XEB_ACT.rec.lazy = ip;
              XEB_LAZY_ENTER(g, g->tmpl >= 0 ? fowner : 0, false);
            }
            // Nothing allocates from here to the callee's first
            // instruction: the context's values pointer stays where it is.
            // A function not shared names its context itself.
            const Node fctx = !(start->header & HDR_SHARED_METHOD) ? function::context_of(start)
                              : clean                                ? function::shared_context(start)
                                                                     : function::call_context(start);
            Off& values = stack::values_of(fctx);
            CallFrame* fr = body_frame(ip->sub, s.method ? start - 3 : K + s.name, fctx, values);
            start_call_slots(*g, s, args);
            XEB_ENTER(g, fctx, values, acts.push(g, args, pc, fr, g->tmpl >= 0 ? fowner : 0, clean));
          }
        }
        if (!args_accepted(s, start)) [[unlikely]] goto deopt_b;
        int32_t lazy_frames = 0;
        if (ip->a) {
          // A native tried in place: its frame and those left out around it
          // pushed now, as the interpreter's evaluation has them. Another
          // kind of callee is the interpreter's to call.
          if (type_of(start) != s.type) goto deopt_b;
          lazy_frames = materialize(f, R, f->deopts[static_cast<size_t>(ip->b)]);
        } else if (!ip->sub) {
          // The frame, left out while the arguments were made.
          stack::set_top(args);
          const Cell* name = s.method ? start - 3 : K + s.name;
          if (is_type(start, T_FUNCTION)) {
            const Node fctx = function::call_context(start);
            stack::push_frame(name, frame_flags(FrameType::function) | FRAME_INTERP,
                              fctx | uint64_t{stack::values_of(fctx)} << 32);
          } else {
            stack::push_frame(name, frame_flags(FrameType::native) | FRAME_INTERP);
          }
        }
        stack::set_top(args + s.count);
        XEB_ACT.rec.lazy = ip;
        if (ip->a) {
          const Deopt& d = f->deopts[static_cast<size_t>(ip->b)];
          if (d.checks) check_made_args(XEB_ACT, d);
        }
        if (is_type(start, T_FUNCTION)) {
          // Its other slots start as every call starts them.
          Cell* more = more_of(start);
          if (!is_type(more + 1, T_BLOCK)) cache_spec(start);
          more = more_of(start);
          const Cell* cache = series::buf(more + 1)->cells();
          const int32_t ncache = static_cast<int32_t>(series::buf(more + 1)->cell_count());
          each_start(cache, s.arity, ncache, [](const Cell& v) { *stack::push_new() = v; });
          for (const auto& [slot, flag] : s.slots) args[slot] = fixed_true;  // the path's refinements
          Form* g = callee_form(s, start, args);
          if (!g && function::is_shared(start)) {
            // A shared method with no form for its template now runs as
            // the function it stands for: made real, its frame given that
            // function's context.
            const Node tctx = function::shared_context(start);
            function::materialize(start);
            retarget(stack::top_frame(), tctx, function::context_of(start));
            if (!is_type(more_of(start) + 1, T_BLOCK)) cache_spec(start);
            g = callee_form(s, start, args);
          }
          if (g) {
            counts.compiled_calls++;
            // The callee's code, in this loop.
            CallFrame* fr = stack::top_frame();
            const Node owner = run_owner(g, start);
            stack::enter_body(function::call_context(start));
            acts.push(g, args, pc, fr, owner);
            XEB_RELOAD();
            stack::set_top(R + f->top);
            pc = f->code.data();
            if (interrupt::is_pending()) [[unlikely]] {
              if (interrupt::take()) goto pending;
            }
            XEB_NEXT();
          }
          if ((start->header & (HDR_TRACE | HDR_NO_TRACE | HDR_LIBRARY)) == HDR_LIBRARY && !trace::tracing) {
            interpreter::eval_function_library(start);
          } else {
            counts.walked_calls++;
            interpreter::eval_function_walked(start);
          }
        } else if (is_type(start, T_NATIVE)) {
          natives::Entry e = natives::entry(static_cast<int>(native::index(start)));
          if (!e) fire(Err::not_done);
          e(false, refs_of(s));
        } else if (is_type(start, T_ACTION)) {
          actions::Entry e = actions::entry(static_cast<int>(native::index(start)));
          if (!e) fire(Err::not_done);
          e(refs_of(s));
        } else {
          interpreter::call_routine(start);
        }
        if (throwing()) goto pending;
        if (trace::tracing) [[unlikely]] traced_return(XEB_ACT, *ip, s);
        {
          Cell r = *stack::base();
          if (is_type(start, T_FUNCTION)) stack::unwind_func();
          else stack::unwind();
          if (lazy_frames > 1) pop_frames(lazy_frames - 1);
          *start = r;
        }
        if (trace::tracing && s.path >= 0) [[unlikely]] {
          traced_path_end(XEB_ACT, *ip, s, start);
          if (throwing()) goto pending;
        }
        goto after_call;
      }
      case I::RET: L_RET: {
        if (!ip->sub && ip->a >= 0) [[likely]] {
          R[0] = R[ip->a];
          goto ret;
        }
        if (ip->a == -2) goto ret;  // a loop form's: the value stays where the native finds it
        Cell v = ip->a >= 0 ? R[ip->a] : fixed_unset;
        if (ip->sub && XEB_ACT.frame) {
          stack::cs.top = XEB_ACT.frame + 1;
          stack::set_base(R);
        }
        R[0] = v;
        goto ret;
      }
      case I::WALK: L_WALK:
        goto walk;
      case I::STALE: L_STALE:
        // sub: a shared body's, whose run may have been made real.
        if ((f->epoch != stamp::bindings() && !recheck(f)) || (ip->sub && gone_real(XEB_ACT))) [[unlikely]]
          goto deopt;
        XEB_NEXT();
      case I::SWPOLL: L_SWPOLL:
        // A guess of this form failed meanwhile, and its loop would meet it
        // again each round: the rounds go on in the form decoded since,
        // from the same loop's top, when it lays the loop out alike.
        if (const Ins* to = switch_form(XEB_ACT, ip)) {
          XEB_RELOAD();
          pc = to;
          XEB_NEXT();
        }
        goto L_POLL;
      case I::POLL: L_POLL:
        counts.compiled_rounds += ip->sub & 1;
        if (interrupt::is_pending()) [[unlikely]] {
          const Deopt& d = f->deopts[static_cast<size_t>(ip->x)];
          const int32_t m = materialize(f, R, d);
          if (take_interrupt(f, R)) goto pending;
          pop_frames(m);
          stack::set_top(R + f->top);
        }
        if ((ip->sub & 2) && ((f->epoch != stamp::bindings() && !recheck(f)) ||
                              ((ip->sub & 4) && gone_real(XEB_ACT)))) [[unlikely]]
          goto deopt_b;
        // (A round begun here, none of the form's frames open: on lazily.)
        if ((ip->sub & 1) && f->lazy_rounds && stack::cs.top == XEB_ACT.frame + 1) [[unlikely]] goto loop_lazy;
        XEB_NEXT();
      case I::COUNT: L_COUNT: {
        Cell* c = R + ip->a;
        if (!is_type(c, T_INTEGER) && !is_type(c, T_FLOAT)) [[unlikely]] {
          if (ip->x < 0) return left_run(f, R, Run::not_taken);
          goto deopt;
        }
        if (!start_count(c)) pc = f->code.data() + ip->j;
        XEB_NEXT();
      }
      case I::NEXT: L_NEXT: {
        Cell* c = R + ip->a;
        const int32_t k = get_int(c);
        if (k >= get_int(c + 1)) {
          pc = f->code.data() + ip->j;
          XEB_NEXT();
        }
        integer::set_whole(c, k + 1);
        if (ip->d < 0) {  // loop's: no word
          XEB_ROUND();
          XEB_NEXT();
        }
        if (ip->b >= 0) {
          R[ip->b] = *c;
          XEB_ROUND();
          XEB_NEXT();
        }
        if (set_word_direct(R + ip->d, c)) {
          XEB_ROUND();
          XEB_NEXT();
        }
        stack::set_top(R + f->top);
        XEB_ACT.rec.lazy = ip;
        set_word_kept(f, R, R + ip->d, c);
        goto after_set;
      }
      case I::ITER: L_ITER: {
        Cell* s = R + ip->a;
        if (!is_type(s, T_BLOCK) && !is_type(s, T_PAREN) && !is_type(s, T_STRING)) [[unlikely]] {
          if (ip->x < 0) return left_run(f, R, Run::not_taken);
          goto deopt;
        }
        R[ip->a + 2] = *s;
        XEB_NEXT();
      }
      case I::STEP: L_STEP: {
        Cell* s = R + ip->a;
        SeriesBuf* b = series::buf(s);
        const int32_t h = series::head(s);
        Cell v;
        if (is_type(s, T_STRING)) [[unlikely]] {
          if (!string_step(s, h, &v)) {
            pc = f->code.data() + ip->j;
            XEB_NEXT();
          }
        } else {
          if (h >= static_cast<int32_t>(b->cell_count())) {
            pc = f->code.data() + ip->j;
            XEB_NEXT();
          }
          v = b->cells()[h];
        }
        series::set_head(s, h + 1);
        if (ip->b >= 0) {
          R[ip->b] = v;
          XEB_ROUND();
          XEB_NEXT();
        }
        if (set_word_direct(R + ip->d, &v)) {
          XEB_ROUND();
          XEB_NEXT();
        }
        // Through the context: the word and the value on the stack.
        Cell* w = R + ip->a + 1;
        *w = R[ip->d];
        w[1] = v;
        stack::set_top(w + 2);
        XEB_ACT.rec.lazy = ip;
        set_word_kept(f, R, w, w + 1);
        goto after_set;
      }
      case I::RMSTEP: L_RMSTEP: {
        // remove-each's removal, as its native makes it (a hook on the
        // series may run).
        if (is_false(R + ip->a)) XEB_NEXT();
        XEB_ACT.rec.lazy = ip;
        stack::set_top(R + f->top);
        natives::remove_each_step(R + ip->b, nullptr, 1);
        goto after_set;
      }
      case I::BREAKTO: L_BREAKTO:
        pop_frames(ip->b);
        R[ip->d] = ip->sub || ip->a < 0 ? fixed_unset : R[ip->a];
        stack::set_top(R + f->top);
        pc = f->code.data() + ip->j;
        XEB_NEXT();
      case I::PATH: L_PATH: {
        FieldSteps& fs = f->steps[static_cast<size_t>(ip->j)];
        const Cell* at = nullptr;
        if (fs.n == 1 && fs.epoch == collector::collections) [[likely]] {
          // The commonest first: a local's or a word's object and one field,
          // the step kept.
          const Cell* hv = ip->a >= 0 ? R + ip->a : fs.head >= 0 ? bound_value(K + fs.head) : nullptr;
          at = hv ? kept_step(fs, 0, hv) : nullptr;
        }
        const Cell* head = nullptr;
        if (!at) {
          head = steps_head(fs, ip, R, K, ip->sub & 1 ? XEB_ACT.owner : 0);
          at = head ? kept_steps(fs, head) : nullptr;
        }
        if (at && !active(at)) [[likely]] {
          const Cell v = *at;
          R[ip->d] = v;
          if (ip->sub & PATH_SETS) {
            // The local set to it next, as that SETL stores it (a value
            // read here is never unset!), and that SETL gone past.
            R[pc->a] = v;
            R[ip->d - 1] = v;
            pc++;
          }
          XEB_NEXT();
        }
        if (!head) head = steps_head(fs, ip, R, K, ip->sub & 1 ? XEB_ACT.owner : 0);
        if (fs.axis && head && is_type(head, T_PAIR)) {
          R[ip->d] = integer::make_cell(fs.axis == 1 ? pair::x(head) : pair::y(head));
          XEB_NEXT();
        }
        if (fs.picks && head && is_type(head, T_BLOCK)) {
          // A block's element by index, as pick reads it (none out of
          // range); a value the path's walk would do more with is its.
          const Cell* i = nullptr;
          if (fs.picks == 1) {
            const Cell* at = series::pick_cell(head, series::pick_offset(fs.pick));
            if (!active(at)) [[likely]] {
              R[ip->d] = *at;
              XEB_NEXT();
            }
          } else if ((i = path_index(K + ip->k)) && is_type(i, T_INTEGER)) {
            const Cell* at = series::pick_cell(head, series::pick_offset(get_int(i)));
            if (!active(at)) [[likely]] {
              R[ip->d] = *at;
              XEB_NEXT();
            }
          }
        }
        Cell v;
        if (const int r = read_path(K + ip->k, &v, ip->sub & 1 ? XEB_ACT.owner : 0); r != 1) [[unlikely]] {
          // A call now: the form is decoded again at its next run, this
          // time with the call in it.
          if (r < 0) {
            const Deopt& d = f->deopts[static_cast<size_t>(ip->b)];
            const Cell* p = K + ip->k;
            const Cell* hw = series::buf(p)->cells() + series::head(p);
            const Cell* hv = head_value(hw, ip->sub & 1 ? XEB_ACT.owner : 0);
            if (hv && d.stmt >= 0 && d.walk >= 0)
              redecode(f, R, XEB_ACT.owner, f->k[static_cast<size_t>(f->stmts[static_cast<size_t>(d.stmt)].blk)],
                       d.walk, *hv);
            // A method of no arguments at its end is called here, as the
            // path's walk calls it: this run goes on without a hand-over
            // (which in a shared body would make the method real and leave
            // the rest of the run to the interpreter).
            if (r == -2 && no_arguments(&v) && !trace::tracing) {
              if (!call_path(XEB_ACT, ip)) goto pending;
              goto after_call;
            }
          }
          goto deopt_b;
        }
        R[ip->d] = v;
        keep_steps(fs, K + ip->k, path_head(ip, R, K, ip->sub & 1 ? XEB_ACT.owner : 0));
        XEB_NEXT();
      }
      case I::SETPATH: L_SETPATH: {
        // Its path at d, its value above; sub: 1 a shared body's field
        // path, 2 its frame not pushed (its value ran no code).
        const Node owner = ip->sub & 1 ? XEB_ACT.owner : 0;
        const bool framed = !(ip->sub & 2);
        FieldSteps& fs = f->steps[static_cast<size_t>(ip->j)];
        const Cell* head = steps_head(fs, ip, R, K, owner);
        {
          // An object's field no hook watches, reached by the steps kept:
          // stored as the path's step stores it.
          const Cell* obj = head;
          if (head && fs.n > 1) {
            FieldSteps to_last = fs;
            to_last.n--;
            obj = kept_steps(to_last, head);
          }
          if (obj && fs.epoch == collector::collections && is_type(obj, T_OBJECT) && !object::hooks_of(obj) &&
              !is_type(R + ip->d + 1, T_UNSET) && !trace::tracing) {
            const Node ctx = object::context_of(obj);
            if (context::table_of(ctx) == fs.table[fs.n - 1] && context::heap_values(ctx)) [[likely]] {
              const Cell r = R[ip->d + 1];
              context::store_direct(ctx, fs.index[fs.n - 1], &r);
              if (framed) stack::unwind();
              R[ip->d] = r;
              goto after_call;
            }
          }
        }
        // A block's element no hook watches: stored in place, as the path's
        // step stores it.
        if (!(ip->sub & 1) && poke_path(K + ip->k, head, R + ip->d + 1)) {
          const Cell r = R[ip->d + 1];
          if (framed) stack::unwind();
          R[ip->d] = r;
          goto after_call;  // the block may be this form's code
        }
        // Any other store may run a hook or raise an error: under its frame
        // and those around it, as the interpreter's (those left out pushed
        // here, and popped after).
        const int32_t m = framed ? 0 : materialize(f, R, f->deopts[static_cast<size_t>(ip->b)]);
        R[ip->d] = K[ip->k];
        stack::set_top(R + ip->d + 2);
        XEB_ACT.rec.lazy = ip;
        if (!f->globals.empty()) globals_out(f, R);  // (a hook may read them)
        if (!write_path(R + ip->d, owner)) {
          if (ip->sub & 1) interpreter::eval_path_in(XEB_ACT.owner, R + ip->d, true, R + ip->d + 1);
          else interpreter::eval_path(R + ip->d, nullptr, 0, 0, true, false, true, false, R + ip->d + 1);
          if (!throwing()) keep_steps(f->steps[static_cast<size_t>(ip->j)], K + ip->k, path_head(ip, R, K, owner));
        }
        {
          // (Its value may lie where the kept globals are read in.)
          const Cell r = throwing() ? fixed_none : *(stack::top() - 1);
          if (!f->globals.empty()) globals_in(f, R);
          if (throwing()) goto pending;
          stack::unwind();
          if (m > 1) pop_frames(m - 1);
          R[ip->d] = r;
        }
        goto after_call;
      }
      case I::NCALLV: L_NCALLV:
        goto deopt;
      case I::ARGCHK: L_ARGCHK:
        if (!arg_taken(*ip, R, K)) [[unlikely]] goto deopt;
        XEB_NEXT();
      case I::LEFTCHK: L_LEFTCHK: {
        // A left operand the operation computes in place passes at once;
        // any other is checked as the operator's call checks it (a word
        // compared, say), and the operation's own step decides it later.
        const Cell* l = R + ip->a;
        if (in_types(LEFT_IN_PLACE[ip->sub], type_of(l))) [[likely]] XEB_NEXT();
        const Cell* more = more_of(K + ip->k);
        if (!is_type(more + 1, T_BLOCK)) goto deopt;
        const Cell* ts = series::buf(more + 1)->cells();
        if (!is_type(ts, T_TYPESET) || !accepts(ts, type_of(l))) [[unlikely]] goto deopt;
        XEB_NEXT();
      }
      case I::SERIES: L_SERIES: {
        Cell* start = R + ip->d;
        if (ip->x >= 0) {
          // A callee the form's guards hold: written now, for the call
          // should the operation not be done here.
          *start = K[ip->x];
          if (trace::tracing) [[unlikely]] XEB_NEXT();
        } else if (trace::tracing || type_of(start) != ip->j) [[unlikely]] {
          XEB_NEXT();
        } else if (ip->sub == static_cast<uint8_t>(SeriesOp::type_q)
                       ? routine::code_index(start) != ip->k
                       : native::index(start) != static_cast<uint32_t>(ip->k)) [[unlikely]] {
          XEB_NEXT();
        }
        const SeriesOp op = static_cast<SeriesOp>(ip->sub);
        if (op == SeriesOp::type_q) {
          // The same type test the call would make, of a local's value
          // read here (a value the read would not take as it is goes on to
          // that read, and the call).
          const Cell* v = start + 1;
          if (ip->polls & 2) {
            v = R + ip->b;
            if (active(v)) [[unlikely]] XEB_NEXT();
          }
          const bool yes = type_of(v) == ip->a;
          *start = Cell{T_LOGIC, yes ? 1u : 0u, 0, 0};
          if (ip->polls) {
            // And the branch on it, past the call (and the read).
            const Ins* br = pc + 1 + (ip->polls >> 1);
            pc = yes == (br->op == I::JT) ? f->code.data() + br->j : br + 1;
            XEB_NEXT();
          }
        } else if (op == SeriesOp::arith) {
          // As the operator of this action or native computes it in place.
          if (!arith(ip->a, start, start + 1, start + 2)) XEB_NEXT();
        } else if (op == SeriesOp::shift) {
          if (!shift_in_place(ip->a, start)) XEB_NEXT();
        } else if (op == SeriesOp::append) {
          // May collect: the registers are the roots, as for the call.
          XEB_ACT.rec.lazy = ip + 1;
          // One value onto a block, or text onto a string, as the action's
          // own first step makes them.
          const bool done = is_type(start + 1, T_BLOCK)    ? block::append_plain(start + 1, start + 2, 0)
                            : is_type(start + 1, T_STRING) ? string::append_plain(start + 1, start + 2)
                                                           : false;
          if (!done) XEB_NEXT();
          *start = start[1];
        } else {
          if (op == SeriesOp::change) XEB_ACT.rec.lazy = ip + 1;  // may collect, as append
          if (!series_in_place(op, start)) XEB_NEXT();
        }
        if (ip->b) {
          // The call's frame, made while its arguments ran; the top back
          // above the registers (the frame's base lies below some).
          stack::unwind();
          stack::set_top(R + f->top);
        }
        pc++;
        if (edits_in_place(op)) goto after_call;
        XEB_NEXT();
      }
      case I::CLOSURE: L_CLOSURE: {
        Cell* start = R + ip->d;
        if (ip->x >= 0) *start = K[ip->x];
        if (closure_here(XEB_ACT, start)) pc++;
        XEB_NEXT();
      }
      case I::FITER: L_FITER: {
        // The series the word holds as the native takes it: any other
        // value (an image, whose end the native finds apart) is the
        // native's to take or refuse.
        const Cell* v = ip->b >= 0 ? R + ip->b : bound_value(R + ip->a);
        if (!v) [[unlikely]] goto deopt;
        const TypeId t = type_of(v);
        if (!series::block_like(t) && !series::string_like(t) && t != T_BINARY && t != T_VECTOR) [[unlikely]]
          goto deopt;
        Cell* start = R + ip->a + 2;
        start[0] = start[1] = *v;
        series::get_length(start + 1, false);  // repairs a head past the tail
        if (series::xs_tail_q(start + 1)) pc = f->code.data() + ip->j;
        XEB_NEXT();
      }
      case I::FSTEP: L_FSTEP: {
        Cell* v = ip->b >= 0 ? R + ip->b : bound_value(R + ip->a);
        const Cell* start = R + ip->a + 2;
        if (!v || type_of(v) != type_of(start) || series::node_of(v) != series::node_of(start)) [[unlikely]] {
          // The body made the word another series, or no series: the
          // native's error, in its frames.
          materialize(f, R, f->deopts[static_cast<size_t>(ip->x)]);
          place_at(XEB_ACT, ip->x);
          if (!v) {
            Cell w = R[ip->a];
            v = interpreter::word_value(&w);
          }
          Cell bad = *v;
          fire(Err::bad_loop_series, &bad);
        }
        series::set_head(v, series::head(v) + 1);
        if (series::head(v) >= series::buffer_length(v)) pc = f->code.data() + ip->j;
        XEB_NEXT();
      }
      case I::FRESET: L_FRESET: {
        const Cell* start = R + ip->a + 2;
        if (ip->b >= 0) {
          R[ip->b] = *start;
          XEB_NEXT();
        }
        if (set_word_direct(R + ip->a, start)) {
          if (f->epoch != stamp::bindings() && !recheck(f)) [[unlikely]] f->make_stale();
          XEB_NEXT();
        }
        // Through the context: the word and the value on the stack.
        Cell* w = R + ip->d + 1;
        w[0] = R[ip->a];
        w[1] = *start;
        stack::set_top(w + 2);
        XEB_ACT.rec.lazy = ip;
        interpreter::set_word(w, w + 1);
        goto after_set;
      }
      case I::SWITCH: L_SWITCH: {
        // unset!: the native's argument check, in the interpreter.
        if (is_type(R + ip->a, T_UNSET)) [[unlikely]] goto deopt;
        pc += switch_arm(f, ip, R + ip->a);
        XEB_NEXT();
      }
      case I::MKBLK: L_MKBLK: {
        // As reduce makes its block: room for its values, copied in once.
        Cell* target = R + ip->d;
        block::make_at(target, std::max(ip->k, 1));
        block::append_fresh(target, R + ip->a, ip->k);
        stack::set_top(R + f->top);
        XEB_NEXT();
      }
      case I::RETEV: L_RETEV:
        if (trace::tracing) [[unlikely]] {
          place_at(XEB_ACT, ip->x);
          Cell name = K[ip->j];
          if (CallFrame* fr = stack::top_frame()) set_word_context(&name, fr->ctx);
          const Stmt& st = f->stmts[static_cast<size_t>(f->deopts[static_cast<size_t>(ip->x)].stmt)];
          trace::event(trace::return_, R + st.code, ip->k, &name, R + ip->a);
          XEB_ACT.rec.code = nullptr, XEB_ACT.rec.lazy = nullptr;
        }
        // sub: the check after it, as STALE's (2: a shared body's).
        if (ip->sub && ((f->epoch != stamp::bindings() && !recheck(f)) ||
                        (ip->sub == 2 && gone_real(XEB_ACT)))) [[unlikely]]
          goto deopt;
        if (ip->polls) {
          // The RET after it: the value at its register returned.
          R[0] = R[pc->a];
          goto ret;
        }
        XEB_NEXT();
    }

  after_set:
    XEB_ACT.rec.code = nullptr, XEB_ACT.rec.lazy = nullptr;
    if (throwing()) goto pending;
    stack::set_top(R + f->top);
    if (f->epoch != stamp::bindings() && !recheck(f)) [[unlikely]] {
      // A hook changed what the form leans on: the round goes on in the
      // interpreter from its next block.
      f->make_stale();
    }
    XEB_NEXT();

  round_lazy:
    // A round of a loop run by its native that calls functions (only its
    // own activation in this loop then), its POLL at pc: with none of the
    // form's frames open the run goes on lazily from the POLL (loop_lazy).
    // A round of a loop inside it, within that loop's frame, never does:
    // its test (ip) stops asking. Else the round goes on as XEB_ROUND has
    // it. One whose rounds left kLazyOuts times comes here until a
    // collection (its failure costs each round little).
    assert(f->lazy_rounds && acts.size() == base + 1 && lazy.e == lazy.a && pc->op == I::POLL);
    if (stack::cs.top != XEB_ACT.frame + 1) const_cast<Ins*>(ip)->polls &= ~4;
    else if (lazy_open(f) && !interrupt::is_pending()) goto loop_lazy;
    if (!interrupt::is_pending() && ((ip->polls & 1) || f->epoch == stamp::bindings())) [[likely]] {
      counts.compiled_rounds++;
      pc++;
    }
    XEB_NEXT();
  loop_lazy:
    // The same at its start: it goes on as the run below its calls, its
    // record's ret null. Nothing of its own is unwritten but the frames
    // its code pushes from here.
    if (lazy_open(f) && !interrupt::is_pending()) {
      *lazy.e++ = Lazy{f, R, nullptr, XEB_ACT.frame, XEB_ACT.owner};
      XEB_LNEXT();
    }
    XEB_NEXT();

  after_call:
    // The call returned: the stacks are the form's again; what the call
    // may have changed is checked.
    XEB_ACT.rec.code = nullptr, XEB_ACT.rec.lazy = nullptr;
    if (!f->globals.empty() && XEB_ACT.kept_out) [[unlikely]] kept_call_in(XEB_ACT);
    stack::set_top(R + f->top);
    if (f->epoch != stamp::bindings() && !recheck(f)) [[unlikely]] {
      const Ins& c = *(pc - 1);
      if (c.x < 0) XEB_NEXT();
      goto deopt_after;
    }
    XEB_NEXT();

  ret: {
    // The activation ends with its value at R[0]; the caller's register for
    // it is the callee's cell, just below.
    const Act& a = XEB_ACT;
    if (!a.ret) return a.kept_out ? Run::done : left_run(f, R, Run::done);
    interpreter::code_chain() = a.rec.prev;
    pc = a.ret;
    Cell* out = R - 1;
    acts.pop_back();
    XEB_RELOAD();
    if (trace::tracing) [[unlikely]] {
      // A trace started during the call: its return event.
      const Ins& c = *(pc - 1);
      traced_return(XEB_ACT, c, f->sites[static_cast<size_t>(c.j)]);
      stack::pop_func_frame();
      out[0] = out[1];
      if (trace::tracing) {
        const Site& s = f->sites[static_cast<size_t>(c.j)];
        if (s.path >= 0) {
          traced_path_end(XEB_ACT, c, s, out);
          if (throwing()) goto pending;
        }
      }
      goto after_call;
    }
    stack::pop_func_frame();
    out[0] = out[1];
    goto after_call;
  }

  pending: {
    // A pending exit: the activation it lands in goes on there.
    const Ins* landed = pc;  // a copy: pc itself never has its address taken
    if (!f->globals.empty() && !XEB_ACT.kept_out) [[unlikely]] globals_out(f, R);
    const Step step = land(base, landed);
    pc = landed;
    switch (step) {
      case Step::go_on:
        XEB_ACT.rec.code = nullptr, XEB_ACT.rec.lazy = nullptr;
        XEB_RELOAD();
        if (!f->globals.empty()) [[unlikely]] kept_call_in(XEB_ACT);
        XEB_NEXT();
      case Step::returned:
        XEB_RELOAD();
        goto ret;
      case Step::exit_exec:
        return Run::done;
    }
  }

  deopt_after: {
    const Ins& c = *(pc - 1);
    if (!resume_at(XEB_ACT, c.x, pc, false)) goto pending;
    XEB_ACT.rec.code = nullptr, XEB_ACT.rec.lazy = nullptr;
    XEB_RELOAD();
    XEB_NEXT();
  }
  deopt_b: {
    const Ins& c = *(pc - 1);
    if (!resume_at(XEB_ACT, c.b, pc, false)) goto pending;
    XEB_ACT.rec.code = nullptr, XEB_ACT.rec.lazy = nullptr;
    XEB_RELOAD();
    XEB_NEXT();
  }
  deopt: {
    const Ins& c = *(pc - 1);
    if (!resume_or_operate_at(XEB_ACT, c, pc)) goto pending;
    XEB_ACT.rec.code = nullptr, XEB_ACT.rec.lazy = nullptr;
    XEB_RELOAD();
    XEB_NEXT();
  }
  walk: {
    const Ins& c = *(pc - 1);
    if (!resume_at(XEB_ACT, c.b, pc, true)) goto pending;
    XEB_ACT.rec.code = nullptr, XEB_ACT.rec.lazy = nullptr;
    XEB_RELOAD();
    XEB_NEXT();
  }

  // The handlers of a lazy call's run (see Lazy).
#include "evaluator/compiled_exec_lazy.inc"
  }
#undef XEB_ACT
#undef XEB_RELOAD
#undef XEB_NEXT
#undef XEB_LNEXT
#undef XEB_LAZY_ENTER
#undef XEB_ARITH_J
#undef XEB_ARITH_JI
#undef XEB_INT_BRANCH
#undef XEB_START_SLOTS
#undef XEB_FLOAT_ARITH
#undef XEB_FLOAT_FAMILY
#undef XEB_FLOAT_SET
#undef XEB_SET_STORE
#undef XEB_FLOAT_NONE
#undef XEB_ENTER
#undef XEB_ROUND
#undef XEB_ROUND_AS
#undef XEB_LROUND
#undef XEB_LROUND_IF
#undef XEB_ROUND_IF
#undef XEB_LOCAL_BRANCH
#undef XEB_PLACE
#undef XEB_STR
#undef XEB_STR2
}

}  // namespace xeb::interpreter::compiled
