// The compiled form of a body, as the decoder, the emitter and the loop
// share it: the decoded expressions, the instructions made from them, and
// the tables the loop reads.
//
// A form's code runs on the interpreter's own stacks, at the interpreter's
// own places: a register is the data-stack cell at a height above the
// running call's arguments base (R), the height at which the interpreter
// would hold the same value at that point (the slots of the call's context
// first, then the body's code cell, then each pending value where its
// evaluation pushes it). The frames the interpreter would push (a native's,
// a set-word's, an operator's) are pushed for real around every stretch that
// runs code of its own (a call, the interpreter taking an expression), and
// left out where nothing can see them (operators on numbers, the jumps of a
// conditional); a point that finds something it does not take (a value of
// another type, a word that holds a function now, an unset word) pushes the
// frames left out and hands the rest of its statement to the interpreter,
// which then finds the stacks as its own evaluation would have left them.
// So every error, depth and frame is the interpreter's own, and nothing is
// ever done twice.
#pragma once
#include <cstdint>
#include <algorithm>
#include <array>
#include <deque>
#include <memory>
#include <type_traits>
#include <vector>

#include "datatypes/context.h"
#include "datatypes/function.h"
#include "evaluator/compiled.h"
#include "runtime/cell.h"
#include "runtime/frames.h"

