// Mark and slide. Marking follows an explicit work list of buffers whose
// cells remain to be scanned; sliding walks each series frame in address
// order and moves runs of live buffers down with one overlapping copy per
// run.
#include "runtime/collector.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/mman.h>

#include "runtime/exit.h"
#include "runtime/old_heap.h"
#include "runtime/stamp.h"

namespace xeb::collector {

int enabled = 0;
int collecting = 0;
int compaction_allowed = 1;
uint32_t collections = 0;
uint32_t node_compactions = 0;
StressEvery stress_every;
#ifdef XEB_GC_STRESS
const bool stress_build = true;
bool stress_moves = [] {
  const char* e = std::getenv("XEB_GC_STRESS_MOVES");
  return e && *e == '1';
}();
#else
const bool stress_build = false;
bool stress_moves = false;
#endif

void (*mark_hashtable_hook)(Off*) = nullptr;
void (*sweep_handles_hook)() = nullptr;

namespace {

using memory::NodeFrame;
using memory::SeriesFrame;
using memory::state;

Hook mark_hooks[MAX_MARK_HOOKS];
int mark_hook_count = 0;
std::vector<Hook> root_markers;
std::vector<Hook> weak_sweepers;
std::vector<Hook> moved_fixers;
std::vector<Hook> unroot_hooks;
std::vector<Node> fixed_series;
// Buffers (not nodes: none moves while marking, and the pop saves a load)
// whose cells still have to be scanned. A plain array: a push is a store and
// an increment, its growth out of line, so the marking loop inlines it whole.
struct WorkList {
  Off* items = nullptr;
  uint32_t top = 0, cap = 0;
  bool empty() const { return top == 0; }
  void push(Off bo) {
    if (top == cap) [[unlikely]] grow();
    items[top++] = bo;
  }
  Off pop() { return items[--top]; }
  [[gnu::noinline]] void grow() {
    uint32_t ncap = cap ? cap * 2 : 4096;
    Off* n = static_cast<Off*>(std::realloc(items, size_t{ncap} * sizeof(Off)));
    if (!n) runtime_error(94);
    items = n;
    cap = ncap;
  }
} work;

// Moved-node map of one collection: open addressing, keys are old nodes.
// It is sized before each frame is emptied; when it cannot grow, compaction
// stops there so that no reference is left dangling.
struct MovedMap {
  Off* slots = nullptr;  // pairs: old, new
  uint32_t cap = 0;      // power of two
  uint32_t count = 0;
  bool active() const { return count != 0; }
  static uint32_t hash(Off k) {
    uint32_t h = k;
    h ^= h >> 16; h *= 0x85EBCA6Bu; h ^= h >> 13; h *= 0xC2B2AE35u; h ^= h >> 16;
    return h;
  }
  bool reserve(uint32_t more) {
    uint64_t want = uint64_t{count} + more;
    if (want * 2 <= cap) return true;
    uint32_t ncap = cap ? cap : 1024;
    while (uint64_t{ncap} < want * 2) ncap *= 2;
    Off* ns = static_cast<Off*>(std::calloc(size_t{ncap} * 2, sizeof(Off)));
    if (!ns) return false;
    Off* old = slots;
    uint32_t ocap = cap;
    slots = ns;
    cap = ncap;
    count = 0;
    for (uint32_t i = 0; i < ocap; i++)
      if (old[2 * i]) put(old[2 * i], old[2 * i + 1]);
    std::free(old);
    return true;
  }
  void put(Off k, Off v) {
    uint32_t i = hash(k) & (cap - 1);
    while (slots[2 * i]) i = (i + 1) & (cap - 1);
    slots[2 * i] = k;
    slots[2 * i + 1] = v;
    count++;
  }
  Off get(Off k) const {
    uint32_t i = hash(k) & (cap - 1);
    while (slots[2 * i]) {
      if (slots[2 * i] == k) return slots[2 * i + 1];
      i = (i + 1) & (cap - 1);
    }
    return 0;
  }
  void clear() {
    std::free(slots);
    slots = nullptr;
    cap = count = 0;
  }
} moved;

#ifdef XEB_GC_STRESS
// Where the moving stress moved every node of a collection: for each frame it
// emptied, the new node of each of its slots (0 where none moved), found by
// the frame of the node's page. Every reference is redirected in such a
// collection; through the moved-node map, a hash lookup each, that took a
// fifth of the moving runs' time. The tables are kept from one collection
// to the next, so that they cost no fresh memory each time.
struct Forwards {
  struct Entry {
    Off frame;  // 0: a free entry
    uint32_t table;
  };
  Entry* entries = nullptr;  // open addressing by frame, cap a power of two
  uint32_t cap = 0, count = 0;
  struct Table {
    Off* to = nullptr;
    int32_t size = 0;
  };
  std::vector<Table> tables;

