// Compiled bodies: a function's body, or a loop's, decoded into expressions
// as the interpreter would take them apart and compiled to a flat code run
// by one loop, on the interpreter's own stacks (compiled_form.h says how).
// An expression the code does not take is evaluated by the interpreter in
// place; a guess that fails (a word holding a value of another kind now, a
// block edited, a value of another type) hands the rest of its statement
// over to the interpreter at that point. Nothing is ever run twice, and a
// run leaves the stacks, the frames, the errors and the depth the
// interpreter's run would leave.
#pragma once
#include <cstdint>

#include "runtime/cell.h"

namespace xeb::interpreter::compiled {

// XEB_NO_COMPILED (set, not 0): every function body and loop body runs in the
// interpreter, with no compiled form.
extern const bool switched_off;

// Runs the body of fn (a function! whose call is made: its frame pushed,
// its slots from args, the arguments base, not traced) from its compiled
// form: its value left in args[0], or a pending exit the body did not take.
// False, having done nothing, when the body has no form to run now (the
// interpreter then runs it).
bool run(const Cell* fn, Cell* args);

// Calls the function fn from C++ with count argument cells as the library's
// bridge calls it (a function frame named by name, the callee's copy below
// it, the arguments in its first slots, not traced; quiet: a trace the
// body starts ends with it), from its compiled form: its value in *out,
// nothing left pushed, or a pending exit its body did not take (*out none,
// the stacks as the exit set them). False, having done nothing, when it
// does not take the call (no form at hand, a trace on, a callee of another
// kind or with another count of arguments): the bridge's call then makes
// it.
bool call(const Cell* name, const Cell* fn, const Cell* args, int32_t count, bool quiet, Cell* out);

// The loops whose native may hand its rounds to a compiled form.
enum class Loop : uint8_t { while_, until, loop, repeat, forever, foreach, forall, remove_each };

// A loop native's fixed arguments, and its loop frame's base above them:
// after foreach's walking copy of its series; forall's series as it
// started and its end check; remove-each's count cell and walking copy.
// (foreach's and remove-each's walking copy lies just below that base.)
constexpr int loop_arity(Loop k) {
  return k == Loop::while_ || k == Loop::forall || k == Loop::loop ? 2 : k == Loop::until || k == Loop::forever ? 1 : 3;
}
constexpr int loop_base(Loop k) {
  return loop_arity(k) + (k == Loop::foreach ? 1 : k == Loop::forall || k == Loop::remove_each ? 2 : 0);
}

// The rest of a loop whose native has run some rounds: its arguments at
// args (the native's base), its loop frame pushed above them; loop and
// repeat have done of n rounds done (the count cell holds the last round's
// count), foreach's walking series lies after its arguments, forall's
// series as it started and its end check after its own, remove-each's
// count cell and walking series after its own. Runs the
// remaining rounds, the loop's value left in its loop frame's base, or a
// pending exit not taken; false, having done nothing, when it has no form
// to run now.
bool run_loop(Loop kind, Cell* args, int32_t done, int32_t n);
// The activations under way forgotten (interpreter::abandon_evaluations).
void abandon();

// Calls and loop rounds by the way they ran: from a compiled form, or in
// the interpreter (see the routine that reports them).
struct Counts {
  uint64_t compiled_calls = 0, walked_calls = 0, compiled_rounds = 0, walked_rounds = 0;
  // Runs handed over to the interpreter where a check failed (a constant
  // that is not one, a value of another type): each one walked step.
  uint64_t handovers = 0;
};
extern Counts counts;

}  // namespace xeb::interpreter::compiled