namespace xeb::interpreter::compiled {

using Reg = int32_t;  // a height above the call's arguments base

struct Expr;

// A block of the body decoded: its cell (a constant), the positions decoded
// and the expressions there.
struct Blk {
  int32_t cell = -1;
  int32_t head = 0, end = 0;
  std::vector<Expr*> stmts;
  bool runs = false;       // something in it runs code of its own
  bool rest_walked = false;  // its last statement leaves the rest to the interpreter
};

// What an expression is.
enum class EK : uint8_t {
  lit,      // a value that evaluates to itself: k
  local,    // a word of the call's own context: slot
  word,     // a word of another context, read as it is now: k
  getw,     // a get-word: k
  setl,     // a set-word of the call's own context: slot, a
  setw,     // a set-word of another context: k, a
  infix,    // an operator: fn (its function), iop, a, b; k the word
  call,     // a call: callee, fn, k (name), args; site
  cond,     // either, if, unless: a, blocks
  paren,    // blocks[0]
  ret,      // return (a) or exit (no a)
  loop,     // a loop (cond: LK): see Expr
  brk,      // break (a: /return's value) or continue (cond 1)
  walk,     // taken by the interpreter: its whole extent, or (end -1) the rest of its block
  path,     // a path read (k the path)
  setpath,  // a set-path (k the path), a the value
  anyall,   // any (cond 0) or all (cond 1) of a literal block: blocks[0]
  reduce,   // reduce of a literal block: blocks[0], each expression's value kept
  case_,    // case of a literal block: blocks[0] its conditions, arms each one's body
  switch_,  // switch: a the value, k its literal cases block, arms the blocks in it in order
};

// How a call finds its callee: a word's value, a slot's, a constant (a
// function met as a value in the code), a path's steps (a method), or a
// field of the running method's owner (a shared body's word for it).
enum class Callee : uint8_t { word, slot, konst, path, owner };

// The loops run as jumps.
using LK = Loop;

struct Expr {
  EK kind;
  int32_t at = 0, end = 0;  // its cells in its block: [at, end)
  int32_t k = -1;           // a constant
  int32_t slot = -1;        // a slot of the call's context
  int32_t fn = -1;          // infix, call, cond, loop, ret: the function as decoded (a constant)
  int32_t name = -1;        // the word naming it (a constant)
  int32_t opcheck = -1;     // a slot whose word follows: it must not hold an operator
  int32_t opcheck_word = -1;  // a word of a running function's that follows (a constant): the same
  uint8_t iop = 0;          // infix: the operation computed in place (0: none)
  uint8_t cond = 0;         // cond: natives::Conditional; loop: LK; brk: 1 for continue
  Callee callee = Callee::word;
  bool runs = false;        // it (or an expression in it) runs code of its own
  bool refined = false;     // call: through a path that names refinements
  bool real = false;        // lit: a shared body's own block or word (KREAL)
  bool fresh = false;       // real: a block a function maker takes (KREAL sub)
  bool closure = false;     // call: func of two fresh literal blocks (CLOSURE)
  // call: a native the code computes in place (SERIES), whose arguments run
  // no code: no frame is pushed around it; its call, when taken, pushes
  // those left out first. 2: one that writes into a block (poke, append),
  // which may be the form's own code.
  uint8_t lazy = 0;
  // call: a native or a plain function named by a word whose changes move
  // the binding epoch: its value is one of the form's guards, so the call
  // takes it as a constant rather than looking the word up each time.
  bool guarded = false;
  int8_t edits = -1;        // the emitter's: whether it or an expression in it is a lazy writer or sets a guard's word (-1: not yet known)
  Expr* a = nullptr;
  Expr* b = nullptr;
  Blk* blocks[2] = {nullptr, nullptr};
  std::vector<Blk*> arms;   // case_, switch_: the blocks one of which runs
  std::vector<Expr*> args;  // call: the arguments in order (a path's refinements' after the fixed ones)
  int32_t site = -1;        // call: its entry in the form's sites
  int32_t path = -1;        // call through a path: the path (a constant)
};

// A call site: the callee as decoded and met last (its more node, its
// form), and what a path switches on.
struct Site {
  int32_t name = -1;       // the word naming the call
  int32_t fn = -1;         // the callee as decoded (a constant)
  TypeId type = T_NONE;    // the callee's type when decoded
  int32_t arity = 0;       // its fixed arguments
  uint32_t summary = 0;    // its call summary when decoded
  uint32_t more = 0;       // the last callee met: its more node (functions)
  struct Form* form = nullptr;  // and its form, while of the generation gen (forms are never freed)
  uint32_t gen = 0;
  // The callees met before it, kept beside it (other_callee): a site met
  // by a few in turn (methods of objects made from a few prototypes,
  // functions passed in) finds each.
  struct Prior {
    uint32_t more = 0;
    struct Form* form = nullptr;
    uint32_t gen = 0;
  };
  std::array<Prior, 7> prior{};
  int32_t count = 0;       // natives: the argument cells pushed
  std::vector<int32_t> refs;                        // natives: each refinement's argument position, -1 off
  std::vector<int32_t> cache_at;                    // each fixed argument's cell in the argument cache
  std::vector<std::pair<int32_t, bool>> slots;      // functions: slots a path sets: true, or an argument
  int32_t path = -1;       // a path's call: the path, and the element naming the method (path_at)
  int32_t path_at = 0;
  int32_t at = -1;         // a path's call: the path's position in its block
  bool method = false;     // the path's steps reach the callee (a method), named by its field's word
  int32_t steps = -1;      // a method's: its steps through the objects as last met (the form's steps)
  // Its arguments run no code (no frame pushed, no argument checked before
  // the call): a callee of another kind (a native for a function, or the
  // reverse) taking as many plain arguments is called as well.
  bool any_kind = false;
  // A native computed in place whose callee is one of the form's guards:
  // its register is written only as the call is taken (SERIES), and a
  // hand-over in its arguments writes it first (fill_callees).
  bool lazy_callee = false;
};

// The constructs open around a point in its statement, outermost first,
// as the interpreter's evaluation holds them at that point.
enum class AK : uint8_t {
  call,        // a call whose first `done` arguments are worked out (callee at h)
  infix_left,  // a value at h, the operators after it at pos still to run
  infix_done,  // an operator whose operands are at h + 1 and h + 2
  set_word,    // a set-word (k) whose value goes to h + 1
  set_path,    // a set-path (k) whose value goes to h + 1
  move,        // a value made at `done` that the construct leaves at h (a path's call)
};
struct Anc {
  AK kind;
  Reg h = 0;
  int32_t pos = 0;    // where the interpreter goes on after it
  int32_t done = 0;   // call: the arguments worked out
  int32_t k = -1;     // call: the name; infix: the operator's word; set: the word or path
  int32_t fn = -1;    // infix: the operator's function
  int32_t site = -1;  // call: the site
  bool left_here = false;  // infix_done: its left operand still at h (the interpreter's is at h + 1)
  bool operator==(const Anc&) const = default;
};

// A frame the interpreter's evaluation pushes at a point: its name (a
// constant word), its type, and its arguments base.
struct Frame {
  int32_t name = -1;  // the word naming it (a constant)
  uint8_t type = 0;   // FrameType
  Reg base = 0;
  Reg callee = -1;    // a function's call: the callee's register (its context and values)
  int32_t loop = -1;  // a loop's frame: its entry in the form's loops (where a break and a continue go on)
  bool operator==(const Frame&) const = default;
};

// A statement: its block, its cells, where its value goes, and the code
// that runs the next statement and the code after the block's last.
struct Stmt {
  int32_t blk = 0;
  int32_t at = 0, end = 0;
  Reg h = 0;          // its value's register (its block's code cell + 1)
  Reg code = 0;       // its block's code cell
  int32_t next = -1;  // the code of the next statement (or of the block's end)
  int32_t after = -1; // the code after the block (its value at h)
  // A hand-back there whose first instructions were moves and the form's
  // check, that check dropped (every way in from the code is checked): the
  // hand-back checks the form itself and, when that fails, makes those
  // moves and hands over at the check's point (after_x; -1: no such).
  int32_t after_x = -1;
  int32_t after_moves = 0;
  bool after_owned = false;  // the check a shared body's (gone_real too)
  int32_t real = 0;   // the real frames open around the statement
  int32_t end_blk = 0;  // its block's end as decoded
  bool last = false;
  uint8_t mode = 0;     // its block's walk: 0 a block's, 1 any's, 2 all's, 3 case's (a condition), 4 reduce's
  int32_t place = -1;   // any's, all's and case's: the statement whose place errors show (the native's walk keeps none)
  int32_t open = 0;     // the frames open around it, real or left out (the native's of a walk among them)
  // A block's inside a construct: the point just before the block, whose
  // calls' arguments made so far the interpreter would have checked (-1:
  // none made, or none around).
  int32_t around = -1;
};

// A point where the interpreter may take over: the statement, the
// constructs open around it, the frames open (real ones first, then those
// left out), and what is left to do there: an expression to evaluate
// (walk >= 0: its position, its register, its infix mode), or, after a
// call, the innermost construct going on.
struct Deopt {
  int32_t stmt = -1;
  int32_t anc_from = 0, anc_count = 0;
  int32_t frames_from = 0, real = 0, count = 0;
  // -2: at the statement's start, the rest of its block left to the
  // interpreter; -3 at its block's start, the whole block; -4 at its
  // block's end (nothing left: a trace's events only).
  int32_t walk = -1;
  Reg walk_h = 0;
  bool walk_no_infix = false;
  // A call open at it, or around its block, has made arguments the code
  // did not check (check_made_args).
  bool checks = false;
};

// Where the run seq lies in table (the constructs or the frames open at a
// point; deopts the points made so far, from and count their run's fields),
// added as little as needed: a statement's points open and close them as a
// stack, so a run is mostly a start of a recent point's run, or goes on
// from the table's end (where a frame just pushed lies).
template <class T>
int32_t shared_run(std::vector<T>& table, const std::vector<T>& seq, const std::vector<Deopt>& deopts,
                   int32_t Deopt::*from, int32_t Deopt::*count) {
  constexpr size_t RECENT = 8;
  const size_t n = seq.size();
  for (size_t i = deopts.size(), seen = 0; i > 0 && seen < RECENT; i--, seen++) {
    const Deopt& l = deopts[i - 1];
    if (static_cast<size_t>(l.*count) >= n && std::equal(seq.begin(), seq.end(), table.begin() + l.*from))
      return l.*from;
  }
  size_t s = std::min(n, table.size());
  while (s > 0 && !std::equal(seq.begin(), seq.begin() + static_cast<ptrdiff_t>(s), table.end() - static_cast<ptrdiff_t>(s))) s--;
  const int32_t at = static_cast<int32_t>(table.size() - s);
  table.insert(table.end(), seq.begin() + static_cast<ptrdiff_t>(s), seq.end());
  return at;
}

// The instructions. A register is a height above R; k a constant; x a
// point's entry (Deopt); j a place in the code.
enum class I : uint8_t {
  K,        // R[d] = K[k]
  MOVE,     // R[d] = R[a]
  LOCAL,    // R[d] = R[a], a slot holding a plain value (else x); sub 1: only
            // tests it holds no operator (else x); sub 2: both, x the test's
            // point, b the read's
  WORD,     // R[d] = the value of the word K[k], a plain one (else x); sub as LOCAL's
  GETW,     // R[d] = the value of the get-word K[k] (unbound: x)
  SETL,     // R[a] = R[d] (unset!: x)
  SETW,     // the word K[k] set to R[d] (unset!, a hook, another context: x)
  ARITH,    // R[d] = R[a] op R[b]; sub: the operation (else x)
  ARITHK,   // R[d] = R[a] op K[k]
  JMP,      // on at j
  JF,       // on at j when R[a] is none or false
  JT,       // on at j when R[a] is neither
  JFS,      // JF, unset! giving x (either's, while's strict truth)
  CALLEE,   // R[d] = the callee of site s as found now (of another shape: x)
  FPUSH,    // the frame k pushed (sub: one of no callee, its name K[a], base b, kind d)
  FPOP,     // a frames popped (their arguments base given back)
  CALL,     // the call of the callee at R[d], its arguments above it (site s)
  RET,      // the call ends with R[a]
  WALK,     // the interpreter evaluates the expression of x; on at the next when it ends where expected
  STALE,    // the form went stale: the rest of the statement's block (x) to the interpreter
  POLL,     // a Ctrl-C waiting is taken (x names the place); sub bit 1: a loop round begins;
            // bit 2: then STALE's check (bit 4: a shared body's), handing over at b
  COUNT,    // loop/repeat: R[a] the count, made the rounds (R[a+1] 0), none: on at j
  NEXT,     // loop/repeat: another round? R[a+1] counts it (b: repeat's word slot or -1; k: its word); done: j
  ITER,     // foreach: R[a] a block (else x), its position at R[a+1]
  STEP,     // foreach: the next value into the word (b slot or k word), or done: j
  BREAKTO,  // the loop's frames popped to its own (d: its result register, value R[a] or unset), on at j
  PATH,     // R[d] = the path K[k] read (a call or a code: x); sub as PATH_SETS says
  SETPATH,  // the path K[k] set to R[d]
  NCALLV,   // R[d] = a native of values at R[d+1..] (fast case), else x
  RETEV,    // a trace started meanwhile: the return event of the native K[j] at k, its value R[a] (x: its place);
            // sub: then STALE's check (2: a shared body's), handing over at x
  ARGCHK,   // the callee at R[d] (b >= 0: the constant K[b], its register written only as the call is taken)
            // takes R[a] for its argument at cache cell k (else x), as its fetch checks it at once
  LEFTCHK,  // the operator K[k] (sub: its operation in place) takes R[a] on its left (else x), checked before its right
  ARITHW,   // R[d] = R[a] op the value of the word K[k]
  ARITHJ,   // ARITH, a comparison, then on at j when it is false (sub's ARITH_SKIP:
            // past the next when true, a branch kept for a hand-back to land on)
  ARITHKJ,  // ARITHK, the same
  ARITHWJ,  // ARITHW, the same
  // The same six, their left operand the value of the word K[a]:
  WARITH, WARITHK, WARITHW, WARITHJ, WARITHKJ, WARITHWJ,
  // A shared body's word for a field of its owner (or self), read or set
  // in the running call's owner: as WORD (sub 2: as GETW) and SETW.
  OWORD, OSETW,
  KREAL,    // R[d] = K[k], a shared body's own block or word: the run made real first
            // (sub: a block a function maker takes, made ahead instead)
  // The action or native k (of type j; sub: which of the few taken, a:
  // arith's operation) on the values above R[d], done in place when the
  // callee at R[d] is still it and the values are the plain case: R[d] its
  // value, on past the CALL after it. Else on to that CALL.
  SERIES,
  // forall: R[a] its word (b its slot or -1), R[a+2] the series the word
  // holds (a series but an image, else x), R[a+3] its end check; at its
  // tail: on at j.
  FITER,
  // forall after a round: the word's value, still that series (else the
  // native's error, x its place), one on; at its tail: on at j.
  FSTEP,
  // forall's end: the word set back to R[a+2] (a hook: through its
  // context, the word and the value above R[d], x its place).
  FRESET,
  SWITCH,   // switch's pick of a block of the cases K[k] for R[a]: on at the jump after it of that block's ordinal (none: the b-th); unset!: x
  MKBLK,    // R[d]: a new block of the k values at R + a (reduce's)
  MOVEJ,    // MOVE, then on at j (a loop round's value kept as it goes round)
  ARITHS,   // ARITH, then its value stored as SETL's: R[j] and R[d-1]
  ARITHKS,  // ARITHK, the same
  ARITHO,   // R[d] = R[a] op the owner's field K[k], read as OWORD reads it
  // ARITH, ARITHK, ARITHJ and ARITHKJ, their left operand the owner's field
  // K[a], read as OWORD reads it:
  OARITH, OARITHK, OARITHJ, OARITHKJ,
  // A while loop's top POLL in a superseded form's code, put there by
  // redecode: the run goes on in the newer form when successor_at finds
  // the loop there (else it is a POLL again).
  SWPOLL,
  // LOCAL (sub 0), then the branch after it (JF, JT or JFS on R[d]) taken
  // here; the branch stays for a hand-back to land on.
  LOCALJ,
  // ARITHK and ARITHKS of an integer literal added or subtracted: b its
  // value (negated for a subtraction), added here when the left operand is
  // an integer and the sum fits; any other case as ARITHK.
  ARITHKI, ARITHKIS,
  // WARITHK the same; ARITHKJ and WARITHKJ of an integer literal compared,
  // b its value.
  WARITHKI, ARITHKJI, WARITHKJI,
  // WARITHKI whose sum the SETW after it sets into the word it read: done
  // here, past that SETW, while the word is the global context's and holds
  // an integer (a counter's step in a script's loop); else as WARITHKI.
  WARITHKIW,
  // CALL whose callee, a constant the form's guards hold (its site's fn),
  // it writes at d itself first (Site::lazy_callee).
  CALLK,
  // remove-each after a round: a body's value at R[a] that is neither none
  // nor false takes the value just visited out of the walking series at
  // R[b] (a hook's exit from the removal: x its place).
  RMSTEP,
  // func of the literal spec and body at R[d+1] and R[d+2], loaded as the
  // template's (K): in a shared body's run the closure made at R[d] with no
  // copy of the body for the owner, on past the CALL after it; else the two
  // made what the call takes (KREAL's sub) and on to that CALL. x: as
  // SERIES's.
  CLOSURE,
};
enum class SeriesOp : uint8_t { pick, poke, length, append, arith, type_q, not_, tail_q, zero_q, at, skip, next, back, head, tail, min, max, absolute, negate, select, odd_q, even_q, type_of, remove, change, same_q, square_root, shift };
// Whether op writes into its block in place (which may be the form's own
// code: the form is checked after it, as after a call).
inline bool edits_in_place(SeriesOp op) {
  return op == SeriesOp::poke || op == SeriesOp::append || op == SeriesOp::remove || op == SeriesOp::change;
}

// The operation a call of fn (a site of it, nargs arguments, refined: a
// path names refinements) is tried as in place, and its operand (the
// operator's index, or the type a test looks for); false when none.
bool series_op_of(const Site& site, const Cell* fn, bool refined, size_t nargs, SeriesOp* op, int* operand);

// A path's steps through objects' fields as last met: for each step the
// word table of the object it passed (objects made from one prototype
// share theirs) and the field's slot there. Tables only grow, so a slot
// found stays the field's while the table is the same; a collection may
// free a table and give its node to another, so the steps hold until the
// next one.
struct FieldSteps {
  static constexpr int32_t MAX = 3;
  uint32_t epoch = ~0u;  // the collections count when found (none yet)
  int32_t n = 0;         // the steps kept
  int32_t misses = 0;    // times found again: past a bound, no longer kept
  Node table[MAX] = {};
  int32_t index[MAX] = {};
  // A path of one step naming a pair's coordinate (x or 1, y or 2) met
  // with a pair at its head: that coordinate, else 0.
  int32_t axis = 0;
  // A path of one step indexing a block (b/3, b/:i) met with a block at its
  // head: 1 for an integer (pick), 2 for a get-word; 0 none.
  uint8_t picks = 0;
  int32_t pick = 0;
  // The path's head word (a constant) when it is read through its binding
  // (no slot of the call's holds it, no owner's field): found without the
  // path's block.
  int32_t head = -1;
};

// A J form's sub: its operation, and whether it goes on past the next
// instruction when its comparison holds.
constexpr uint8_t ARITH_OP = 0x7f, ARITH_SKIP = 0x80;
// A PATH's sub: 1 a shared body's field path; PATH_SETS, a SETL of its value
// follows, done by the PATH's own fast path.
constexpr uint8_t PATH_SETS = 0x80;

struct Ins {
  I op;
  uint8_t sub = 0;
  // A loop's test (NEXT, STEP, while's JFS, a comparison's branch, a local
  // read that takes while's JFS) whose round, when it goes on, begins with
  // a POLL that only counts the round and looks at Ctrl-C: 1 when the test
  // does that itself and goes past the POLL (left in place for every other
  // way there, and for a Ctrl-C); 2 when that POLL also checks the form,
  // and the check is done here too (the POLL runs when it would not pass
  // at once); either with 4 in a loop form whose rounds run lazily
  // (lazy_rounds), where the loop's round goes on lazily. A SERIES type
  // test's: 1 when the branch after its call (JF, JT or JFS) takes its
  // value, taken by the test itself when made in place (a logic! value:
  // JFS's test cannot fail); 3 when, too, its operand is local b's value,
  // whose read (LOCAL) follows the test. A RETEV's: 1 when the form's RET
  // follows, which it does itself. A CALL's or CALLK's: 1 when a MOVE of
  // its value follows, which a lazy call's return into a lazy run does
  // itself; with 2 when its form keeps globals (Form::globals): written
  // back as it calls (kKeptCall), read in again as it returns.
  uint8_t polls = 0;
  // The handler both loops run it by: its op's own, or (ARITH met with two
  // floats) a variant of it for that case (FloatArith), set where it runs;
  // h (and hz) its places.
  uint8_t lz = 0;
  Reg d = 0, a = 0, b = 0;
  int32_t k = -1;
  int32_t j = -1;
  // (A form whose points or constants an int16_t does not hold is not
  // made: fits_ins.)
  int16_t x = -1;
  // Where lz's handler lies in a lazy run's loop, from its first handler's
  // address, in 8-byte units, where every handler starts at 16 bytes
  // (XEB_PACKED_PLACES: the build aligns the loop's labels so): its
  // dispatch then loads it here as the eager loop's loads h, not through a
  // table (one dependent load less on every instruction), and scales it in
  // the jump's own address (a scale of 16 takes a shift more). Else 0.
  int16_t hz = 0;
  // Where lz's handler lies in the eager loop, from its first handler's
  // address (set_handlers): the dispatch jumps there after one load.
  int32_t h = 0;
};

static_assert(sizeof(Ins) == 32);

// The variants the loops switch an arithmetic instruction to once it has
// met two floats for +, -, * or / (its operation, its sub, from INT_ADD
// on): each computes that case alone and switches the instruction back to
// its op at any other. Their handlers follow the ops' own, four to a
// family, the families in this order: ARITH, ARITHK, ARITHS, ARITHKS,
// ARITHW, WARITH, WARITHK, WARITHW.
constexpr uint8_t kFloatArith = static_cast<uint8_t>(I::CLOSURE) + 1;
// A SERIES type test of a local whose branch the test takes (polls 3),
// its callee held by the form's guards (x): a lazy run's handler of its
// own, which knows all that (the eager loop's is SERIES's).
constexpr uint8_t kTypeTest = kFloatArith + 8 * 4;
// An FPUSH of a call's frame whose callee has no register, and an FPOP of
// more than one frame: the eager loop's handlers, and none in a lazy run
// (its FPUSH and FPOP then hold no test: the others need none).
constexpr uint8_t kPushOut = kTypeTest + 1;
constexpr uint8_t kPopOut = kPushOut + 1;
// A CALL or CALLK of a loop form that keeps globals (polls 2): they are
// written back first, then on as the op's own handler (the eager loop's
// only: such a form's rounds never run lazily).
constexpr uint8_t kKeptCall = kPopOut + 1;
constexpr uint8_t kHandlers = kKeptCall + 1;
// The float family of op's instructions, or -1.
constexpr int float_family(I op) {
  switch (op) {
    case I::ARITH: return 0;
    case I::ARITHK: return 1;
    case I::ARITHS: return 2;
    case I::ARITHKS: return 3;
    case I::ARITHW: return 4;
    case I::WARITH: return 5;
    case I::WARITHK: return 6;
    case I::WARITHW: return 7;
    default: return -1;
  }
}

// Gives each instruction of f its handler's place; done once its code is
// laid out. An instruction whose op changes afterwards takes set_op.
void set_handlers(Form& f);
void set_op(Ins& i, I op);
// Fills f.unwritten from its code (compiled_dead.cpp).
void find_unwritten(Form& f);

struct Form;
// A run of f at R (compiled_globals.cpp): the global words it keeps in
// registers read in from where they lie; those its code sets written back.
void globals_in(const Form* f, Cell* R);
void globals_out(const Form* f, const Cell* R);
// Whether f keeps the word w in a register.
bool keeps_word(const Form* f, const Cell* w);
// A Ctrl-C taken (interrupt::take), and the word w set to v through its
// context (a hook may run): f's globals at R written back before, read in
// again after.
bool take_interrupt(const Form* f, Cell* R);
void set_word_kept(const Form* f, Cell* R, Cell* w, const Cell* v);

// A function's body or a loop's, decoded and compiled.
struct Form {
  // A call of its function from another form: its fixed arguments, their
  // typesets (typed: some takes less than any value but unset!), and the
  // values its other slots start with (refinements, their arguments,
  // locals), as every call starts them.
  int32_t arity = 0;
  bool typed = false;
  std::vector<std::array<uint8_t, 12>> types;
  std::vector<Cell> inits;
  int32_t id = -1;
  uint32_t gen = 0;
  // A shared method's body (function.h): the constant holding its template
  // (a block! of the template's node), or -1. Its words for the prototype's
  // fields are read in each call's owner; a hand-over, or a value that
  // would show the body's own cells, makes the method real first (the
  // interpreter then runs the owner's own copy).
  int32_t tmpl = -1;
  bool loop_form = false;    // a loop's (run by its native) rather than a function's
  // A loop form's that calls functions: its rounds run lazily (see Lazy),
  // where a call costs less than in the loop; one that calls none runs in
  // the loop, whose dispatch costs less.
  bool lazy_rounds = false;
  // A loop form's body and condition blocks (constants; -1 for none): the
  // blocks watched lie among others (the blocks and paths inside).
  int32_t body_k = -1, cond_k = -1;
  bool cond = false;         // a loop form's with a condition block (while's)
  int32_t slots = 0;         // the call's context slots (a loop form: the native's arguments)
  Reg top = 0;               // the registers it uses: its data-stack top above R
  int32_t frames_max = 0;    // the frames its own code pushes at most
  uint32_t fctx = 0;         // the function's context (0 for none)
  // A loop form run inside a running function whose words it reads and
  // sets as that function's slots: R is then the slots' base, the native's
  // arguments lie lbase above it, and lword (a constant, -1 for none) is a
  // word bound to that function's context, whose values must lie there.
  Reg lbase = 0;
  int32_t lword = -1;
  std::vector<Cell> k;       // constants
  std::vector<Ins> code;
  std::vector<Site> sites;
  std::vector<Anc> ancs;
  std::vector<Frame> frames;
  std::vector<Stmt> stmts;
  std::vector<Deopt> deopts;
  std::vector<FieldSteps> steps;  // the paths' (PATH, SETPATH: j; a method's site: its steps)
  std::vector<std::pair<int32_t, int32_t>> loops;  // each loop's exit and next round
  // Each loop's blocks (constants; cond -1 for none), kind and registers:
  // what tells the same loop in another form of the body.
  struct LoopKey {
    int32_t body = -1, cond = -1;
    Loop kind = Loop::while_;
    Reg args = 0, lb = 0;
  };
  std::vector<LoopKey> loop_keys;
  std::vector<int32_t> blocks;  // the constants of the blocks it was decoded from
  std::vector<uint32_t> stamps; // and their stamps then
  std::vector<uint32_t> nodes;  // and their nodes, as last seen
  std::vector<int32_t> heads;   // a loop form's blocks' heads (body, condition)
  // The switches' keys (SWITCH: j the first, d how many): a case's type,
  // its key (a word's symbol as compared, an integer's or a char's value)
  // and the arm it picks, for the cases of those types, each first one.
  std::vector<std::array<int32_t, 3>> switch_keys;
  uint32_t used = 0;            // the collections count when last run
  // How many of its calls run with their frames written lazily had them
  // written after all (a check failed, or the run went on to an operation
  // that may look) since the last collection, in the window of calls
  // lazy_window: past kLazyOuts, its calls write them at once until either
  // moves on.
  uint32_t lazy_outs = 0;
  uint32_t lazy_window = 0;
  int32_t running = 0;          // its runs under way
  std::vector<int32_t> guards;  // words whose callables it leans on, and their values (constant pairs)
  // A loop form that calls nothing: the global words it reads and sets,
  // each kept in a register of its own (r, above the others) while its code
  // runs, read in when a run starts or comes back from the interpreter and
  // written back (set: those its code sets) before anything else may look
  // at them (compiled_globals.cpp).
  struct Kept {
    int32_t k;  // the word (a constant)
    Reg r;
    bool set;
  };
  std::vector<Kept> globals;
  // A function's form: for each call site, the registers below its callee
  // that no way to its call writes (bits, registers under 64), cleared by a
  // collection that finds a run waiting on that call (compiled_dead.cpp).
  std::vector<uint64_t> unwritten;
  uint64_t code_cells = 0;  // the blocks' code cells among them
  // A run went on in its code from another form's (a superseded one's
  // loop): its registers were written by that code, so none is cleared.
  bool entered_mid = false;
  // The binding epoch when last checked; 0, which the epoch never is,
  // once stale, so that the checks of a running form test the epoch alone.
  uint32_t epoch = 0;
  bool stale = false;
  void make_stale() {
    stale = true;
    epoch = 0;
  }
  // A better decoding of its body was made (a guess that failed at a run):
  // new runs and call sites take that one; runs under way go on with this
  // one, which stays true to its body.
  bool superseded = false;
  // The form that superseded it (redecode), whose code a run of this one
  // goes on in from the top of a while loop both lay out alike; -1 none.
  int32_t next_form = -1;
  uint32_t next_gen = 0;
  // A library function's body: its runs are never traced, as its call
  // through the interpreter is not (its end gives back the tracing state).
  bool library = false;
  // The decoded expressions: only the emitter reads them, so a form holds
  // them only while it is built (borrowed from the spare with its room);
  // a built form holds none (an empty deque alone allocates over 1 KB).
  struct Tree {
    std::deque<Expr> exprs;
    std::deque<Blk> blks;
  };
  std::unique_ptr<Tree> tree;
  Blk* top_blk = nullptr;   // the body
  Blk* cond_blk = nullptr;  // a while loop form's condition
  int32_t ops = 0;              // expressions decoded
  int32_t redone = 0;           // times its body was decoded again mid-run (redecode)
  // A function's form: the constants from which its slots' values as
  // decoded lie (hints for its next decoding), or -1.
  int32_t hints = -1;
  // Paths it was decoded again for (redecode): each one's block and the
  // head's value met then (constants), and its position; its next decoding
  // takes them too.
  std::vector<std::array<int32_t, 3>> path_hints;
  bool worth = false;           // holds something worth compiling

