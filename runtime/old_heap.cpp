// The old generation: its pages, their protection, the fault handler that
// records writes, and the scan of the pages written.
#include "runtime/old_heap.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/mman.h>

#include "runtime/collector.h"
#include "runtime/hashtable.h"

namespace xeb::old_heap {

constexpr size_t kPages = size_t{1} << 20;
constexpr Off kPage = 4096;
#ifdef XEB_SANITIZE
uint8_t* const pages = static_cast<uint8_t*>(region::map_table(kPages));
#else
alignas(4096) uint8_t pages[kPages];
// Only the entries of old pages are ever written: small pages, so that only
// theirs become resident.
[[maybe_unused]] const bool pages_small = [] {
  madvise(pages, sizeof pages, MADV_NOHUGEPAGE);
  return true;
}();
#endif

namespace {

// A page's state, in its byte of pages. OPEN: never shut (a frame's first
// page, whose header the allocator writes). SHUT: read-only now. DIRTY:
// to be scanned at the next collection (written since it was shut, or
// open). FAULTED: written since it was shut.
constexpr uint8_t OLD = 1, OPEN = 2, SHUT = 4, DIRTY = 8, FAULTED = 16;

// A page written again soon after it was shut waits twice as many quiet
// scans before it is shut again, up to this many: a page the program writes
// all the time (a library function's context, rewritten at each call) costs
// a scan per collection, not a fault and two system calls.
constexpr uint8_t kMostPatience = 64;

struct Page {
  Off page;          // page number
  Off first;         // the first buffer that reaches into the page
  Off limit;         // the end of the old buffers of its frame
  uint32_t shut_at;  // the collection that shut it last
  uint8_t patience;  // quiet scans before it is shut
  uint8_t quiet;     // quiet scans since it was opened or last referenced newer buffers
  bool young;        // the last scan found a reference to a newer buffer
};
std::vector<Page> old_pages;  // by page number
std::vector<Node> remembered;
// The old hash tables: their parts are rebuilt by writes to the table's
// record, which holds no cells a page scan would read.
struct Table {
  Node node;
  bool chained;  // a table of blocks: its chains may change with no write to the record
  bool young;    // its last walk found a newer part
};
std::vector<Table> tables;
struct Young {
  Off frame, start;
};
std::vector<Young> youngs;
bool is_sealed = false;
bool all_open = false;  // the collection running opened every page
// The last collection that opened every page (nodes moved), once one has.
// The pages stay open for kReopenQuiet collections after it: where nodes
// move at nearly every collection (the moving stress), a page shut between
// two of them cost a fault and two system calls each time, for nothing.
bool opened_all = false;
uint32_t opened_all_at = 0;
constexpr uint32_t kReopenQuiet = 8;
struct sigaction previous;

void on_segv(int sig, siginfo_t* si, void* uc) {
  if (take_fault(si->si_addr)) return;
  if (previous.sa_flags & SA_SIGINFO) {
    previous.sa_sigaction(sig, si, uc);
  } else if (previous.sa_handler == SIG_DFL || previous.sa_handler == SIG_IGN) {
    sigaction(sig, &previous, nullptr);  // the access faults again, and ends the process
  } else {
    previous.sa_handler(sig);
  }
}

void install() {
  struct sigaction sa{};
  sa.sa_sigaction = on_segv;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGSEGV, &sa, &previous);
}

// Sets prot on the runs of pages of old_pages whose index passes pick, in
// one call per run.
template <class Pick>
void protect(int prot, Pick pick) {
  size_t i = 0;
  const size_t n = old_pages.size();
  while (i < n) {
    if (!pick(i)) {
      i++;
      continue;
    }
    size_t j = i + 1;
    while (j < n && old_pages[j].page == old_pages[j - 1].page + 1 && pick(j)) j++;
    mprotect(at(old_pages[i].page * kPage), size_t{old_pages[j - 1].page - old_pages[i].page + 1} * kPage, prot);
    i = j;
  }
}

inline Off next_of(Off b) { return b + static_cast<Off>(at<SeriesBuf>(b)->size) + SERIES_OVERHEAD; }

// The old buffers of a frame: from data to limit, end to end, on the pages
// from the block's first.
struct Range {
  Off block, data, limit;
};
std::vector<Range> ranges;

// Records the pages of the range and the tables there.
void add_pages(const Range& r) {
  const Off first_page = r.block / kPage, last_page = (r.limit - 1) / kPage;
  const size_t base = old_pages.size();
  for (Off p = first_page; p <= last_page; p++) old_pages.push_back({p, 0, r.limit, 0, 1, 0, false});
  // Each page's first buffer: the one its first byte lies in, else the
  // first that begins there.
  for (Off b = r.data; b < r.limit; b = next_of(b)) {
    Off& own = old_pages[base + (b / kPage - first_page)].first;
    if (!own) own = b;
    for (Off p = b / kPage + 1; p <= (next_of(b) - 1) / kPage && p <= last_page; p++)
      old_pages[base + (p - first_page)].first = b;
  }
  for (size_t i = base; i < old_pages.size(); i++)
    if (!old_pages[i].first) old_pages[i].first = r.limit;  // no buffer reaches into it
  for (Off b = r.data; b < r.limit; b = next_of(b)) {
    SeriesBuf* s = at<SeriesBuf>(b);
    if ((s->flags & (SER_IN_USE | SER_TABLE)) == (SER_IN_USE | SER_TABLE) && s->node && node_slot(s->node) == b)
      tables.push_back({s->node, hashtable::table(s->node)->kind == static_cast<int32_t>(hashtable::Kind::block), true});
  }
}

// Marks what the cells of the old buffers that reach into the page
// reference: true when one of them names a buffer that is not old.
bool scan_page(const Page& pg) {
  const Off lo = pg.page * kPage, hi = lo + kPage;
  collector::probe_begin();
  for (Off b = pg.first; b < hi && b < pg.limit; b = next_of(b)) {
    SeriesBuf* s = at<SeriesBuf>(b);
    // In use and its node's (a buffer replaced by a larger one is neither).
    if (!(s->flags & SER_IN_USE) || s->unit() != 16 || !s->node || node_slot(s->node) != b) continue;
    // The cells that reach into the page: a cell may straddle its edges.
    Off from = s->head, to = s->tail;
    if (from >= hi) break;  // its cells begin on a later page, as the next buffers' do
    if (to <= lo) continue;
    if (from < lo) from += (lo - from) / 16 * 16;
    if (to > hi) to = std::min(to, from + (hi - from + 15) / 16 * 16);
    collector::mark_cells(at<Cell>(from), at<Cell>(to));
  }
  return collector::probe_end();
}

// Under valgrind a write that faults is restarted with only some of its
// registers as they were before it (unless valgrind runs with
// --vex-iropt-register-updates=allregs-at-mem-access): the write that
// opens a page would go on with a wrong address. There the start-up heap
// stays young, marked at each collection as any other.
bool under_valgrind() {
  const char* p = std::getenv("LD_PRELOAD");
  return p && std::strstr(p, "/vgpreload_");
}

}  // namespace

