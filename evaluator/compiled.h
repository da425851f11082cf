// Compiled bodies: a function's body, or a loop's, whose operations the
// compiler takes (its own words and other plain words read and set,
// operators, paths into blocks, texts and objects, the conditionals, case,
// switch, any, all, loop, repeat, foreach and while as jumps, reduce of a
// literal block, calls of other such functions and of methods through
// paths, natives and actions of values, appends, puts into maps) is run
// from a compiled form: a flat code over registers run by one loop, with no
// frames and no data-stack cells of its own, in which a call between forms
// pushes a record and goes on in the callee's code, so that a recursion of
// them takes no C++ stack. A native or action the loop does not work out
// itself is called by its function, under a catching point of its own.
//
// Such a run changes nothing outside itself that it cannot take back: no
// write to any value or block but its calls' own words, the blocks it
// makes and the strings and blocks it appends to (their lengths kept, to be
// set back if it gives up), no event, no error, no collection (held off
// while it runs, made after it when due). So the
// program's words and blocks stay as they were when it began, and the
// checks that keep the compiled form right (its blocks' cells unchanged,
// each word it leans on still holding the value it held when decoded) are
// made once per run, not per use.
//
// A loop's body (or while's condition) made of the same operations, with
// loop, repeat and while inside it, runs from a compiled form too, and loop,
// repeat and foreach over a block run their rounds from it one after
// another, checked once for all of them. It may set
// the running function's words and plain-valued words of other contexts (a
// global word, an object's field no change hook watches): it works on
// copies of them, stored back only when the run has held, so that a run
// given up has still changed nothing.
// Anything the compiled form cannot do as the interpreter would (a value of
// another type, a word rebound, a block edited, the stacks' room running
// low, much allocated) gives the run up: the caller then runs the body as
// usual, from the same state, and nothing tells the two apart (but the
// blocks a given-up run made, left to the collector). One thing is raised
// in place: a function's run from the interpreter whose calls recurse past
// the frames the call stack has left pushes a frame for each call under
// way and overflows the call stack there, as the interpreter's recursion
// would at its own depth (its place named by the function, not the native
// inside it).
#pragma once
#include "runtime/cell.h"

namespace xeb::interpreter::compiled {

// XEB_NO_COMPILED (set, not 0): every function body and loop body runs in the
// interpreter, with no compiled form.
extern const bool switched_off;

// Runs the body of fn (a function! whose call is made, its arguments
// at args, not traced) from its compiled form, the value in *out (a cell
// the collector sees: a collection due may run once the value is there).
// Answers false, having changed nothing, when fn has no usable compiled form
// or the run gave up.
bool run(const Cell* fn, Cell* args, Cell* out);

// Runs a loop's body (or condition) block from its compiled form, its value
// left in the base as the interpreter's run of it with the value kept
// leaves it: 1. Otherwise, having changed nothing, 0 when the block has no
// usable form this time or the run gave up, -1 when it has none to try (the
// loop's later rounds need not ask). The words of the running function and
// the plain-valued words of other contexts that the body sets are written
// when the run has held, never before.
int run_block(const Cell* body);

// Runs rounds *done + 1 to n of a loop, from the body's compiled form,
// checked once for all of them: each round's stores are made when it has
// held, and *done counts it, so the loop goes on from there as usual.
// word: the word each round sets (repeat's, foreach's; null for loop's),
// to the round's count made from the integer proto (repeat), or to the
// block values' cell at its head + the rounds done before (foreach). The
// last round's value is left in the base as run_block leaves it. Stops
// between rounds for a Ctrl-C or a collection due (1, for the loop to
// answer or make and call again), or having given a round up (0, nothing
// of that round done, and *rest set to the rounds the form rests for: the
// loop runs them as usual before it asks again); -1 when the body has no
// form to try.
int run_rounds(const Cell* body, int32_t* done, int32_t n, const Cell* word, const Cell* proto, const Cell* values,
               int32_t* rest);

// A function! called from C++ with count arguments (copies at args), not
// traced: its body run from its compiled form whatever it holds, without the
// frame, which nothing in such a run can see; its value pushed on the data
// stack, in *result. Answers false, having left the stacks as they were,
// when fn has no usable form or the run gave up; the caller then makes the
// call as usual. sort: the sort by a function under way (0: none). When the
// last call from C++ ran here too, of this function, for the same sort,
// only C++ that runs no code (the sort's) has run since: the checks that
// run made hold then.
bool run_callback(const Cell* fn, const Cell* args, int count, uint32_t sort, Cell** result);

// run_callback for the sort under way, of two arguments taken where they
// lie (copied before anything can allocate), when its last call ran here
// and allocated nothing: a sort's comparisons after the first. The value
// goes to *out, the stacks left as they were. False, having done nothing,
// when it does not apply or the run gave up; the caller then makes the
// call through the library's bridge, which checks all again.
bool run_callback_again(const Cell* fn, const Cell* a, const Cell* b, Cell* out);

// Runs from a compiled form that held to the end (hits), and runs given up
// or refused for want of a usable form (misses).
extern uint64_t hits, misses;

}  // namespace xeb::interpreter::compiled
