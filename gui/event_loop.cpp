// The event loop, the pointer and key paths, face timers, event records and
// the facets of the events the loop sends.
#include "gui/event_loop.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "datatypes/block.h"
#include "datatypes/char.h"
#include "datatypes/error.h"
#include "datatypes/event.h"
#include "datatypes/float.h"
#include "datatypes/handle.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/pair.h"
#include "datatypes/point.h"
#include "datatypes/symbol.h"
#include "datatypes/time.h"
#include "datatypes/word.h"
#include "gui/call.h"
#include "gui/keys.h"
#include "gui/kinds.h"
#include "platform/key_decoder.h"
#include "platform/terminal_mode.h"
#include "runtime/interrupt.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

namespace xeb::gui {

namespace {

// Filled once by ensure_terminal from standard input and output, unless use_terminal installed a
// terminal first; term_set keeps a later ensure_terminal from replacing it.
Terminal term;
bool term_set = false;
std::optional<platform::tui::Session> the_session;
Grid the_grid;

// Count of waiting loops: do_events adds one when it waits and post_quit takes one away, so a loop
// ends once depth falls to or below the depth it entered at.
int depth = 0;
bool exit_pending = false;  // an exit was stopped at a dispatch: ends the loop
// hover is the deepest widget last reported under the pointer. capture is copied from hover at a
// button press so that the release can still reach it after the pointer moved off.
Widget* hover = nullptr;
Widget* capture = nullptr;
// Widgets that got the current press; a release turns into a click only on a widget listed here.
// pointer_button clears it on every release.
std::vector<Widget*> pressed;
// click_state is 2 after a plain release, 10 right after a double click was sent, 0 otherwise.
// click_counter counts milliseconds since the last release, 33 per frame up to 800; a release
// under 500 with state 2 makes a double click.
int click_state = 0, click_counter = 0;
// Each motion_path level assigns these after its child call returns, so after a full pass they
// hold the root-relative position of that motion.
float last_x = 0, last_y = 0;

// elapsed and interval are in milliseconds; stopped timers are skipped and erased only at the end
// of fire_timers.
struct Timer {
  Widget* owner;
  bool stopped;
  int elapsed, interval;
};
std::vector<Timer> timers;

// decoder turns raw input bytes into keys; mouse turns mouse keys into pointer events in window
// rows.
platform::KeyDecoder decoder;
MouseState mouse;
// Set when a read returns 0; pump then stops reading and frame_wait only sleeps.
bool input_closed = false;
// Marks an outermost waiting loop, since without a terminal the session's mode never comes on to
// show one is running.
bool outermost_running = false;

// Event records: a ring whose slots carry a generation, so that a kept
// event whose slot was reused reads as an empty event.
struct EventRecord {
  uint32_t widget_ref = 0;  // handle reference of the widget, 0 none
  // Kept with widget_ref so event_widget can rebuild the widget's handle.
  int32_t widget_entry = -1;
  float x = 0, y = 0;
  // Key code or picked index; negative key codes with special set are the named keys h_key
  // decodes. delta carries the wheel amount.
  int32_t i = 0;
  float delta = 0;
  bool special = false;
  // Bumped each time the slot is reused. Its low 24 bits travel in the event value above the 8-bit
  // slot, e.g. slot 5 generation 3 gives 773; 256 dispatches later slot 5 holds generation 4, so
  // 773 no longer matches.
  uint32_t generation = 0;
};
// The slot index must fit the low 8 bits that record_of masks out.
constexpr uint32_t RING = 256;
EventRecord ring[RING];
uint32_t ring_next = 0;

// Open is tried only when both ends are terminals, since && stops at the first false; the session
// is created here once.
void ensure_terminal() {
  if (term_set) return;
  term.io = platform::posix_term_io(STDIN_FILENO, STDOUT_FILENO);
  term.is_terminal = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) &&
                     platform::terminal_mode::open(STDIN_FILENO, STDOUT_FILENO);
  term.owner = platform::tui::terminal_owner();
  term_set = true;
  the_session.emplace(term.io, term.owner);
}

Widget* root() {
  WindowState* ws = current_window();
  return ws ? ws->window : nullptr;
}

bool in_pressed(const Widget* w) { return std::find(pressed.begin(), pressed.end(), w) != pressed.end(); }

// Sums offsets up to but not including the window widget, whose children paint at their own x and
// y, giving w's position within the window.
void abs_pos(const Widget* w, float& x, float& y) {
  x = y = 0;
  for (const Widget* p = w; p && !p->window; p = p->parent) x += p->x, y += p->y;
}

// Starts from w's parent, so a widget is not its own ancestor.
bool is_ancestor(const Widget* a, const Widget* w) {
  for (const Widget* p = w ? w->parent : nullptr; p; p = p->parent)
    if (p == a) return true;
  return false;
}

// The child under (x, y) (relative to w), tested last to first.
Widget* hit_child(Widget* w, float x, float y) {
  // Walked last to first because later children paint over earlier ones; the left and top edges
  // count as inside, the right and bottom do not.
  std::vector<Widget*> kids;
  children(w, kids);
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
    Widget* c = *it;
    if (c->flags & wflag::hidden) continue;
    if (c->x <= x && x < c->right && c->y <= y && y < c->bottom) return c;
  }
  return nullptr;
}