void seal() {
  if (is_sealed || collector::collecting_now() || under_valgrind()) return;
  using memory::SeriesFrame;
  for (SeriesFrame* f = memory::series_frame(memory::state.first_series_frame); f; f = memory::series_frame(f->next)) {
    const Off data = f->data_start(), heap = f->heap;
    if (heap == data) continue;
    // The new buffers begin on a page of their own: a dead buffer fills the
    // rest of the old ones' last page.
    Off young = heap;
    Off gap = (kPage - heap % kPage) % kPage;
    if (gap < SERIES_OVERHEAD) gap += kPage;
    if (int64_t{heap} + gap > int64_t{f->end}) gap = f->end - heap;
    if (gap >= SERIES_OVERHEAD) {
      *at<SeriesBuf>(heap) = SeriesBuf{memory::unmarked, 0, static_cast<int32_t>(gap - SERIES_OVERHEAD),
                                       heap + SERIES_OVERHEAD, heap + SERIES_OVERHEAD};
      young = heap + gap;
      f->heap = young;
    }
    youngs.push_back({off(f), young});
    ranges.push_back({off(f) & ~(kPage - 1), data, young});
  }
  for (Off g = memory::state.first_big_frame; g; g = at<memory::BigFrame>(g)->next) {
    const Off b = off(at<memory::BigFrame>(g)->buffer());
    ranges.push_back({g & ~(kPage - 1), b, next_of(b)});
  }
  if (ranges.empty()) return;
  for (const Range& r : ranges) {
    add_pages(r);
    for (Off p = r.block / kPage; p <= (r.limit - 1) / kPage; p++)
      pages[p] = static_cast<uint8_t>(p == r.block / kPage ? OLD | OPEN | DIRTY : OLD | DIRTY);
  }
  std::sort(old_pages.begin(), old_pages.end(), [](const Page& a, const Page& b) { return a.page < b.page; });
  collector::forget_layouts();
  is_sealed = true;
  // The pages are shut by the first collection, as quiet ones are: the
  // console's start and a short script write some of them, each write a
  // fault had they been shut here (21 at the console's start and quit,
  // 2.5 ms of it), and a run that never collects never shuts one.
  install();
  // The pace afresh, from the program's own bytes: none yet.
  memory::after_collection();
}

