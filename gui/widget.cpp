// Widget records: made from faces, updated from their dirty bits, destroyed
// with their panes; the handle a face keeps; the windows.
#include "gui/widget.h"

#include <algorithm>
#include <cmath>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/error.h"
#include "datatypes/handle.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/object.h"
#include "datatypes/pair.h"
#include "datatypes/point.h"
#include "datatypes/series.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "gui/call.h"
#include "gui/event_loop.h"
#include "gui/kinds.h"
#include "runtime/collector.h"
#include "runtime/handles.h"
#include "runtime/stack.h"
#include "runtime/stamp.h"

namespace xeb::gui {

// Stack of open windows; the back entry is the current window, and show_window moves a window
// there.
std::vector<WindowState*> windows;
// Depth of work that may call the language; while it is above zero, killed records wait in the
// graveyard instead of being freed.
int dispatching = 0;

namespace {

// Indexed by F, so the order must match that enum; the static_assert below only checks the count.
constexpr const char* kFieldNames[] = {
    "type", "offset", "size", "text", "image", "color", "menu", "data", "enabled?", "visible?", "selected",
    "flags", "options", "parent", "pane", "state", "rate", "edge", "para", "font", "actors", "extra", "draw",
    "on-change*", "on-deep-change*", "color", "name", "align", "v-align", "wrap?"};
static_assert(std::size(kFieldNames) == static_cast<size_t>(F::count_));

int32_t field_syms[static_cast<size_t>(F::count_)];
Value field_words[static_cast<size_t>(F::count_)];
bool names_ready = false;

// Builds the symbols and words once; every field accessor calls it first, so no separate set-up
// step is needed.
void ready_names() {
  if (names_ready) return;
  for (size_t i = 0; i < std::size(kFieldNames); i++) {
    field_syms[i] = symbol::make(kFieldNames[i]);
    word::make_at(field_syms[i], &field_words[i]);
  }
  names_ready = true;
}

std::vector<Widget*> live;       // every record not yet released
std::vector<Widget*> graveyard;  // destroyed, released at the next safe point
// The window made most recently; after a window is killed, the top remaining window or null.
Widget* last_window = nullptr;
// 0 until the first make_view registers the handle kind and the mark hook.
int widget_kind = 0;

// Marks face and ui_text for every record still in live, dead ones included, so values stay valid
// until free_record runs; handle entries are marked only for records still alive.
void mark_widgets() {
  for (Widget* w : live) {
    collector::mark_cell(&w->face);
    collector::mark_cell(&w->ui_text);
    if (!w->dead && w->entry >= 0) handles::mark(w->entry, w);
  }
}

// none when obj is no object or has no such field.
Value by_name(const Value& obj, std::string_view name) {
  if (!is_type(&obj, T_OBJECT)) return fixed_none;
  Value w;
  word::make_at(symbol::make(name), &w);
  const int32_t i = object::find_field(&obj, &w);
  return i < 0 ? fixed_none : context::values(object::context_of(&obj))[i];
}

void set_by_name(const Value& obj, std::string_view name, const Value& v) {
  if (!is_type(&obj, T_OBJECT)) return;
  Value w;
  word::make_at(symbol::make(name), &w);
  const int32_t i = object::find_field(&obj, &w);
  if (i >= 0) context::values(object::context_of(&obj))[i] = v;
}

// Axis 0 reads x and any other axis reads y; values of other types read as 0.
float num(const Value& v, int axis) {
  if (is_type(&v, T_PAIR)) return static_cast<float>(axis ? pair::y(&v) : pair::x(&v));
  if (is_type(&v, T_POINT2D) || is_type(&v, T_POINT3D)) return axis ? point::y(&v) : point::x(&v);
  return 0;
}

Value state_block(const Value& face) { return get(face, F::state); }

// Only grows the window's bounds to take in the child, never shrinks them.
void widen_extent(WindowState* ws, const Widget* w) {
  ws->left = std::min(ws->left, w->x);
  ws->top = std::min(ws->top, w->y);
  ws->right = std::max(ws->right, w->right);
  ws->bottom = std::max(ws->bottom, w->bottom);
}

// Takes the face out of the user list (the `parent` block) of its font or para.
void leave_users(const Value& face, F sub) {
  Value obj = get(face, sub);
  if (!is_type(&obj, T_OBJECT)) return;
  Value users = get(obj, F::parent);
  if (!is_type(&users, T_BLOCK)) return;
  // No allocation here: the buffer stays where it is.
  SeriesBuf* buf = block::buf(&users);
  Value* cells = stamp::write_cells(series::node_of(&users));
  const uint32_t n = buf->cell_count();
  for (uint32_t i = 0; i < n; i++) {
    // Faces match by context, so any object value sharing the face's context counts; only the
    // first match is removed.
    if (!is_type(cells + i, T_OBJECT) || object::context_of(cells + i) != object::context_of(&face)) continue;
    for (uint32_t k = i; k + 1 < n; k++) cells[k] = cells[k + 1];
    // The tail is set from the old count: with 3 cells and a match at 0, cells 1 and 2 move down
    // and the tail becomes head plus 32 bytes, at 16 per cell.
    buf->tail = buf->head + static_cast<Off>(n - 1) * 16;
    break;
  }
}

// Records that still name w as parent get null, so no walk up the tree reaches freed memory.
void free_record(Widget* w) {
  for (Widget* o : live)
    if (o->parent == w) o->parent = nullptr;
  live.erase(std::remove(live.begin(), live.end(), w), live.end());
  delete w;
}

// The record dies now: its handle stops resolving, the loop forgets it, a
// window leaves the window list. The memory waits for a safe point.
void kill(Widget* w) {
  // A second kill of the same record does nothing.
  if (w->dead) return;
  stop_timer(w);
  forget(w);
  w->dead = true;
  if (w->entry >= 0) handles::remove(w->entry, false);
  w->entry = -1;
  if (WindowState* ws = window_of(w)) {
    if (ws->focused == w) ws->focused = nullptr;
    // The caret count is kept from going below 0.
    if (w->flags & wflag::caret) ws->carets = std::max(ws->carets - 1, 0);
  }
  // A window record also leaves the window list; the window now on top becomes last_window and is
  // shown.
  if (w->window) {
    WindowState* ws = w->window.get();
    windows.erase(std::remove(windows.begin(), windows.end(), ws), windows.end());
    if (last_window == w) last_window = windows.empty() ? nullptr : windows.back()->window;
    if (!windows.empty()) show_window(windows.back()->window);
  }
  graveyard.push_back(w);
  // Outside dispatch the record is freed at once; inside, release waits for the outermost caller.
  if (!dispatching) release_dead();
}

// The faces being destroyed from the root down to this one: a pane that
// holds its own face or an ancestor's is not walked into again.
std::vector<Node> destroy_path;

// Children are destroyed before their parent is killed, and the Leave guard pops this face from
// destroy_path on every return.
void destroy_tree(const Value& face) {
  if (!is_type(&face, T_OBJECT)) return;
  const Node ctx = object::context_of(&face);
  if (std::find(destroy_path.begin(), destroy_path.end(), ctx) != destroy_path.end()) return;
  destroy_path.push_back(ctx);
  struct Leave {
    ~Leave() { destroy_path.pop_back(); }
  } leave;
  // The face is pushed so it stays reachable while timers, users and children are handled.
  Value* f = stack::push(&face);
  Value rate = get(*f, F::rate);
  Widget* w = widget_of_face(*f);
  if (w && !is_type(&rate, T_NONE)) stop_timer(w);
  leave_users(*f, F::font);
  leave_users(*f, F::para);
  Value pane = get(*f, F::pane);
  if (is_type(&pane, T_BLOCK)) {
    Value* p = stack::push(&pane);
    for (int32_t i = block::head_of(p);; i++) {
      // The buffer and its length are read again on each pass, since destroying a child can change
      // the pane.
      SeriesBuf* b = block::buf(p);
      if (i >= static_cast<int32_t>(b->cell_count())) break;
      Value child = b->cells()[i];
      destroy_tree(child);
    }
    stack::pop(1);
  }
  if (w) kill(w);
  // Clearing state means widget_of_face no longer finds a handle for this face.
  set_quiet(*f, F::state, fixed_none);
  stack::pop(1);
}

}  // namespace

// --- Face fields --------------------------------------------------------------

int32_t sym(std::string_view name) { return symbol::make(name); }

int32_t sym_of(F f) {
  ready_names();
  return field_syms[static_cast<size_t>(f)];
}

// Answers none when obj is no object or lacks the field.
Value get(const Value& obj, F f) {
  if (!is_type(&obj, T_OBJECT)) return fixed_none;
  ready_names();
  const int32_t i = object::find_field(&obj, &field_words[static_cast<size_t>(f)]);
  if (i < 0) return fixed_none;
  return context::values(object::context_of(&obj))[i];
}

// Writes straight into the context's values without calling any change hook; answers false when
// nothing was written.
bool set_quiet(const Value& obj, F f, const Value& v) {
  if (!is_type(&obj, T_OBJECT)) return false;
  ready_names();
  const int32_t i = object::find_field(&obj, &field_words[static_cast<size_t>(f)]);
  if (i < 0) return false;
  context::values(object::context_of(&obj))[i] = v;
  return true;
}

// --- Handles ------------------------------------------------------------------

Widget* widget_of_handle(const Value& h) {
  if (!is_type(&h, T_HANDLE)) return nullptr;
  // A dead record's handle resolves to null even before its memory is released.
  auto* w = static_cast<Widget*>(handle::object_of(&h));
  return w && !w->dead ? w : nullptr;
}

// The handle is the first cell of the face's state block; a missing or empty state gives null.
Widget* widget_of_face(const Value& face) {
  Value st = state_block(face);
  if (!is_type(&st, T_BLOCK) || block::xs_length_q(&st) < 1) return nullptr;
  Value h = *block::xs_abs_at(&st, block::head_of(&st));
  return widget_of_handle(h);
}

Value handle_of(const Widget* w) {
  Value h;
  handle::make_at(&h, handles::reference(w->entry), handle::Class::window);
  handle::set_entry(&h, w->entry);
  return h;
}

// --- Flags --------------------------------------------------------------------

uint32_t face_flags(const Value& flags) {
  struct Bit {
    const char* name;
    uint32_t bit;
  };
  static constexpr Bit kBits[] = {
      {"all-over", 1},           {"focusable", 2},         {"resize", 0x4000000},   {"no-title", 0x40000000},
      {"no-border", 0x80000000}, {"no-min", 0x20000000},   {"no-max", 0x10000000},  {"no-buttons", 0x8000000},
      {"modal", 0x2000000},      {"popup", 0x1000000},     {"tri-state", 0x20000},  {"scrollable", 0x40000},
      {"password", 0x80000},     {"no-sync", 0x100000},    {"fullscreen", 0x200000}};
  auto one = [&](const Value* w) -> uint32_t {
    const int32_t s = symbol::resolve(word_symbol(w));
    for (const Bit& b : kBits)
      if (symbol::resolve(symbol::make(b.name)) == s) return b.bit;
    Value c = *w;
    fire(Err::invalid_arg, &c);
  };
  if (is_type(&flags, T_WORD)) return one(&flags);
  if (!is_type(&flags, T_BLOCK)) return 0;
  uint32_t r = 0;
  Value* b = stack::push(&flags);
  for (int32_t i = block::head_of(b);; i++) {
    SeriesBuf* buf = block::buf(b);
    if (i >= static_cast<int32_t>(buf->cell_count())) break;
    Value c = buf->cells()[i];
    if (is_type(&c, T_WORD)) r |= one(&c);
  }
  stack::pop(1);
  return r;
}

// The masks keep one bit from each shift: bit 1 of f lands at bit 22 and bit 19 at bit 28, so f =
// 2 gives 0x400000 and f = 0x80000 gives 0x10000000; other bits are dropped unless named below.
uint32_t pack_flags(uint32_t f) {
  uint32_t r = ((f >> 1) << 22) & 0x7FFFFF;
  if (f & 1) r |= wflag::all_over;
  r |= ((f >> 19) << 28) & 0x1FFFFFFF;
  if (f & (1u << 21)) r |= wflag::fullscreen;
  return r;
}

// --- Windows ------------------------------------------------------------------

WindowState* window_of(const Widget* w) {
  for (const Widget* p = w; p; p = p->parent)
    if (p->window) return p->window.get();
  return nullptr;
}

WindowState* current_window() { return windows.empty() ? nullptr : windows.back(); }

// Widgets outside the current window ask for no redraw.
void mark_redraw(const Widget* w) {
  WindowState* ws = w ? window_of(w) : nullptr;
  if (ws && ws == current_window()) session().redraw_pending = true;
}
void mark_redraw_all() { session().redraw_pending = true; }

void show_window(Widget* window) {
  if (!window || !window->window) return;
  WindowState* ws = window->window.get();
  auto at = std::find(windows.begin(), windows.end(), ws);
  // A window already on top, or not in the list, keeps its place.
  if (at != windows.end() && at + 1 != windows.end()) {
    windows.erase(at);
    windows.push_back(ws);
  }
  // Focus returns to the window's remembered widget, or the window itself, unless that widget is
  // already focused.
  Widget* f = ws->focused ? ws->focused : window;
  if (!(f->flags & wflag::focused)) set_focus(f);
  platform::tui::Session& s = session();
  if (ws->carets == 0 && s.on()) s.show_cursor(false);
  forget(nullptr);
  s.redraw_pending = true;
}

void children(const Widget* w, std::vector<Widget*>& out) {
  // out is cleared first, so the caller may reuse one vector across calls; pane entries without a
  // live widget are left out.
  out.clear();
  Value pane = get(w->face, F::pane);
  if (!is_type(&pane, T_BLOCK)) return;
  SeriesBuf* b = block::buf(&pane);
  for (uint32_t i = static_cast<uint32_t>(block::head_of(&pane)); i < b->cell_count(); i++) {
    Widget* c = widget_of_face(b->cells()[i]);
    // A pane that holds its own face or an ancestor's would make every walk
    // down the tree endless; such an entry is no child.
    bool cycle = false;
    for (const Widget* p = w; p && !cycle; p = p->parent) cycle = p == c;
    if (c && !cycle) out.push_back(c);
  }
}

// --- Make, update, destroy ----------------------------------------------------

Widget* make_view(const Value& face_in, Widget* parent) {
  // The first call registers the widget handle kind and the collector's mark hook.
  if (!widget_kind) {
    widget_kind = handles::register_kind("widget", nullptr);
    collector::add_mark_hook(&mark_widgets);
  }
  Value* face = stack::push(&face_in);
  // Checked before the record exists, so a refused face leaves none behind.
  const uint32_t ff = face_flags(get(*face, F::flags));
  (void)rate_interval(get(*face, F::rate));
  Value offset = get(*face, F::offset);
  if (is_type(&offset, T_PAIR)) {
    // A pair offset is written back into the face as a point, without change hooks.
    offset = point::make_cell2(static_cast<float>(pair::x(&offset)), static_cast<float>(pair::y(&offset)));
    set_quiet(*face, F::offset, offset);
  }
  Value size = get(*face, F::size);
  uint32_t bits = 0;
  float w = 0, h = 0;
  if (is_type(&size, T_PAIR)) {
    w = static_cast<float>(pair::x(&size)), h = static_cast<float>(pair::y(&size));
    bits |= wflag::pair_size;
  } else if (is_type(&size, T_POINT2D)) {
    w = point::x(&size), h = point::y(&size);
  }
  Value vis = get(*face, F::visible_q);
  // Anything but logic true, none included, marks the widget hidden; enabled? is read the same
  // way.
  if (!(is_type(&vis, T_LOGIC) && logic::get(&vis) == 1)) bits |= wflag::hidden;
  Value en = get(*face, F::enabled_q);
  if (!(is_type(&en, T_LOGIC) && logic::get(&en) == 1)) bits |= wflag::disabled;
  Value type = get(*face, F::type);
  const int32_t type_sym = is_type(&type, T_WORD) || is_type(&type, T_LIT_WORD) ? symbol::resolve(word_symbol(&type)) : 0;
  const Kind kind = kind_of_type(type_sym);
  float x = num(offset, 0), y = num(offset, 1);
  // A window is placed at 0x0 whatever its offset says.
  if (kind == Kind::window) x = y = 0;

  auto* rec = new Widget;
  rec->type_sym = type_sym;
  rec->kind = kind;
  rec->parent = parent;
  rec->flags = pack_flags(ff) | bits;
  rec->x = x, rec->y = y, rec->right = x + w, rec->bottom = y + h;
  rec->face = *face;
  rec->ui_text = fixed_none;
  live.push_back(rec);
  rec->entry = handles::store(rec, static_cast<uint32_t>(widget_kind));
  if (kind == Kind::window) {
    rec->window = std::make_unique<WindowState>();
    rec->window->window = rec;
    windows.push_back(rec->window.get());
    last_window = rec;
    // A new window starts with focus on itself.
    rec->window->focused = rec;
  }
  ++dispatching;  // set-up may call the language; the record must stay
  setup_kind(rec);
  // Steps that touch the parent are skipped when set-up killed the record.
  if (parent && !rec->dead) {
    WindowState* pw = window_of(parent);
    if (parent->window) widen_extent(parent->window.get(), rec);
    if (pw && (rec->flags & wflag::caret)) pw->carets++;
    // A focusable child takes focus while the last window has no focus or still focuses itself, so
    // the first focusable child made gets it.
    if ((rec->flags & wflag::focusable) && last_window && last_window->window &&
        (!last_window->window->focused || last_window->window->focused == last_window))
      set_focus(rec);
    Value img = get(*face, F::image);
    if (is_type(&img, T_IMAGE)) build_image_cells(rec);
  }
  Value rate = get(*face, F::rate);
  if (!rec->dead && !is_type(&rate, T_NONE)) start_timer(rec, rate);
  --dispatching;
  stack::pop(1);
  return rec;
}

// Each bit set in the state block's second cell selects one refresh below; a face without a live
// widget or a two-cell state does nothing.
void update_view(const Value& face_in) {
  Value* face = stack::push(&face_in);
  Widget* w = widget_of_face(*face);
  Value st = state_block(*face);
  if (!w || !is_type(&st, T_BLOCK) || block::xs_length_q(&st) < 2) {
    stack::pop(1);
    return;
  }
  Value* dirty_cell = block::xs_abs_at(&st, block::head_of(&st) + 1);
  const uint32_t dirty = is_type(dirty_cell, T_INTEGER) ? static_cast<uint32_t>(integer::get(dirty_cell)) : 0;
  ++dispatching;
  if (dirty & 0x10000) {
    stop_timer(w);
    Value rate = get(*face, F::rate);
    if (!is_type(&rate, T_NONE)) start_timer(w, rate);
  }
  if (dirty & 2) {
    Value off = get(*face, F::offset);
    // A move keeps the old width and height; windows stay pinned at 0x0.
    const float ww = w->width(), hh = w->height();
    w->x = num(off, 0), w->y = num(off, 1);
    if (w->window) w->x = w->y = 0;
    w->right = w->x + ww, w->bottom = w->y + hh;
  }
  if (dirty & 4) {
    Value size = get(*face, F::size);
    w->right = w->x + num(size, 0);
    w->bottom = w->y + num(size, 1);
    if (w->window) {
      WindowState* ws = w->window.get();
      ws->left = w->x, ws->top = w->y, ws->right = w->right, ws->bottom = w->bottom;
    }
  }
  // A selected face with a live widget takes focus; none sends focus back to the window; any other
  // value changes nothing.
  if ((dirty & 0x400) && w->window) {
    Value sel = get(*face, F::selected);
    Widget* target = is_type(&sel, T_OBJECT) ? widget_of_face(sel) : nullptr;
    if (target || is_type(&sel, T_NONE)) set_focus(target ? target : w);
  }
  if (dirty & 0x100) {
    Value en = get(*face, F::enabled_q);
    if (is_type(&en, T_LOGIC) && logic::get(&en) == 1) w->flags &= ~wflag::disabled;
    else w->flags |= wflag::disabled;
  }
  if (dirty & 0x200) {
    Value v = get(*face, F::visible_q);
    if (is_type(&v, T_LOGIC) && logic::get(&v) == 1) w->flags &= ~wflag::hidden;
    else w->flags |= wflag::hidden;
  }
  if (dirty & 0x800) {
    const uint32_t ff = face_flags(get(*face, F::flags));
    // Only the all-over and password bits are taken from the new flags; all other widget bits
    // stay.
    w->flags = (w->flags & ~(wflag::all_over | wflag::password)) | (ff & 1 ? wflag::all_over : 0) |
               (ff & 0x80000 ? wflag::password : 0);
  }
  if (dirty & 0x10) {
    w->image.clear();
    Value img = get(*face, F::image);
    if (is_type(&img, T_IMAGE)) build_image_cells(w);
  }
  // Widget texts are rebuilt with auto-sync off, so that the builders'
  // own facet changes do not come back here.
  Value view = system_field({"view"});
  Value saved = by_name(view, "auto-sync?");
  set_by_name(view, "auto-sync?", fixed_false);
  if (!w->dead) on_update(w);
  // system/view is fetched again, so the saved value goes back into whatever view object is
  // current after the builders ran.
  view = system_field({"view"});
  set_by_name(view, "auto-sync?", saved);
  if (!w->dead) mark_redraw(w);
  --dispatching;
  // The state is read again after the builders, and the dirty integer is reset to 0 only once
  // every refresh is done.
  st = state_block(*face);
  if (is_type(&st, T_BLOCK) && block::xs_length_q(&st) >= 2) {
    Value* d = block::xs_abs_at(&st, block::head_of(&st) + 1);
    if (is_type(d, T_INTEGER)) *d = integer::make_cell(0);
  }
  if (!dispatching) release_dead();
  stack::pop(1);
}

// Changes to `data` get special cases; every other facet, and data changes not stopped below, end
// in update_view.
void update_facet(const Value& owner, const Value& word, const Value& action, const Value& new_value, int32_t index,
                  int32_t part) {
  Value* o = stack::push(&owner);
  Widget* w = widget_of_face(*o);
  const bool data = is_type(&word, T_WORD) && symbol::resolve(word_symbol(&word)) == symbol::resolve(sym_of(F::data));
  if (data) {
    if (!w) {
      stack::pop(1);
      return;
    }
    if (w->kind == Kind::text_list) {
      if (!is_type(&new_value, T_BLOCK)) {
        stack::pop(1);
        return;
      }
      const int32_t act = is_type(&action, T_WORD) ? symbol::resolve(word_symbol(&action)) : 0;
      const bool removes = act && (act == symbol::resolve(sym("remove")) || act == symbol::resolve(sym("clear")) ||
                                   act == symbol::resolve(sym("take")) || act == symbol::resolve(sym("move")));
      if (removes) {
        const int32_t len = block::xs_length_q(&new_value);
        // Removal above the first shown row pulls that row back to the index; removal from index 0
        // of at least len rows resets it to 0.
        if (index < w->first_row) w->first_row = index;
        else if (index == 0 && part >= len) w->first_row = 0;
        Value sel = get(*o, F::selected);
        // The selection is clamped to len minus part, not below 0: len 10, part 3, selected 9
        // becomes 7.
        if (is_type(&sel, T_INTEGER) && integer::get(&sel) > std::max(len - part, 0))
          set_quiet(*o, F::selected, integer::make_cell(std::max(len - part, 0)));
      }
    } else if ((w->type_sym == symbol::resolve(sym("drop-down")) || w->type_sym == symbol::resolve(sym("drop-list"))) &&
               part == 0) {
      // On drop-down and drop-list faces a data change with part 0 is not passed to update_view.
      stack::pop(1);
      return;
    }
  }
  update_view(*o);
  stack::pop(1);
}

// The whole tree dies under one dispatch level, so its records are freed together afterwards;
// post_quit is sent after every destroy.
void destroy_view(const Value& face, bool) {
  Value* f = stack::push(&face);
  ++dispatching;
  destroy_tree(*f);
  --dispatching;
  stack::pop(1);
  release_dead();
  post_quit();
  if (!windows.empty()) mark_redraw_all();
}

void release_dead() {
  if (dispatching) return;
  std::vector<Widget*> dead;
  // The graveyard is swapped out first, so records killed while freeing start a fresh list.
  dead.swap(graveyard);
  for (Widget* w : dead) free_record(w);
}

int live_widgets() {
  int n = 0;
  for (Widget* w : live) n += !w->dead;
  return n;
}

void reset_all() {
  // Kept raised so no record is freed until every window is down.
  ++dispatching;  // records stay until every window is down
  while (!windows.empty()) {
    Widget* win = windows.back()->window;
    Value face = win->face;
    destroy_tree(face);
    // A window that destroy_tree left alive is killed directly; kill takes it out of the list, so
    // the loop always ends.
    if (!win->dead) kill(win);
  }
  --dispatching;
  last_window = nullptr;
  release_dead();
}

}  // namespace xeb::gui