// sent is the type this level last reported, click or dbl-click when one went out below, so a
// parent can see a double click; click_handled says some widget took the click.
struct PathResult {
  int sent = 0;
  bool click_handled = false, handled = false;
};

// Recurses to the deepest child first, so the event goes from the innermost widget outward; once
// one takes it, handled carries up and ancestors are not sent it, but each level still records
// presses and clicks.
PathResult button_path(int t, Widget* w, float x, float y, uint32_t flags) {
  PathResult r;
  Widget* child = hit_child(w, x, y);
  PathResult c;
  if (child) c = button_path(t, child, x - child->x, y - child->y, flags);
  r.sent = t;
  r.handled = c.handled;
  // A child's handler may have killed this widget; nothing more is sent to it.
  if (w->dead) return r;
  if (!r.handled) r.handled = send_pointer(t, w, x, y, flags);
  if (w->dead) return r;
  // Types numbered above ev::up are sent, but take no part in press or click tracking.
  if (t > ev::up) return r;
  if (t == ev::down) pressed.push_back(w);
  // The click goes to the innermost widget that got both press and release and whose children took
  // no click.
  if (t == ev::up && !c.click_handled && in_pressed(w)) {
    // A double click when a child already sent one, or when the previous release came under 500 ms
    // ago with state 2.
    const bool dbl = (child && c.sent == ev::dbl_click) || (click_state == 2 && click_counter < 500);
    r.click_handled = send_pointer(ev::click, w, x, y, flags);
    r.sent = ev::click;
    if (dbl && !w->dead) {
      r.click_handled = send_pointer(ev::dbl_click, w, x, y, flags) || r.click_handled;
      r.sent = ev::dbl_click;
      // State 10 makes pointer_button reset it to 0, so a third quick click starts over instead of
      // making a second double click.
      click_state = 10;
    }
    // Focus moves only to the innermost widget, one with no child under the pointer, and only if
    // it takes focus and lacks it.
    if (!w->dead && !child && (w->flags & wflag::focusable) && !(w->flags & wflag::focused)) set_focus(w);
  } else if (c.click_handled) {
    r.click_handled = true;
    r.sent = c.sent;
  } else if (child && (c.sent == ev::click || c.sent == ev::dbl_click)) {
    r.sent = c.sent;
  }
  return r;
}

// Motion: answers whether the path reported anything.
bool motion_path(Widget* w, float x, float y, uint32_t flags) {
  if (!hover) {
    hover = w;
    send_pointer(ev::over, w, x, y, flags);
    if (w->dead) return true;
  }
  bool reported = false;
  // Only the deepest widget under the pointer compares itself with hover; each level above just
  // returns what it reported.
  if (Widget* child = hit_child(w, x, y)) {
    reported = motion_path(child, x - child->x, y - child->y, flags);
  } else if (w != hover) {
    Widget* h = hover;
    // The old hover gets an away event only when it lies under w or beside it; the capture flag
    // marks it if it holds the press, so the release can follow it.
    if (h && (is_ancestor(w, h) || h->parent == w->parent)) {
      if (h == capture) h->flags |= wflag::capture;
      send_pointer(ev::over, h, last_x, last_y, flags | evflag::away);
    }
    // w gets over when it lies under the old hover or beside it, and loses any capture flag on
    // coming back.
    if (!w->dead && (!h || is_ancestor(h, w) || h->parent == w->parent)) {
      w->flags &= ~wflag::capture;
      send_pointer(ev::over, w, x, y, flags);
    }
    hover = w->dead ? nullptr : w;
    reported = true;
  }
  last_x = x, last_y = y;
  // Widgets flagged all_over hear every move, even when hover did not change.
  if (!reported && !w->dead && (w->flags & wflag::all_over)) {
    send_pointer(ev::over, w, x, y, flags);
    reported = true;
  }
  return reported;
}

