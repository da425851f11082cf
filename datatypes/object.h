// object!: a context of kind object as a value, [32, context node, class id,
// hook record node]. Class ids name an object's shape; the hook record lets
// an object watch its fields (on-change*) and the series they hold
// (on-deep-change*).
#pragma once
#include <cstdint>

#include "datatypes/actions.h"
#include "datatypes/context.h"
#include "datatypes/upcalls.h"
#include "datatypes/words.h"
#include "runtime/cell.h"
#include "runtime/collector.h"
#include "runtime/memory.h"
#include "runtime/shapes.h"

namespace xeb::object {

// Object-like cells (object! error! port!): word 1 the context, word 3 a
// series kept beside it, or 0.
constexpr collector::Layout layout{collector::Holds::cells, collector::Holds::nothing, collector::Holds::series};

constexpr int32_t FIRST_CLASS = 1000000;

// The payload of an object! cell (error! and port! cells hold their context
// the same way).
inline Node context_of(const Cell* obj) { return obj->w1; }
inline int32_t class_of(const Cell* obj) { return static_cast<int32_t>(obj->w2); }
inline Node hooks_of(const Cell* obj) { return obj->w3; }
inline void set_class_id(Cell* obj, int32_t id) { obj->w2 = static_cast<uint32_t>(id); }

void init();

// A hint of a field's slot in an object's word list, kept by a caller for
// one place in its code (a path position) or shared: the slot where the
// symbol last was. It is checked against the word list itself, one load and
// compare, so a stale, shared or colliding hint costs a lookup, never a
// wrong field; it holds no node, so nothing a collection moves touches it.
struct FieldHint {
  int32_t sym = -1;
  int32_t index = 0;
};
// Whether hints are used: off with XEB_NO_COMPILED or XEB_NO_FIELD_HINTS set
// (not 0), so that a program can be run both ways and compared.
extern const bool field_hints;
// field_slot when the hint does not answer: the lookup, which refreshes it.
int32_t field_slot_lookup(Node ctx, int32_t sym, FieldHint* hint);
// The slot of the word of sym in ctx (an object's context) as
// context::find_word(ctx, sym, true) answers it, through the hint when it
// holds; -1 when the context has none. Raises nothing, allocates nothing.
// The hinted slot answers when it holds this very spelling and no other
// spelling of the symbol can come before it: only the global context's word
// list (and copies of it) lists several, and their headers say so.
// The word list found is kept (memory::kept_words) for the next step or
// store into the same object.
inline int32_t field_slot(Node ctx, int32_t sym, FieldHint* hint) {
  if (field_hints && hint->sym == sym) {
    uint32_t i = static_cast<uint32_t>(hint->index);
    if (ctx == memory::kept_words.key) {
      if (i < memory::kept_words.count && word_symbol(memory::kept_words.words + i) == sym) return hint->index;
    } else if (!(context::cell(ctx)->header & HDR_CTX_SPELLINGS)) {
      SeriesBuf* b = buf_of(context::words_node(ctx));
      memory::kept_words = memory::KeptWords{ctx, b->cells(), b->cell_count()};
      if (i < b->cell_count() && word_symbol(b->cells() + i) == sym) return hint->index;
    }
  }
  return field_slot_lookup(ctx, sym, hint);
}
// The path steps' hints, one per symbol (its low bits): the paths of a
// program name few fields, and a field is mostly at the same slot in every
// object of one kind.
extern FieldHint path_hints[256];
// The slot an object's path step takes for a word element: the word's own
// when it is bound to ctx, else field_slot through a hint per symbol; -1
// when ctx has no such field. Raises nothing, allocates nothing.
inline int32_t path_field(Node ctx, const Cell* element) {
  if (word_context(element) == ctx && word_index(element) >= 0) return word_index(element);
  int32_t sym = word_symbol(element);
  return field_slot(ctx, sym, &path_hints[sym & 255]);
}
int32_t new_class_id();
// The last id handed out, kept with a heap image.
int32_t last_class_id();
void set_last_class_id(int32_t id);
Cell* make_at(Cell* cell, int32_t slots);
Cell* push(Node ctx, int32_t class_id);
Node make_hooks(uint32_t key1, uint32_t key2, int32_t index1, int32_t count1, int32_t index2, int32_t count2);
Node find_hooks(Node ctx);
void attach_hooks(Cell* obj);
bool deep_hook_q(const Cell* obj);
// obj, word, old and new on the data stack or another root. A break,
// continue or throw leaving a hook goes on to its target as a pending exit:
// the call then returns with throwing() true and the stacks already set for
// the target, so the caller stops at once, touching neither the stacks nor
// the value it was changing.
void fire_on_change(Cell* obj, Cell* word, Cell* old_value, Cell* new_value);
void fire_on_deep_change(Cell* owner, Cell* word, Cell* target, Cell* action, Cell* value, int32_t index, int32_t part);
Cell* get_field(const Cell* obj, const Cell* word);  // the field's value or the fixed none cell
int32_t find_field(const Cell* obj, const Cell* word);
int32_t field_count(const Cell* obj);
Cell* get_values(const Cell* obj);
void clear_changed(Node ctx);
Cell* clone(Cell* src, Cell* dst, bool deep, Cell* types, bool recompute_hooks);

// Steps of make, copy and construct. Cells given are roots (data stack).
// A copy of the function bound to the object (with self) and to a copy of
// its own context; it always runs its body. Replaces *fn.
Cell* rebind_function(Cell* fn, const Cell* obj);
// Sets every word of src into dst's object, then deep-copies dst's series
// fields and rebinds its functions; true when dst's word list grew.
bool extend_from_object(Cell* dst, Node src);
// Deep copies of src's series fields into the same slots of dst, block-like
// ones bound to dst with self; other fields only with copy_all.
void copy_series_fields(Node src, Node dst, bool copy_all);
// Each set-word of spec added with the value after its run of set-words
// (none past the end), nothing evaluated; unless only, the words true yes on
// false no off none become their values. True when the word list grew.
bool construct_fields(Node ctx, const Cell* spec, bool only);
// The native construct: a new object pushed (proto may be null).
Cell* construct(const Cell* spec, const Cell* proto, bool only);
// The native set on an object: fields from a block (by position), an object
// (by name) or one value.
void set_many(Cell* obj, const Cell* value, bool any, bool only, bool some);
void clear_new_lines(Node ctx);
int serialize(Cell* obj, Cell* buffer, int only, int all, int flat, Cell* arg, int part, int newline_mode,
              int indent, int lead);

// --- Slots ------------------------------------------------------------------
act::Make make;
act::Mold mold;
act::Compare compare;
// The comparison of error! and port! values: two of type t compare as the
// objects they are; another value cannot be compared.
int compare_as_objects(const Cell* value1, const Cell* value2, TypeId t, int op);

}  // namespace xeb::object