  bool active() const { return count != 0; }
  uint32_t home(Off frame) const { return ((frame >> 12) * 0x9E3779B1u) & (cap - 1); }
  // The zeroed table of frame f, its moves to be recorded there; null when
  // the memory for it is lacking.
  Off* add(const NodeFrame* f) {
    if ((count + 1) * 2 > cap) {
      uint32_t ncap = cap ? cap * 2 : 64;
      auto* n = static_cast<Entry*>(std::calloc(ncap, sizeof(Entry)));
      if (!n) return nullptr;
      Entry* old = entries;
      uint32_t ocap = cap;
      entries = n;
      cap = ncap;
      for (uint32_t i = 0; i < ocap; i++)
        if (old[i].frame) place(old[i]);
      std::free(old);
    }
    if (count == tables.size()) tables.emplace_back();
    Table& t = tables[count];
    if (t.size < f->count) {
      auto* to = static_cast<Off*>(std::realloc(t.to, size_t(f->count) * sizeof(Off)));
      if (!to) return nullptr;
      t.to = to;
      t.size = f->count;
    }
    std::memset(t.to, 0, size_t(f->count) * sizeof(Off));
    place({off(f), count});
    count++;
    return t.to;
  }
  void place(Entry e) {
    uint32_t i = home(e.frame);
    while (entries[i].frame) i = (i + 1) & (cap - 1);
    entries[i] = e;
  }
  // The node n moved to, or 0.
  [[gnu::always_inline]] Off get(Off n) const {
    Off fo = memory::frame_of_page[n >> 12];
    if (!fo) return 0;
    for (uint32_t i = home(fo); entries[i].frame; i = (i + 1) & (cap - 1)) {
      if (entries[i].frame != fo) continue;
      const NodeFrame* f = at<NodeFrame>(fo);
      Off first = off(f + 1);
      if (n < first || n - first >= Off(f->count) * 4) return 0;
      return tables[entries[i].table].to[(n - first) >> 2];
    }
    return 0;
  }
  void clear() {
    if (count) std::memset(entries, 0, size_t(cap) * sizeof(Entry));
    count = 0;
  }
} forwards;
#endif

// Whether nodes moved in this collection, so that references need redirecting.
inline bool moving() {
#ifdef XEB_GC_STRESS
  if (forwards.active()) return true;
#endif
  return moved.active();
}

// One layout per type byte, packed for the marking loop: two bits per payload
// word (its Holds) and EXTRA when the type has a marker of its own. A cell
// whose code is 0 holds no reference and costs one load.
constexpr uint8_t EXTRA = 64;
uint8_t codes[256];
CellMarker extras[256];

// This collection's value of the mark bit (memory::unmarked's other one).
uint32_t marked_bit = SER_MARK;

// Bytes of the buffers marked in this collection, by the page each begins
// on (frames are whole pages, so a page belongs to one frame). Summed over a
// frame, they tell whether the frame holds garbage at all: one wholly alive
// is not walked buffer by buffer (a stable heap settles in the lower frames,
// which a slide would only read). Buffers of big frames and fixed buffers
// are not counted: no slide visits them. A count can only fall short of
// what lives (a buffer marked uncounted makes its frame walked, as before),
// never exceed it. Each slide clears its frame's entries, so the table is
// all zero between collections; only the pages of entries written are ever
// mapped.
constexpr size_t kPages = size_t{1} << 20;
#ifdef XEB_SANITIZE
uint32_t* const live_on_page = static_cast<uint32_t*>(region::map_table(kPages * sizeof(uint32_t)));
#else
alignas(4096) uint32_t live_on_page[kPages];
[[maybe_unused]] const bool live_on_page_small_pages = [] {
  madvise(live_on_page, sizeof live_on_page, MADV_NOHUGEPAGE);
  return true;
}();
#endif

[[gnu::always_inline]] inline void count_live(Off bo, const SeriesBuf* b, uint32_t flags) {
  if (!(flags & (SER_BIG | SER_HEAP))) live_on_page[bo >> 12] += static_cast<uint32_t>(b->size) + SERIES_OVERHEAD;
}

inline void poison(std::byte* p, size_t n) {
#ifdef XEB_GC_STRESS
  std::memset(p, 0xDB, n);
#else
  (void)p; (void)n;
#endif
}

}  // namespace

void init() {
  collections = 0;
  node_compactions = 0;
  collecting = 0;
  compaction_allowed = 1;
  fixed_series.clear();
}

bool add_mark_hook(Hook h) {
  if (mark_hook_count >= MAX_MARK_HOOKS) return false;
  mark_hooks[mark_hook_count++] = h;
  return true;
}

void add_root_marker(Hook h) { root_markers.push_back(h); }
void add_weak_sweeper(Hook h) { weak_sweepers.push_back(h); }
void add_moved_fixer(Hook h) { moved_fixers.push_back(h); }
void add_unroot_hook(Hook h) { unroot_hooks.push_back(h); }
void register_fixed(Node n) { fixed_series.push_back(n); }

[[gnu::always_inline]] static inline void redirect_inline(Off* ref) {
  if (!*ref) return;
#ifdef XEB_GC_STRESS
  if (forwards.active()) {
    if (Off n = forwards.get(*ref)) *ref = n;
    return;
  }
#endif
  if (moved.active()) {
    Off n = moved.get(*ref);
    if (n) *ref = n;
  }
}

void redirect(Off* ref) { redirect_inline(ref); }

bool nodes_moved() { return moving(); }

void scan_cells(Off bo) { work.push(bo); }

// While the old heap's references are marked: whether one of them names a
// buffer that is not old.
static bool probing = false;
static bool young_seen = false;

void probe_begin() {
  probing = true;
  young_seen = false;
}

bool probe_end() {
  probing = false;
  return young_seen;
}

// Marks the buffer behind the node reference; answers it when it was not
// marked before, else 0. kRedirect: node compaction moved nodes in this
// collection (known before marking starts, so the work list's loop is
// compiled for each case rather than testing it at every reference).
template <bool kRedirect>
[[gnu::always_inline]] static inline Off mark_buffer_as(Off* ref) {
  if (kRedirect) redirect_inline(ref);
  Node n = *ref;
  if (!n) return 0;
  Off bo = node_slot(n);
  if (!bo) return 0;
  if (probing && !old_heap::holds(bo)) [[unlikely]] young_seen = true;
  SeriesBuf* b = at<SeriesBuf>(bo);
  uint32_t flags = b->flags;
  if ((flags & SER_MARK) == marked_bit || old_heap::holds(bo)) return 0;  // old: alive, never walked
  b->flags = flags ^ SER_MARK;
  count_live(bo, b, flags);
  return bo;
}

[[gnu::always_inline]] static inline Off mark_buffer(Off* ref) {
  return moving() ? mark_buffer_as<true>(ref) : mark_buffer_as<false>(ref);
}

bool mark_series(Off* ref) { return mark_buffer(ref) != 0; }

// A buffer of cells goes on the work list only when it holds some.
template <bool kRedirect>
[[gnu::always_inline]] static inline void mark_node_as(Off* ref) {
  Off bo = mark_buffer_as<kRedirect>(ref);
  if (!bo) return;
  SeriesBuf* b = at<SeriesBuf>(bo);
  if (b->unit() == 16 && b->tail != b->head) work.push(bo);
}

[[gnu::always_inline]] static inline void mark_node_inline(Off* ref) {
  if (moving()) mark_node_as<true>(ref);
  else mark_node_as<false>(ref);
}

void mark_node(Off* ref) { mark_node_inline(ref); }

// A context is the node of its two cells; scanning those cells marks the
// word table and the values (type 14) and the owner.
void mark_context(Off* ref) { mark_node(ref); }

void set_layout(int type, const Layout& l) {
  auto bits = [](Holds h) { return static_cast<uint8_t>(h); };
  codes[type & 0xFF] = static_cast<uint8_t>(bits(l.word1) | bits(l.word2) << 2 | bits(l.word3) << 4 | (l.extra ? EXTRA : 0));
  extras[type & 0xFF] = l.extra;
}

static inline void mark_word(uint32_t holds, Off* ref) {
  if (!*ref) return;
  if (holds == static_cast<uint32_t>(Holds::cells)) mark_node_inline(ref);
  else if (holds == static_cast<uint32_t>(Holds::series) || !mark_hashtable_hook) mark_series(ref);
  else mark_hashtable_hook(ref);
}

// Block-like cells, the most common that hold a reference: their second
// word holds a series of cells.
constexpr uint32_t BLOCK_CODE = static_cast<uint32_t>(Holds::cells) << 2;
// Word-like cells, the most common cells of all in code: their first word
// holds the context they are bound to.
constexpr uint32_t WORD_CODE = static_cast<uint32_t>(Holds::cells);
// String-like cells (and symbols): a series of bytes or characters in their
// second word, another or 0 in their third.
constexpr uint32_t TEXT_CODE = static_cast<uint32_t>(Holds::series) << 2 | static_cast<uint32_t>(Holds::series) << 4;

// The cell's references, its code being nonzero. The loops test the code
// first, so that cells holding no reference cost no call.
static void mark_refs(Cell* c, uint32_t code) {
  Off* words = payload(c);
  if (code == BLOCK_CODE) {
    if (words[1]) mark_node_inline(words + 1);
    return;
  }
  if (code & 3) mark_word(code & 3, words);
  if (code & (3 << 2)) mark_word(code >> 2 & 3, words + 1);
  if (code & (3 << 4)) mark_word(code >> 4 & 3, words + 2);
  if (code & EXTRA) extras[c->header & HDR_TYPE_MASK](c);
}

void mark_cell(Cell* c) {
  uint32_t code = codes[c->header & HDR_TYPE_MASK];
  if (code) mark_refs(c, code);
}

void mark_cells(Cell* first, Cell* end) {
  for (Cell* c = first; c < end; c++) mark_cell(c);
}

// References found while scanning wait in two short queues before they are
// marked: on entering the first, their node slot is fetched ahead; on
// passing to the second, their buffer's header. A heap of many small
// objects (a graph of them) is marked at the pace of those two dependent
// loads; in the queues the misses of several references overlap. Only the
// work list's loop uses them (it empties them before it ends), so a mark
// hook or a sweeper sees each buffer marked at once as before.
namespace {
struct Ahead {
  static constexpr uint32_t N = 32;  // each queue; a power of two
  Node nodes[N];
  Off bufs[N];
  bool cells[N], buf_cells[N];
  uint32_t n_in = 0, n_out = 0;  // entries taken, per queue
  uint32_t b_in = 0, b_out = 0;