// Indexed rather than iterated because a handler may start a timer and grow the vector. Reaching
// the interval resets the count to 0, dropping the excess: with interval 100 and 33 ms frames it
// fires on the fourth frame, at 132.
void fire_timers(int elapsed) {
  for (size_t i = 0; i < timers.size(); i++) {
    if (timers[i].stopped) continue;
    timers[i].elapsed += elapsed;
    if (timers[i].elapsed < timers[i].interval) continue;
    timers[i].elapsed = 0;
    Widget* w = timers[i].owner;
    send_pointer(ev::time, w, 0, 0, 0);
  }
  // Stopped timers, including those stopped by handlers during this pass, are removed only now.
  timers.erase(std::remove_if(timers.begin(), timers.end(), [](const Timer& t) { return t.stopped; }), timers.end());
}

// Falls back to 80 by 24 when the terminal cannot report its size; the first screen face's size is
// set quietly.
void send_resize() {
  int cols = 80, rows = 24;
  if (!term.io.size || !term.io.size(term.io.self, cols, rows)) cols = 80, rows = 24;
  session().cols = cols, session().rows = rows;
  Value screens = system_field({"view", "screens"});
  if (is_type(&screens, T_BLOCK) && block::xs_length_q(&screens) > 0) {
    Value screen = *block::xs_abs_at(&screens, block::head_of(&screens));
    set_quiet(screen, F::size, pair::make_cell(cols, rows));
  }
  if (!session().on()) return;
  // Iterates a copy, since handlers may close windows; each one is checked to be still listed
  // before it is sent anything.
  std::vector<WindowState*> ws = windows;
  for (WindowState* s : ws)
    if (std::find(windows.begin(), windows.end(), s) != windows.end()) {
      Widget* w = s->window;
      on_event(w, ev::resize, static_cast<float>(cols), static_cast<float>(rows), 0, 0);
      if (!w->dead) face_dispatch(ev::resize, w, static_cast<float>(cols), static_cast<float>(rows), 0, 0, 0);
    }
  // A full redraw follows; it is drawn at once only on the alternate screen.
  session().redraw_pending = true;
  if (session().in_alternate) render_frame();
}

// Reads what waits on the input; answers whether anything came.
bool pump() {
  if (input_closed || !term.io.read) return false;
  bool got = false;
  uint8_t buf[4096];
  // Polls without waiting; a read shorter than the buffer means the input is drained, so no
  // further wait is made.
  while (term.io.wait(term.io.self, 0) == platform::Ready::input) {
    const long n = term.io.read(term.io.self, buf, sizeof buf);
    // A failed read ends this pump but leaves the input open; only end of input closes it.
    if (n <= 0) {
      if (n == 0) input_closed = true;  // end of input: stop polling it
      break;
    }
    decoder.feed({buf, static_cast<size_t>(n)});
    got = true;
    if (static_cast<size_t>(n) < sizeof buf) break;
  }
  return got;
}

// fresh says whether this frame's pump brought bytes. Mouse events are dropped when no window is
// current, and keys go to the focused widget through send_key.
void decode(bool fresh) {
  Widget* r = root();
  for (;;) {
    // A frame without new input completes a held ESC; a character cut
    // short waits for its rest.
    std::optional<platform::Key> k = decoder.next(!fresh && decoder.holding_escape(), input_closed);
    if (!k) break;
    if (k->kind == platform::KeyKind::cursor_report) {
      session().cursor_report(k->b, k->c);
      continue;
    }
    if (k->kind == platform::KeyKind::mouse) {
      auto p = mouse.event(*k, session().top_row);
      if (!p || !r) continue;
      switch (p->type) {
        case Pointer::motion: pointer_motion(p->x, p->y, p->flags); break;
        case Pointer::wheel: pointer_wheel(p->x, p->y, p->delta, p->flags); break;
        // Button types reach pointer_button as the Pointer type plus one.
        default: pointer_button(static_cast<int>(p->type) + 1, p->x, p->y, p->flags); break;
      }
      continue;
    }
    if (auto g = gui_key(*k)) send_key(nullptr, g->code, g->flags);
  }
}

