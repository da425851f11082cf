// The stages of making a form: decoding a body into expressions and emitting
// their instructions (compiled_form.h says what a form is).
#pragma once
#include "evaluator/compiled_form.h"
#include "datatypes/function.h"
#include "runtime/memory.h"

namespace xeb::interpreter::compiled {

// Decodes the body block into f (f.slots, f.fctx and f.loop_form set), its
// own words those of fctx, their values at frame (the running call's slots,
// or null). False when the body is too large or too deep to decode.
// A path's head's value to decode the path at pos of the block node with,
// when the head holds no object or callable then (a local set further on).
struct PathHint {
  Node block;
  int32_t pos;
  Cell head;
};
bool decode(Form& f, const Cell* body, Node fctx, const Cell* frame, const function::SharedMethod* sm,
            const std::vector<PathHint>* hints);

// Decodes a loop's condition (while's, or null) and body into f; the
// words of fctx (0: none) below slots are read and set in place, their
// values now at values.
bool decode_loop(Form& f, const Cell* cond, const Cell* body, Node fctx, int32_t slots, const Cell* values);

// The instructions of a decoded function body: its value left at its
// arguments base, where the interpreter's run of the body leaves it.
void emit_body(Form& f);

// The instructions of a loop the native of kind runs (its arguments at
// R + f.lbase: word, count or series, blocks as its spec has them), the
// loop's value left there; word_slot: the slot its word is (-1: set through
// its context).
// own_word: the word the native sets each round (null: none), which
// stays where it lies.
void emit_loop(Form& f, LK kind, int32_t word_k, int32_t word_slot, const Cell* own_word);

// A loop form's global words kept in registers (Form::globals), its code
// changed to read and set those registers, when it calls nothing (its
// paths' words stay where they lie, as does own_word, emit_loop's)
// (compiled_globals.cpp). Before shorten, which then fuses them as locals.
void keep_globals(Form& f, const Cell* own_word);

// Whether the decoded expression e, or one in it, does what the
// interpreter's fetch of an argument before it would not let happen had
// that argument been refused (compiled_decode.cpp).
bool has_effect(const Expr* e);

// The emitted code made shorter (compiled_shorten.cpp): pairs fused, the
// checks that cannot fail dropped, the jumps and places moved to match.
void shorten(Form& f);
// Once the code's checks are final: each loop test that can do its
// round's POLL marked so (Ins::polls), each type test that can take the
// branch on its value, each sum of a word stored back into that word.
void take_over_next(Form& f);

}  // namespace xeb::interpreter::compiled