  bool empty() const { return n_in == n_out && b_in == b_out; }
  // The buffer's mark, the work list for one of cells not marked before.
  static void finish(Off bo, bool of_cells) {
    SeriesBuf* b = at<SeriesBuf>(bo);
    uint32_t flags = b->flags;
    if ((flags & SER_MARK) == marked_bit || old_heap::holds(bo)) return;
    b->flags = flags ^ SER_MARK;
    count_live(bo, b, flags);
    if (of_cells && b->unit() == 16 && b->tail != b->head) {
      __builtin_prefetch(at(b->head));  // its cells, scanned soon
      work.push(bo);
    }
  }
  void take_buf() {
    uint32_t i = b_out++ & (N - 1);
    finish(bufs[i], buf_cells[i]);
  }
  void to_bufs(Node n, bool of_cells) {
    Off bo = node_slot(n);
    if (!bo) return;
    if (b_in - b_out == N) take_buf();
    __builtin_prefetch(at(bo), 1);
    uint32_t i = b_in++ & (N - 1);
    bufs[i] = bo;
    buf_cells[i] = of_cells;
  }
  void take_node() {
    uint32_t i = n_out++ & (N - 1);
    to_bufs(nodes[i], cells[i]);
  }
  // Nodes taken lately, by a hash of the node: the shared methods of many
  // objects refer to the same few specs and templates, and each method of an
  // object to that object. A node found here is marked already or waits in
  // the queues, so it is passed without a load.
  static constexpr uint32_t SEEN = 256;
  Node seen[SEEN] = {};