// Uses the terminal's own sleep when set; otherwise nanosleep resumes with the time left after
// each interruption.
void sleep_ms(int ms) {
  if (ms <= 0) return;
  if (term.sleep) {
    term.sleep(ms);
    return;
  }
  timespec t{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0) {
  }
}

// The frame's wait: on the input (and resizes) when it is a terminal;
// otherwise a plain sleep, so that a closed or piped input never spins.
void frame_wait(int ms) {
  if (!term.is_terminal || input_closed) {
    sleep_ms(ms);
    return;
  }
  const platform::Ready r = term.io.wait(term.io.self, ms);
  // A resize cuts the wait short and is sent before the frame goes on.
  if (r == platform::Ready::resize) send_resize();
}

// An exit caught during a dispatch ends the current loop here, at the end of the frame step.
void stop_exit() {
  if (exit_pending) {
    exit_pending = false;
    post_quit();
  }
}

// Runs one frame step behind a catch-all: an error out of the back-end's own
// code (a bad facet) ends nothing but that step.
template <class Body>
void guarded(Body&& body) {
  // The data stack's top and base and the call stack depth are saved so a thrown error leaves them
  // as they were before the step.
  Value* saved_top = stack::top();
  Value* saved_base = stack::base();
  const uint32_t d = stack::depth();
  CatchPoint cp(CatchLevel::all);
  try {
    body();
  } catch (const LangError&) {
    cp.land();
  }
  // A pending throw that did not unwind as a C++ exception is landed too.
  if (throwing()) cp.land();
  // Only shrinks the call stack back; a shallower stack is left alone.
  if (stack::depth() > d) stack::cs.top = stack::cs.bottom + d;
  stack::set_base(saved_base);
  stack::set_top(saved_top);
}

}  // namespace

// Replaces the terminal and resets the session, decoder, mouse state and closed input, so the next
// loop reads it fresh.
void use_terminal(const Terminal& t) {
  term = t;
  term_set = true;
  the_session.emplace(term.io, term.owner);
  input_closed = false;
  decoder = platform::KeyDecoder{};
  mouse = MouseState{};
}

platform::tui::Session& session() {
  ensure_terminal();
  return *the_session;
}

Grid& grid() { return the_grid; }

// Ends the innermost waiting loop after its current frame step, since do_events stops when depth
// drops to its entry depth.
void post_quit() { depth--; }

// --- Senders ------------------------------------------------------------------

bool face_dispatch(int type, Widget* w, float x, float y, int32_t i, float delta, uint32_t flags) {
  // A dead or missing widget is sent nothing and answers false.
  if (!w || w->dead) return false;
  EventRecord& rec = ring[ring_next % RING];
  const uint32_t slot = ring_next % RING;
  ring_next++;
  rec.generation++;
  rec.widget_entry = w->entry;
  const Value h = handle_of(w);
  rec.widget_ref = handle::value_of(&h);
  rec.x = x, rec.y = y, rec.i = i, rec.delta = delta;
  rec.special = flags & evflag::special;
  // The second word packs slot and generation, e.g. slot 7 generation 2 gives 519. The third keeps
  // the key code in the bits KEY_MASK allows, zero for special or negative codes, with the flags
  // above the low 16 bits.
  Value e{T_EVENT, static_cast<uint32_t>(type), slot | (rec.generation & 0xFFFFFF) << 8,
          (rec.special || i < 0 ? 0 : static_cast<uint32_t>(i) & event::KEY_MASK) | (flags & ~0xFFFFu)};
  Value awake = system_field({"view", "awake"});
  ++dispatching;
  CallResult r = call_function(&awake, "awake", {&e, 1});
  --dispatching;
  // Only the word done returned by the awake function counts as handled.
  const bool done = r.ok && is_type(r.value, T_WORD) && symbol::resolve(word_symbol(r.value)) == symbol::resolve(sym("done"));
  // An exit out of the handler is held and acted on by stop_exit at the end of the frame step.
  if (r.exited) exit_pending = true;
  stack::pop(1);
  return done;
}

