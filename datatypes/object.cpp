// object!: objects as values over object contexts, their class ids, the
// change-hook record, making, molding, comparing and path access.
#include "datatypes/object.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/datatype.h"
#include "datatypes/dispatch.h"
#include "datatypes/error.h"
#include "datatypes/function.h"
#include "datatypes/init.h"
#include "datatypes/logic.h"
#include "datatypes/method.h"
#include "datatypes/ownership.h"
#include "datatypes/registry.h"
#include "datatypes/series.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "datatypes/words.h"
#include "runtime/cycle.h"
#include "runtime/frames.h"
#include "runtime/stack.h"
#include "runtime/stamp.h"
#include "runtime/switches.h"
#include "runtime/throw.h"

namespace xeb::object {

void (*eval_block_hook)(Cell* block) = nullptr;
void (*eval_function_hook)(Cell* fn, Node ctx, int32_t name_sym, int trace_mask) = nullptr;

const bool field_hints = !switches::get().no_field_hints;

FieldHint path_hints[256];

int32_t field_slot_lookup(Node ctx, int32_t sym, FieldHint* hint) {
  int32_t index = context::find_word(ctx, sym, true);
  if (index >= 0) *hint = FieldHint{sym, index};
  return index;
}

namespace {

int32_t class_counter = FIRST_CLASS;

constexpr uint32_t NO_HOOK = 0xFFFF;


// Without an evaluator, a spec block assigns each set-word the value that
// directly follows its run of set-words.
void assign_in_order(Cell* spec, Cell* obj) {
  int32_t n = static_cast<int32_t>(series::buf(spec)->cell_count());
  for (int32_t i = series::head(spec); i < n; i++) {
    Cell* c = series::buf(spec)->cells() + i;
    if (!is_type(c, T_SET_WORD)) continue;
    int32_t j = i;
    while (j < n && is_type(series::buf(spec)->cells() + j, T_SET_WORD)) j++;
    Cell v = j < n ? series::buf(spec)->cells()[j] : fixed_none;
    Cell w = series::buf(spec)->cells()[i];
    Cell* wp = stack::push(&w);
    Cell* vp = stack::push(&v);
    context::set_in(wp, vp, obj->w1, true);  // a hook may move the context's node
    if (throwing()) return;
    stack::pop(2);
  }
}

// Series fields that a deep clone copies.
bool cloned_series(TypeId t) {
  switch (t) {
    case T_BLOCK: case T_PAREN: case T_PATH: case T_LIT_PATH: case T_SET_PATH: case T_GET_PATH:
    case T_STRING: case T_FILE: case T_URL: case T_TAG: case T_EMAIL: case T_REF:
      return true;
    default:
      return false;
  }
}

// Series fields that making an object from another one copies: asked of
// every field of every object made, so read from a table.
const std::array<bool, 256> extended_types = [] {
  std::array<bool, 256> a{};
  for (int t = 0; t < 256; t++) {
    const auto id = static_cast<TypeId>(t);
    a[static_cast<size_t>(t)] = cloned_series(id) || series::block_like(id) || id == T_BINARY || id == T_VECTOR || id == T_IMAGE;
  }
  return a;
}();
inline bool extended_series(TypeId t) { return extended_types[static_cast<uint8_t>(t)]; }

// A deep copy of a value through its type's copy slot, in place on the
// data stack; false when the type has no copy.
bool deep_copy(Cell* held) {
  auto copy = datatype::slot<A_COPY>(type_of(held));
  if (!copy) return false;
  uint32_t nl = held->header & HDR_NEW_LINE;
  copy(held, held, nullptr, 1, nullptr);
  held->header = (held->header & ~HDR_NEW_LINE) | nl;
  return true;
}

// Field i of ctx replaced by its deep copy. The context stays rooted by the
// caller's object cell.
void deep_copy_field(Node ctx, int32_t i) {
  Cell* saved = stack::top();
  Cell* held = stack::push(context::values(ctx) + i);
  if (deep_copy(held)) context::values(ctx)[i] = *held;
  stack::set_top(saved);
}

void rebind_field(Node ctx, int32_t i, const Cell* obj) {
  Cell* saved = stack::top();
  Cell* fn = stack::push(context::values(ctx) + i);
  rebind_function(fn, obj);
  context::values(ctx)[i] = *fn;
  stack::set_top(saved);
}

Cell hook_cell(uint32_t key, int32_t index, int32_t count) {
  uint32_t idx = index < 0 ? NO_HOOK : static_cast<uint32_t>(index);
  return Cell{T_PAIR, 0, (idx << 16) | (static_cast<uint32_t>(count) & 0xFFFF), key};
}
int32_t hook_index(const Cell* h) { return static_cast<int32_t>(h->w2) >> 16; }

// The hook's local count for the function now in the field. Counted afresh
// at each firing: a spec node kept as a cache key can be freed and reused by
// another spec after a collection, so no count is cached under it.
int32_t refresh_hook(Node hooks, int which, const Cell* fn) {
  int32_t count = function::count_locals(function::spec_node(fn), 0, false);
  Cell* h = buf_of(hooks)->cells() + which;
  *h = hook_cell(0, hook_index(h), count);
  return count;
}

void call_hook(Cell* fn, Node ctx, words::W name, int mask) {
  if (eval_function_hook) eval_function_hook(fn, ctx, words::sym(name), mask);
}

Cell* eval_path(Cell* parent, Cell* element, Cell* value, const PathStep& step) {
  TypeId t = type_of(element);
  if (t != T_WORD && t != T_SET_WORD && t != T_GET_WORD && t != T_LIT_WORD) {
    Cell path = step.path ? *step.path : fixed_none;
    Cell* p = stack::push(&path);
    fire(Err::invalid_path, p, element);
  }
  Node ctx = parent->w1;
  int32_t index = path_field(ctx, element);
  if (index >= 0) {
    // A memo of the lookup, left unstamped: a path step finds its field by
    // the word's symbol whatever the word is bound to.
    set_word_context(element, ctx);
    set_word_index(element, index);
  }
  auto missing = [&]() -> Cell* {
    if (step.lenient && step.tail) return unset::push();
    Cell path = step.path ? *step.path : fixed_none;
    Cell* p = stack::push(&path);
    if (step.tail) fire(Err::invalid_path, p, element);
    fire(Err::unset_path, p, element);
  };
  if (index < 0) return missing();
  if (value) {
    Cell* saved = stack::top();
    Cell* obj = stack::push(parent);
    Cell* w = stack::push(element);
    Cell* old = stack::push(context::values(ctx) + index);
    Cell* nv = stack::push(value);
    context::set_in(w, nv, ctx, false);
    if (obj->w3) fire_on_change(obj, w, old, nv);
    if (throwing()) return value;  // the caller stops at once
    stack::set_top(saved);
    return value;
  }
  Cell* v = context::values(ctx) + index;
  if (is_type(v, T_UNSET)) return missing();
  return v;
}

Cell* select(Cell* obj, Cell* key, Cell*, int, int, int, int, Cell*, Cell*, int, int) {
  TypeId t = type_of(key);
  if (t != T_WORD && t != T_SET_WORD && t != T_GET_WORD && t != T_LIT_WORD) {
    Cell* d = datatype::push(t);
    fire(Err::invalid_type, d);
  }
  return get_field(obj, key);
}

Cell* put(Cell* obj, Cell* key, Cell* value, int case_) {
  if (!is_type(key, T_WORD)) {
    Cell* d = datatype::push(type_of(key));
    fire(Err::invalid_key_type, d);
  }
  PathStep step{nullptr, -1, case_ != 0, false, true, false};
  eval_path(obj, key, value, step);
  return value;
}

Cell* modify(Cell* obj, Cell* field, Cell* value, int) {
  int32_t sym = word_symbol(field);
  if (words::is(sym, words::W::changed)) {
    if (!is_type(value, T_NONE)) fire(Err::invalid_arg, value);
    clear_changed(obj->w1);
  } else if (words::is(sym, words::W::owner)) {
    ownership::bind(obj, obj, nullptr);
  } else if (words::is(sym, words::W::owned)) {
    if (is_type(value, T_NONE)) {
      ownership::unbind(obj);
    } else if (is_type(value, T_BLOCK) && series::get_length(value, false) >= 1) {
      // [owner field]: only the cells the block holds (it read past its tail).
      Cell* c = series::buf(value)->cells() + series::head(value);
      Cell* o = stack::push(c);
      Cell* w = series::get_length(value, false) >= 2 ? stack::push(c + 1) : nullptr;
      ownership::bind(obj, o, w);
      stack::pop(w ? 2 : 1);
    }
  }
  return value;
}

Cell* copy(Cell* obj, Cell* result, Cell* part, int deep, Cell* types) {
  if (part) {
    Cell w = words::word(words::W::part);
    Cell* p = stack::push(&w);
    fire(Err::invalid_refine_arg, p, part);
  }
  return clone(obj, result, deep, types, true);
}

Cell* reflect(Cell* obj, int field) {
  Cell* saved = stack::top();
  Node ctx = obj->w1;
  int32_t n = context::size(ctx);
  Cell* result = stack::push_new();
  set_unset(result);  // marked by a collection inside the allocation below
  if (words::is(field, words::W::class_)) {
    *result = Cell{T_INTEGER, 0, obj->w2, 0};
  } else if (words::is(field, words::W::owner)) {
    *result = Cell{T_LOGIC, (context::cell(ctx)->header & HDR_OWNS_SERIES) ? 1u : 0u, 0, 0};
  } else if (words::is(field, words::W::events_q)) {
    *result = Cell{T_LOGIC, obj->w3 ? 1u : 0u, 0, 0};
  } else if (words::is(field, words::W::changed) || words::is(field, words::W::words) ||
             words::is(field, words::W::values) || words::is(field, words::W::body)) {
    *result = Cell{T_BLOCK, 0, memory::alloc_cells(n > 0 ? n * 2 : 1), 0};
    ctx = obj->w1;  // the allocation may have moved the context's node
    for (int32_t i = 0; i < n; i++) {
      Cell w = context::word_of(ctx, i);
      Cell v = context::values(ctx)[i];
      if (words::is(field, words::W::changed)) {
        if (!context::changed(ctx, i)) continue;
        w.header |= HDR_CHANGED;  // the mark goes with the word handed out
        *memory::new_tail_cell(result) = w;
      } else if (words::is(field, words::W::words)) {
        w.header = T_WORD;
        *memory::new_tail_cell(result) = w;
      } else if (words::is(field, words::W::values)) {
        *memory::new_tail_cell(result) = v;
      } else {
        w.header = T_SET_WORD | HDR_NEW_LINE;
        *memory::new_tail_cell(result) = w;
        if (is_type(&v, T_WORD)) set_type(&v, T_LIT_WORD);
        else if (is_type(&v, T_PATH)) set_type(&v, T_LIT_PATH);
        *memory::new_tail_cell(result) = v;
      }
    }
  } else {
    fire(Err::not_done);
  }
  Cell r = *result;
  stack::set_top(saved);
  return stack::set_result(&r);
}

int form(Cell* obj, Cell* buffer, Cell* arg, int part) {
  std::string_view seen = cycles::detect(obj, false);
  if (!seen.empty()) return actions::emit(buffer, seen, part);
  return serialize(obj, buffer, 0, 0, 0, arg, part, 0, 0, 0);
}

}  // namespace

namespace {

// Word lists found to name no hook, by their table node and its stamp. A
// list shared between contexts (objects made from one prototype) is never
// written again (each sharer copies it first), so an object made from a
// prototype with no hook asks once, not once per object.
struct NoHooks {
  Node table = 0;
  uint32_t stamp = 0;
};
std::array<NoHooks, 64> no_hooks;

void forget_spec_binds();

}  // namespace

void init() {
  datatype::Registration r{T_OBJECT, 0, "object!"};
  r.hashes(&hashtable::by_word<1>, true);
  r.marks(layout);
  r.set<A_MAKE>(&make).set<A_REFLECT>(&reflect).set<A_FORM>(&form).set<A_MOLD>(&mold)
      .set<A_EVAL_PATH>(&eval_path).set<A_COMPARE>(&compare).set<A_COPY>(&copy).set<A_PUT>(&put)
      .set<A_SELECT>(&select).set<A_MODIFY>(&modify);
  datatype::register_type(r);
  no_hooks.fill(NoHooks{});
  forget_spec_binds();
}

int32_t new_class_id() { return ++class_counter; }
int32_t last_class_id() { return class_counter; }
void set_last_class_id(int32_t id) { class_counter = id; }

Cell* make_at(Cell* cell, int32_t slots) {
  Node ctx = context::create(slots, false, true, 0, context::Kind::object);
  *cell = Cell{T_OBJECT, ctx, 0, 0};
  *context::owner(ctx) = *cell;
  return cell;
}

Cell* push(Node ctx, int32_t class_id) {
  Cell* c = stack::push_new();
  *c = Cell{T_OBJECT, ctx, static_cast<uint32_t>(class_id), 0};
  *context::owner(ctx) = *c;
  return c;
}

Node make_hooks(uint32_t key1, uint32_t key2, int32_t index1, int32_t count1, int32_t index2, int32_t count2) {
  Node n = memory::alloc_cells(2);
  *memory::alloc_tail_cell(buf_of(n)) = hook_cell(key1, index1, count1);
  *memory::alloc_tail_cell(buf_of(n)) = hook_cell(key2, index2, count2);
  return n;
}

Node find_hooks(Node ctx) {
  const bool shared = context::words_shared(ctx);
  NoHooks& memo = no_hooks[(context::table_of(ctx) * 0x9E3779B1u) >> 26];
  if (shared && memo.table == context::table_of(ctx) && memo.stamp == stamp::of(memo.table)) return 0;
  int32_t n = context::size(ctx);
  int32_t idx[2] = {-1, -1};
  // Each word's symbol resolved once: this runs for every object made.
  const int32_t on_change = symbol::resolve(words::sym(words::W::on_change));
  const int32_t on_deep_change = symbol::resolve(words::sym(words::W::on_deep_change));
  const Cell* list = context::words(ctx);
  for (int32_t i = 0; i < n; i++) {
    int32_t s = symbol::resolve(word_symbol(list + i));
    if (s == on_change) idx[0] = i;
    else if (s == on_deep_change) idx[1] = i;
  }
  if (idx[0] < 0 && idx[1] < 0) {
    if (shared) memo = NoHooks{context::table_of(ctx), stamp::of(context::table_of(ctx))};
    return 0;
  }
  uint32_t key[2] = {0, 0};
  int32_t count[2] = {0, 0};
  for (int k = 0; k < 2; k++) {
    if (idx[k] < 0) continue;
    Cell v = context::values(ctx)[idx[k]];
    if (!is_type(&v, T_FUNCTION) && !is_type(&v, T_ROUTINE)) {
      Cell w = *context::word_at(ctx, idx[k]);
      Cell* wp = stack::push(&w);
      Cell* d = datatype::push(type_of(&v));
      fire(Err::bad_field_set, wp, d);
    }
    count[k] = function::count_locals(function::spec_node(&v), 0, false);
  }
  return make_hooks(key[0], key[1], idx[0], count[0], idx[1], count[1]);
}

void attach_hooks(Cell* obj) {
  collector::KeepNodes keep;
  obj->w3 = find_hooks(obj->w1);
  if (deep_hook_q(obj)) ownership::bind(obj, obj, nullptr);
  *context::owner(obj->w1) = *obj;
}

bool deep_hook_q(const Cell* obj) {
  return obj->w3 && hook_index(buf_of(obj->w3)->cells() + 1) != -1;
}

// The hooks read what they hold through the data stack after the call, so
// nodes may move while a hook runs (callers that hold nodes across keep them).
void fire_on_change(Cell* obj, Cell* word, Cell* old_value, Cell* new_value) {
  if (!obj->w3) return;
  int32_t index = hook_index(buf_of(obj->w3)->cells());
  if (index < 0) return;
  Node ctx = obj->w1;
  Cell* saved = stack::top();
  Cell* fn = stack::push(context::values(ctx) + index);
  if (!is_type(fn, T_FUNCTION)) fire(Err::invalid_obj_evt, fn);
  function::materialize(fn);
  int32_t count = refresh_hook(obj->w3, 0, fn);
  // The handler always gets a word, also for a set-word of a spec block.
  Cell* w = word;
  if (word_context(word) != ctx || type_of(word) != T_WORD) {
    w = stack::push(word);
    set_type(w, T_WORD);
    if (word_context(w) != ctx) context::bind_word(ctx, w);
  }
  Cell name = words::word(words::W::on_change);
  stack::mark_func(&name, function::context_of(fn));
  stack::push(w);
  stack::push(old_value);
  stack::push(new_value);
  if (count > 0) function::init_locals(count);
  call_hook(fn, ctx, words::W::on_change, 8);
  if (throwing()) return;  // the stacks are the exit's target's now
  stack::unwind_func();
  stack::set_top(saved);
}

void fire_on_deep_change(Cell* owner, Cell* word, Cell* target, Cell* action, Cell* value, int32_t index,
                         int32_t part) {
  if (!owner->w3) fire(Err::invalid_obj_evt, owner);
  int32_t hi = hook_index(buf_of(owner->w3)->cells() + 1);
  if (hi < 0) return;
  Node ctx = owner->w1;
  Cell* saved = stack::top();
  Cell* fn = stack::push(context::values(ctx) + hi);
  if (!is_type(fn, T_FUNCTION)) {
    stack::set_top(saved);
    return;
  }
  function::materialize(fn);
  int32_t count = refresh_hook(owner->w3, 1, fn);
  Cell name = words::word(words::W::on_deep_change);
  stack::mark_func(&name, function::context_of(fn));
  stack::push(owner);
  stack::push(word);
  stack::push(target);
  stack::push(action);
  stack::push(value ? value : &fixed_none);
  Cell i{T_INTEGER, 0, static_cast<uint32_t>(index), 0}, p{T_INTEGER, 0, static_cast<uint32_t>(part), 0};
  stack::push(&i);
  stack::push(&p);
  if (count > 0) function::init_locals(count);
  call_hook(fn, ctx, words::W::on_deep_change, 16);
  if (throwing()) return;  // the stacks are the exit's target's now
  stack::unwind_func();
  stack::set_top(saved);
}

Cell* get_field(const Cell* obj, const Cell* word) {
  int32_t i = find_field(obj, word);
  return i >= 0 ? context::values(obj->w1) + i : &fixed_none;
}

int32_t find_field(const Cell* obj, const Cell* word) {
  return context::find_word(obj->w1, word_symbol(word), true);
}

int32_t field_count(const Cell* obj) { return context::size(obj->w1); }
Cell* get_values(const Cell* obj) { return context::values(obj->w1); }

void clear_changed(Node ctx) { context::clear_changed(ctx); }

Cell* clone(Cell* src, Cell* dst, bool deep, Cell* types, bool recompute_hooks) {
  collector::KeepNodes keep;
  Cell s = *src;
  Cell type_set = types ? *types : fixed_none;
  Cell* saved = stack::top();
  Cell* hold = stack::push(&s);
  Cell* d = stack::push(&s);
  Node ctx = context::clone(d, context::Kind::object);
  int32_t n = context::size(ctx);
  std::copy_n(context::values(hold->w1), n, context::values(ctx));
  d->w3 = recompute_hooks ? 0 : s.w3;
  *context::owner(ctx) = *d;
  // Functions are always rebound: one the clone shared with the source
  // would still run in the source object. A shared method of the clone
  // stands for the rebound copy (method.h), made when first needed. Other
  // fields are shared unless copied below.
  const bool shared = method::share_as_before(hold, d, n);
  const method::SharesState before = method::shares_state();
  // Methods shared as before and no deep copy: no field needs a look.
  for (int32_t i = 0; i < n && (!shared || (deep && !types)); i++) {
    TypeId t = type_of(context::values(ctx) + i);
    if (t == T_FUNCTION) {
      if (!shared && !method::share(hold, d, i, n)) rebind_field(ctx, i, d);
    } else if (deep && !types && cloned_series(t)) {
      deep_copy_field(ctx, i);
    }
  }
  if (!shared) method::note_shares(hold, d, n, before);
  if (types && n > 0) {
    if (deep) {
      if (cycles::find(hold->w1)) {
        cycles::reset();
        fire(Err::no_cycle);
      }
      cycles::push(hold->w1);
    }
    Cell* store = stack::push_new();
    *store = Cell{T_BLOCK, 0, context::store_of(ctx), 0};
    Cell* ts = stack::push(&type_set);
    block::copy_types(store, 0, n, 1, deep, ts);
    if (deep) cycles::pop();
  }
  if (recompute_hooks) attach_hooks(d);
  Cell r = *d;
  stack::set_top(saved);
  *dst = r;
  return dst;
}

Cell* rebind_function(Cell* fn, const Cell* obj_in) {
  collector::KeepNodes keep;
  function::materialize(fn);  // a shared method: what it stands for, rebound
  if (is_type(function::more(fn), T_NONE)) fire(Err::bad_func_def, fn);
  Cell* saved = stack::top();
  Cell* obj = stack::push(obj_in);
  Cell* spec = stack::push_new();
  *spec = Cell{T_BLOCK, 0, function::spec_node(fn), 0};
  Cell* holder = stack::push(fn);
  Node fctx = context::clone(holder, context::Kind::function);
  uint32_t flags = fn->header & (HDR_TRACE | HDR_NO_TRACE | HDR_LIBRARY);
  // push copies the body deeply and, with a context given, leaves the copy
  // unbound: bound here, first to the object, then to the new arguments.
  function::push(spec, function::more(fn), fctx, 0, 0, flags);
  Cell* nf = stack::top() - 1;
  Cell* body = stack::push(function::more(nf));
  context::bind(body, obj->w1, true);
  context::bind(body, fctx, false);
  set_unset(function::more(nf) + 2);
  *fn = *nf;
  stack::set_top(saved);
  return fn;
}

bool extend_from_object(Cell* dst, Node src) {
  collector::KeepNodes keep;
  Node d = dst->w1;
  int32_t before = context::size(d);
  Cell* saved = stack::top();
  for (int32_t i = 0; i < context::size(src); i++) {
    Cell w = *context::word_at(src, i);
    set_word_index(&w, -1);
    Cell* wp = stack::push(&w);
    Cell* vp = stack::push(context::values(src) + i);
    context::set_in(wp, vp, d, false);
    stack::set_top(saved);
  }
  for (int32_t i = 0; i < context::size(d); i++) {
    TypeId t = type_of(context::values(d) + i);
    if (extended_series(t)) deep_copy_field(d, i);
    else if (t == T_FUNCTION) rebind_field(d, i, dst);
  }
  return context::size(d) > before;
}

void copy_series_fields(Node src, Node dst, bool copy_all) {
  collector::KeepNodes keep;
  int32_t n = std::min(context::size(src), context::size(dst));
  Cell* saved = stack::top();
  for (int32_t i = 0; i < n; i++) {
    if (!copy_all) {
      // The fields up to the next series passed in one sweep: nothing
      // allocates until a copy is made.
      const Cell* v = context::values(src);
      while (i < n && !extended_series(type_of(v + i))) i++;
      if (i == n) break;
    }
    const TypeId t = type_of(context::values(src) + i);
    if (!extended_series(t)) {
      if (copy_all) context::values(dst)[i] = context::values(src)[i];
      continue;
    }
    Cell* held = stack::push(context::values(src) + i);
    if (deep_copy(held) && series::block_like(t)) context::bind(held, dst, true);
    context::values(dst)[i] = *held;
    stack::set_top(saved);
  }
}

bool construct_fields(Node ctx, const Cell* spec_in, bool only) {
  collector::KeepNodes keep;
  int32_t before = context::size(ctx);
  Cell* saved = stack::top();
  Cell* spec = stack::push(spec_in);
  auto len = [&] { return static_cast<int32_t>(series::buf(spec)->cell_count()); };
  auto at = [&](int32_t i) { return series::buf(spec)->cells() + i; };
  for (int32_t i = series::head(spec); i < len(); i++) {
    if (!is_type(at(i), T_SET_WORD)) continue;
    int32_t j = i;
    while (j < len() && is_type(at(j), T_SET_WORD)) j++;
    Cell v = j < len() ? *at(j) : fixed_none;
    if (!only && is_type(&v, T_WORD)) {
      int32_t sym = word_symbol(&v);
      if (words::is(sym, words::W::true_) || words::is(sym, words::W::yes) || words::is(sym, words::W::on))
        v = fixed_true;
      else if (words::is(sym, words::W::false_) || words::is(sym, words::W::no) || words::is(sym, words::W::off))
        v = fixed_false;
      else if (words::is(sym, words::W::none))
        v = fixed_none;
    }
    Cell* w = stack::push(at(i));
    context::put(ctx, w, &v);
    stack::set_top(saved + 1);
  }
  stack::set_top(saved);
  return context::size(ctx) > before;
}

Cell* construct(const Cell* spec_in, const Cell* proto_in, bool only) {
  collector::KeepNodes keep;
  Cell spec_v = *spec_in;
  Cell proto_v = proto_in ? *proto_in : fixed_none;
  Cell* result = stack::push_new();
  set_unset(result);
  Cell* spec = stack::push(&spec_v);
  if (proto_in) {
    Cell* proto = stack::push(&proto_v);
    datatype::slot<A_COPY>(T_OBJECT)(proto, result, nullptr, 1, nullptr);
  } else {
    make_at(result, 4);
    result->w2 = static_cast<uint32_t>(new_class_id());
    *context::owner(result->w1) = *result;
  }
  construct_fields(result->w1, spec, only);
  stack::set_top(result + 1);
  return result;
}

// Nothing here allocates but the hooks, which run with nodes as free to move
// as the caller lets them be: the context is read again after each.
void set_many(Cell* obj_in, const Cell* value_in, bool any, bool only, bool some) {
  Cell* saved = stack::top();
  Cell* obj = stack::push(obj_in);
  Cell* src = stack::push(value_in);
  Node ctx = obj->w1;
  int32_t n = context::size(ctx);
  int32_t hook1 = -1, hook2 = -1;
  if (obj->w3) {
    hook1 = hook_index(buf_of(obj->w3)->cells());
    hook2 = hook_index(buf_of(obj->w3)->cells() + 1);
  }
  enum class From { block, object, one } from = From::one;
  if (!only && is_type(src, T_BLOCK)) from = From::block;
  else if (!only && type_of(src) == T_OBJECT) from = From::object;
  // The source cell paired with field i (by position), or null past its end.
  auto source_at = [&](int32_t i) -> Cell* {
    switch (from) {
      case From::block: {
        int32_t k = series::head(src) + i;
        return k < static_cast<int32_t>(series::buf(src)->cell_count()) ? series::buf(src)->cells() + k : nullptr;
      }
      case From::object:
        return i < context::size(src->w1) ? context::values(src->w1) + i : nullptr;
      default:
        return src;
    }
  };
  if (!only && !some && !any) {
    for (int32_t i = 0; i < n; i++) {
      Cell* c = source_at(i);
      if (!c) break;
      if (is_type(c, T_UNSET)) {
        Cell w = *context::word_at(ctx, i);
        set_type(&w, T_WORD);
        Cell* wp = stack::push(&w);
        fire(Err::need_value, wp);
      }
    }
  }
  for (int32_t i = 0; i < n && i < context::size(ctx); i++) {
    Cell v;
    if (from == From::object) {
      int32_t k = context::find_word(src->w1, word_symbol(context::word_at(ctx, i)), true);
      if (k < 0) continue;  // a field the source lacks is left alone
      v = context::values(src->w1)[k];
    } else {
      Cell* c = source_at(i);
      v = c ? *c : fixed_none;
    }
    if (some && is_type(&v, T_NONE)) continue;
    context::mark_changed(ctx, i);
    if (i == hook1 || i == hook2) continue;  // set never replaces a hook
    stamp::note_set(context::values(ctx) + i, &v);
    if (!obj->w3) {
      context::values(ctx)[i] = v;
      continue;
    }
    Cell* w = stack::push(context::word_at(ctx, i));
    set_type(w, T_WORD);
    set_word_context(w, ctx);
    set_word_index(w, i);
    Cell* old = stack::push(context::values(ctx) + i);
    Cell* nv = stack::push(&v);
    context::values(ctx)[i] = v;
    fire_on_change(obj, w, old, nv);
    if (throwing()) return;
    ctx = obj->w1;
    stack::set_top(src + 1);
  }
  stack::set_top(saved);
}

void clear_new_lines(Node ctx) {
  for (Cell *v = context::values(ctx), *e = v + context::size(ctx); v < e; v++) clear_new_line(v);
}

namespace {

// Objects made from one spec block (in a loop, most often) share one word
// list, as objects made from one prototype do: each costs no table of its
// own, and a path's kept steps hold for all of them. The last object made
// from each of a few specs is the model, kept (with its spec) as a root:
// the next object from that spec, unchanged since (its stamp) and with the
// model's list as the spec made it (its size), starts from the model's
// list; a set-word the spec gains, or a word the model gains later, gives
// that one a list of its own, as for a prototype.
struct SpecShape {
  Cell spec = fixed_none;   // the block at its head
  Cell model = fixed_none;  // the object
  int32_t size = 0;
  uint32_t stamp = 0;
};
constexpr size_t SPEC_SHAPES = 8;
std::array<SpecShape, SPEC_SHAPES> spec_shapes;
const bool share_spec_words = !switches::get().no_shared_words;

void mark_spec_shapes() {
  for (SpecShape& e : spec_shapes) {
    collector::mark_cell(&e.spec);
    collector::mark_cell(&e.model);
  }
}

// Nodes are multiples of 8: their low bits would pick one slot.
size_t spec_slot(const Cell* spec, size_t slots) { return (series::node_of(spec) * 0x9E3779B1u >> 16) % slots; }

SpecShape& shape_slot(const Cell* spec) { return spec_shapes[series::node_of(spec) % SPEC_SHAPES]; }

// The model for an object made from spec, or 0.
Node spec_model(const Cell* spec) {
  if (!share_spec_words) return 0;
  const SpecShape& e = shape_slot(spec);
  if (!is_type(&e.spec, T_BLOCK) || series::node_of(&e.spec) != series::node_of(spec) ||
      series::head(&e.spec) != series::head(spec) || stamp::of(series::node_of(spec)) != e.stamp)
    return 0;
  const Node model = e.model.w1;
  return context::size(model) == e.size ? model : 0;
}

void note_spec_model(const Cell* spec, const Cell* obj) {
  if (!share_spec_words) return;
  collector::add_root_marker_once<mark_spec_shapes>();
  shape_slot(spec) = SpecShape{*spec, *obj, context::size(obj->w1), stamp::of(series::node_of(spec))};
}

// A spec block made into objects of one prototype again and again (make P
// [x: a] in a function): while neither the block (its stamp, as the last
// such make's bind left it) nor the objects' shared word list has changed,
// its set-words add no field and the bind sets the same cells to the same
// fields. Kept per block: those cells, so that a make binds them without
// looking up every word. Held weakly: an entry keeps neither its block nor
// an object alive (the last one made holds whatever it refers to), and its
// word list is known again by its node and that node's stamp, which a node
// taken anew never bears.
struct SpecBind {
  Node spec = 0;
  int32_t head = 0;
  uint32_t stamp = 0;
  Node table = 0, words = 0;
  uint32_t words_stamp = 0;
  int32_t size = 0;
  uint32_t moves = 0;  // the node compactions when kept
  // The blocks the bind entered (a spec's either or func bodies), with the
  // stamps the bind left them: each must be as it was too.
  std::vector<std::pair<Node, uint32_t>> nested;
  struct Bound {
    int32_t blk;  // -1: the spec's own cells, else an index into nested
    int32_t cell, index;
  };
  std::vector<Bound> bound;
};
constexpr size_t SPEC_BINDS = 32;
std::array<SpecBind, SPEC_BINDS> spec_binds;

void sweep_spec_binds() {
  for (SpecBind& e : spec_binds)
    if (e.spec && !collector::is_marked(e.spec)) e = SpecBind{};
}

void forget_spec_binds() {
  spec_binds.fill(SpecBind{});
  static const bool swept = (collector::add_weak_sweeper(&sweep_spec_binds), true);
  (void)swept;
}

SpecBind& bind_slot(const Cell* spec) { return spec_binds[spec_slot(spec, SPEC_BINDS)]; }

// Binds spec to the object at obj as a make's bind would, from what the last
// make of this block kept; false (nothing done) when that no longer holds.
bool bind_as_kept(const Cell* spec, const Cell* obj) {
  if (!share_spec_words) return false;
  SpecBind& e = bind_slot(spec);
  const Node blk = series::node_of(spec), ctx = obj->w1;
  if (e.spec != blk || e.head != series::head(spec) || stamp::of(blk) != e.stamp ||
      e.moves != collector::node_compactions || context::table_of(ctx) != e.table ||
      context::words_node(ctx) != e.words || stamp::of(e.words) != e.words_stamp || context::size(ctx) != e.size)
    return false;
  for (const auto& [n, st] : e.nested)
    if (stamp::of(n) != st) return false;
  for (const SpecBind::Bound& b : e.bound) {
    Cell* c = buf_of(b.blk < 0 ? blk : e.nested[static_cast<size_t>(b.blk)].first)->cells() + b.cell;
    set_word_context(c, ctx);
    set_word_index(c, b.index);
  }
  stamp::bump(blk);
  e.stamp = stamp::of(blk);
  // A nested block whose words the bind turned to this object has changed
  // as the bind would have changed it.
  int32_t last = -1;
  for (const SpecBind::Bound& b : e.bound) {
    if (b.blk < 0 || b.blk == last) continue;
    last = b.blk;
    auto& [n, st] = e.nested[static_cast<size_t>(b.blk)];
    stamp::bump(n);
    st = stamp::of(n);
  }
  return true;
}

// The cells of n from its cell from on that the bind of a spec to ctx left
// bound to ctx, into e (which: n's place in e.nested, -1 for the spec), and
// the blocks it entered; false when the spec is too deep or too wide to
// keep, or holds a block twice (a bind enters it once).
bool note_bound(SpecBind& e, Node n, int32_t from, int32_t which, Node ctx, int depth) {
  constexpr int MAX_DEPTH = 4;
  constexpr size_t MAX_NESTED = 16;
  SeriesBuf* b = buf_of(n);
  const Cell* cells = b->cells();
  const int32_t count = static_cast<int32_t>(b->cell_count());
  for (int32_t i = from; i < count; i++) {
    const TypeId t = type_of(cells + i);
    if (series::block_like(t)) {
      const Node inner = series::node_of(cells + i);
      if (!inner) continue;
      if (depth >= MAX_DEPTH || e.nested.size() >= MAX_NESTED || inner == e.spec) return false;
      for (const auto& [m, st] : e.nested)
        if (m == inner) return false;
      e.nested.emplace_back(inner, 0);
      const auto at = static_cast<int32_t>(e.nested.size() - 1);
      if (!note_bound(e, inner, 0, at, ctx, depth + 1)) return false;
      e.nested[static_cast<size_t>(at)].second = stamp::of(inner);
    } else if (any_word(t) && word_context(cells + i) == ctx) {
      e.bound.push_back({which, i, word_index(cells + i)});
    }
  }
  return true;
}

// Keeps what the bind of spec to the object at obj did, when the object
// shares its word list.
void keep_bind(const Cell* spec, const Cell* obj) {
  if (!share_spec_words) return;
  const Node blk = series::node_of(spec), ctx = obj->w1;
  if (!context::words_shared(ctx)) return;
  SpecBind e;
  e.spec = blk;
  if (!note_bound(e, blk, series::head(spec), -1, ctx, 0)) return;
  const Node words = context::words_node(ctx);
  e.head = series::head(spec);
  e.stamp = stamp::of(blk);
  e.table = context::table_of(ctx);
  e.words = words;
  e.words_stamp = stamp::of(words);
  e.size = context::size(ctx);
  e.moves = collector::node_compactions;
  bind_slot(spec) = std::move(e);
}

}  // namespace

Cell* make(Cell* proto, Cell* spec, int /*type*/) {
  std::optional<collector::KeepNodes> keep(std::in_place);
  Cell* result = stack::push_new();
  set_unset(result);
  bool has_proto = is_type(proto, T_OBJECT);
  int32_t proto_class = has_proto ? static_cast<int32_t>(proto->w2) : 0;
  Node proto_ctx = has_proto ? proto->w1 : 0;
  Cell* proto_held = has_proto ? stack::push(proto) : nullptr;
  // A shallow clone: the series fields are copied (and bound to the new
  // object) from the prototype below, so a deep clone would copy them twice.
  Node model = !has_proto && is_type(spec, T_BLOCK) ? spec_model(spec) : 0;
  if (has_proto) {
    clone(proto_held, result, false, nullptr, false);
  } else if (model) {
    const Node ctx = context::create(context::size(model), false, true, model, context::Kind::object);
    *result = Cell{T_OBJECT, ctx, 0, 0};
    *context::owner(ctx) = *result;
  } else {
    make_at(result, 4);
  }
  switch (type_of(spec)) {
    case T_OBJECT: {
      Cell* src = stack::push(spec);
      bool added = extend_from_object(result, src->w1);
      stack::set_top(result + 1);
      result->w2 = static_cast<uint32_t>(added || !has_proto ? new_class_id() : proto_class);
      attach_hooks(result);
      break;
    }
    case T_BLOCK: {
      Cell* body = stack::push(spec);
      bool added = false;
      if (has_proto && bind_as_kept(body, result)) {
        *context::owner(result->w1) = *result;
      } else {
        added = context::collect_set_words(result->w1, body);
        *context::owner(result->w1) = *result;
        context::bind(body, result->w1, true);
        if (has_proto && !added) keep_bind(body, result);
      }
      if (!has_proto) note_spec_model(body, result);
      if (has_proto) copy_series_fields(proto_ctx, result->w1, false);
      // The body (and the prototype's hooks its set-words fire) runs with
      // nodes as free to move as the caller lets them be: from here on the
      // object is read through its data-stack cell.
      keep.reset();
      if (eval_block_hook) eval_block_hook(body);
      else assign_in_order(body, result);
      if (throwing()) return result;  // the stacks are the pending exit's
      clear_changed(result->w1);
      clear_new_lines(result->w1);
      result->w2 = static_cast<uint32_t>(added || !has_proto ? new_class_id() : proto_class);
      attach_hooks(result);
      break;
    }
    default:
      fire(Err::malconstruct, spec);
  }
  stack::set_top(result + 1);
  return result;
}

namespace {

// The last field that mold and form write: the hook fields are left out
// unless /all. -1 when none is written.
int32_t last_shown(Node ctx, int all) {
  int32_t last = context::size(ctx) - 1;
  for (; last >= 0 && !all; last--) {
    int32_t s = word_symbol(context::word_at(ctx, last));
    if (!words::is(s, words::W::on_change) && !words::is(s, words::W::on_deep_change)) break;
  }
  return last;
}

}  // namespace

int serialize(Cell* obj, Cell* buffer, int only, int all, int flat, Cell* arg, int part, int newline_mode,
              int indent, int lead) {
  Node ctx = obj->w1;
  // The separator goes only between written fields, so no hook field left
  // out leaves one behind, and an object with only hook fields writes nothing.
  int32_t last = last_shown(ctx, all);
  if (last < 0) return part;
  const char* sep = "\n";
  if (flat) {
    newline_mode = 0;
    sep = " ";
  } else if (lead) {
    if (only) newline_mode = 0;
    else part = actions::emit(buffer, "\n", part);
  }
  cycles::push(ctx);
  Cell* saved = stack::top();
  for (int32_t i = 0; i <= last; i++) {
    if (part <= 0) break;
    ctx = obj->w1;  // molding the last value may have moved the context's node
    Cell w = *context::word_at(ctx, i);
    int32_t s = word_symbol(&w);
    if (!all && (words::is(s, words::W::on_change) || words::is(s, words::W::on_deep_change))) continue;
    if (newline_mode) part = actions::append_indent(buffer, indent, part);
    w.header = T_WORD;
    Cell* wp = stack::push(&w);
    part = word::mold(wp, buffer, 0, 0, 0, nullptr, part, 0);
    part = actions::emit(buffer, ": ", part);
    Cell* v = stack::push(context::values(ctx) + i);
    if ((v->header & HDR_TYPE_MASK) == 0) set_unset(v);
    if (is_type(v, T_WORD)) part = actions::emit(buffer, "'", part);
    part = actions::mold(v, buffer, 0, all, flat, arg, part, indent);
    if (newline_mode || i < last) part = actions::emit(buffer, sep, part);
    stack::set_top(saved);
  }
  stack::set_top(saved);
  cycles::pop();
  return part;
}

int mold(Cell* obj, Cell* buffer, int only, int all, int flat, Cell* arg, int part, int indent) {
  std::string_view seen = cycles::detect(obj, true);
  if (!seen.empty()) return actions::emit(buffer, seen, part);
  if (!only) part = actions::emit(buffer, "make object! [", part);
  part = serialize(obj, buffer, only, all, flat, arg, part, 1, indent + 1, 1);
  if (!flat && indent > 0 && last_shown(obj->w1, all) >= 0) part = actions::append_indent(buffer, indent, part);
  if (!only) part = actions::emit(buffer, "]", part);
  return part;
}

int compare(Cell* a, Cell* b, int op) {
  if (!is_type(b, T_OBJECT)) return COMPARE_INVALID;
  Node ca = a->w1, cb = b->w1;
  if (ca == cb) return 0;
  if (op == COMP_SAME) return -1;
  if (cycles::find(ca)) return cycles::find(cb) ? 0 : -1;
  int32_t na = context::size(ca), nb = context::size(cb);
  if (na != nb) return na < nb ? -1 : 1;
  if (na == 0) return 0;
  cycles::push(ca);
  cycles::push(cb);
  int result = 0;
  Cell* saved = stack::top();
  for (int32_t i = 0; i < na && result == 0; i++) {
    int32_t sa = symbol::resolve(word_symbol(context::word_at(ca, i)));
    int32_t sb = symbol::resolve(word_symbol(context::word_at(cb, i)));
    if (sa != sb) {
      result = sa < sb ? -1 : 1;
      break;
    }
    Cell* va = stack::push(context::values(ca) + i);
    Cell* vb = stack::push(context::values(cb) + i);
    TypeId ta = type_of(va), tb = type_of(vb);
    auto numeric = [](TypeId t) { return t == T_INTEGER || t == T_FLOAT || t == T_PERCENT; };
    if (ta == tb || (any_word(ta) && any_word(tb)) || (numeric(ta) && numeric(tb))) {
      result = actions::compare(va, vb, op);
      if (result == COMPARE_INVALID) result = 1;
    } else {
      result = ta < tb ? -1 : 1;
    }
    stack::set_top(saved);
  }
  cycles::pop();
  cycles::pop();
  return result;
}

int compare_as_objects(const Cell* value1, const Cell* value2, TypeId t, int op) {
  if (!is_type(value2, t)) return COMPARE_INVALID;
  Cell a = *value1, b = *value2;
  set_type(&a, T_OBJECT);
  set_type(&b, T_OBJECT);
  return compare(&a, &b, op);
}

}  // namespace xeb::object
