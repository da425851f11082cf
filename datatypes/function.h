// function! and routine!: [24|29 | attribute flags, context node, spec node,
// more node]; more is a 5-cell block: body, unset, compiled code, op cell,
// owner. Spec validation, local counting and the constructors.
#pragma once
#include <cstdint>

#include "runtime/cell.h"
#include "runtime/collector.h"
#include "runtime/memory.h"
#include "datatypes/context.h"

namespace xeb::function {

// function! and routine!: word 1 the context, word 2 the spec, word 3 the
// more block (each a node of cells, or 0).
constexpr collector::Layout layout{collector::Holds::cells, collector::Holds::cells, collector::Holds::cells};

constexpr int MORE_CELLS = 5;

// Buffer flag of a block or paren of library code (the bodies of the
// library's functions): code that calls from there counts as compiled.
constexpr uint32_t SER_LIBRARY = 0x40000;
// Buffer flag of a library body fresh from the boot image, which its source
// hands to a function maker once and nothing else holds: push binds it where
// it lies instead of copying it (and clears the flag).
constexpr uint32_t SER_BOOT_BODY = 0x200000;
// Buffer flag of a closure's more block whose body is still the one of the
// template it was made from, bound to the template's context: code that
// reads the body (more) makes the closure's own copy first (own_body). It
// allocates then, but never collects and moves no node.
constexpr uint32_t SER_LAZY_BODY = 0x400000;
// Set only while the library's top level runs: no body is taken after.
inline bool take_boot_bodies = false;

// The payload of a function! or routine! cell. A shared method (below)
// keeps its owner's context in word 1 and its template in word 3: code that
// takes a function's context or more block makes it real first.
inline Node context_of(const Cell* fn) { return fn->w1; }
inline Node spec_node(const Cell* fn) { return fn->w2; }
inline Node more_node(const Cell* fn) { return fn->w3; }

void init();
uint32_t validate(const Cell* spec);
// Modifies the spec; answers the collected words, pushed on the data stack.
Cell* collect_words(Cell* spec, const Cell* body);
int32_t count_locals(Node spec, int32_t start, bool strict);
void init_locals(int32_t n);
// Leaves the new function! on the data stack; answers its context node.
// room: cells its more block has room for past its own.
Node push(const Cell* spec, const Cell* body, Node ctx, int32_t code, int32_t owner, uint32_t flags,
          int32_t room = 0);
Cell* more(const Cell* fn);  // first cell of the more block (not of a shared method)
void own_body(const Cell* fn);
// Whether a spec holds no block: no type block, whose words are looked up
// when a function's argument cache is made, so that the cache (and the
// spec's flags) follow from its cells alone.
inline bool plain_spec(Node spec) {
  for (const Cell *c = buf_of(spec)->cells(), *e = buf_of(spec)->cells_tail(); c < e; c++)
    if (is_type(c, T_BLOCK)) return false;
  return true;
}
inline bool body_lazy(const Cell* fn) { return buf_of(more_node(fn))->flags & SER_LAZY_BODY; }
// push for func: a function made from the same literal body and spec again
// is noted as made from one template of them (datatypes/method.cpp), whose
// compiled form then runs it.
void push_closure(const Cell* spec, const Cell* body);  // validates spec
void forget_closures();  // at each start of the runtime

// --- Shared methods ----------------------------------------------------------
// An object made from a prototype (make, copy, construct) does not copy the
// prototype's methods. Each function field holds a shared method instead:
// [24 | the function's flags | HDR_SHARED_METHOD | slot << HDR_METHOD_SLOT_SHIFT,
// owner context, spec node, template node]. It stands for the function
// the object would have had, the prototype's method deep-copied and bound to
// the owner's words (with self) and then to a context of its own, and
// becomes that function at its first need: materialize() makes it, records
// it with the owner (so that every copy of the cell becomes the same one)
// and writes it into the owner's field when the field still holds the cell.
// Until then its body is the template's, which never changes.
//
// The template is the more block of a template function, [24 | flags,
// template context, spec node, template], followed by cells of its own
// (datatypes/method.cpp): its body is a private copy of the prototype's
// method bound to the prototype's context P (with self), then to the
// template context, whose words are the method's own. P had `fields` words
// then; the owner's first `fields` words are P's, in the same order. Hence
// the invariant that lets code run a template without making it real: in
// the template's body, a word bound to P at index i < fields stands for the
// owner's field i, one bound to P with index -1 (self) for the owner
// object, one bound to the template context at slot j for the call's own
// slot j, and every other word for what it is bound to. The shared cell's
// header, not the template function's, carries the flags a call runs with.
inline bool is_shared(const Cell* fn) {
  return (fn->header & (HDR_TYPE_MASK | HDR_SHARED_METHOD)) == (T_FUNCTION | HDR_SHARED_METHOD);
}
// The slot of the owner's field the shared method was made for.
inline int32_t shared_slot(const Cell* fn) {
  return static_cast<int32_t>((fn->header >> HDR_METHOD_SLOT_SHIFT) & HDR_METHOD_SLOT_MASK);
}
struct SharedMethod {
  Node owner;      // the owner object's context
  Node more;       // the template: the template function's more block, the
                   // same for every object made from the prototype
  Node body;       // the template's body block
  Node context;    // the template context (the call's slots)
  Node prototype;  // P, the context the body's field words are bound to
  int32_t fields;  // the words of P (and of the owner) the body may name
  int32_t slot;    // the owner's field the method was made for
};
// Fills *out and answers true when fn is a shared method not yet made real;
// false for any other value. Allocates nothing.
bool shared_method(const Cell* fn, SharedMethod* out);
// The parts of template t (a shared method's more node) that do not depend
// on an owner: more, body, context, prototype and fields (owner 0, slot -1).
SharedMethod template_parts(Node t);
// For a closure made in a method's run from a template shared by the
// method's owners: the context made ahead for its owner's method and the
// method's template context, whose words its own body has turned to the
// former; false for any other function. Allocates nothing.
bool method_closure_contexts(const Cell* fn, Node* ahead, Node* mctx);
// For a function made from a template (a method made real, a closure; its
// header bears HDR_MADE_FROM) while it is noted as made from it: the
// template's function, of the same spec and body as made; else null.
// Allocates nothing.
const Cell* template_function(const Cell* fn);
// The context a call of fn runs its body with: a shared method's template
// context (the template's body names its slots), else fn's own. The
// template function lies right after a template's own more cells. (A
// shared method's call runs with its context made ahead, when it has one:
// call_context, below.)
constexpr int TEMPLATE_FN = MORE_CELLS;
inline Node shared_context(const Cell* fn) { return context_of(buf_of(more_node(fn))->cells() + TEMPLATE_FN); }
// A shared method not yet real may have its context made ahead of its body:
// the function context materialize() would give it, made and recorded with
// the owner when a run hands out a literal block that a function maker
// takes (real_literal), so that the words of that block can be bound to it
// without copying the whole body. The method made real later takes that
// context. The context's owner cell holds the shared cell meanwhile.
// ahead_context answers it, or 0 (allocates nothing); context_ahead makes
// it when there is none (fn shared and not real; allocates, moves no node).
Node ahead_context(const Cell* fn);
Node context_ahead(const Cell* fn);
// The literal block lit of shared method fn's template (fn not real) as the
// real method's body will hold it: a deep copy bound as materialize binds
// the body (words of the prototype's fields and self to the owner, those of
// the template context to the context made ahead), made once per owner and
// kept with it, and taken into the body when the method is made real (so
// that it is the same block then). Made ahead: the context too. Pushed on
// the data stack. Allocates; moves no node.
Cell* real_literal(Cell* fn, const Cell* lit);
// What func makes of shared method fn's (not real) literal spec and body,
// their template's blocks, in a run of fn for its owner: the closure
// push_closure would make of the owner's copies of them, made with the
// owner's copy of the spec alone (real_literal), the body read from the
// template of those literals. Pushed on the data stack; false when it
// cannot be made so (nothing pushed; the owner may have its spec's copy).
// Allocates; moves no node.
bool push_literal_closure(Cell* fn, const Cell* spec_lit, const Cell* body_lit);
// *fn, a function!, made real: a shared method replaced by the function it
// stands for (made at its first need), its new-line mark kept; any other
// value left as it is. It allocates and may collect, but moves no node:
// cells the caller holds in C++ keep their nodes (what they refer to must
// be held alive elsewhere), and fn itself may be such a cell, or one on the
// data stack, but not one in a series buffer. Keep the result in a root
// before the next allocation.
void materialize(Cell* fn);
// The function a shared method has become, or null while it has not (also
// for any other value). Valid until the next allocation; allocates nothing.
// Every call of a shared method asks: the owner's record of its methods
// made real (its context's third word) starts with an integer! whose bit
// (slot mod 32) is set for each slot recorded (made real, or its context
// or a literal made ahead), which answers most no's
// without the record's scan (made_in).
constexpr int32_t REC_PAIRS = 1;
inline uint32_t slot_bit(int32_t slot) { return 1u << (static_cast<uint32_t>(slot) & 31); }
const Cell* made_in(const Cell* fn, Node rec);
// The owner's record when it has anything for the shared method fn's slot
// (the record's bit), else 0: 0 answers most calls.
[[gnu::always_inline]] inline Node slot_record(const Cell* fn) {
  const Node rec = context::made_methods(context_of(fn));
  return rec && (buf_of(rec)->cells()->w2 & slot_bit(shared_slot(fn))) ? rec : 0;
}
[[gnu::always_inline]] inline const Cell* materialized(const Cell* fn) {
  if (!is_shared(fn)) return nullptr;
  const Node rec = slot_record(fn);
  return rec ? made_in(fn, rec) : nullptr;
}
// The context a call of fn runs with: a shared method's made ahead, else
// its template context; fn's own for any other function. A slot with
// nothing recorded costs the record's bits only.
[[gnu::always_inline]] inline Node call_context(const Cell* fn) {
  if (!is_shared(fn)) return context_of(fn);
  if (slot_record(fn)) [[unlikely]]
    if (const Node c = ahead_context(fn)) return c;
  return shared_context(fn);
}
// Counts the methods made real and the contexts made ahead of them (never
// ~0u): a run that found its method not real need not look again while it
// is unchanged.
inline uint32_t made_count = 0;
// Whether fn (a real function!) is a method made real from a template whose
// body and context are as they were made: the template's compiled form then
// runs it, reading its fields in owner. Sets *tmpl (the template's node) and
// *owner. Allocates nothing. What is asked: whether a run under way by the
// template's form may go on (run); whether a new call runs it (look: not
// once fn has had many calls, which are worth a form of its own); the same
// for a call's first look, which counts the call (call).
enum class MadeAsk { run, look, call };
bool made_from(const Cell* fn, Node* tmpl, Node* owner, MadeAsk ask);
// Whether fn (made from a template, may_be_made_from) is a closure past the
// calls its template's form runs: its own form's, from now on.
bool closure_hot(const Cell* fn);
// Whether fn may be one (a quick test before made_from, on its header).
inline bool may_be_made_from(const Cell* fn) {
  return (fn->header & (HDR_TYPE_MASK | HDR_SHARED_METHOD | HDR_MADE_FROM)) == (T_FUNCTION | HDR_MADE_FROM);
}
// The body block (or none) a reader of fn sees: its own, or a shared
// method's as it is now (the template's while it is not real, whose cells
// are those the real one's would be). Read it only: a change must go
// through the real function. Valid until the next allocation.
const Cell* body_view(const Cell* fn);
// Whether fn is a shared method not yet real a literal of which, made ahead,
// was written since: its real body then differs from the template's, and
// a reader must make it real. Allocates nothing.
bool ahead_written(const Cell* fn);

}  // namespace xeb::function

namespace xeb::callable {
// Every callable cell (function!, routine!, native!, action!, op!) keeps its
// spec node in w2 and its more node in w3, so code that takes any of them
// reads these without a switch on the type.
inline Node spec_node(const Cell* f) { return f->w2; }
inline Node more_node(const Cell* f) { return f->w3; }
}  // namespace xeb::callable

namespace xeb::routine {
void init();
Cell* push(const Cell* spec, const Cell* body, int32_t code, int32_t integer, bool flag);
inline int get_arity(const Cell* r) { return static_cast<int>((r->header >> HDR_ARITY_SHIFT) & HDR_ARITY_MASK); }
// The index of the routine's C++ function in the routine table (its code,
// cell 2 of its more block).
inline int32_t code_index(const Cell* r) { return get_int(buf_of(callable::more_node(r))->cells() + 2); }
}  // namespace xeb::routine