bool send_pointer(int type, Widget* w, float x, float y, uint32_t flags) {
  // Disabled widgets get no pointer events; the native on_event runs first, and the face hears the
  // event only if the widget survives it.
  if (!w || w->dead || (w->flags & wflag::disabled)) return false;
  ++dispatching;
  on_event(w, type, x, y, 0, flags);
  --dispatching;
  if (w->dead) return false;
  return face_dispatch(type, w, x, y, 0, 0, flags);
}

bool send_picked(int type, Widget* w, int32_t picked) { return face_dispatch(type, w, 0, 0, picked, 0, 0); }

// Without a target, keys go to the focused widget, else the window. key-down goes first, then key,
// and the native on_event only when neither face handler answered done.
bool send_key(Widget* w, int32_t code, uint32_t flags) {
  if (!w) {
    WindowState* ws = current_window();
    w = ws ? (ws->focused ? ws->focused : ws->window) : nullptr;
  }
  if (!w || w->dead || (w->flags & wflag::disabled)) return false;
  bool done = face_dispatch(ev::key_down, w, 0, 0, code, 0, flags);
  if (!done && !w->dead) done = face_dispatch(ev::key, w, 0, 0, code, 0, flags);
  if (!done && !w->dead) {
    ++dispatching;
    on_event(w, ev::key, 0, 0, code, flags);
    --dispatching;
  }
  return done;
}

// The old widget is unfocused first, and w is checked again since its handlers may have killed it.
void set_focus(Widget* w) {
  if (!w || w->dead) return;
  WindowState* ws = window_of(w);
  if (!ws) return;
  Widget* old = ws->focused;
  if (old && !old->dead && old != w) {
    old->flags &= ~wflag::focused;
    ++dispatching;
    on_event(old, ev::unfocus, 0, 0, 0, 0);
    --dispatching;
    face_dispatch(ev::unfocus, old, 0, 0, 0, 0, 0);
  }
  if (w->dead) return;
  ws->focused = w;
  w->flags |= wflag::focused;
  ++dispatching;
  on_event(w, ev::focus, 0, 0, 0, 0);
  --dispatching;
  face_dispatch(ev::focus, w, 0, 0, 0, 0, 0);
  mark_redraw(w);
}

// A null widget clears hover, capture and presses; otherwise only references to w go, and its
// timers are marked stopped for fire_timers to remove.
void forget(Widget* w) {
  if (!w) {
    hover = capture = nullptr;
    pressed.clear();
    return;
  }
  if (hover == w) hover = nullptr;
  if (capture == w) capture = nullptr;
  pressed.erase(std::remove(pressed.begin(), pressed.end(), w), pressed.end());
  for (Timer& t : timers)
    if (t.owner == w) t.stopped = true;
}

// --- Timers -------------------------------------------------------------------

void stop_timer(Widget* w) {
  for (Timer& t : timers)
    if (t.owner == w) t.stopped = true;
  w->has_timer = false;
}

// An integer is a rate per second, e.g. 30 gives 33 ms and anything above 1000 gives 0, firing
// every frame; a time gives its seconds in milliseconds, 0.5 giving 500; none gives -1 to stop;
// any other value raises.
int rate_interval(const Value& rate) {
  if (is_type(&rate, T_INTEGER) && integer::get(&rate) > 0) return 1000 / integer::get(&rate);
  if (is_type(&rate, T_TIME) && xeb::time::seconds(&rate) > 0) return static_cast<int>(xeb::time::seconds(&rate) * 1000);
  if (is_type(&rate, T_NONE)) return -1;
  Value v = rate;
  fire(Err::invalid_facet_type, &v);
}

// Any timer w already has is stopped first, so a widget runs one timer at a time.
void start_timer(Widget* w, const Value& rate) {
  const int interval = rate_interval(rate);
  if (interval < 0) {
    stop_timer(w);
    return;
  }
  stop_timer(w);
  timers.push_back(Timer{w, false, 0, std::max(interval, 0)});
  w->has_timer = true;
}

// --- Pointer entries ----------------------------------------------------------

