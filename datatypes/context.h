// Contexts: a word list (indexed by a word-kind hash table) paired with a
// value store. A context is the node of two cells: the context cell (kind,
// flags, word table, values) and the owner cell (the object or function that
// owns it), and for an object a third cell of changed marks. Heap contexts
// keep values in a cell array; stack contexts point into the running call's
// data-stack frame.
#pragma once
#include <cstdint>

#include "runtime/cell.h"
#include "runtime/hashtable.h"
#include "runtime/memory.h"
#include "runtime/shapes.h"
#include "runtime/stamp.h"

namespace xeb::context {

enum class Kind : uint32_t { plain = 0, function = 1, object = 2 };

constexpr int GLOBAL_SIZE = 4000;

void init();  // registers context!
void create_global();
void adopt_global();  // create_global but for the heap: the context a heap image brings
Node global();

// The two cells; valid until the next allocation.
inline Cell* cell(Node ctx) { return buf_of(ctx)->cells(); }
inline Cell* owner(Node ctx) { return buf_of(ctx)->cells() + 1; }
inline Kind kind_of(Node ctx) { return static_cast<Kind>((cell(ctx)->header & HDR_CTX_KIND_MASK) >> HDR_CTX_KIND_SHIFT); }
inline bool on_stack(Node ctx) { return cell(ctx)->header & HDR_CTX_ON_STACK; }
// The word list block (the block of its word table).
inline Node words_node(Node ctx) { return hashtable::table(cell(ctx)->w1)->blk; }
// The node of ctx's word table (the hash over its word list): contexts that
// share their list share it.
inline Node table_of(Node ctx) { return cell(ctx)->w1; }
// The value cells of a context whose values lie in the heap; null for one
// with none or on the data stack.
inline Cell* heap_values(Node ctx) {
  const Cell* c = cell(ctx);
  return c->w2 && !(c->header & HDR_CTX_ON_STACK) ? buf_of(c->w2)->cells() : nullptr;
}
// The first word cell, and the words in the list.
inline Cell* words(Node ctx) { return buf_of(words_node(ctx))->cells(); }
inline int32_t size(Node ctx) { return static_cast<int32_t>(buf_of(words_node(ctx))->cell_count()); }
// The first value cell, or null without a store.
inline Cell* values(Node ctx) {
  Cell* c = cell(ctx);
  if (!c->w2) return nullptr;
  if (c->header & HDR_CTX_ON_STACK) return at<Cell>(c->w2);
  return buf_of(c->w2)->cells();
}
// The value store: 0 for none, a data-stack offset when on_stack, else a
// node.
inline uint32_t store_of(Node ctx) { return cell(ctx)->w2; }
// The first value cell of a context known to have a store.
inline Cell* store_values(Node ctx) { return buf_of(cell(ctx)->w2)->cells(); }
inline Cell* word_at(Node ctx, int32_t i) { return words(ctx) + i; }
// Whether ctx's word table may be another context's too (objects made from
// one prototype share it until one of them changes its list). The words of
// a shared list are bound to the context that made the list, so a word
// handed out or bound through goes through word_of; own_words gives ctx a
// copy of its own before its list changes.
inline bool words_shared(Node ctx) { return cell(ctx)->header & HDR_CTX_SHARED_WORDS; }
inline Cell word_of(Node ctx, int32_t i) {
  Cell w = *word_at(ctx, i);
  set_word_context(&w, ctx);
  return w;
}
void own_words(Node ctx);

// An object's changed marks. The first INLINE_MARKS fields' are bits in the
// third cell of its context node, so objects sharing a word list keep their
// own; a later field's is on its word in the list, which is then the
// object's own (a list that long is never shared).
constexpr int32_t INLINE_MARKS = 96;
inline Cell* marks_cell(Node ctx) { return buf_of(ctx)->cells() + 2; }
bool changed(Node ctx, int32_t index);
void clear_changed(Node ctx);
// An object's record of the shared methods it has made real
// (datatypes/method.cpp): a node of cells in the context cell's word 3, or 0.
inline Node made_methods(Node ctx) { return cell(ctx)->w3; }
inline void set_made_methods(Node ctx, Node record) { cell(ctx)->w3 = record; }

// copy_from: a context whose word table is copied, or 0.
Node create(int32_t slots, bool stack, bool self, Node copy_from, Kind kind);
Node make_from_spec(const Cell* spec, bool stack, bool self, Kind kind);

int32_t find_word(Node ctx, int32_t sym, bool any_case);
// -1 when the word was missing and has just been added (its index in *index).
int32_t find_word_in(Node ctx, int32_t sym, bool any_case, int32_t* index);
int32_t add_word(Node ctx, const Cell* word);
void put(Node ctx, Cell* word, const Cell* value);
bool collect_set_words(Node ctx, const Cell* block);

// Whether an object's field is stored in place when no hook watches it;
// off with XEB_NO_COMPILED set (not 0): every store into an object then
// takes the general write, which looks for the hook itself.
extern const bool direct_fields;
// Whether a store into ctx's values by slot can go straight in: a heap
// store, and, for an object's context, no change hook on its object (the
// owner cell's third word is the object's hook record).
inline bool direct_store(Node ctx) {
  const Cell* c = cell(ctx);
  if (!c->w2 || (c->header & HDR_CTX_ON_STACK)) return false;
  if (kind_of(ctx) != Kind::object) return true;
  return direct_fields && (type_of(owner(ctx)) == T_UNSET || !owner(ctx)->w3);
}
// The value cells a store by slot goes straight into where direct_store
// holds, else null; its kind at *kind either way. (One read of the context
// cell for what those two read apart.)
inline Cell* direct_values(Node ctx, Kind* kind) {
  const Cell* c = cell(ctx);
  *kind = static_cast<Kind>((c->header & HDR_CTX_KIND_MASK) >> HDR_CTX_KIND_SHIFT);
  if (!c->w2 || (c->header & HDR_CTX_ON_STACK)) return nullptr;
  if (*kind == Kind::object && !(direct_fields && (type_of(c + 1) == T_UNSET || !c[1].w3))) return nullptr;
  return buf_of(c->w2)->cells();
}
// Sets the changed mark of an object's field. Allocates nothing.
[[gnu::always_inline]] inline void mark_changed(Node ctx, int32_t index) {
  if (index < INLINE_MARKS) [[likely]] {
    marks_cell(ctx)->w[index >> 5] |= 1u << (index & 31);
    return;
  }
  Cell* words = ctx == memory::kept_words.key ? memory::kept_words.words : buf_of(words_node(ctx))->cells();
  words[index].header |= HDR_CHANGED;
}
// The store set_in makes where direct_store holds: the binding epoch moved
// for a callable, an object's word marked changed. Allocates nothing.
[[gnu::always_inline]] inline void store_direct(Node ctx, int32_t index, const Cell* value) {
  Cell* slot = store_values(ctx) + index;
  stamp::note_set(slot, value);
  if (kind_of(ctx) == Kind::object) mark_changed(ctx, index);
  *slot = *value;
}

// word and value must lie on the data stack or another root (hooks may run).
Cell* set_in(Cell* word, const Cell* value, Node ctx, bool fire);
Cell* set(Cell* word, const Cell* value);
Cell* get_in(Cell* word, Node ctx);
Cell* get(Cell* word);
// Whether a word is self, which a context binds with no index: its value
// is the context's owner.
bool is_self(const Cell* word);

// A word of the symbol bound in the global context (valid until the next
// allocation); while the load-copy flag is set, add_global_word answers a
// copy kept in the root block.
Cell* add_global(int32_t sym, bool any_case, bool keep_spelling);
Cell* add_global_word(int32_t sym);

int32_t bind_word(Node ctx, Cell* word);
void bind(const Cell* block, Node ctx, bool self);
// bind() to the first words words of ctx only (an object's words as they
// were: a word list only grows, and holds no symbol twice but the global
// context's).
void bind_first(const Cell* block, Node ctx, bool self, int32_t words);
// A deep copy of block (parens and paths too) pushed on the data stack, its
// words bound to ctx as bind(copy, ctx, false) would, in the one walk.
Cell* clone_bound(const Cell* block, Node ctx);
// Clones the context of an object or function cell (on a root) into a new
// one of the kind, stored into the cell; answers the new node.
Node clone(Cell* value, Kind kind);

}  // namespace xeb::context