  // Hash tables marked lately, apart: a table's node is marked by the
  // table's hook, which marks its other buffers too.
  static constexpr uint32_t TABLES = 64;
  Node tables[TABLES] = {};

  static bool taken(Node* filter, int shift, Node n) {
    Node& s = filter[(n * 0x9E3779B1u) >> shift];
    if (s == n) return true;
    s = n;
    return false;
  }
  bool table_taken(Node n) { return taken(tables, 26, n); }

  // A nonzero node reference: a node of cells, or of a series of bytes.
  void add(Node n, bool of_cells) {
    if (taken(seen, 24, n)) return;
    if (n_in - n_out == N) take_node();
    __builtin_prefetch(at(n));
    uint32_t i = n_in++ & (N - 1);
    nodes[i] = n;
    cells[i] = of_cells;
  }
  void flush() {
    while (n_in != n_out) take_node();
    while (b_in != b_out) take_buf();
  }
};
}  // namespace

// Words, blocks and strings are marked inline: the call cost more than the
// marking. Most words of a body are bound to the context the word before
// them was, already marked then: one comparison passes them.
//
// Where nodes moved in this collection, each reference is redirected as it
// is marked, at once, without the queues.
template <bool kRedirect>
static void drain_as() {
  Off last_context = 0, last_moved_to = 0;
  Ahead ahead;
  // Shared methods' templates and specs met lately, by the template.
  Off pair_template[256] = {}, pair_spec[256] = {};
  for (;;) {
    while (!work.empty()) {
      SeriesBuf* b = at<SeriesBuf>(work.pop());
      // The buffer does not move while marking; cells are read in place.
      for (Cell* c = b->cells(), *e = b->cells_tail(); c < e; c++) {
        uint32_t code = codes[c->header & HDR_TYPE_MASK];
        if (!code) continue;
        if (kRedirect) {
          if (code == WORD_CODE) {
            // Most words of a body are bound to the context the word before
            // them was: redirected and marked then, it is rewritten here.
            Off ctx = c->w[0];
            if (!ctx) continue;
            if (ctx == last_context) {
              c->w[0] = last_moved_to;
              continue;
            }
            last_context = ctx;
            mark_node_as<true>(&c->w[0]);
            last_moved_to = c->w[0];
          } else if (code == BLOCK_CODE) {
            if (c->w[1]) mark_node_as<true>(&c->w[1]);
          } else if (code == TEXT_CODE) {
            if (c->w[1]) mark_buffer_as<true>(&c->w[1]);
            if (c->w[2]) mark_buffer_as<true>(&c->w[2]);
          } else {
            mark_refs(c, code);
          }
          continue;
        }
        if (code == WORD_CODE) {
          Off ctx = c->w[0];
          if (ctx == last_context || !ctx) continue;
          ahead.add(ctx, true);
          last_context = ctx;
        } else if (code == BLOCK_CODE) {
          if (c->w[1]) ahead.add(c->w[1], true);
        } else if (code == TEXT_CODE) {
          if (c->w[1]) ahead.add(c->w[1], false);
          if (c->w[2]) ahead.add(c->w[2], false);
        } else if ((c->header & (HDR_TYPE_MASK | HDR_SHARED_METHOD)) == (T_FUNCTION | HDR_SHARED_METHOD)) {
          // A shared method (datatypes/function.h), as many as the methods
          // of each object made from a prototype: its owner, most often the
          // context whose values these are, taken already, then its spec
          // and template, the same for every such object.
          Off owner = c->w[0];
          if (owner != last_context) {
            if (owner) ahead.add(owner, true);
            last_context = owner;
          }
          // Every object of a prototype holds the same pairs, one per
          // method: a pair met lately in this drain is passed at once.
          const uint32_t slot = (c->w[2] * 0x9E3779B1u) >> 24;
          Off& t = pair_template[slot];
          Off& sp = pair_spec[slot];
          if (t != c->w[2] || sp != c->w[1]) {
            t = c->w[2];
            sp = c->w[1];
            if (c->w[1]) ahead.add(c->w[1], true);
            if (c->w[2]) ahead.add(c->w[2], true);
          }
        } else {
          // Functions, objects, contexts: each word by what it holds; a
          // table (once in a while) and a type's own marker mark at once.
          Off* words = payload(c);
          for (int k = 0; k < 3; k++) {
            uint32_t holds = code >> (2 * k) & 3;
            if (!holds || !words[k]) continue;
            if (holds == static_cast<uint32_t>(Holds::cells)) ahead.add(words[k], true);
            else if (holds == static_cast<uint32_t>(Holds::series) || !mark_hashtable_hook) ahead.add(words[k], false);
            else if (!ahead.table_taken(words[k])) mark_hashtable_hook(words + k);  // objects of one prototype share theirs
          }
          if (code & EXTRA) extras[c->header & HDR_TYPE_MASK](c);
        }
      }
    }
    if (kRedirect || ahead.empty()) return;
    ahead.flush();
  }
}

static void drain() {
  if (moving()) drain_as<true>();
  else drain_as<false>();
}

bool is_marked(Node n) {
  return n && node_slot(n) && ((buf_of(n)->flags & SER_MARK) == marked_bit || old_heap::holds(node_slot(n)));
}

// The node goes back on its frame's free list at once: the frame is found
// by the page the node lies in, so no batch needs sorting against the frames.
void release_node(Node n) {
  if (n) memory::release_node(memory::frame_of(n), n);
}

// A frame holding the node of a fixed (heap) series is never emptied: the
// runtime keeps those nodes in its own variables, out of the collector's
// reach.
static bool holds_fixed(NodeFrame* f) {
  Off* s = f->slots();
  for (int i = 0; i < f->count; i++)
    if (s[i] && !f->holds(s[i]) && (at<SeriesBuf>(s[i])->flags & SER_HEAP)) return true;
  return false;
}

// A series moved from node old to nn keeps no stamp a cache of the old node
// saw, and keeps its code mark: a write into a block that code runs from
// must still move the binding epoch after the move.
static void renumber(Off old, Off nn) {
  const bool code = stamp::of(old) & stamp::CODE_MARK;
  stamp::renew(nn);
  if (code) stamp::mark_code(nn);
}

// Empties sparsely used node frames that have been stable for a while by
// moving their live nodes into frames with room. A frame that has taken
// nodes in this pass is not emptied in it: its nodes would move twice (the
// map records one step) or into the frame itself.
static void compact_nodes() {
  NodeFrame* cur = nullptr;
  for (NodeFrame* f = memory::node_frame(state.first_node_frame); f; f = memory::node_frame(f->next))
    if (f->free_head) { cur = f; break; }
  if (!cur) return;
  state.current_node_frame = off(cur);
  int64_t free_nodes = 0;
  for (NodeFrame* f = memory::node_frame(state.first_node_frame); f; f = memory::node_frame(f->next))
    if (f->free_head && !f->emptying) free_nodes += f->count - f->used;
  std::vector<NodeFrame*> receivers{cur};
  auto received = [&](NodeFrame* f) { return std::find(receivers.begin(), receivers.end(), f) != receivers.end(); };
  bool emptied = false;
  constexpr uint32_t kStable = (1u << (HISTORY_LENGTH + 1)) - 1;
  for (NodeFrame* f = memory::node_frame(state.last_node_frame); f; f = memory::node_frame(f->prev)) {
    if (f->emptying || received(f)) continue;
    if ((f->history & kStable) != kStable || f->used >= 5000 || free_nodes <= 10000) continue;
    if (holds_fixed(f)) continue;
    if (!moved.reserve(static_cast<uint32_t>(f->used))) break;  // cannot record the moves
    Off* s = f->slots();
    bool whole = true;
    for (int i = 0; i < f->count && whole; i++) {
      Off v = s[i];
      if (!v || f->holds(v)) continue;  // free slot
      NodeFrame* dst = memory::node_frame(state.current_node_frame);
      if (!dst->free_head || dst->emptying || dst == f) {
        dst = nullptr;
        for (NodeFrame* g = memory::node_frame(state.first_node_frame); g; g = memory::node_frame(g->next))
          if (g != f && g->free_head && !g->emptying) { dst = g; break; }
        // Not while more than 10,000 nodes are free; should it happen, the
        // frame keeps the nodes not yet moved and stays.
        if (!dst) { whole = false; break; }
        state.current_node_frame = off(dst);
        if (!received(dst)) receivers.push_back(dst);
      }
      Off nn = dst->free_head;
      dst->free_head = node_slot(nn);
      dst->used++;
      node_slot(nn) = v;
      at<SeriesBuf>(v)->node = nn;
      Off old = off(&s[i]);
      renumber(old, nn);
      moved.put(old, nn);
      s[i] = 0;
      f->used--;
      emptied = true;
    }
    if (!whole) break;
    f->emptying = 1;
    free_nodes -= 10000;
  }
  if (emptied) node_compactions++;
}

#ifdef XEB_GC_STRESS
// Moving stress: every live node goes to a fresh frame and every old frame is
// emptied, so that a node held where the collector cannot correct it goes
// stale at once.
static void move_every_node() {
  Off last_old = state.last_node_frame;
  if (!last_old) return;
  NodeFrame* dst = memory::new_node_frame(memory::NODES_PER_FRAME);
  for (NodeFrame* f = memory::node_frame(state.first_node_frame);; f = memory::node_frame(f->next)) {
    if (holds_fixed(f)) {
      if (off(f) == last_old) break;
      continue;
    }
    Off* to = forwards.add(f);
    if (!to) break;  // cannot record the moves
    Off* s = f->slots();
    for (int i = 0; i < f->count; i++) {
      Off v = s[i];
      if (!v || f->holds(v)) continue;  // free slot
      if (!dst->free_head) dst = memory::new_node_frame(memory::NODES_PER_FRAME);
      Off nn = dst->free_head;
      dst->free_head = node_slot(nn);
      dst->used++;
      node_slot(nn) = v;
      at<SeriesBuf>(v)->node = nn;
      renumber(off(&s[i]), nn);
      to[i] = nn;
      s[i] = 0;
      f->used--;
    }
    f->emptying = 1;
    if (off(f) == last_old) break;
  }
  state.current_node_frame = off(dst);
  node_compactions++;
}

// A frame holding a fixed series is never emptied, so its nodes never move:
// in the moving stress, new nodes must not go there, or the nodes made
// between two collections would stay put and a handle to one kept in a C++
// local would never go stale. Its free slots are dropped after each
// collection (they are never handed out again).
static void retire_fixed_frame_slots() {
  for (NodeFrame* f = memory::node_frame(state.first_node_frame); f; f = memory::node_frame(f->next))
    if (f->free_head && holds_fixed(f)) f->free_head = 0;
}
#endif

// Where each series frame's slide may begin. Checkpoint i of a frame is the
// first buffer that begins at or after its boundary i (boundary i lies
// (i + 1) * kChunk past the frame's first page, on a page boundary), so the
// buffers before it are those that begin on the pages before the boundary.
// When those pages' marked bytes fill the frame from its start up to the
// checkpoint, every one of those buffers survived, and the slide begins at
// the checkpoint: a frame whose garbage lies near its top (the small
// buffers a program makes and drops in the room left there) is walked from
// there only. Only a slide lays buffers out anew below a frame's heap;
// allocation appends above it and grows only the topmost buffer, so the
// checkpoints a slide records hold until the next one.
namespace {
constexpr Off kChunk = 32768;
constexpr int kCheckpoints = static_cast<int>(memory::LARGEST_FRAME_SIZE / kChunk) + 1;
struct Laid {
  Off frame;     // the frame these are of (a slot may have held another's)
  uint32_t epoch;
  int count;     // checkpoints recorded, from the first
  Off at[kCheckpoints];
};
static_assert(memory::INITIAL_FRAME_SIZE >= (1 << 20), "a series frame per megabyte at most");
struct Layouts {
  // By the frame's offset in 1 MB units: frames are 1 MB and more apart.
  Laid slots[size_t{1} << 12];
  uint32_t epoch;
  // The frame slid last in this collection, whose every buffer the slide
  // has seen: the frame above may fill it, recording as it goes.
  Off fresh;
};
#ifdef XEB_SANITIZE
Layouts& laid = *static_cast<Layouts*>(region::map_table(sizeof(Layouts)));  // 1.1 MB
#else
Layouts laid;
#endif

Laid* laid_of(const SeriesFrame* f) {
  Laid* l = &laid.slots[off(f) >> 20];
  if (l->frame != off(f) || l->epoch != laid.epoch) *l = Laid{off(f), laid.epoch, 0, {}};
  return l;
}

// 64 bits: a frame at the region's end has boundaries past the last offset.
inline uint64_t boundary(const SeriesFrame* f, int i) { return uint64_t{off(f) >> 12 << 12} + uint64_t(i + 1) * kChunk; }

// Records the checkpoints that buffers laid at [dst, dst + len) pass.
void record(const SeriesFrame* f, Laid* l, Off dst, Off len) {
  if (l->count >= kCheckpoints || uint64_t{dst} + len <= boundary(f, l->count)) return;
  for (Off p = dst; p < dst + len && l->count < kCheckpoints; p += static_cast<Off>(at<SeriesBuf>(p)->size) + SERIES_OVERHEAD)
    while (l->count < kCheckpoints && boundary(f, l->count) <= p) l->at[l->count++] = p;
}
}  // namespace

void forget_layouts() {
  laid.epoch++;
  laid.fresh = 0;
}

// Moves [from, from+len) down to dst and repoints every buffer in it.
static void move_run(Off dst, Off from, Off len) {
  if (dst == from) return;
  std::memmove(at(dst), at(from), len);
  Off delta = from - dst;
  for (Off p = dst; p < dst + len;) {
    SeriesBuf* b = at<SeriesBuf>(p);
    b->head -= delta;
    b->tail -= delta;
    if (b->node) node_slot(b->node) = p;
    p += static_cast<Off>(b->size) + SERIES_OVERHEAD;
  }
}

// Clears the frame's marked-byte counts; answers their sum, and through
// resume the last checkpoint below which every buffer survived (its index
// through from), or the frame's start.
static int64_t take_live(const SeriesFrame* f, const Laid* l, Off* resume, int* from) {
  Off start = old_heap::young_start(f);
  *resume = start;
  *from = 0;
  int64_t live = 0;
  Off pg = off(f) >> 12, last = (f->end - 1) >> 12;
  for (int i = 0; i < l->count; i++) {
    for (Off to = static_cast<Off>(boundary(f, i) >> 12); pg < to; pg++) {
      live += live_on_page[pg];
      live_on_page[pg] = 0;
    }
    if (live != int64_t{l->at[i]} - start) break;
    *resume = l->at[i];
    *from = i;
  }
  for (; pg <= last; pg++) {
    live += live_on_page[pg];
    live_on_page[pg] = 0;
  }
  return live;
}

static void slide_frame(SeriesFrame* f) {
  Off start = old_heap::young_start(f);
  Off heap = f->heap;
  SeriesFrame* lower = memory::series_frame(f->prev);
  Laid* l = laid_of(f);
  Off resume;
  int from;
  int64_t live = take_live(f, l, &resume, &from);
  bool lower_has_room = lower && int64_t{lower->end} - lower->heap > memory::MIN_FREE_IN_FRAME;
  Laid* lower_laid = lower && laid.fresh == off(lower) ? laid_of(lower) : nullptr;
  laid.fresh = 0;
  // Wholly alive, and no room below to fill: the walk would move nothing.
  if (live == int64_t{heap} - start && !lower_has_room) return;
  // The buffers below the checkpoint stay where they are, unless they are
  // to fill the frame below.
  if (lower_has_room) resume = start, from = 0;
  l->count = from;  // the checkpoint itself is laid afresh, as the walk passes it
  Off dst = resume;
  Off p = resume;
  while (p < heap) {
    SeriesBuf* b = at<SeriesBuf>(p);
    Off len = static_cast<Off>(b->size) + SERIES_OVERHEAD;
    if ((b->flags & SER_MARK) != marked_bit) {
      if (b->node) release_node(b->node);
      p += len;
      continue;
    }
    Off q = p;
    while (q < heap && (at<SeriesBuf>(q)->flags & SER_MARK) == marked_bit)
      q += static_cast<Off>(at<SeriesBuf>(q)->size) + SERIES_OVERHEAD;
    // Fill the lower frame's free space first, while it has plenty.
    while (p < q && lower && int64_t{lower->end} - lower->heap > memory::MIN_FREE_IN_FRAME) {
      Off r = p;
      while (r < q) {
        Off l = static_cast<Off>(at<SeriesBuf>(r)->size) + SERIES_OVERHEAD;
        if (int64_t{lower->heap} + (r - p) + l > int64_t{lower->end}) break;
        r += l;
      }
      if (r == p) break;
      move_run(lower->heap, p, r - p);
      if (lower_laid) record(lower, lower_laid, lower->heap, r - p);
      lower->heap += r - p;
      p = r;
    }
    if (p < q) {
      move_run(dst, p, q - p);
      record(f, l, dst, q - p);
      dst += q - p;
    }
    p = q;
  }
  poison(at(dst), heap - dst);
  f->heap = dst;
  laid.fresh = off(f);
}

#ifdef XEB_GC_STRESS
// Moving stress, every other collection: the frame's buffers move up by one
// empty buffer laid below them, which the next collection drops, sliding
// them down again. So every buffer moves at every collection, not only those
// above garbage, and an address read before one and used after it reads the
// wrong bytes.
//
// It copies the whole heap, so it runs only at short intervals (under 16
// allocations, XEB_GC_STRESS_N overriding a test's), as in the runs meant to
// find such faults: over the whole suite at its longer interval it cost too
// much time.
static bool shifting() {
  static const uint32_t env_every = [] {
    const char* e = std::getenv("XEB_GC_STRESS_N");
    return e ? static_cast<uint32_t>(std::strtoul(e, nullptr, 10)) : 0u;
  }();
  uint32_t every = stress_every && env_every ? env_every : stress_every;
  return every && every < 16;
}

static void shift_frame(SeriesFrame* f) {
  Off start = old_heap::young_start(f);
  Off len = f->heap - start;
  if (!len || int64_t{f->heap} + SERIES_OVERHEAD > int64_t{f->end}) return;
  move_run(start + SERIES_OVERHEAD, start, len);
  *at<SeriesBuf>(start) = SeriesBuf{marked_bit, 0, 0, 0, 0};  // unmarked in the next collection
  f->heap += SERIES_OVERHEAD;
  laid_of(f)->count = 0;  // every buffer moved
  laid.fresh = 0;
}
#endif

void collect() {
  if (collecting) return;
  collecting = 1;
  for (Hook h : unroot_hooks) h();
  marked_bit = memory::unmarked ^ SER_MARK;
  memory::count_move();
  if (compaction_allowed) {
#ifdef XEB_GC_STRESS
    if (stress_moves) move_every_node();
    else
#endif
      compact_nodes();
  }

  // What the old heap references that is newer first: every reference in
  // it where nodes moved, to be corrected.
  old_heap::mark(moving());
  drain();
  for (Hook h : root_markers) { h(); drain(); }
  for (int i = 0; i < mark_hook_count; i++) { mark_hooks[i](); drain(); }
  drain();

  if (moving())
    for (Hook h : moved_fixers) h();
  if (sweep_handles_hook) sweep_handles_hook();
  // A weak sweeper may mark what its surviving entries reach.
  for (Hook h : weak_sweepers) h();
  drain();

  laid.fresh = 0;
  for (SeriesFrame* f = memory::series_frame(state.first_series_frame); f;) {
    SeriesFrame* next = memory::series_frame(f->next);
    slide_frame(f);
    if (f->heap == f->data_start() && next) {
      laid_of(f)->count = 0;  // a frame made here later starts with none
      memory::free_series_frame(f);
    } else {
#ifdef XEB_GC_STRESS
      if (stress_moves && (collections & 1) && shifting()) shift_frame(f);
#endif
    }
    f = next;
  }
  memory::sweep_big_frames();
  old_heap::finish();
  memory::count_move();  // buffers slid and nodes freed: one move for them all
  memory::update_node_frames();
#ifdef XEB_GC_STRESS
  if (stress_moves) retire_fixed_frame_slots();
#endif
  moved.clear();
#ifdef XEB_GC_STRESS
  forwards.clear();
#endif
  for (Node n : fixed_series) buf_of(n)->flags = (buf_of(n)->flags & ~SER_MARK) | marked_bit;
  memory::unmarked = marked_bit;  // the survivors' bit, unmarked for the next one
  memory::after_collection();
  collections++;
  collecting = 0;
}

void collect_if_enabled() {
  if (enabled) collect();
}

}  // namespace xeb::collector