void pointer_button(int t, float x, float y, uint32_t flags) {
  Widget* r = root();
  if (!r) return;
  // The widget under the pointer at the press becomes capture for the release.
  if (t == ev::down) capture = hover;
  button_path(t, r, x, y, flags);
  if (t != ev::up) return;
  // If the pointer left the captured widget, it still gets the release, in its own coordinates.
  if (capture && !capture->dead && (capture->flags & wflag::capture)) {
    float ax, ay;
    abs_pos(capture, ax, ay);
    send_pointer(ev::up, capture, x - ax, y - ay, flags);
  }
  capture = nullptr;
  pressed.clear();
  // After a double click the count starts over; otherwise the next release within 500 ms may be a
  // double click.
  click_state = click_state == 10 ? 0 : 2;
  click_counter = 0;
}

void pointer_motion(float x, float y, uint32_t flags) {
  Widget* r = root();
  if (!r) return;
  motion_path(r, x, y, flags);
  // A captured widget flagged all_over keeps hearing motion in its own coordinates after the
  // pointer left it.
  if (capture && !capture->dead && (capture->flags & wflag::capture) && (capture->flags & wflag::all_over)) {
    float ax, ay;
    abs_pos(capture, ax, ay);
    send_pointer(ev::over, capture, x - ax, y - ay, flags);
  }
}

// Builds the path from root to the deepest widget under the pointer, then offers the wheel from
// the innermost outward until one answers done; all get root-level coordinates.
void pointer_wheel(float x, float y, int delta, uint32_t flags) {
  Widget* w = root();
  if (!w) return;
  std::vector<Widget*> path{w};
  float rx = x, ry = y;
  while (Widget* c = hit_child(path.back(), rx, ry)) {
    rx -= c->x, ry -= c->y;
    path.push_back(c);
  }
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    Widget* p = *it;
    if (p->dead || (p->flags & wflag::disabled)) continue;
    if (face_dispatch(ev::wheel, p, x, y, 0, static_cast<float>(delta), flags)) break;
  }
}

// --- Rendering ----------------------------------------------------------------

namespace {

// A hidden or dead widget prunes its subtree. Children of a window paint at their own x and y;
// deeper ones are offset by their parent's position.
void paint(Widget* w, int x, int y) {
  if (w->dead || (w->flags & wflag::hidden)) return;
  on_draw(w, x, y);
  std::vector<Widget*> kids;
  children(w, kids);
  for (Widget* c : kids) {
    const int cx = w->window ? static_cast<int>(c->x) : x + static_cast<int>(c->x);
    const int cy = w->window ? static_cast<int>(c->y) : y + static_cast<int>(c->y);
    paint(c, cx, cy);
  }
}

}  // namespace

void render_frame() {
  platform::tui::Session& s = session();
  WindowState* ws = current_window();
  if (!ws) return;
  const int h = std::min(static_cast<int>(ws->bottom - ws->top), s.rows);
  const int w = std::min(static_cast<int>(ws->right - ws->left), s.cols);
  // Inline windows keep on screen, e.g. 24 rows, height 10, top_row 20 becomes 14; this runs even
  // when no redraw is pending.
  if (s.fullscreen) s.top_row = 0;
  else if (s.top_row + h > s.rows) s.top_row = s.rows - h;
  if (!s.redraw_pending) return;
  the_grid.resize(std::max(w, 0), std::max(h, 0));
  // Reset so on_draw can set the caret; it is shown only for a focused widget that wants one and
  // set a position.
  caret_col = caret_row = -1;
  ++dispatching;
  paint(ws->window, 0, 0);
  --dispatching;
  Widget* f = ws->focused;
  const bool caret = f && !f->dead && (f->flags & wflag::caret) && (caret_col >= 0 || caret_row >= 0);
  // With the session off nothing is flushed; the pending redraw is dropped.
  if (!s.on()) {
    s.redraw_pending = false;
    return;
  }
  flush_frame(s, the_grid, caret ? std::optional<std::pair<int, int>>({caret_col, caret_row}) : std::nullopt);
}

// --- The loop -----------------------------------------------------------------