void reset() {
  if (!is_sealed) return;
  protect(PROT_READ | PROT_WRITE, [](size_t i) { return (pages[old_pages[i].page] & SHUT) != 0; });
  for (const Range& r : ranges)
    for (Off p = r.block / kPage; p <= (r.limit - 1) / kPage; p++) pages[p] = 0;
  ranges.clear();
  old_pages.clear();
  remembered.clear();
  tables.clear();
  youngs.clear();
  opened_all = false;
  is_sealed = false;
  sigaction(SIGSEGV, &previous, nullptr);
}

Off young_start(const memory::SeriesFrame* f) {
  for (const Young& y : youngs)
    if (y.frame == off(f)) return y.start;
  return f->data_start();
}

void remember(Node n) { remembered.push_back(n); }

bool take_fault(const void* addr) {
  if (!is_sealed || !region::contains(addr)) return false;
  const Off o = off(addr);
  uint8_t& s = pages[o / kPage];
  if (!(s & SHUT)) return false;
  // Opened before the state says so: a second thread's write to the page
  // meanwhile finds it shut still, and opens it again.
  if (mprotect(at(o & ~(kPage - 1)), kPage, PROT_READ | PROT_WRITE) != 0) return false;
  s = static_cast<uint8_t>((s & ~SHUT) | DIRTY | FAULTED);
  return true;
}

void mark(bool all) {
  if (!is_sealed) return;
  all_open = all;
  if (all) {
    opened_all = true;
    opened_all_at = collector::collections;
    // Every old reference may be rewritten: the pages are opened at once
    // rather than a fault each.
    protect(PROT_READ | PROT_WRITE, [](size_t i) { return (pages[old_pages[i].page] & SHUT) != 0; });
    for (const Page& p : old_pages) pages[p.page] = static_cast<uint8_t>((pages[p.page] & ~SHUT) | DIRTY);
  }
  for (Node& n : remembered) collector::mark_node(&n);
  // A table is walked while its parts are newer, or its record was written.
  for (Table& t : tables) {
    collector::redirect(&t.node);
    if (!(all || t.chained || t.young || (pages[node_slot(t.node) / kPage] & DIRTY))) continue;
    collector::probe_begin();
    hashtable::mark_parts(t.node, true);
    t.young = collector::probe_end();
  }
  if (all) {
    // Every old buffer's cells, at the pace of the marking loop; the pages
    // stay dirty, to be told apart by the next collection where no node moved.
    for (const Range& r : ranges)
      for (Off b = r.data; b < r.limit; b = next_of(b)) {
        SeriesBuf* s = at<SeriesBuf>(b);
        if ((s->flags & SER_IN_USE) && s->unit() == 16 && s->node && node_slot(s->node) == b && s->tail > s->head)
          collector::scan_cells(b);
      }
    for (Page& p : old_pages) p.young = true;
    return;
  }
  for (Page& p : old_pages)
    if (pages[p.page] & DIRTY) p.young = scan_page(p);
}

void finish() {
  if (!is_sealed) return;
  // Where nodes moved, the pages wait for a collection where none did:
  // while every collection moves them (the moving stress), they stay open.
  if (all_open) return;
  const uint32_t now = collector::collections;
  if (opened_all && now - opened_all_at < kReopenQuiet) return;
  bool any = false;
  for (Page& p : old_pages) {
    uint8_t& s = pages[p.page];
    if ((s & (DIRTY | OPEN)) != DIRTY) continue;
    if (s & FAULTED) {
      // Written again soon after it was shut: more patience.
      if (now - p.shut_at <= 2) p.patience = static_cast<uint8_t>(std::min<int>(p.patience * 2, kMostPatience));
      s &= static_cast<uint8_t>(~FAULTED);
      p.quiet = 0;
    }
    if (p.young) {
      p.quiet = 0;
      continue;
    }
    if (++p.quiet < p.patience) continue;
    // Shut before protected: a fault meanwhile finds the page shut and opens it.
    s = static_cast<uint8_t>((s & ~DIRTY) | SHUT);
    p.quiet = 0;
    p.shut_at = now;
    any = true;
  }
  if (any)
    protect(PROT_READ, [now](size_t i) {
      return old_pages[i].shut_at == now && (pages[old_pages[i].page] & SHUT) && old_pages[i].quiet == 0 &&
             !(pages[old_pages[i].page] & DIRTY);
    });
}

}  // namespace xeb::old_heap