  // Applies fn to each of this form's tables and the same one of o's.
  template <class Fn>
  void each_table(Form& o, Fn fn) {
    fn(types, o.types), fn(inits, o.inits), fn(k, o.k), fn(code, o.code), fn(sites, o.sites);
    fn(ancs, o.ancs), fn(frames, o.frames), fn(stmts, o.stmts), fn(deopts, o.deopts), fn(steps, o.steps);
    fn(loops, o.loops), fn(loop_keys, o.loop_keys), fn(blocks, o.blocks), fn(stamps, o.stamps), fn(nodes, o.nodes);
    fn(heads, o.heads), fn(guards, o.guards), fn(path_hints, o.path_hints), fn(switch_keys, o.switch_keys);
    fn(globals, o.globals), fn(unwritten, o.unwritten);
  }
  // Back to a new form's state, its tables emptied but keeping their room:
  // forms come and go with the functions a program makes, and the next one
  // made in this place then allocates little.
  void reset() {
    Form r;
    each_table(r, [](auto& mine, auto& fresh) {
      mine.clear();
      fresh.swap(mine);
    });
    *this = std::move(r);
  }
  // Building a form grows each table step by step: it is built in the
  // larger room a spare form keeps (borrow), then each table is copied to
  // its own size and the room goes back to the spare (settle), so that a
  // form costs one allocation per table and holds no room it does not use.
  void borrow(Form& spare) {
    each_table(spare, [](auto& mine, auto& room) {
      if (room.capacity() <= mine.capacity()) return;
      mine.clear();
      mine.swap(room);
      room.clear();
    });
    if (!spare.tree) spare.tree = std::make_unique<Tree>();
    tree.swap(spare.tree);
  }
  void settle(Form& spare) {
    each_table(spare, [](auto& mine, auto& room) {
      std::remove_reference_t<decltype(mine)> exact(mine.begin(), mine.end());
      mine.swap(exact);
      exact.clear();
      if (exact.capacity() > room.capacity()) room.swap(exact);
    });
    tree->exprs.clear();
    tree->blks.clear();
    tree.swap(spare.tree);
  }
};

// fn's value, where fn may read or set words f keeps in registers at R
// (the interpreter's run, a hook): they are written back first and read in
// again after.
template <class Fn>
bool globals_around(const Form* f, Cell* R, Fn fn) {
  if (f->globals.empty()) [[likely]] return fn();
  globals_out(f, R);
  const bool v = fn();
  globals_in(f, R);
  return v;
}

// Whether each point and constant of f an instruction names fits it.
inline bool fits_ins(const Form& f) {
  return f.deopts.size() <= static_cast<size_t>(INT16_MAX) && f.k.size() <= static_cast<size_t>(INT16_MAX);
}

// Whether w, a word of a shared body bound to its prototype (a context
// of fields words then), stands for the owner's field at its index, or for
// the owner itself (self, index -1).
inline bool owner_word(const Cell* w, Node proto, int32_t fields) {
  return proto && type_of(w) >= T_WORD && type_of(w) <= T_REFINEMENT && word_context(w) == proto && word_index(w) < fields;
}

// Whether a compiled call may run fn's form as it runs any function's: a
// library function too, unless it is a method or was made from a template
// (the interpreter's call makes those real first).
inline bool library_ok(const Cell* fn) {
  return !(fn->header & HDR_LIBRARY) || !(fn->header & (HDR_SHARED_METHOD | HDR_MADE_FROM));
}

// What a word of no index bound to ctx gives: for self, ctx's owner (the
// object); null for any other.
inline const Cell* self_value(const Cell* w, Node ctx) {
  return word_index(w) < 0 && ctx && context::is_self(w) ? context::owner(ctx) : nullptr;
}

// The value cell of owner's field that a shared body's word w stands for,
// or owner itself for self; null for any other word of no index.
inline const Cell* owner_value(Node owner, const Cell* w) {
  const int32_t i = word_index(w);
  if (i >= 0) [[likely]] {
    if (owner == memory::kept_owner.key) [[likely]] return memory::kept_owner.cells + i;
    Cell* values = context::values(owner);
    if (!switches::reference) memory::kept_owner = memory::KeptCells{owner, values};
    return values + i;
  }
  return self_value(w, owner);
}

// What a form keeps of a value it only compares or decodes by: a shared
// method not made real, or a function made from a template (a closure), as
// its template's function (the same spec, its body as made), which does not
// keep the method's owner or the closure's alive; any other as it is.
inline Cell kept_value(const Cell& c) {
  if (function::is_shared(&c) && !function::materialized(&c))
    return buf_of(function::more_node(&c))->cells()[function::TEMPLATE_FN];
  if (is_type(&c, T_FUNCTION) && (c.header & HDR_MADE_FROM))
    if (const Cell* t = function::template_function(&c)) return *t;
  return c;
}

// What a new call of the function fn runs a template's form for: a shared
// method, or a method made real from a template with its body as made and
// not yet called often (the template's form runs it too). Sets *t to the
// template, *owner to the object whose fields its words name. call: this
// is the call's first look, which counts it (every later look in the same
// call gives the same answer).
inline bool of_template(const Cell* fn, Node* t, Node* owner, bool call = false) {
  if (function::is_shared(fn)) {
    *t = function::more_node(fn);
    *owner = function::context_of(fn);
    return true;
  }
  return function::may_be_made_from(fn) &&
         function::made_from(fn, t, owner, call ? function::MadeAsk::call : function::MadeAsk::look);
}
// The node a call site keeps the form of fn by: its template's for a run
// of one (above), else its more block's.
inline Node form_node(const Cell* fn) {
  Node t = 0, owner = 0;
  return of_template(fn, &t, &owner) ? t : function::more_node(fn);
}
// The owner a run of fn by form g reads fields in: 0 unless g is a
// template's.
inline Node run_owner(const Form* g, const Cell* fn) {
  if (g->tmpl < 0) return 0;
  if (function::is_shared(fn)) return function::context_of(fn);
  Node t = 0, owner = 0;
  return function::made_from(fn, &t, &owner, function::MadeAsk::run) ? owner : 0;
}

// --- Between the stages ------------------------------------------------------

// Registers the forms with the collector; once, with the interpreter.
void init();

// The form to run the body of the function fn from (its call's slots at
// args), made now when its calls have warmed it; null for none now. made:
// a method made real from a template may run the template's form.
Form* form_for(const Cell* fn, const Cell* args, bool made = true);
// The form a call of the function fn found last, when it is still good;
// null when there is none at hand (form_for then looks further).
Form* recent_form(const Cell* fn);
// A site meeting another callee (fn, its node fnode) than the last: one
// met before it when that is fn (the two swapped), else the form a call of
// fn made lately (the last callee kept first among those before, the
// oldest of them dropped); null for none.
Form* other_callee(Site& s, Node fnode, const Cell* fn);
// A form by its id, while it is the one of that generation.
Form* form_at(int32_t id, uint32_t gen);
// Whether the form still says what its body does (its blocks unchanged,
// the words it leans on as they were, no trace on); marks it stale when
// not.
bool recheck(Form* f);
// A function's form that met a call where it guessed a read (a path whose
// head held no object when it was decoded, a local set further on): marked
// stale, and its body decoded again now, from the slots' values at R as
// they are at this point of the run (owner: a shared body's), for the next
// call to run, the path at pos of the block blk taken as a call of what
// its head holds now (head). A form redone a few times is kept as it is.
void redecode(Form* f, const Cell* R, Node owner, const Cell& blk, int32_t pos, Cell head);
// A run of f superseded meanwhile, at the top of the while loop whose code
// starts at top (a SWPOLL), its registers from R: the form that replaced f,
// when its code lays the same loop out alike (its blocks, registers and
// frames, no expression open around it) and has room at R, and the top of
// that loop in its code (*to); else null, and the top is a POLL again
// unless only the room or a recheck was missing.
Form* successor_at(Form* f, int32_t top, const Cell* R, int32_t* to);

// The outcome of a run: done (its value at R), or not taken (a loop form
// whose native's arguments it does not take: nothing was done).
enum class Run { done, not_taken };
// Runs f's code from its start, its call's slots at R (a loop form: its
// native's arguments), frame the call's (or the native's) frame; owner the
// owner of a shared method's call (a template's form), else 0. A pending
// exit not taken inside leaves throwing() set, the stacks as its throw set
// them.
Run exec(Form* f, Cell* R, CallFrame* frame, Node owner = 0);
// Marks every form an activation runs now as just used.
void touch_running();
// Before a collection: the registers of the runs waiting on compiled calls
// that their code has not written (Form::unwritten) cleared.
void clear_unwritten();
// After nodes moved: the owners of the shared bodies' runs under way.
void redirect_owners();

}  // namespace xeb::interpreter::compiled