bool do_events(bool no_wait) {
  platform::tui::Session& s = session();
  // Nested when the terminal mode is already on, not by the count of
  // windows: a window shown without waiting and then a second one still
  // get the terminal's mode and its clean-up. Without a terminal the mode
  // never comes on, so an outermost loop marks itself.
  const bool nested = no_wait || s.on() || outermost_running;
  // Only an outermost waiting loop marks itself, and clears the mark on leaving.
  if (!nested && !no_wait) outermost_running = true;
  const int entry_depth = depth;
  if (!no_wait) depth++;
  bool entered_alt = false;
  if (!nested) {
    s.enter(term.is_terminal, s.fullscreen);
    if (s.on() && s.fullscreen && !s.in_alternate) {
      s.alternate_screen(true);
      entered_alt = true;
    }
    Value me = system_field({"view", "platform", "mouse-event?"});
    const bool want = is_type(&me, T_LOGIC) && logic::get(&me) == 1;
    if (s.on() && want != s.mouse_on) s.mouse(want);
    s.redraw_pending = true;
  } else if (!no_wait) {
    // A nested waiting loop starts with a fresh decoder, dropping any partial sequence of the
    // outer loop.
    decoder = platform::KeyDecoder{};
  }
  // A loop that waits for input takes Ctrl-C as a key, also when an actor
  // runs it (a dialog's).
  bool interrupt_key = false;
  // The previous setting is kept and put back at 1246.
  if (!no_wait) interrupt_key = platform::terminal_mode::set_interrupt_key(false);
  bool had_input = false;
  int elapsed = 0;
  for (;;) {
    bool stop = false;
    guarded([&] {
      // A Ctrl-C that came as an actor ended (or from outside) halts this
      // loop, as one inside the actor stops it; an end request ends here.
      if (!no_wait && interrupt::is_pending() && interrupt::take()) {
        post_quit();
        return;
      }
      had_input = pump();
      if (no_wait && !had_input) {
        stop = true;
        return;
      }
      // Frames pace to 33 ms: a step that took 10 waits 23 and timers see 33; one that took 50
      // waits nothing and timers see 50.
      if (elapsed <= 33) {
        frame_wait(33 - elapsed);
        elapsed = 33;
      }
      const int64_t start = term.io.clock_ms ? term.io.clock_ms(term.io.self) : 0;
      fire_timers(elapsed);
      render_frame();
      decode(had_input);
      if (click_state == 2 && click_counter < 800) click_counter += 33;
      // Without a clock elapsed is 0, so every frame waits the full 33 ms.
      elapsed = static_cast<int>((term.io.clock_ms ? term.io.clock_ms(term.io.self) : 0) - start);
      stop_exit();
    });
    // Dead widgets are released only outside the guarded step, after all its handlers returned.
    release_dead();
    if (stop || no_wait || depth <= entry_depth) break;
    // With the input at its end and no timer left to run, nothing can end
    // this loop any more: it ends as if its window were closed.
    if (input_closed && std::none_of(timers.begin(), timers.end(), [](const Timer& t) { return !t.stopped; })) {
      depth = entry_depth;
      break;
    }
  }
  if (!no_wait) platform::terminal_mode::set_interrupt_key(interrupt_key);
  // Nested loops leave the terminal as it was; only the outermost restores the screen, mouse and
  // cursor and resets all loop state.
  if (nested) {
    if (!no_wait) decoder = platform::KeyDecoder{};
  } else {
    if (s.on()) {
      WindowState* ws = current_window();
      s.place_below(ws ? static_cast<int>(ws->bottom - ws->top) : 0, caret_row);
      if (s.mouse_on) s.mouse(false);
      if (entered_alt) s.alternate_screen(false);
      s.show_cursor(true);
      s.leave();
    }
    depth = entry_depth;
    outermost_running = false;
    reset_all();
    reset_loop_state();
  }
  return had_input;
}

// Does nothing until a waiting loop has turned the session on; then runs one frame step without
// waiting.
bool poll_events() { return session().on() ? do_events(true) : false; }

void suspend_for_output() {
  if (session().on()) session().suspend();
}

void resume_after_output() { session().resume(); }

// Drops all pointer, click and timer state and empties the grid, ready for a fresh outermost loop.
void reset_loop_state() {
  hover = capture = nullptr;
  pressed.clear();
  click_state = click_counter = 0;
  timers.clear();
  exit_pending = false;
  the_grid.resize(0, 0);
  session().fullscreen = false;
}

// --- Event facets ---------------------------------------------------------------

