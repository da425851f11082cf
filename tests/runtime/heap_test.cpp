// The memory manager and the collector: content survives sliding and node
// compaction, frames come and go by the layout's rules, deep data is marked
// without recursion, and external handles are released exactly once.
#include <unistd.h>

#include <cstring>
#include <random>
#include <vector>
#include <unordered_set>

#include "runtime/array.h"
#include "runtime/memstats.h"
#include "tests/runtime/heap_fixture.h"

namespace xeb::test {
namespace {

constexpr uint32_t kSlots = 48;

// Content checksum through the nodes: block structure and bytes, each buffer
// counted once however often it is shared.
uint64_t checksum_node(Node n, std::unordered_set<Off>& seen);

uint64_t mix(uint64_t h, uint64_t v) { return (h ^ v) * 0x100000001B3ull + (h >> 29); }

uint64_t checksum_cell(const Cell* c, std::unordered_set<Off>& seen) {
  uint64_t h = type_of(c);
  if ((is_type(c, T_BLOCK) || is_type(c, T_BINARY)) && c->w2) h = mix(h, checksum_node(c->w2, seen));
  else h = mix(h, c->w2);
  return h;
}

uint64_t checksum_node(Node n, std::unordered_set<Off>& seen) {
  SeriesBuf* b = buf_of(n);
  if (!seen.insert(off(b)).second) return 7;
  uint64_t h = mix(b->unit(), b->used());
  if (b->unit() == 16) {
    for (uint32_t i = 0; i < b->cell_count(); i++) h = mix(h, checksum_cell(buf_of(n)->cells() + i, seen));
  } else {
    for (uint32_t i = 0; i < b->used(); i++) h = mix(h, static_cast<uint8_t>(b->head_ptr()[i]));
  }
  return h;
}

uint64_t checksum_root() {
  std::unordered_set<Off> seen;
  return checksum_node(g_root, seen);
}

using HeapTest = Heap;

TEST_F(HeapTest, RandomGraphKeepsContentAcrossCollections) {
  std::mt19937 rng(12345);
  for (uint32_t i = 0; i < kSlots; i++) root_push(Cell{T_NONE, 0, 0, 0});
  const int rounds = collector::stress_build ? 120 : 1000;  // the stress build collects at every allocation already
  uint32_t compactions_before = collector::node_compactions;
  for (int round = 0; round < rounds; round++) {
    int ops = 20 + static_cast<int>(rng() % 60);
    for (int k = 0; k < ops; k++) {
      uint32_t slot = rng() % kSlots;
      switch (rng() % 4) {
        case 0: {  // new byte buffer, sometimes large
          int64_t len = (rng() % 16 == 0) ? 20000 + rng() % 60000 : rng() % 300;
          Node n = memory::alloc_bytes(len);
          SeriesBuf* b = buf_of(n);
          for (int64_t j = 0; j < len; j++) b->data()[j] = std::byte(rng());
          b->tail = b->head + static_cast<Off>(len);
          *root_cell(slot) = binary_cell(n);
          break;
        }
        case 1: {  // new block pointing at other slots' values
          int len = static_cast<int>(rng() % 10);
          Node n = memory::alloc_cells(len);
          *root_cell(slot) = block_cell(n);  // reachable before it fills
          for (int j = 0; j < len; j++) {
            Cell v = *root_cell(rng() % kSlots);
            *memory::alloc_tail_cell(buf_of(n)) = v;
          }
          break;
        }
        case 2: {  // grow an existing block past its capacity
          Cell* c = root_cell(slot);
          if (!is_type(c, T_BLOCK)) break;
          Node n = c->w2;
          for (int j = 0; j < 12; j++) {
            Cell* t = memory::alloc_tail_cell(buf_of(n));
            *t = Cell{T_INTEGER, 0, static_cast<uint32_t>(rng()), 0};
          }
          break;
        }
        default:  // drop
          *root_cell(slot) = Cell{T_NONE, 0, 0, 0};
      }
    }
    uint64_t before = checksum_root();
    collector::collect();
    ASSERT_EQ(before, checksum_root()) << "round " << round;
  }
  (void)compactions_before;
}

TEST_F(HeapTest, NodeCompactionKeepsContent) {
  // Fill two frames' worth of nodes, keep a few hundred in the second frame,
  // and let that frame stay unchanged long enough to be emptied.
  Node keep = memory::alloc_cells(0);
  root_push(block_cell(keep));
  std::vector<Node> all;
  collector::enabled = 0;
  for (int i = 0; i < 3 * memory::NODES_PER_FRAME; i++) all.push_back(memory::alloc_bytes(4));
  memory::NodeFrame* second = memory::node_frame(memory::node_frame(memory::state.first_node_frame)->next);
  ASSERT_NE(second, nullptr);
  int kept = 0;
  for (size_t i = 0; i < all.size(); i++) {
    if (second->holds(all[i]) && i % 40 == 0) {
      SeriesBuf* b = buf_of(all[i]);
      std::memcpy(b->data(), &i, 4);
      b->tail = b->head + 4;
      *memory::alloc_tail_cell(buf_of(keep)) = binary_cell(all[i]);
      kept++;
    }
  }
  uint64_t before = checksum_root();
  for (int i = 0; i < 10 && collector::node_compactions == 0; i++) collector::collect();
  EXPECT_GE(collector::node_compactions, 1u);
  EXPECT_EQ(before, checksum_root());
  // Every kept buffer is still reached through a live node in a live frame.
  for (uint32_t i = 0; i < buf_of(keep)->cell_count(); i++) {
    Node n = buf_of(keep)->cells()[i].w2;
    EXPECT_EQ(buf_of(n)->node, n);
  }
  EXPECT_EQ(kept, static_cast<int>(buf_of(keep)->cell_count()));
}

// The mark bit alternates between collections. A fixed buffer that some
// collections do not reach (its block kept alive meanwhile by another root)
// must be scanned when one reaches it again, whatever bits the missed
// collections left behind: its block survives through it alone. (No node
// moves meanwhile: an unreached buffer's references are not corrected.)
TEST_F(HeapTest, FixedBufferReachedAgainAfterMissedCollectionsIsScanned) {
  [[maybe_unused]] NodesStayInFrames picked;
  const int compaction = collector::compaction_allowed;
  collector::compaction_allowed = 0;
  collector::enabled = 1;
  Node fixed = memory::alloc_heap_series(1, 16, 0);
  Cell* holder = root_push(Cell{T_NONE, 0, 0, 0});
  Cell* other = root_push(Cell{T_NONE, 0, 0, 0});
  for (int missed = 0; missed < 3; missed++) {
    Node inner = memory::alloc_bytes(4);
    std::memcpy(buf_of(inner)->data(), "wxyz", 4);
    buf_of(inner)->tail += 4;
    SeriesBuf* fb = buf_of(fixed);
    fb->tail = fb->head;
    *memory::alloc_tail_cell(fb) = binary_cell(inner);
    *holder = Cell{T_NONE, 0, 0, 0};
    *other = binary_cell(inner);
    for (int i = 0; i < missed; i++) collector::collect();  // the fixed buffer unreached
    *holder = block_cell(fixed);
    *other = Cell{T_NONE, 0, 0, 0};
    collector::collect();
    collector::collect();
    Node now = static_cast<Node>(buf_of(fixed)->cells()[0].w2);
    ASSERT_NE(node_slot(now), 0u) << missed;
    EXPECT_EQ(0, std::memcmp(buf_of(now)->data(), "wxyz", 4)) << missed;
  }
  collector::compaction_allowed = compaction;
}

// A buffer whose node sits alone in a stable, sparse frame: the collection
// that growing (op 0) or copying (op 1) it runs may move its node, and the
// grown buffer must still be the one its reference reaches. A fixed buffer's
// node (op 2), which the runtime keeps in its own variables, never moves.
TEST_F(HeapTest, NodesHeldAcrossACollectionThatMovesNodes) {
  [[maybe_unused]] NodesStayInFrames picked;  // the test picks the one collection that moves nodes
  for (int op = 0; op < 3; op++) {
    begin_fresh_heap();
    collector::enabled = 0;
    Node keep = memory::alloc_cells(0);
    root_push(block_cell(keep));
    std::vector<Node> all;
    for (int i = 0; i < 2 * memory::NODES_PER_FRAME - 3; i++) all.push_back(memory::alloc_bytes(4));
    Node fixed = op == 2 ? memory::alloc_heap_series(1, 16, 0) : memory::alloc_bytes(4);
    ASSERT_EQ(memory::state.last_node_frame, memory::node_frame(memory::state.first_node_frame)->next);
    Node lone = 0;
    for (size_t i = 0; i < all.size(); i++) {
      // The first frame keeps every other buffer; the second keeps one.
      bool first = memory::node_frame(memory::state.first_node_frame)->holds(all[i]);
      if ((first && i % 2) || (!first && !lone && op < 2)) *memory::alloc_tail_cell(buf_of(keep)) = binary_cell(all[i]);
      if (!first && !lone) lone = all[i];
    }
    if (op == 2) {
      for (int i = 0; i < 9; i++) collector::collect();
      EXPECT_EQ(0u, collector::node_compactions);
      EXPECT_EQ(fixed, buf_of(fixed)->node);
      continue;
    }
    // Made big in place of its small buffer, keeping the node.
    SeriesBuf* b = memory::expand_series(buf_of(lone), memory::LARGEST_FRAME_SIZE);
    std::memcpy(b->data(), "abcd", 4);
    b->tail = b->head + 4;
    collector::enabled = 1;
    for (int i = 0; i < 7; i++) collector::collect();  // the frame's history turns stable
    ASSERT_EQ(0u, collector::node_compactions);
    uint32_t slot = buf_of(keep)->cell_count() - 1;
    // A big buffer's copy, or its growth where it cannot grow in place,
    // collects first; that collection, or the next, empties the second frame.
    if (op == 0) {
      memory::expand_series(buf_of(lone), 2 * memory::LARGEST_FRAME_SIZE);
    } else {
      Node copy = memory::copy_series(buf_of(lone));
      *memory::alloc_tail_cell(buf_of(keep)) = binary_cell(copy);
    }
    // Checked right after the operation, and again once the frame is gone.
    for (int pass = 0; pass < 2; pass++) {
      Node n = buf_of(keep)->cells()[slot].w2;
      ASSERT_EQ(n, buf_of(n)->node) << op;
      EXPECT_EQ(0, std::memcmp(buf_of(n)->head_ptr(), "abcd", 4)) << op;
      if (op == 0) {
        EXPECT_EQ(2 * memory::LARGEST_FRAME_SIZE, buf_of(n)->size);
      }
      if (op == 1) {
        EXPECT_EQ(0, std::memcmp(buf_of(buf_of(keep)->cells()[slot + 1].w2)->head_ptr(), "abcd", 4));
      }
      collector::collect();
    }
    EXPECT_EQ(1u, collector::node_compactions) << op;
  }
}

// One collection empties two frames, and the first one's nodes fill the
// current frame and spill into a sparse frame that the loop reaches next:
// that frame must not be emptied in turn (into itself, or leaving the nodes
// moved into it unrecorded).
TEST_F(HeapTest, FrameThatReceivedNodesIsNotEmptiedInTheSameCollection) {
  struct Moves {
    bool saved = collector::stress_moves;
    Moves() { collector::stress_moves = false; }
    ~Moves() { collector::stress_moves = saved; }
  } moves;
  collector::enabled = 0;
  Node keep = memory::alloc_cells(0);
  root_push(block_cell(keep));
  // Nodes kept per frame: the current frame nearly full, then a sparse frame,
  // three busy ones, and a last, sparse one.
  const int kept_in[] = {9898, 4000, 6000, 6000, 6000, 500};
  std::vector<Node> all;
  for (int i = 0; i < 6 * memory::NODES_PER_FRAME - 2; i++) all.push_back(memory::alloc_bytes(4));
  std::vector<memory::NodeFrame*> frames;
  for (auto* f = memory::node_frame(memory::state.first_node_frame); f; f = memory::node_frame(f->next))
    frames.push_back(f);
  ASSERT_EQ(6u, frames.size());
  int taken[6] = {};
  for (size_t i = 0; i < all.size(); i++) {
    int fi = 0;
    while (!frames[fi]->holds(all[i])) fi++;
    if (taken[fi] == kept_in[fi]) continue;
    taken[fi]++;
    SeriesBuf* b = buf_of(all[i]);
    std::memcpy(b->data(), &i, 4);
    b->tail = b->head + 4;
    *memory::alloc_tail_cell(buf_of(keep)) = binary_cell(all[i]);
  }
  uint64_t before = checksum_root();
  for (int i = 0; i < 10 && collector::node_compactions == 0; i++) collector::collect();
  ASSERT_EQ(1u, collector::node_compactions);
  collector::collect();
  for (uint32_t i = 0; i < buf_of(keep)->cell_count(); i++) {
    Node n = buf_of(keep)->cells()[i].w2;
    ASSERT_EQ(n, buf_of(n)->node) << i;
  }
  EXPECT_EQ(before, checksum_root());
}

TEST_F(HeapTest, DeeplyNestedBlockSurvivesCollection) {
  collector::enabled = 0;  // build the chain without collecting on every link
  Node inner = memory::alloc_cells(1);
  root_push(block_cell(inner));
  Node cur = inner;
  const int depth = 1000000;
  for (int i = 1; i < depth; i++) {
    Node n = memory::alloc_cells(1);
    *memory::alloc_tail_cell(buf_of(cur)) = block_cell(n);
    cur = n;
  }
  *memory::alloc_tail_cell(buf_of(cur)) = Cell{T_INTEGER, 0, 42, 0};
  collector::collect();
  cur = root_cell(0)->w2;
  int seen = 1;
  while (is_type(buf_of(cur)->cells(), T_BLOCK)) {
    cur = buf_of(cur)->cells()->w2;
    seen++;
  }
  EXPECT_EQ(seen, depth);
  EXPECT_EQ(buf_of(cur)->cells()->w2, 42u);
}

TEST_F(HeapTest, CyclicBlockIsMarkedOnce) {
  Node n = memory::alloc_cells(2);
  Cell* r = root_push(block_cell(n));
  *memory::alloc_tail_cell(buf_of(n)) = block_cell(n);
  collector::collect();
  n = r->w2;  // the collection may have moved the node
  EXPECT_EQ(buf_of(n)->cells()->w2, n);
}

// Words bound by turns to several contexts, each context reached through its
// words alone: runs of one binding, bindings that come back, blocks that
// start with the binding another ended with, bodies replaced between
// collections. Every context a word is bound to is kept, whatever order the
// marking meets the words in.
TEST_F(HeapTest, ContextsReachedOnlyThroughWordsSurvive) {
  std::mt19937 rng(2024);
  root_push(Cell{T_NONE, 0, 0, 0});
  const uint32_t slot = root_len() - 1;
  {
    // Two one-word bodies bound to X and Y swap their bindings between two
    // collections: the word met last in the first is met first in the
    // second, in whichever order the marking takes them.
    collector::enabled = 0;
    Node x = memory::alloc_cells(1), y = memory::alloc_cells(1);
    *memory::alloc_tail_cell(buf_of(x)) = Cell{T_INTEGER, 0, 1, 0};
    *memory::alloc_tail_cell(buf_of(y)) = Cell{T_INTEGER, 0, 2, 0};
    Node b[2] = {memory::alloc_cells(1), memory::alloc_cells(1)};
    *memory::alloc_tail_cell(buf_of(b[0])) = Cell{T_WORD, x, 0, 0};
    *memory::alloc_tail_cell(buf_of(b[1])) = Cell{T_WORD, y, 0, 0};
    Node outer = memory::alloc_cells(2);
    *memory::alloc_tail_cell(buf_of(outer)) = block_cell(b[0]);
    *memory::alloc_tail_cell(buf_of(outer)) = block_cell(b[1]);
    *root_cell(slot) = block_cell(outer);
    collector::enabled = 1;
    collector::collect();
    Off* w0 = &buf_of(buf_of(root_cell(slot)->w2)->cells()[0].w2)->cells()->w1;
    Off* w1 = &buf_of(buf_of(root_cell(slot)->w2)->cells()[1].w2)->cells()->w1;
    std::swap(*w0, *w1);  // no allocation between: the addresses hold
    collector::collect();
    for (uint32_t j = 0; j < 2; j++) {
      Node c = buf_of(buf_of(root_cell(slot)->w2)->cells()[j].w2)->cells()->w1;
      ASSERT_EQ(buf_of(c)->node, c) << "body " << j;
      EXPECT_EQ(buf_of(c)->cells()->w2, 2 - j) << "body " << j;
    }
  }
  constexpr uint32_t kBodies = 24;
  std::vector<std::vector<uint32_t>> ids(kBodies);  // each word's context, by the number it holds
  uint32_t made = 0;
  auto body_of = [&](uint32_t j) { return buf_of(root_cell(slot)->w2)->cells()[j].w2; };
  for (int round = 0; round < 40; round++) {
    collector::enabled = 0;  // the nodes taken below stay put until the collection
    if (round == 0) {
      Node outer = memory::alloc_cells(kBodies);
      *root_cell(slot) = block_cell(outer);
      for (uint32_t j = 0; j < kBodies; j++) *memory::alloc_tail_cell(buf_of(outer)) = block_cell(memory::alloc_cells(0));
    }
    for (int change = 0; change < (round == 0 ? 24 : 4); change++) {
      uint32_t j = round == 0 ? static_cast<uint32_t>(change) : rng() % kBodies;
      Node b = memory::alloc_cells(0);
      std::vector<uint32_t> these;
      Node ctx = 0;
      for (uint32_t k = 0, len = 1 + rng() % 8; k < len; k++) {
        uint32_t from = rng() % kBodies;
        if (ctx && rng() % 2) {
          // the same binding again
        } else if (from != j && !ids[from].empty() && rng() % 2) {
          uint32_t at = rng() % ids[from].size();
          ctx = buf_of(body_of(from))->cells()[at].w1;
        } else {
          ctx = memory::alloc_cells(1);
          *memory::alloc_tail_cell(buf_of(ctx)) = Cell{T_INTEGER, 0, made++, 0};
        }
        *memory::alloc_tail_cell(buf_of(b)) = Cell{T_WORD, ctx, 0, 0};
        these.push_back(buf_of(ctx)->cells()->w2);
      }
      buf_of(root_cell(slot)->w2)->cells()[j] = block_cell(b);
      ids[j] = these;
    }
    collector::enabled = 1;
    for (int i = 0; i < 100; i++) memory::alloc_cells(4);  // garbage to slide the live buffers over
    collector::collect();
    for (uint32_t j = 0; j < kBodies; j++) {
      for (uint32_t k = 0; k < ids[j].size(); k++) {
        Node c = buf_of(body_of(j))->cells()[k].w1;
        ASSERT_EQ(buf_of(c)->node, c) << "round " << round << ", body " << j << ", word " << k;
        ASSERT_EQ(buf_of(c)->cells()->w2, ids[j][k]) << "round " << round << ", body " << j << ", word " << k;
      }
    }
  }
}

TEST_F(HeapTest, UnreachableBufferIsReclaimedAndItsNodeFreed) {
  [[maybe_unused]] NodesStayInFrames still;
  collector::enabled = 0;
  Node dead = memory::alloc_bytes(100);
  Node live = memory::alloc_bytes(100);
  root_push(binary_cell(live));
  memory::NodeFrame* f = memory::node_frame(memory::state.first_node_frame);
  int used = f->used;
  collector::collect();
  EXPECT_EQ(f->used, used - 1);
  EXPECT_NE(node_slot(dead), 0u) << "a freed node holds the free-list link";
  EXPECT_EQ(buf_of(live)->node, live);
}

// Dead nodes go back to the frame whose slots hold them, whichever page of
// the frame they lie in: each frame's count and free list match what lives.
TEST_F(HeapTest, DeadNodesReturnToTheirOwnFrames) {
  [[maybe_unused]] NodesStayInFrames still;
  collector::enabled = 0;
  Node keep = memory::alloc_cells(0);
  root_push(block_cell(keep));
  std::vector<Node> all;
  for (int i = 0; i < 3 * memory::NODES_PER_FRAME; i++) all.push_back(memory::alloc_bytes(4));
  std::vector<Node> kept;
  for (size_t i = 0; i < all.size(); i += 3) kept.push_back(all[i]);
  for (Node n : kept) *memory::alloc_tail_cell(buf_of(keep)) = binary_cell(n);
  kept.push_back(keep);
  auto used = [] {
    int64_t u = 0;
    for (auto* f = memory::node_frame(memory::state.first_node_frame); f; f = memory::node_frame(f->next)) u += f->used;
    return u;
  };
  int64_t before = used();
  collector::collect();
  EXPECT_EQ(used(), before - static_cast<int64_t>(all.size() - (kept.size() - 1)));
  int frames = 0;
  for (auto* f = memory::node_frame(memory::state.first_node_frame); f; f = memory::node_frame(f->next), frames++) {
    int live = 0;
    for (Node n : kept) live += f->holds(n);
    int free_count = 0;
    for (Off n = f->free_head; n && free_count <= f->count; n = node_slot(n), free_count++)
      ASSERT_TRUE(f->holds(n)) << "frame " << frames;
    EXPECT_LE(f->used, f->count);
    EXPECT_GE(f->used, live) << "frame " << frames;  // the test's own root nodes live there too
    EXPECT_EQ(free_count, f->count - f->used) << "frame " << frames;
  }
  EXPECT_GE(frames, 3);
  for (Node n : kept) EXPECT_EQ(buf_of(n)->node, n);
}

TEST_F(HeapTest, NodeFramesHoldTenThousandNodes) {
  collector::enabled = 0;
  memory::NodeFrame* first = memory::node_frame(memory::state.first_node_frame);
  while (first->used < memory::NODES_PER_FRAME) memory::take_node();
  EXPECT_EQ(first->next, 0u);
  memory::take_node();  // the 10,001st node of this frame list
  EXPECT_NE(first->next, 0u);
  EXPECT_EQ(memory::node_frame(first->next)->used, 1);
}

TEST_F(HeapTest, BigBuffersGetTheirOwnFrame) {
  // Rounded size 2,097,136 (needed 2,097,160) is big; 2,097,120 still fits a 2 MB frame.
  Node big = memory::alloc_bytes(2097136);
  root_push(binary_cell(big));
  EXPECT_TRUE(buf_of(big)->flags & SER_BIG);
  Node fits = memory::alloc_bytes(2097120);
  EXPECT_FALSE(buf_of(fits)->flags & SER_BIG);
  EXPECT_EQ(memory::series_frame(memory::state.first_series_frame)->next != 0, true);
  collector::collect();
  EXPECT_NE(memory::state.first_big_frame, 0u);
  *root_cell(0) = Cell{T_NONE, 0, 0, 0};
  collector::collect();
  EXPECT_EQ(memory::state.first_big_frame, 0u) << "the frame of a dead big buffer is returned";
}

TEST_F(HeapTest, SeriesFrameSizesFollowTheLayout) {
  collector::enabled = 0;
  memory::SeriesFrame* first = memory::series_frame(memory::state.first_series_frame);
  EXPECT_EQ(first->end - first->data_start(), 1048576u);
  while (!memory::series_frame(memory::state.first_series_frame)->next) memory::alloc_bytes(100000);
  for (memory::SeriesFrame* f = memory::series_frame(memory::state.first_series_frame); f; f = memory::series_frame(f->next))
    if (f != first) {
      EXPECT_EQ(f->end - f->data_start(), 2097152u);
    }
}

TEST_F(HeapTest, ExpandMovesDataAndDropsTheOldBuffer) {
  // The node is read through its root cell after each call that allocates.
  Cell* r = root_push(binary_cell(memory::alloc_bytes(16)));
  SeriesBuf* b = buf_of(r->w2);
  std::memcpy(b->data(), "0123456789abcdef", 16);
  b->tail = b->head + 16;
  SeriesBuf* g = memory::expand_series(b, 0);
  EXPECT_EQ(g->size, 32);
  EXPECT_EQ(buf_of(r->w2), g);
  EXPECT_EQ(std::memcmp(g->data(), "0123456789abcdef", 16), 0);
  EXPECT_EQ(g->used(), 16u);
  // Tail allocation of more than the whole capacity grows to twice the request.
  std::byte* p = memory::alloc_tail(buf_of(r->w2), 100);
  (void)p;
  EXPECT_GE(buf_of(r->w2)->size, 200);
  collector::collect();
  EXPECT_EQ(std::memcmp(buf_of(r->w2)->head_ptr(), "0123456789abcdef", 16), 0);
}

// The end of start-up gives back room past a buffer's tail beyond an eighth
// of its used bytes and a page; the data stays with the value's node, and a
// buffer with less room keeps its size. (The nodes are read through the root
// block after each call that may collect: the stress build moves them.)
TEST_F(HeapTest, GivingBackRoomKeepsDataAndNodes) {
  const uint32_t roomy = push_root(binary_cell(memory::alloc_bytes(40000)));
  SeriesBuf* b = buf_of(root_cell(roomy)->w2);
  for (int i = 0; i < 1000; i++) b->data()[i] = static_cast<std::byte>(i * 7);
  b->tail = b->head + 1000;
  // Room within an eighth of the used bytes (and 16) stays.
  const uint32_t snug = push_root(binary_cell(memory::alloc_bytes(8000)));
  b = buf_of(root_cell(snug)->w2);
  b->tail = b->head + 7100;
  std::memset(b->head_ptr(), 'x', 7100);
  // A small buffer's room goes too.
  const uint32_t small = push_root(binary_cell(memory::alloc_bytes(64)));
  b = buf_of(root_cell(small)->w2);
  b->tail = b->head + 16;
  std::memset(b->head_ptr(), 'y', 16);
  memory::give_back_room();
  const Node n = root_cell(roomy)->w2;
  SeriesBuf* g = buf_of(n);
  EXPECT_EQ(g->node, n);
  EXPECT_EQ(g->used(), 1000u);
  EXPECT_EQ(g->size, 1136);  // 1000 and an eighth, in whole 16 bytes
  for (int i = 0; i < 1000; i++) ASSERT_EQ(g->head_ptr()[i], static_cast<std::byte>(i * 7)) << i;
  b = buf_of(root_cell(snug)->w2);
  EXPECT_EQ(b->size, 8000);
  EXPECT_EQ(b->used(), 7100u);
  EXPECT_EQ(b->head_ptr()[7099], std::byte{'x'});
  b = buf_of(root_cell(small)->w2);
  EXPECT_EQ(b->size, 32);  // 16 and its eighth, in whole 16 bytes
  EXPECT_EQ(b->used(), 16u);
  EXPECT_EQ(b->head_ptr()[15], std::byte{'y'});
  // Room given back grows again by doubling.
  memory::alloc_tail(buf_of(root_cell(roomy)->w2), 200);
  EXPECT_GE(buf_of(root_cell(roomy)->w2)->size, 2000);
  EXPECT_EQ(buf_of(root_cell(roomy)->w2)->head_ptr()[999], static_cast<std::byte>(999 * 7));
}

// Small buffers are laid end to end with the header alone between them, by
// the inline path as by the whole algorithm (XEB_NO_FAST_ALLOC); the buffer
// made last grows over the free space after it, keeping its address, while
// any other moves. Both ways keep every byte.
TEST_F(HeapTest, SmallBuffersLieEndToEndAndTheLastGrowsWhereItLies) {
  const bool saved = memory::whole_algorithm();
  for (bool whole : {false, true}) {
    SCOPED_TRACE(whole ? "whole algorithm" : "inline path");
    memory::set_whole_algorithm(whole);
    collector::enabled = 0;
    Cell* a = root_push(binary_cell(memory::alloc_bytes(5)));
    Cell* b = root_push(block_cell(memory::alloc_cell_buffer(2)));
    SeriesBuf* ab = buf_of(a->w2);
    SeriesBuf* bb = buf_of(b->w2);
    if (!collector::stress_build) {
      EXPECT_EQ(off(bb), off(ab) + 16 + SERIES_OVERHEAD);
    }
    for (SeriesBuf* x : {ab, bb}) {
      EXPECT_EQ(x->flags & ~(SER_UNIT_MASK | SER_MARK), SER_IN_USE | SER_NEW);
      EXPECT_EQ(x->flags & SER_MARK, memory::unmarked);
      EXPECT_EQ(x->head, off(x->data()));
      EXPECT_EQ(x->tail, x->head);
      EXPECT_EQ(node_slot(x->node), off(x));
    }
    EXPECT_EQ(ab->size, 16);
    EXPECT_EQ(ab->unit(), 1);
    EXPECT_EQ(bb->size, 32);
    EXPECT_EQ(bb->unit(), 16);
    std::memcpy(ab->data(), "abcde", 5);
    ab->tail += 5;
    bb->cells()[0] = Cell{T_INTEGER, 0, 7, 0};
    bb->cells()[1] = Cell{T_INTEGER, 0, 8, 0};
    bb->tail += 32;

    const bool shortcuts = !memory::counting_allocations();
    EXPECT_EQ(shortcuts, !whole && !(collector::stress_build && collector::stress_every));
    Off at_b = off(bb);
    SeriesBuf* grown = memory::expand_series(bb, 0);
    EXPECT_EQ(grown->size, 64);
    EXPECT_EQ(off(grown) == at_b, shortcuts) << "only the last buffer, and only with the short cuts, stays";
    EXPECT_EQ(buf_of(b->w2), grown);
    EXPECT_EQ(grown->cell_count(), 2u);
    EXPECT_EQ(grown->cells()[1].w2, 8u);
    if (shortcuts) {
      EXPECT_EQ(memory::series_frame(memory::state.current_series_frame)->heap, at_b + 64 + SERIES_OVERHEAD);
    }

    Off at_a = off(buf_of(a->w2));
    SeriesBuf* moved = memory::expand_series(buf_of(a->w2), 100);
    if (!collector::stress_build) {
      EXPECT_NE(off(moved), at_a) << "a buffer with another after it moves";
    }
    EXPECT_EQ(std::memcmp(moved->head_ptr(), "abcde", 5), 0);

    collector::enabled = 1;
    collector::collect();
    EXPECT_EQ(std::memcmp(buf_of(a->w2)->head_ptr(), "abcde", 5), 0);
    EXPECT_EQ(buf_of(b->w2)->cells()[0].w2, 7u);
    EXPECT_EQ(buf_of(b->w2)->cells()[1].w2, 8u);
  }
  memory::set_whole_algorithm(saved);
}

// The inline path steps aside exactly while a setting asks for the whole
// algorithm, from the moment it is set: switched on, or the stress build
// counting allocations towards a collection.
TEST_F(HeapTest, InlinePathStepsAsideWhileASettingAsks) {
  const bool saved_whole = memory::whole_algorithm();
  const uint32_t saved_every = collector::stress_every;
  struct Case {
    bool whole;
    uint32_t every;
  };
  for (Case c : {Case{false, 0}, Case{false, 5}, Case{true, 5}, Case{true, 0}, Case{false, 0}, Case{false, 1}}) {
    memory::set_whole_algorithm(c.whole);
    collector::stress_every = c.every;
    EXPECT_EQ(memory::counting_allocations(), c.whole || (collector::stress_build && c.every != 0))
        << "whole " << c.whole << ", every " << c.every;
  }
  memory::set_whole_algorithm(saved_whole);
  collector::stress_every = saved_every;
}

TEST_F(HeapTest, ZeroSizedRequestsGetSixteenBytes) {
  EXPECT_EQ(buf_of(memory::alloc_bytes(0))->size, 16);
  for (int unit : {1, 2, 4}) EXPECT_EQ(buf_of(memory::alloc_string(0, unit))->size, 16);
}

TEST_F(HeapTest, DisabledCollectorMakesNewFrames) {
  collector::enabled = 0;
  uint32_t before = collector::collections;
  for (int i = 0; i < 40; i++) memory::alloc_bytes(100000);
  EXPECT_EQ(collector::collections, before);
}

// Garbage made over a large live heap is collected before it outgrows a
// quarter of that heap (plus the frame it is filling), not once it matches
// it: the headroom sets a program's peak.
TEST_F(HeapTest, GarbageOverALiveHeapStaysWithinAQuarterOfIt) {
  auto frame_bytes = [] {
    int64_t sum = 0;
    for (auto* f = memory::series_frame(memory::state.first_series_frame); f; f = memory::series_frame(f->next))
      sum += f->frame_size;
    for (Off g = memory::state.first_big_frame; g; g = at<memory::BigFrame>(g)->next) sum += at<memory::BigFrame>(g)->needed;
    return sum;
  };
  collector::enabled = 0;
  Node keep = memory::alloc_cells(0);
  root_push(block_cell(keep));
  for (int i = 0; i < 160; i++) {
    Node n = memory::alloc_bytes(100000);
    *memory::alloc_tail_cell(buf_of(keep)) = binary_cell(n);
  }
  collector::collect();
  int64_t live = frame_bytes();
  ASSERT_GT(live, 16000000);
  collector::enabled = 1;
  int64_t most = live;
  for (int i = 0; i < 640; i++) {
    memory::alloc_bytes(100000);
    most = std::max(most, frame_bytes());
  }
  EXPECT_LE(most, live + live / 4 + 2 * memory::LARGEST_FRAME_SIZE);
#ifndef XEB_GC_STRESS  // which collects long before the pace would
  EXPECT_GT(most, live);
#endif
}

// Once a large heap has died, garbage over the small one left fills the
// frames back up to the most they held before it is collected: those pages
// were the program's already, and collecting sooner would mark the same
// live heap several times over for no lower peak. Past that mark the
// quarter holds again.
TEST_F(HeapTest, GarbageRefillsTheFramesUpToTheirFormerPeak) {
  auto frame_bytes = [] {
    int64_t sum = 0;
    for (auto* f = memory::series_frame(memory::state.first_series_frame); f; f = memory::series_frame(f->next))
      sum += f->frame_size;
    return sum;
  };
  collector::enabled = 0;
  Node big = memory::alloc_cells(0);
  root_push(block_cell(big));
  const uint32_t slot = root_len() - 1;
  for (int i = 0; i < 160; i++) {
    Node n = memory::alloc_bytes(100000);
    *memory::alloc_tail_cell(buf_of(big)) = binary_cell(n);
  }
  collector::enabled = 1;
  collector::collect();
  int64_t peak = frame_bytes();
  ASSERT_GT(peak, 16000000);
  *root_cell(slot) = Cell{T_NONE, 0, 0, 0};  // the large heap dies
  collector::collect();
  int64_t small = frame_bytes();
  ASSERT_LT(small, peak / 4);
  [[maybe_unused]] uint32_t before = collector::collections;
  int64_t most = 0;
  for (int i = 0; i < 640; i++) {
    memory::alloc_bytes(100000);
    most = std::max(most, frame_bytes());
  }
  EXPECT_LE(most, peak + memory::LARGEST_FRAME_SIZE);
#ifndef XEB_GC_STRESS  // which collects long before the pace would
  // The floor alone (the small heap's quarter is less) took 15.
  const int64_t made = 640 * int64_t{100000 + SERIES_OVERHEAD};
  uint32_t taken = collector::collections - before;
  EXPECT_LE(taken, static_cast<uint32_t>(made / (peak - small - memory::LARGEST_FRAME_SIZE)) + 1);
  EXPECT_GT(most, peak - 2 * memory::LARGEST_FRAME_SIZE);
#endif
}

// Every buffer below each series frame's heap is one in use whose node names
// it: a dead one that a slide passed over would keep its place while its
// node went back to the free list.
void expect_frames_hold_only_live(const char* when) {
  for (auto* f = memory::series_frame(memory::state.first_series_frame); f; f = memory::series_frame(f->next))
    for (Off p = f->data_start(); p < f->heap; p += static_cast<Off>(at<SeriesBuf>(p)->size) + SERIES_OVERHEAD) {
      SeriesBuf* b = at<SeriesBuf>(p);
      ASSERT_TRUE(b->flags & SER_IN_USE) << when << ": a buffer not in use at " << p;
      ASSERT_TRUE(b->node && node_slot(b->node) == p) << when << ": a buffer whose node is gone at " << p;
    }
}

// A slide passes over the part of a frame below its first dead buffer (as
// the last slide laid it out): a buffer dying anywhere in a long-lived run,
// first, last or on either side of where a slide may begin, is still
// reclaimed, with garbage and a buffer grown where it lies above the run.
TEST_F(HeapTest, BuffersDyingUnderALongLivedRunAreReclaimed) {
  [[maybe_unused]] NodesStayInFrames still;  // no empty buffer laid under the frames' buffers
  constexpr uint32_t kBuffers = 6000;  // about 750 KB: many pages of one frame
  collector::enabled = 0;
  Node keep = memory::alloc_cells(kBuffers);
  root_push(block_cell(keep));
  const uint32_t slot = root_len() - 1;
  auto content = [](uint32_t i, uint32_t j) { return std::byte(i * 7 + j); };
  for (uint32_t i = 0; i < kBuffers; i++) {
    uint32_t len = 40 + i % 150;
    Node n = memory::alloc_bytes(len);
    SeriesBuf* b = buf_of(n);
    for (uint32_t j = 0; j < len; j++) b->data()[j] = content(i, j);
    b->tail = b->head + len;
    *memory::alloc_tail_cell(buf_of(keep)) = binary_cell(n);
  }
  collector::collect();
  // What the frames hold besides this test's buffers stays the same.
  auto frames_used = [] {
    int64_t sum = 0;
    for (auto* f = memory::series_frame(memory::state.first_series_frame); f; f = memory::series_frame(f->next))
      sum += f->heap - f->data_start();
    return sum;
  };
  auto kept_bytes = [&] {
    SeriesBuf* kb = buf_of(root_cell(slot)->w2);
    int64_t sum = kb->size + SERIES_OVERHEAD;
    for (uint32_t i = 0; i < kBuffers; i++)
      if (Cell* c = buf_of(root_cell(slot)->w2)->cells() + i; is_type(c, T_BINARY)) sum += buf_of(c->w2)->size + SERIES_OVERHEAD;
    return sum;
  };
  const int64_t others = frames_used() - kept_bytes();
  std::mt19937 rng(7);
  std::vector<uint32_t> dying = {0, kBuffers - 1, 1, kBuffers / 2};
  for (int k = 0; k < 40; k++) dying.push_back(rng() % kBuffers);
  Node top = 0;
  for (uint32_t d : dying) {
    buf_of(root_cell(slot)->w2)->cells()[d] = Cell{T_NONE, 0, 0, 0};
    if (top) memory::alloc_tail(buf_of(top), 64);  // the topmost buffer grows where it lies
    for (int g = 0; g < 50; g++) memory::alloc_bytes(rng() % 200);  // garbage above the run
    top = memory::alloc_bytes(16);
    buf_of(root_cell(slot)->w2)->cells()[0] = binary_cell(top);
    collector::collect();
    expect_frames_hold_only_live("after a collection");
    ASSERT_EQ(frames_used() - kept_bytes(), others) << "a dead buffer kept its place";
  }
  SeriesBuf* kb = buf_of(root_cell(slot)->w2);
  for (uint32_t i = 1; i < kBuffers; i++) {
    Cell* c = kb->cells() + i;
    if (!is_type(c, T_BINARY)) continue;
    SeriesBuf* b = buf_of(c->w2);
    ASSERT_EQ(b->used(), 40 + i % 150) << i;
    for (uint32_t j = 0; j < b->used(); j++) ASSERT_EQ(b->head_ptr()[j], content(i, j)) << i;
  }
}

TEST_F(HeapTest, MarkHooksKeepValuesAlive) {
  static Node hooked;
  hooked = memory::alloc_bytes(64);
  std::memset(buf_of(hooked)->data(), 0x5A, 64);
  static bool added = false;
  if (!added) {
    ASSERT_TRUE(collector::add_mark_hook([] { if (hooked) collector::mark_series(&hooked); }));
    added = true;
  }
  for (int i = 0; i < 3; i++) {
    memory::alloc_bytes(1000);
    collector::collect();
  }
  EXPECT_EQ(buf_of(hooked)->node, hooked);
  EXPECT_EQ(static_cast<uint8_t>(buf_of(hooked)->data()[63]), 0x5A);
  hooked = 0;
}

TEST_F(HeapTest, HandleIsReleasedOnceWhenItsValueDies) {
  static int released;
  released = 0;
  int kind = handles::register_kind("test", [](void*) { released++; });
  int obj = 0;
  Node blk = memory::alloc_cells(1);
  root_push(block_cell(blk));
  int32_t h = handles::store(&obj, static_cast<uint32_t>(kind));
  *memory::alloc_tail_cell(buf_of(blk)) = Cell{T_HANDLE, 0, 0, static_cast<uint32_t>(h)};
  collector::collect();
  EXPECT_EQ(released, 0);
  *root_cell(0) = Cell{T_NONE, 0, 0, 0};
  collector::collect();
  EXPECT_EQ(released, 1);
  collector::collect();
  EXPECT_EQ(released, 1);
  handles::remove(h, true);  // no longer in use: nothing happens
  EXPECT_EQ(released, 1);
  EXPECT_EQ(handles::store(&obj, 0), h) << "the freed index is reused once, not twice";
  EXPECT_NE(handles::store(&obj, 0), h);
}

TEST_F(HeapTest, HandleTableDoublesBeforeTheLastFreeEntry) {
  int obj;
  for (int i = 0; i < 999; i++) handles::store(&obj, 0);
  EXPECT_EQ(handles::capacity(), 1000);
  EXPECT_EQ(handles::store(&obj, 0), 999);
  EXPECT_EQ(handles::capacity(), 2000);
}

TEST_F(HeapTest, MemoryStatisticsFollowTheLayout) {
  root_push(block_cell(memory::alloc_cells(0)));
  Cell* out = root_cell(0);
  memory::stats(out, 2);
  Node res = root_cell(0)->w2;
  ASSERT_EQ(buf_of(res)->cell_count(), 5u);
  Cell nodes = buf_of(res)->cells()[0];
  Cell series = buf_of(res)->cells()[1];
  for (uint32_t i = 0; i < buf_of(nodes.w2)->cell_count(); i++) {
    Cell* t = buf_of(buf_of(nodes.w2)->cells()[i].w2)->cells();
    EXPECT_EQ(get_int(&t[0]) + get_int(&t[1]), get_int(&t[2]));
    EXPECT_EQ(get_int(&t[2]), 10000);
  }
  for (uint32_t i = 0; i < buf_of(series.w2)->cell_count(); i++) {
    Cell* t = buf_of(buf_of(series.w2)->cells()[i].w2)->cells();
    EXPECT_EQ(get_int(&t[0]) + get_int(&t[1]), get_int(&t[2]));
    EXPECT_EQ(get_int(&t[2]), i == 0 ? 1048576 : 2097152);
  }
  EXPECT_EQ(buf_of(buf_of(res)->cells()[2].w2)->cell_count(), 0u) << "no big frames";
  EXPECT_GT(memory::stats(nullptr, 1), 0.0);
}

TEST_F(HeapTest, RawArrays) {
  Node a = array::make(4, 4);
  root_push(binary_cell(a));
  EXPECT_EQ(array::length(a), 0);
  for (uint32_t i = 1; i <= 100; i++) array::append_int(a, i * 3);
  EXPECT_EQ(array::length(a), 100);
  EXPECT_EQ(array::pick_int(a, 5), 15u);
  EXPECT_EQ(array::find_int(a, 30), 36);
  EXPECT_EQ(array::find_int(a, 31), -1);
  array::clear(a);
  EXPECT_EQ(array::length(a), 0);
}

// A block grows in place over the free pages right after it, keeping its
// bytes, and not over a block that lies there. Blocks larger than the warm
// pool holds come from fresh ranges, one after the other.
TEST_F(HeapTest, OsBlockGrowsInPlaceOnlyOverFreePages) {
  constexpr size_t kSize = size_t{80} << 20;
  Off a = region::os_alloc(kSize);
  Off b = region::os_alloc(kSize);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(b, a + region::block_size(a)) << "adjacent fresh blocks";
  std::memcpy(at(a), "abcd", 4);
  size_t first = region::block_size(a);
  EXPECT_FALSE(region::os_extend(a, 2 * kSize));
  EXPECT_EQ(region::block_size(a), first);
  size_t committed = region::committed();
  region::os_free(b);
  ASSERT_TRUE(region::os_extend(a, 2 * kSize));
  EXPECT_GE(region::block_size(a), 2 * kSize + 4);
  EXPECT_EQ(region::committed(), committed - first + (region::block_size(a) - first)) << "b out, a's growth in";
  EXPECT_EQ(std::memcmp(at(a), "abcd", 4), 0);
  at(a)[2 * kSize - 1] = std::byte{1};  // the new pages are writable
  region::os_free(a);
}

using HeapDeathTest = Heap;

TEST_F(HeapDeathTest, OversizedRequestIsOutOfMemory) {
  EXPECT_EXIT((dup2(2, 1), memory::alloc_series(int64_t{1} << 40, 16, 0)), ::testing::ExitedWithCode(94),
              "Runtime Error 94: out of memory");
  EXPECT_EXIT((dup2(2, 1), memory::alloc_series(0x10000000, 16, 0)), ::testing::ExitedWithCode(94), "out of memory");
}

}  // namespace
}  // namespace xeb::test
