// Compiled forms: the tables that find a body's form, the counts that decide
// when a body is worth one (warm-up with backoff, nothing kept for good),
// the checks that keep a form true to its body, the collector's view of
// the forms, and the ways in from the interpreter.
#include "evaluator/compiled.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "datatypes/context.h"
#include "datatypes/function.h"
#include "datatypes/integer.h"
#include "datatypes/object.h"
#include "datatypes/series.h"
#include "datatypes/typeset.h"
#include "evaluator/compiled_decode.h"
#include "evaluator/compiled_form.h"
#include "evaluator/compiled_run.h"
#include "evaluator/internal.h"
#include "evaluator/trace.h"
#include "runtime/collector.h"
#include "runtime/frames.h"
#include "runtime/stack.h"
#include "runtime/stamp.h"
#include "runtime/switches.h"

namespace xeb::interpreter::compiled {

const bool switched_off = switches::get().no_compiled;
Counts counts;

namespace {

// Every form by its id; a free id is reused with the next generation, so a
// call site's cache of (id, generation) never finds another body's form.
std::vector<std::unique_ptr<Form>> forms;
std::vector<uint32_t> generations;
std::vector<int32_t> free_ids;

// A warm body's entry: its form (by id and generation), and the calls it
// rests after a try that gave nothing (twice as many after each, up to a
// bound). Keyed by the body block's node with the context its words are
// the call's own of, and the kind of body (a function's, or a loop's by
// its native).
struct Key {
  Node body;
  Node fctx;
  int8_t kind;  // -1 a function's body, else the Loop
  bool operator==(const Key&) const = default;
};
struct KeyHash {
  size_t operator()(const Key& k) const {
    return (uint64_t{k.body} * 0x9E3779B97F4A7C15ull) ^ (uint64_t{k.fctx} << 7) ^ static_cast<size_t>(k.kind + 1);
  }
};
struct Entry {
  int32_t form = -1;
  uint32_t gen = 0;
  uint32_t rest = 0, backoff = 0;
  // A loop form's: the times its function's slots were found elsewhere
  // than where its code reads them (a body run from places apart).
  uint32_t moved = 0;
};
std::unordered_map<Key, Entry, KeyHash> entries;

constexpr uint32_t WARM = 3;          // a function's calls before its body is compiled
// A library function's: the console's start and a script's setup call many
// of them a few times each, where decoding would cost more than it saves.
constexpr uint32_t WARM_LIBRARY = 16;

// The calls of bodies still warming, in a small table of their own: most
// functions a program makes are called once or twice and never get an
// entry. Bodies that share a place share its count (warmed, below). A
// place also keeps the form last found for its body: a call site met by
// many functions (a method of many objects made from one prototype, each
// with its own copy) finds theirs here first.
struct Warming {
  Key key{0, 0, 0};
  uint32_t calls = 0;
  int32_t form = -1;
  uint32_t gen = 0;
};
constexpr size_t WARMING = 1024;
std::array<Warming, WARMING> warming;

Warming& warming_of(const Key& key) { return warming[(KeyHash{}(key) >> 40) % WARMING]; }

// Whether this call of the body of key makes it warm after warm calls. The
// count is the place's: a body that takes the place from another goes on
// from the count that one left, so that two bodies called in turn that
// share a place warm as soon as either would alone (each starting afresh,
// they never did: a method so placed ran in the interpreter for good).
bool warmed(const Key& key, uint32_t warm) {
  Warming& w = warming_of(key);
  if (!(w.key == key)) {
    w.key = key;
    w.form = -1;
    w.gen = 0;
  }
  if (++w.calls < warm) return false;
  w = Warming{};
  return true;
}

// The form found or made for the body of key, kept in its place (the
// place's count left as it is).
void place_form(const Key& key, const Form* f) {
  Warming& w = warming_of(key);
  w.key = key;
  w.form = f->id;
  w.gen = f->gen;
}
// Many functions of one spec, each decoded (a func made from the same block
// at each call of its maker, each object's own copy of a prototype's method
// made real): a new one of them warms over more calls, so that one called a
// few times costs no decoding. Counted by the spec's node, each time a body
// or context other than the last one's is decoded (one function decoded
// again, its form gone idle, counts once); a node freed and taken by another
// spec only changes when that one warms.
struct SpecDecodes {
  Key last{0, 0, 0};
  uint32_t bodies = 0;
};
std::unordered_map<Node, SpecDecodes> decodes_by_spec;
constexpr uint32_t MANY_BODIES = 8;
constexpr uint32_t WARM_MANY = 48;

uint32_t warm_for(const Cell* fn) {
  if (fn->header & HDR_LIBRARY) return WARM_LIBRARY;
  // A closure its template's form ran hundreds of times is warm already:
  // walking it over another warm-up costs more than its decoding.
  if (function::may_be_made_from(fn) && function::closure_hot(fn)) return 1;
  const auto it = decodes_by_spec.find(function::spec_node(fn));
  return it != decodes_by_spec.end() && it->second.bodies >= MANY_BODIES ? WARM_MANY : WARM;
}

void count_decode(const Cell* fn, const Key& key) {
  if (decodes_by_spec.size() > 65536) decodes_by_spec.clear();
  SpecDecodes& d = decodes_by_spec[function::spec_node(fn)];
  if (d.last == key) return;
  d.last = key;
  d.bodies++;
}

constexpr uint32_t MAX_BACKOFF = 1024;
// A form none has run for this many collections goes (its function may be
// gone, and its constants hold the body's blocks alive meanwhile); the next
// call that wants one decodes it again.
constexpr uint32_t IDLE_COLLECTIONS = 0;

Form* new_form() {
  int32_t id;
  if (!free_ids.empty()) {
    id = free_ids.back();
    free_ids.pop_back();
  } else {
    id = static_cast<int32_t>(forms.size());
    forms.emplace_back();
    generations.push_back(0);
  }
  if (!forms[static_cast<size_t>(id)]) forms[static_cast<size_t>(id)] = std::make_unique<Form>();
  Form* f = forms[static_cast<size_t>(id)].get();
  f->id = id;
  f->gen = ++generations[static_cast<size_t>(id)];
  f->used = collector::collections;
  return f;
}

// A form that goes keeps its object for the next one (a call site's
// pointer to it stays safe to read: the generation tells them apart), but
// not its tables: a new form is built in the spare's room and copied to
// its own size, so what a dropped form held would only wait, unused.
void drop(int32_t id) {
  Form& f = *forms[static_cast<size_t>(id)];
  Form gone;
  f.each_table(gone, [](auto& mine, auto& theirs) { mine.swap(theirs); });
  f.reset();
  forms[static_cast<size_t>(id)]->gen = ++generations[static_cast<size_t>(id)];
  free_ids.push_back(id);
}

// Forms a newer one replaced for their body (a better decoding, a stale
// form made again): no new run takes them, so each goes as soon as no run
// under way holds it, rather than waiting idle for the next collection.
std::vector<std::pair<int32_t, uint32_t>> retired;

bool on_acts(const Form* f) {
  for (size_t i = 0; i < running::acts.size(); i++)
    if (running::acts.a[i].f == f) return true;
  return false;
}

void drop_retired() {
  std::erase_if(retired, [](const std::pair<int32_t, uint32_t>& r) {
    Form* f = form_at(r.first, r.second);
    if (f && (f->running || on_acts(f))) return false;
    if (f) drop(f->id);
    return true;
  });
}

// The form's code blocks marked in their stamps: a write to one moves the
// binding epoch, which every form checks after each call.
void mark_code(Form& f) {
  for (int32_t b : f.blocks) {
    const Node n = series::node_of(&f.k[static_cast<size_t>(b)]);
    stamp::mark_code(n);
  }
}

// A try that gave no form: the body rests for a while.
void rest(Entry& e) {
  e.backoff = e.backoff ? std::min(2 * e.backoff, MAX_BACKOFF) : 1;
  e.rest = e.backoff;
}

// The object hints marking met, decided after it (sweep_weak).
std::vector<Cell*> weak_hints;

// The collector's view: every live form's constants are roots (fixed in
// place when nodes move), its object hints aside; a form no run has used
// lately goes first, unless an activation runs it now.
void mark_forms() {
  if (!retired.empty()) drop_retired();
  touch_running();
  for (auto& p : forms) {
    Form* f = p.get();
    if (!f || f->id < 0) continue;
    if (f->running == 0 && collector::collections - f->used > IDLE_COLLECTIONS) {
      drop(f->id);
      continue;
    }
    f->lazy_outs = 0;  // a collection gives its calls their lazy frames back
    // A block written since decoded is told now, while its node is still
    // its own: after a move its old node may be another series'.
    for (size_t b = 0; b < f->blocks.size(); b++)
      if ((stamp::of(f->nodes[b]) & ~stamp::CODE_MARK) != f->stamps[b]) f->make_stale();
    // An object or a series met as a hint is held weakly: a form may live
    // long after the call it was decoded at, and the value with all it
    // reaches would live as long.
    const size_t hints = f->hints < 0 ? f->k.size() : static_cast<size_t>(f->hints);
    collector::mark_cells(f->k.data(), f->k.data() + hints);
    for (size_t i = hints; i < f->k.size(); i++) {
      const TypeId t = type_of(&f->k[i]);
      if (t == T_OBJECT || (series::any_series(t) && series::node_of(&f->k[i]))) weak_hints.push_back(&f->k[i]);
      else collector::mark_cell(&f->k[i]);
    }
  }
}

// After marking: an object hint whose object lives is kept (and marked
// whole), one whose object died is forgotten. Every call site forgets the
// callees it met last: their more nodes' numbers may be other functions'
// after this collection, which the site would take for them (its next
// call finds its callee's form again). A form whose function context died
// goes: no function can call it any more, and a context made later may
// take its number.
void sweep_weak() {
  for (Cell* c : weak_hints) {
    Node n = is_type(c, T_OBJECT) ? object::context_of(c) : series::node_of(c);
    collector::redirect(&n);
    if (collector::is_marked(n)) collector::mark_cell(c);
    else *c = fixed_none;
  }
  weak_hints.clear();
  for (auto& p : forms) {
    Form* f = p.get();
    if (!f || f->id < 0) continue;
    if (f->fctx && f->running == 0 && !collector::is_marked(f->fctx)) {
      drop(f->id);
      continue;
    }
    for (Site& s : f->sites) {
      s.more = 0;
      for (Site::Prior& p : s.prior) p.more = 0;
    }
  }
}

// After nodes moved: the table is keyed afresh by each form's body, and
// each block keeps its form (its stamp taken from the node it moved to;
// one written before was told when the forms were marked).
void moved() {
  redirect_owners();
  // The counts go with their bodies' new nodes.
  const std::array<Warming, WARMING> was = warming;
  warming.fill(Warming{});
  for (Warming w : was) {
    if (!w.calls) continue;
    collector::redirect(&w.key.body);
    collector::redirect(&w.key.fctx);
    warming_of(w.key) = w;
  }
  // A form's context is its key's, and a made-real run's template context.
  for (auto& p : forms)
    if (p && p->id >= 0 && p->fctx) collector::redirect(&p->fctx);
  std::unordered_map<Key, Entry, KeyHash> kept;
  for (auto& [key, e] : entries) {
    Form* f = form_at(e.form, e.gen);
    if (!f) {
      // Its form dropped, or resting: its state goes with its body's new node.
      Key k = key;
      collector::redirect(&k.body);
      collector::redirect(&k.fctx);
      kept[k] = e;
      continue;
    }
    // The body block: a loop form's own, the first watched of a function's.
    const int32_t body = f->loop_form ? f->body_k : f->blocks[0];
    const Node cond = f->loop_form && f->cond ? series::node_of(&f->k[static_cast<size_t>(f->cond_k)]) : 0;
    Key k{series::node_of(&f->k[static_cast<size_t>(body)]), f->loop_form ? cond : f->fctx, key.kind};
    kept[k] = e;
  }
  entries.swap(kept);
  for (auto& p : forms) {
    Form* f = p.get();
    if (!f || f->id < 0) continue;
    for (size_t b = 0; b < f->blocks.size(); b++) {
      const Node was = f->nodes[b];
      const Node now = series::node_of(&f->k[static_cast<size_t>(f->blocks[b])]);
      if (was == now) continue;
      f->nodes[b] = now;
      f->stamps[b] = stamp::of(now) & ~stamp::CODE_MARK;
      stamp::mark_code(now);
    }
  }
}


// The entries of bodies gone (a function made, called once or twice, and
// dropped, as a program makes them by the thousand): their counts can
// never matter again, and their nodes' numbers may be another series' by
// the next collection. A body with a form is live (the form marks it).
void forget_dead() {
  for (auto it = entries.begin(); it != entries.end();) {
    const Key& k = it->first;
    if (!collector::is_marked(k.body) || (k.fctx && !collector::is_marked(k.fctx))) it = entries.erase(it);
    else ++it;
  }
}

// Room for all the code writes and pushes itself from R: a run too near
// the stacks' ends is left to the interpreter, which meets the limit where
// its own evaluation would.
inline bool has_room(const Form* f, const Cell* R) {
  return R + f->top < stack::ds.end && stack::cs.top + f->frames_max + 1 < stack::cs.end;
}

// A form counted as running for the length of a run.
struct Running {
  Form* f;
  explicit Running(Form* form) : f(form) { f->running++; }
  ~Running() {
    if (--f->running == 0 && f->superseded && !retired.empty()) [[unlikely]] drop_retired();
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
};

// The room forms are built in (see Form::borrow).
Form spare;

inline bool same_cell(const Cell* a, const Cell* b) { return std::memcmp(a, b, sizeof(Cell)) == 0; }

// Makes a form of the body for key, or answers null having rested it.
// The slots' values a function's body is decoded with: those at args, a
// slot holding none or unset there (a local not set yet) taking what it
// held when the body's last form was decoded, so that what one run learned
// of a local (an object whose method a path calls) is not lost by the next.
std::vector<Cell> decode_frame(const Form* prev, const Cell* args, int32_t slots) {
  std::vector<Cell> v(args, args + slots);
  if (!prev || prev->hints < 0) return v;
  for (int32_t j = 0; j < std::min(slots, prev->slots); j++)
    if (is_type(&v[static_cast<size_t>(j)], T_NONE) || is_type(&v[static_cast<size_t>(j)], T_UNSET))
      v[static_cast<size_t>(j)] = prev->k[static_cast<size_t>(prev->hints + j)];
  return v;
}

// A path hint for each path a previous form of the body was decoded again
// for, and the one met now (extra), at most a few, the newest kept.
std::vector<PathHint> path_hints_of(const Form* prev, const PathHint* extra) {
  constexpr size_t MAX_HINTS = 16;
  std::vector<PathHint> v;
  if (extra) v.push_back(*extra);
  if (prev)
    for (const auto& h : prev->path_hints) {
      if (v.size() >= MAX_HINTS) break;
      const Node block = series::node_of(&prev->k[static_cast<size_t>(h[0])]);
      if (extra && extra->block == block && extra->pos == h[1]) continue;  // the new one holds
      v.push_back(PathHint{block, h[1], prev->k[static_cast<size_t>(h[2])]});
    }
  return v;
}

// The running function whose slots a loop's code reads and sets in place:
// a word of it (bound to its context), the values' base and how many, and
// the native's arguments' height above that base.
struct LoopSlots {
  Cell word;
  const Cell* values;
  int32_t slots;
  Reg lbase;
};

// The first word in the loop's blocks (and the blocks and paths in them, a
// few levels down) bound to a running function whose values lie below the
// loop native's arguments: its words are then slots of the loop's code.
bool loop_slots(const Cell* body, const Cell* cond, const Cell* args, LoopSlots* out) {
  constexpr int MAX_LEVELS = 4;
  constexpr int32_t MAX_SEEN = 4000;
  int32_t seen = 0;
  auto scan = [&](auto& self, const Cell* blk, int level) -> bool {
    SeriesBuf* b = series::buf(blk);
    for (int32_t i = series::head(blk), n = static_cast<int32_t>(b->cell_count()); i < n && seen < MAX_SEEN; i++) {
      seen++;
      const Cell* c = b->cells() + i;
      const TypeId t = type_of(c);
      if (t == T_WORD || t == T_SET_WORD || t == T_GET_WORD) {
        const Node ctx = word_context(c);
        if (!ctx || word_index(c) < 0 || !context::on_stack(ctx)) continue;
        const uint32_t store = context::store_of(ctx);
        if (!store) continue;
        const Cell* values = at<Cell>(store);
        const int32_t slots = context::size(ctx);
        if (word_index(c) >= slots || values + slots > args) continue;
        *out = LoopSlots{*c, values, slots, static_cast<Reg>(args - values)};
        return true;
      }
      if (level < MAX_LEVELS && (t == T_BLOCK || t == T_PAREN || t == T_PATH || t == T_SET_PATH || t == T_GET_PATH) &&
          self(self, c, level + 1))
        return true;
    }
    return false;
  };
  return (cond && scan(scan, cond, 0)) || scan(scan, body, 0);
}

// Whether the function a loop form reads in place has its values where the
// form's code finds them from args.
inline bool slots_in_place(const Form* f, const Cell* args) {
  if (f->lword < 0) return true;
  const Node ctx = word_context(&f->k[static_cast<size_t>(f->lword)]);
  const uint32_t store = context::on_stack(ctx) ? context::store_of(ctx) : 0;
  return store && at<Cell>(store) + f->lbase == args;
}

Form* make(Entry& e, const Key& key, const Cell* body, const Cell* cond, const Cell* args, int32_t slots,
           const function::SharedMethod* sm, const PathHint* extra = nullptr, const LoopSlots* ls = nullptr,
           const Cell* own_word = nullptr) {
  std::vector<Cell> frame;
  const Form* prev = form_at(e.form, e.gen);
  if (key.kind < 0 && args) frame = decode_frame(prev, args, slots);
  const std::vector<PathHint> hints = path_hints_of(prev, extra);
  const int32_t redone = prev ? prev->redone : 0;
  if (!retired.empty()) drop_retired();
  Form* f = new_form();
  f->redone = redone;
  f->borrow(spare);
  f->loop_form = key.kind >= 0;
  f->lazy_rounds = false;  // (emit_loop's to say)
  f->fctx = f->loop_form ? 0 : key.fctx;
  f->slots = slots;
  f->cond = cond != nullptr;
  if (ls) f->lbase = ls->lbase;
  bool ok = f->loop_form ? decode_loop(*f, cond, body, ls ? word_context(&ls->word) : 0, ls ? ls->slots : 0,
                                       ls ? ls->values : nullptr)
                         : decode(*f, body, key.fctx, args ? frame.data() : nullptr, sm, &hints);
  if (ok && args && !f->loop_form) {
    f->hints = static_cast<int32_t>(f->k.size());
    for (const Cell& c : frame) f->k.push_back(kept_value(c));
    for (const PathHint& h : hints) {
      const int32_t b = static_cast<int32_t>(f->k.size());
      f->k.push_back(Cell{T_BLOCK, 0, h.block, 0});
      f->k.push_back(kept_value(h.head));
      f->path_hints.push_back({b, h.pos, b + 1});
    }
  }
  if (!ok) {
    f->settle(spare);
    drop(f->id);
    rest(e);
    return nullptr;
  }
  if (f->loop_form) {
    // The loop's own word, when a slot of the function read in place
    // (repeat's and foreach's: set each round).
    int32_t word_slot = -1;
    const Loop kind = static_cast<Loop>(key.kind);
    if (ls && (kind == Loop::repeat || kind == Loop::foreach || kind == Loop::remove_each)) {
      const Cell* w = ls->values + ls->lbase;
      if (is_type(w, T_WORD) && word_context(w) == word_context(&ls->word) && word_index(w) >= 0 &&
          word_index(w) < ls->slots)
        word_slot = word_index(w);
    }
    if (ls) {
      f->lword = static_cast<int32_t>(f->k.size());
      f->k.push_back(ls->word);
    }
    emit_loop(*f, kind, -1, word_slot, own_word);
  } else {
    emit_body(*f);
  }
  if (!fits_ins(*f)) {
    // (A body of some 30,000 points: the interpreter's.)
    f->settle(spare);
    drop(f->id);
    rest(e);
    return nullptr;
  }
  for (int32_t b : f->blocks) f->nodes.push_back(series::node_of(&f->k[static_cast<size_t>(b)]));
  mark_code(*f);
  f->epoch = stamp::bindings();
  // The exprs are the decoder's: the code stands on its own.
  f->settle(spare);
  f->top_blk = f->cond_blk = nullptr;
  if (prev) retired.push_back({prev->id, prev->gen});
  e.form = f->id;
  e.gen = f->gen;
  return f;
}

}  // namespace

void init() {
  collector::add_root_marker_once<mark_forms>();
  static const bool fixer = (collector::add_moved_fixer(moved), collector::add_weak_sweeper(forget_dead), collector::add_weak_sweeper(sweep_weak), collector::add_unroot_hook(clear_unwritten), true);
  (void)fixer;
}

Form* form_at(int32_t id, uint32_t gen) {
  if (id < 0 || static_cast<size_t>(id) >= forms.size()) return nullptr;
  Form* f = forms[static_cast<size_t>(id)].get();
  return f && f->id >= 0 && f->gen == gen ? f : nullptr;
}

// The key of the form a call of fn runs: its template's body's for a run
// of a template's form (of_template), else its own body's; false for no
// body.
bool key_of(const Cell* fn, Key* key, function::SharedMethod* sm, bool made = true) {
  Node t = 0, owner = 0;
  if ((made || function::is_shared(fn)) && of_template(fn, &t, &owner)) {
    *sm = function::template_parts(t);
    sm->owner = owner;
    if (function::is_shared(fn)) sm->slot = function::shared_slot(fn);
    *key = Key{sm->body, sm->context, -1};
    return true;
  }
  // Its own form is of its own body: a closure's copy made first.
  if (function::body_lazy(fn)) function::own_body(fn);
  const Cell* more = more_of(fn);
  if (!is_type(more, T_BLOCK)) return false;
  sm->more = 0;
  *key = Key{series::node_of(more), function::context_of(fn), -1};
  return true;
}

Form* recent_form(const Cell* fn) {
  Key key;
  function::SharedMethod sm;
  if (!key_of(fn, &key, &sm)) return nullptr;
  const Warming& recent = warming_of(key);
  if (!(recent.key == key)) return nullptr;
  Form* f = form_at(recent.form, recent.gen);
  return f && !f->stale && !f->superseded ? f : nullptr;
}

Form* other_callee(Site& s, Node fnode, const Cell* fn) {
  for (Site::Prior& p : s.prior) {
    if (p.more != fnode || !p.form || p.form->gen != p.gen || p.form->stale || p.form->superseded) continue;
    std::swap(s.more, p.more);
    std::swap(s.form, p.form);
    std::swap(s.gen, p.gen);
    return s.form;
  }
  Form* r = recent_form(fn);
  if (!r) return nullptr;
  std::copy_backward(s.prior.begin(), s.prior.end() - 1, s.prior.end());
  s.prior[0] = {s.more, s.form, s.gen};
  s.more = fnode, s.form = r, s.gen = r->gen;
  return r;
}

Form* form_for(const Cell* fn, const Cell* args, bool made) {
  if (switched_off) return nullptr;
  // A shared method runs its template's body, for whichever owner, and so
  // does one made real from it while its body is as made.
  function::SharedMethod sm;
  Key key;
  if (function::is_shared(fn) && function::materialized(fn)) return nullptr;
  if (!key_of(fn, &key, &sm, made)) return nullptr;
  const bool shared = sm.more != 0;
  const Node fctx = key.fctx;
  const Cell* more = shared ? buf_of(sm.more)->cells() : more_of(fn);
  Warming& recent = warming_of(key);
  if (recent.key == key) {
    if (Form* f = form_at(recent.form, recent.gen); f && !f->stale && !f->superseded) {
      f->used = collector::collections;
      return f;
    }
  }
  auto it = entries.find(key);
  if (it == entries.end()) {
    if (!warmed(key, warm_for(fn))) return nullptr;
    it = entries.emplace(key, Entry{}).first;
  }
  Entry& e = it->second;
  if (Form* f = form_at(e.form, e.gen); f && !f->stale && !f->superseded) {
    f->used = collector::collections;
    place_form(key, f);
    return f;
  }
  if (e.rest) {
    e.rest--;
    return nullptr;
  }
  // The form keeps how a call starts it, from the function's call cache: a
  // function made real just now has none yet (its first call makes it).
  if (!is_type(more_of(fn) + 1, T_BLOCK)) return nullptr;
  Form* f = make(e, key, more, nullptr, args, context::size(fctx), shared ? &sm : nullptr);
  if (!f) return nullptr;
  f->library = (fn->header & HDR_LIBRARY) != 0;
  count_decode(fn, key);
  f->used = collector::collections;
  place_form(key, f);
  // How a call from another form starts it: its cache's typesets and the
  // other slots' first values.
  const Cell* cache = more_of(fn) + 1;
  if (is_type(cache, T_BLOCK)) {
    const uint32_t summary = series::extra(cache);
    SeriesBuf* cb = series::buf(cache);
    const Cell* c = cb->cells();
    const int32_t n = static_cast<int32_t>(cb->cell_count());
    int32_t arity = 0, k = 0;
    for (; k < n; k++) {
      if (is_type(c + k, T_REFINEMENT) || is_type(c + k, T_INTEGER)) break;
      if (!is_type(c + k, T_TYPESET) || arg_class(c + k) == ArgClass::returns) continue;
      std::array<uint8_t, 12> t;
      std::memcpy(t.data(), typeset::bits(c + k), 12);
      f->types.push_back(t);
      arity++;
    }
    f->arity = arity;
    f->typed = !(summary & SPEC_ANY);
    each_start(c, k, n, [f](const Cell& v) { f->inits.push_back(v); });
  }
  return f;
}

// A word's value as a form guessed it: the same cell, or the same method
// (a shared method and the function it has been made since; the field's
// cell is replaced by the latter with no change of meaning).
bool same_value(const Cell* v, const Cell* was) {
  if (same_cell(v, was)) return true;
  if (!is_type(v, T_FUNCTION) || !is_type(was, T_FUNCTION)) return false;
  const Cell* a = function::is_shared(v) ? function::materialized(v) : v;
  const Cell* b = function::is_shared(was) ? function::materialized(was) : was;
  return a && b && function::context_of(a) == function::context_of(b) &&
         function::spec_node(a) == function::spec_node(b) && function::more_node(a) == function::more_node(b);
}

bool recheck(Form* f) {
  if (f->stale) return false;
  bool ok = !trace::tracing;
  for (size_t b = 0; ok && b < f->blocks.size(); b++)
    ok = (stamp::of(f->nodes[b]) & ~stamp::CODE_MARK) == f->stamps[b];
  for (size_t g = 0; ok && g + 1 < f->guards.size(); g += 2) {
    const Cell* v = bound_value(&f->k[static_cast<size_t>(f->guards[g])]);
    ok = v && same_value(v, &f->k[static_cast<size_t>(f->guards[g + 1])]);
  }
  if (!ok) {
    f->make_stale();
    return false;
  }
  f->epoch = stamp::bindings();
  return true;
}

void redecode(Form* f, const Cell* R, Node owner, const Cell& blk, int32_t pos, Cell head) {
  // A body whose guesses keep failing keeps the form it has (the point
  // hands over each time) rather than being decoded again and again.
  constexpr int32_t MAX_REDONE = 16;
  if (f->redone >= MAX_REDONE) return;
  f->superseded = true;
  if (f->loop_form || trace::tracing) return;
  const Cell body = f->k[static_cast<size_t>(f->blocks[0])];
  const Key key{series::node_of(&body), f->fctx, -1};
  auto it = entries.find(key);
  if (it == entries.end() || form_at(it->second.form, it->second.gen) != f) return;
  function::SharedMethod sm{};
  if (f->tmpl >= 0) {
    sm = function::template_parts(series::node_of(&f->k[static_cast<size_t>(f->tmpl)]));
    sm.owner = owner;
  }
  const PathHint hint{series::node_of(&blk), pos, head};
  Form* g = make(it->second, key, &body, nullptr, R, f->slots, f->tmpl >= 0 ? &sm : nullptr, &hint);
  if (!g) return;
  f->next_form = g->id;
  f->next_gen = g->gen;
  // The runs under way of f go on in g from the tops of f's while loops.
  for (size_t i = 0; i < f->loops.size(); i++) {
    const int32_t at = f->loops[i].second;
    if (f->loop_keys[i].kind != Loop::while_ || at < 0) continue;
    Ins& top = f->code[static_cast<size_t>(at)];
    if (top.op != I::POLL) continue;
    set_op(top, I::SWPOLL);
    // The way back to it, which went past it (take_over_next), meets it
    // again.
    const int32_t exit = f->loops[i].first;
    if (exit > 0) {
      Ins& back = f->code[static_cast<size_t>(exit - 1)];
      if ((back.op == I::JMP || back.op == I::MOVEJ) && back.j == at + 1) back.j = at;
    }
  }
  g->arity = f->arity;
  g->library = f->library;
  g->typed = f->typed;
  g->types = f->types;
  g->inits = f->inits;
  g->redone = f->redone + 1;
  g->used = collector::collections;
  if (warming_of(key).key == key) place_form(key, g);
}

namespace {

bool same_block(const Form* f, int32_t a, const Form* g, int32_t b) {
  if (a < 0 || b < 0) return a == b;
  const Cell* x = &f->k[static_cast<size_t>(a)];
  const Cell* y = &g->k[static_cast<size_t>(b)];
  return series::node_of(x) == series::node_of(y) && series::head(x) == series::head(y);
}

bool same_loop(const Form* f, int32_t i, const Form* g, int32_t j) {
  const Form::LoopKey& a = f->loop_keys[static_cast<size_t>(i)];
  const Form::LoopKey& b = g->loop_keys[static_cast<size_t>(j)];
  return a.kind == b.kind && a.args == b.args && a.lb == b.lb && same_block(f, a.body, g, b.body) &&
         same_block(f, a.cond, g, b.cond);
}

// Whether the frames open at f's point x are those open at g's point y:
// the same names, types, bases and loops (each form may leave out more or
// fewer of the innermost, which the switch then pushes or pops).
bool same_frames(const Form* f, int32_t x, const Form* g, int32_t y) {
  const Deopt& d = f->deopts[static_cast<size_t>(x)];
  const Deopt& e = g->deopts[static_cast<size_t>(y)];
  if (d.anc_count || e.anc_count || d.count != e.count) return false;
  for (int32_t i = 0; i < d.count; i++) {
    const Frame& a = f->frames[static_cast<size_t>(d.frames_from + i)];
    const Frame& b = g->frames[static_cast<size_t>(e.frames_from + i)];
    if (a.type != b.type || a.base != b.base || a.callee != b.callee || (a.loop < 0) != (b.loop < 0)) return false;
    if ((a.name < 0) != (b.name < 0) ||
        (a.name >= 0 && !same_cell(&f->k[static_cast<size_t>(a.name)], &g->k[static_cast<size_t>(b.name)])))
      return false;
    if (a.loop >= 0 && !same_loop(f, a.loop, g, b.loop)) return false;
  }
  return true;
}

}  // namespace

Form* successor_at(Form* f, int32_t top, const Cell* R, int32_t* to) {
  const auto refuse = [f, top]() -> Form* {
    set_op(f->code[static_cast<size_t>(top)], I::POLL);
    return nullptr;
  };
  Form* g = form_at(f->next_form, f->next_gen);
  while (g && g->superseded) g = form_at(g->next_form, g->next_gen);
  if (!g) return refuse();  // none was made, or it has gone
  if (g->stale || g->loop_form || g->slots != f->slots || g->fctx != f->fctx || (g->tmpl < 0) != (f->tmpl < 0))
    return refuse();
  int32_t i = 0;
  const int32_t nf = static_cast<int32_t>(f->loops.size());
  while (i < nf && f->loops[static_cast<size_t>(i)].second != top) i++;
  if (i == nf || f->loop_keys[static_cast<size_t>(i)].kind != Loop::while_) return refuse();
  int32_t j = 0;
  const int32_t ng = static_cast<int32_t>(g->loops.size());
  while (j < ng && !same_loop(f, i, g, j)) j++;
  if (j == ng) return refuse();
  const int32_t gtop = g->loops[static_cast<size_t>(j)].second;
  const Ins& a = f->code[static_cast<size_t>(top)];
  const Ins& b = g->code[static_cast<size_t>(gtop)];
  if (b.op != I::POLL || a.x < 0 || b.x < 0 || !same_frames(f, a.x, g, b.x)) return refuse();
  if (g->epoch != stamp::bindings() && !recheck(g)) return nullptr;
  if (!has_room(g, R)) return nullptr;
  *to = gtop;
  return g;
}

bool run(const Cell* fn, Cell* args) {
  // A method made real runs its template's form only from a call whose
  // callee lies below its slots (where the run finds its function).
  const bool made = fn == args - 1;
  Node t = 0, owner = 0;
  if (made) of_template(fn, &t, &owner, true);  // the call's first look counts it
  Form* f = form_for(fn, args, made);
  if (!f || f->stale || (f->epoch != stamp::bindings() && !recheck(f))) {
    counts.walked_calls++;
    return false;
  }
  if (!has_room(f, args)) {
    counts.walked_calls++;
    return false;
  }
  counts.compiled_calls++;
  Running running{f};
  exec(f, args, stack::top_frame(), f->tmpl >= 0 ? run_owner(f, fn) : 0);
  return true;
}

bool run_loop(Loop kind, Cell* args, int32_t done, int32_t n) {
  if (switched_off || trace::tracing) return false;
  const Cell* body = args + loop_arity(kind) - 1;
  const Cell* cond = kind == Loop::while_ ? args : nullptr;
  if (!is_type(body, T_BLOCK) || (cond && !is_type(cond, T_BLOCK))) return false;
  // foreach over a block or a string by one word: its walking copy after its arguments.
  if (kind == Loop::foreach && (!is_type(args, T_WORD) || is_type(args + 3, T_HASH) ||
                                (!series::block_like(type_of(args + 3)) && !is_type(args + 3, T_STRING))))
    return false;
  // forall: its series as it started after its arguments, then its end
  // check (an image's native has none).
  if (kind == Loop::forall && (!is_type(args, T_WORD) || is_type(args + 2, T_IMAGE))) return false;
  // remove-each over a block by one word: its walking copy after its count.
  if (kind == Loop::remove_each && (!is_type(args, T_WORD) || !is_type(args + 4, T_BLOCK))) return false;
  // The loop frame's base holds the loop's value so far (a continue's
  // unset!): nothing made here may land on it.
  const int32_t lb = loop_base(kind);
  if (stack::top() < args + lb + 1) stack::set_top(args + lb + 1);
  // The loop's words are read and set as they are wherever they lie.
  Key key{series::node_of(body), cond ? series::node_of(cond) : 0, static_cast<int8_t>(kind)};
  Entry& e = entries[key];
  Form* f = form_at(e.form, e.gen);
  // The word the native sets each round.
  const bool has_word = kind == Loop::repeat || kind == Loop::foreach || kind == Loop::forall || kind == Loop::remove_each;
  const Cell* own = has_word && is_type(args, T_WORD) ? args : nullptr;
  // A running function's words in the loop are read and set as its slots,
  // where its values lie below the native's arguments; a loop run from
  // places apart keeps reading them through their context.
  constexpr uint32_t MAX_MOVED = 3;
  const bool moved = f && !slots_in_place(f, args);
  if (moved) e.moved++;
  if (!f || moved || f->stale || f->superseded || series::head(body) != f->heads[0] ||
      (cond && series::head(cond) != f->heads[1])) {
    if (e.rest) {
      e.rest--;
      return false;
    }
    LoopSlots ls;
    const bool in_place = !switches::reference && e.moved < MAX_MOVED && loop_slots(body, cond, args, &ls);
    f = make(e, key, body, cond, nullptr, loop_arity(kind), nullptr, nullptr, in_place ? &ls : nullptr, own);
    if (!f) return false;
    f->heads = {series::head(body), cond ? series::head(cond) : 0};
  }
  if (f->epoch != stamp::bindings() && !recheck(f)) return false;
  // (The same body run by another loop word, one the form keeps in a
  // register: the interpreter's.)
  if (own && !f->globals.empty() && keeps_word(f, own)) return false;
  Cell* R = args - f->lbase;
  if (!has_room(f, R)) return false;
  f->used = collector::collections;
  if (kind == Loop::loop || kind == Loop::repeat) {
    Cell* count = args + (kind == Loop::repeat ? 1 : 0);
    *count = integer::with_value(*count, done);
    count[1] = integer::make_cell(n);
  }
  Running running{f};
  if (!f->globals.empty()) globals_in(f, R);
  exec(f, R, stack::top_frame());
  return true;
}

}  // namespace xeb::interpreter::compiled