namespace {

// The low 8 bits pick the slot and the rest must match its generation; a reused slot gives null.
const EventRecord* record_of(const Value* e) {
  const uint32_t ref = event::record_of(e);
  const EventRecord& r = ring[ref & 0xFF];
  return (r.generation & 0xFFFFFF) == (ref >> 8) ? &r : nullptr;
}

Widget* event_widget(const Value* e) {
  const EventRecord* r = record_of(e);
  if (!r) return nullptr;
  Value h;
  handle::make_at(&h, r->widget_ref, handle::Class::window);
  handle::set_entry(&h, r->widget_entry);
  return widget_of_handle(h);
}

// Type ids 1 through 38 index the type names; any other id gives none.
void h_type(const Value* e, Value* out) {
  const uint32_t id = event::type_id(e);
  *out = id >= 1 && id <= 38 ? *word::load(event::kTypeNames[id - 1]) : fixed_none;
}
void h_face(const Value* e, Value* out) {
  Widget* w = event_widget(e);
  *out = w ? w->face : fixed_none;
}
void h_window(const Value*, Value* out) { *out = fixed_none; }
// Coordinates are truncated to whole cells; a stale record gives 0x0.
void h_offset(const Value* e, Value* out) {
  const EventRecord* r = record_of(e);
  *out = r ? pair::make_cell(static_cast<int32_t>(r->x), static_cast<int32_t>(r->y)) : pair::make_cell(0, 0);
}
void h_key(const Value* e, Value* out) {
  const EventRecord* r = record_of(e);
  // A stale record still yields the plain key code carried in the event value.
  if (!r) {
    const uint32_t k = event::key_and_flags(e) & event::KEY_MASK;
    *out = k ? char_::make_cell(static_cast<int32_t>(k)) : fixed_none;
    return;
  }
  if (!r->special) {
    *out = char_::make_cell(r->i);
    return;
  }
  static constexpr const char* kKeys[] = {"up", "down", "right", "left", "end", "home", "insert", "delete",
                                          "page-up", "page-down"};
  static constexpr const char* kFunctionKeys[] = {"F1", "F2", "F3", "F4", "F5", "F6",
                                                  "F7", "F8", "F9", "F10", "F11", "F12"};
  const int32_t c = r->i;
  // Special codes map down from -20, e.g. -22 gives right and -33 gives F3; other codes give none.
  if (c <= -20 && c >= -29) *out = *word::load(kKeys[-20 - c]);
  else if (c <= -31 && c >= -42) *out = *word::load(kFunctionKeys[-31 - c]);
  else *out = fixed_none;
}
void h_picked(const Value* e, Value* out) {
  const EventRecord* r = record_of(e);
  if (!r) {
    *out = integer::make_cell(0);
    return;
  }
  *out = event::type_id(e) == ev::wheel ? float_::make_cell(r->delta) : integer::make_cell(r->i);
}
void h_flags(const Value* e, Value* out) {
  static constexpr std::pair<const char*, uint32_t> kFlags[] = {
      {"away", evflag::away},         {"down", evflag::down},       {"mid-down", 0x1000000},
      {"alt-down", 0x800000},         {"aux-down", 0x400000},       {"control", evflag::control},
      {"shift", evflag::shift},       {"alt", evflag::alt}};
  const uint32_t f = event::key_and_flags(e);
  // The block is built on the data stack, copied out and popped; each set bit adds its word in
  // table order.
  Value* b = block::push_only(4);
  for (auto& [name, bit] : kFlags)
    if (f & bit) block::xs_append(b, word::load(name));
  *out = *b;
  stack::pop(1);
}
bool h_flag_q(const Value* e, uint32_t mask) { return (event::key_and_flags(e) & mask) != 0; }
void h_orientation(const Value*, Value* out) { *out = fixed_none; }
// A linear search by symbol; an unknown word gives 0.
uint32_t h_type_of_word(const Value* w) {
  const int32_t s = symbol::resolve(word_symbol(w));
  for (uint32_t i = 0; i < 38; i++)
    if (symbol::resolve(sym(event::kTypeNames[i])) == s) return i + 1;
  return 0;
}
void h_post(const Value*, const Value*) {}

}  // namespace

void install_event_hooks() {
  // The order must match the fields of event::gui.
  event::gui = {h_type, h_face, h_window, h_offset, h_key, h_picked, h_flags, h_flag_q, h_orientation, h_type_of_word, h_post};
}

}  // namespace xeb::gui
