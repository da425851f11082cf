// The Xebbin encoder: one walk over a value writes the records of either
// layout. The walk writes into native buffers only and allocates nothing
// managed, so the value's buffers stay where they are until the stream is
// assembled into a binary! at the end.
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "codec/xebbin.h"
#include "codec/xebbin_format.h"
#include "datatypes/binary.h"
#include "datatypes/bitset.h"
#include "datatypes/context.h"
#include "datatypes/date.h"
#include "datatypes/datatype.h"
#include "datatypes/error.h"
#include "datatypes/function.h"
#include "datatypes/image.h"
#include "datatypes/map.h"
#include "datatypes/money.h"
#include "datatypes/char.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/pair.h"
#include "datatypes/point.h"
#include "datatypes/native.h"
#include "datatypes/object.h"
#include "datatypes/series.h"
#include "datatypes/symbol.h"
#include "datatypes/tuple.h"
#include "datatypes/typeset.h"
#include "datatypes/vector.h"
#include "datatypes/word.h"
#include "platform/bytes.h"
#include "runtime/collector.h"
#include "runtime/shapes.h"

namespace xeb::xebbin {

bool codec_q = false;

// Answers whether v is exactly a 32-bit integer and, if so, stores it in *n, so the compact layout
// can write a zigzag field instead of eight bytes. For example, 3.0 gives 3 and true; 3.5 gives t
// = 3, and 3.0 != 3.5 answers false; -0.0 gives t = 0 with its sign bit set and answers false, so
// the sign survives as a double.
bool float_as_int(double v, int32_t* n) {
  // NaN fails both comparisons, so the negated test refuses it. The bounds sit inside the int32
  // range, so the cast below is always defined.
  if (!(v >= -2147483000.0 && v <= 2147483000.0)) return false;
  int32_t t = static_cast<int32_t>(v);
  if (static_cast<double>(t) != v || (t == 0 && std::signbit(v))) return false;
  *n = t;
  return true;
}

bool percent_as_int(double v, int32_t* n) {
  // Inside this bound, v * 100 still fits in int32 after rounding.
  if (!(v >= -21474836.0 && v <= 21474836.0)) return false;
  double scaled = v * 100.0;
  double r = scaled < 0 ? -std::floor(-scaled + 0.5) : std::floor(scaled + 0.5);  // half away from zero
  int32_t t = static_cast<int32_t>(r);
  // The check is made in double arithmetic, so a hundredths value that does not divide back
  // exactly is refused and written as a double.
  if (t / 100.0 != v || (t == 0 && std::signbit(v))) return false;
  *n = t;
  return true;
}

namespace {

// The state of one walk. Records go to out, and each shared buffer or context is remembered with
// the path of positions that leads to its first writing. Names go to a symbol table that encode
// places before the payload.
struct Encoder {
  explicit Encoder(bool compact) : compact(compact) {}
  bool compact;
  std::vector<uint8_t> out;            // the payload
  // value() raises it after each record; enter() sets it to 0 for a record's contents, and leave()
  // puts the enclosing series' position back.
  int32_t index = 0;                   // position of the next record in its series
  std::vector<int32_t> enclosing;      // positions of the enclosing records, outermost first
  // Maps each entered node to (offset into paths, path length).
  std::unordered_map<Node, std::pair<uint32_t, uint32_t>> seen;  // buffer or context -> its path
  // Holds copies of enclosing, end to end, each taken when a node is first entered; those copies
  // are the paths that path_of later writes.
  std::vector<int32_t> paths;
  // The first symbol met gets 0, the next new one 1, and so on; a repeated symbol reuses its
  // index.
  std::unordered_map<int32_t, int32_t> symbols;  // symbol id -> index in the table
  std::vector<uint8_t> names;
  std::vector<uint32_t> offsets;
  uint32_t new_line = 0;  // fixed layout: bit 31 for the next header word
  // Raised and lowered by value(), and checked against MAX_DEPTH.
  int depth = 0;
  // The shared methods met that are not yet real functions: the walk
  // allocates nothing, so they are made after it, and it runs again.
  std::vector<Cell> unmade;

  // --- Fields --------------------------------------------------------------

  void u8(uint8_t b) { out.push_back(b); }
  // One little-endian 32-bit word.
  void le32(uint32_t v) { platform::append_le32(out, v); }
  // Seven bits per byte, low bits first, with the high bit set while more bytes follow. For
  // example, 300 gives 0xAC 0x02.
  void varint(uint32_t v) {
    while (v >= 0x80) {
      out.push_back(static_cast<uint8_t>(v | 0x80));
      v >>= 7;
    }
    out.push_back(static_cast<uint8_t>(v));
  }
  // Moves the sign into the low bit, so small negative numbers stay short: 0 gives 0, -1 gives 1,
  // 1 gives 2 and -2 gives 3.
  void zigzag(int32_t n) { varint((static_cast<uint32_t>(n) << 1) ^ static_cast<uint32_t>(n >> 31)); }
  // A field: a varint (signed: zigzag) in the compact layout, a word in the
  // fixed one.
  void field(uint32_t v) { compact ? varint(v) : le32(v); }
  void sfield(int32_t v) { compact ? zigzag(v) : le32(static_cast<uint32_t>(v)); }
  // The fixed layout pads with zero bytes to the next multiple of 4; for example, 5 bytes get 3
  // zero bytes after them.
  void raw(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
    if (!compact)
      while (out.size() % 4) out.push_back(0);
  }
  // shared: the record's contents were written before (prefix 0xC1, bit 19).
  void header(TypeId t, bool ext, uint32_t fixed_bits = 0, bool shared = false) {
    // The compact layout writes the shared prefix and the type byte. The fixed layout puts the
    // type, fixed_bits, the shared flag and any pending new-line bit into one word.
    if (compact && shared) u8(P_SHARED);
    if (compact) u8(static_cast<uint8_t>(t | (ext ? H_EXT : 0)));
    else le32(t | fixed_bits | (shared ? F_SHARED : 0) | new_line);
    // A pending new-line bit goes into one header only.
    new_line = 0;
  }
  // The compact layout writes the low half first and the fixed layout the high half first, each
  // half as a little-endian word.
  void double_halves(double d, bool low_first) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    uint32_t lo = static_cast<uint32_t>(bits), hi = static_cast<uint32_t>(bits >> 32);
    le32(low_first ? lo : hi);
    le32(low_first ? hi : lo);
  }

  // For example, the symbols a, b, a give indices 0, 1, 0. The compact table is "a\0b\0" with
  // offsets 0 and 2; the fixed one pads each name to 8 bytes, giving offsets 0 and 8.
  int32_t symbol_index(int32_t sym) {
    auto it = symbols.find(sym);
    if (it != symbols.end()) return it->second;
    int32_t i = static_cast<int32_t>(symbols.size());
    symbols.emplace(sym, i);
    std::string_view name = symbol::name(sym);
    offsets.push_back(static_cast<uint32_t>(names.size()));
    names.insert(names.end(), name.begin(), name.end());
    names.push_back(0);
    if (!compact)
      while (names.size() % 8) names.push_back(0);
    return i;
  }

  // --- Sharing ----------------------------------------------------------------

  // Answers true when the key was met before (the record is shared);
  // otherwise records the path of the record being written and opens its
  // contents at position 0.
  void image(const Cell* v) {
    int32_t head = image::head(v);
    Node record = image::record(v);
    // An image with no record node is never entered: it is written in full each time it is met,
    // and no leave() is owed for it.
    bool shared = record && enter(record);  // an image without pixels shares nothing
    header(T_IMAGE, head != 0, 0, shared);
    // The compact layout writes the head only when it is nonzero and marks that case with the ext
    // bit; the fixed layout always writes it.
    if (head != 0 || !compact) field(static_cast<uint32_t>(head));
    // A shared image gets only the path to its first writing. enter() pushed nothing in this case,
    // so it returns before leave().
    if (shared) return path_of(record);
    uint32_t w = static_cast<uint32_t>(image::width(v)), h = static_cast<uint32_t>(image::height(v));
    if (compact) {
      varint(w);
      varint(h);
    } else {
      // Width in the low 16 bits, height in the high 16 bits; for example, 640 by 480 gives 640 |
      // 480 << 16.
      le32(w | h << 16);
    }
    // Four bytes per pixel; for example, 2 by 3 pixels give 24 bytes.
    size_t n = size_t{w} * h * 4;
    platform::bitmap::Bitmap* b = image::bitmap(v);
    if (b && b->pixels) raw(b->pixels, n);  // the words as they are: B G R A
    else out.insert(out.end(), n, 0);
    if (record) leave();
  }

  // A key met before answers true and changes nothing. Otherwise the current position is pushed,
  // and the whole enclosing stack is stored as the key's path. For example, a block at position 2
  // inside a top-level block at position 0 stores the path [0, 2].
  bool enter(Node key) {
    auto it = seen.find(key);
    if (it != seen.end()) return true;
    enclosing.push_back(index);
    seen.emplace(key, std::make_pair(static_cast<uint32_t>(paths.size()), static_cast<uint32_t>(enclosing.size())));
    paths.insert(paths.end(), enclosing.begin(), enclosing.end());
    index = 0;
    return false;
  }
  // The caller's value() then raises the restored index past this record.
  void leave() {
    index = enclosing.back();
    enclosing.pop_back();
  }
  // Requires a key that enter() has stored. Writes the path length and then each position; the
  // fixed layout writes an F_BACKREF word before them.
  void path_of(Node key) {
    auto [at, n] = seen.at(key);
    if (compact) {
      varint(n);
    } else {
      le32(F_BACKREF);
      le32(n);
    }
    for (uint32_t i = 0; i < n; i++) field(static_cast<uint32_t>(paths[at + i]));
  }

  // --- Records ----------------------------------------------------------------

  [[noreturn]] void refuse(const Cell* v) { fire(Err::no_codec, v); }

  // The symbol table holds names ended by NUL: a name holding a NUL (an
  // issue made from such a string) could not be read back whole.
  int32_t name_of(const Cell* v) {
    // A name holding a NUL is refused before it reaches the symbol table.
    int32_t sym = word_symbol(v);
    if (symbol::name(sym).find('\0') != std::string_view::npos) refuse(v);
    return symbol_index(sym);
  }

  void value(const Cell* v) {
    // The depth is checked before anything of this value is written.
    if (++depth > MAX_DEPTH) fire(Err::too_deep);
    bool nl = (v->header & HDR_NEW_LINE) != 0;
    // The compact layout writes a prefix byte at once; the fixed layout keeps the bit for the next
    // header word.
    if (nl) {
      if (compact) u8(P_NEW_LINE);
      else new_line = F_NEW_LINE;
    }
    record(v);
    // Cleared after the record, so that a bit no header took cannot reach the next record's
    // header.
    new_line = 0;
    index++;
    depth--;
  }

  void record(const Cell* v) {
    TypeId t = type_of(v);
    switch (t) {
      case T_UNSET: case T_NONE:
        header(t, false);
        return;
      case T_DATATYPE:
        header(t, false);
        field(static_cast<uint32_t>(datatype::id_of(v)));
        return;
      case T_LOGIC:
        // In the compact layout a logic! is one byte with no header of its own.
        if (compact) {
          u8(logic::get(v) ? H_TRUE : H_FALSE);
        } else {
          header(t, false);
          le32(logic::get(v) ? 1 : 0);
        }
        return;
      case T_INTEGER: {
        int32_t n = integer::get(v);
        // For example, 5 becomes the single byte H_INT_FIRST + 5, while 64 or -1 take a header and
        // a zigzag field.
        if (compact && n >= 0 && n <= 63) {
          u8(static_cast<uint8_t>(H_INT_FIRST + n));
          return;
        }
        header(t, false);
        sfield(n);
        return;
      }
      case T_CHAR:
        header(t, false);
        field(static_cast<uint32_t>(char_::code_point(v)));
        return;
      case T_FLOAT: case T_TIME: case T_PERCENT: {
        double d = get_double(v);
        if (compact) {
          int32_t n;
          // The ext bit marks the integral form. For example, the float 2.0 is written as zigzag
          // 4, and the percent 0.25 as 25, which is zigzag 50.
          bool ext = t == T_PERCENT ? percent_as_int(d, &n) : float_as_int(d, &n);
          header(t, ext);
          if (ext) zigzag(n);
          else double_halves(d, true);
        } else {
          if (out.size() % 8) le32(0);  // the header on a multiple of 8
          header(t, false);
          double_halves(d, false);
        }
        return;
      }
      case T_DATE: {
        int32_t p = date::packed(v);
        bool time = date::has_time(p);
        // The compact layout writes the time only when the date has one, and marks it with ext;
        // the fixed layout always writes it.
        header(t, compact && time);
        le32(static_cast<uint32_t>(p));
        if (compact) {
          if (time) double_halves(date::time_of(v), true);
        } else {
          double_halves(date::time_of(v), false);
        }
        return;
      }
      case T_MONEY: {
        bool neg = money::negative(v);
        // The sign goes into the ext bit when compact and into F_MONEY_NEG when fixed. The 12
        // bytes after the cell's first word are copied as they are, and 12 keeps the fixed layout
        // word-aligned.
        header(t, compact && neg, neg ? F_MONEY_NEG : 0);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(v) + 4;
        out.insert(out.end(), bytes, bytes + 12);
        return;
      }
      case T_PAIR:
        header(t, false);
        sfield(pair::x(v));
        sfield(pair::y(v));
        return;
      case T_POINT2D: case T_POINT3D: {
        header(t, false);
        int n = t == T_POINT3D ? 3 : 2;
        for (int i = 0; i < n; i++) {
          float f = point::coord(v, i);
          uint32_t bits;
          std::memcpy(&bits, &f, 4);
          le32(bits);
        }
        return;
      }
      case T_TUPLE: {
        int n = tuple::count(v);
        if (compact) {
          // A compact tuple of 3 bytes has no count; any other length sets ext and writes a count
          // byte. The fixed layout puts the count in the header and always copies 12 bytes.
          header(t, n != 3);
          if (n != 3) u8(static_cast<uint8_t>(n));
          out.insert(out.end(), tuple::bytes(v), tuple::bytes(v) + n);
        } else {
          header(t, false, static_cast<uint32_t>(n) << F_UNIT_SHIFT);
          out.insert(out.end(), tuple::bytes(v), tuple::bytes(v) + 12);
        }
        return;
      }
      case T_TYPESET: {
        const uint8_t* b = typeset::bits(v);
        header(t, false);
        if (compact) {
          // Trailing zero bytes are dropped; for example, a set whose nonzero bits lie in its
          // first two bytes writes the count 2 and then those 2 bytes.
          int n = 12;
          while (n > 0 && b[n - 1] == 0) n--;
          u8(static_cast<uint8_t>(n));
          out.insert(out.end(), b, b + n);
        } else {
          out.insert(out.end(), b, b + 12);
        }
        return;
      }
      case T_ISSUE:
        header(t, false);
        field(static_cast<uint32_t>(name_of(v)));
        return;
      case T_WORD: case T_SET_WORD: case T_LIT_WORD: case T_GET_WORD: case T_REFINEMENT:
        return word(v);
      case T_BLOCK: case T_PAREN: case T_PATH: case T_LIT_PATH: case T_SET_PATH: case T_GET_PATH: case T_HASH:
        return block(v);
      case T_MAP: return map(v);
      case T_STRING: case T_FILE: case T_URL: case T_TAG: case T_EMAIL: case T_REF: case T_BINARY:
        return text(v);
      case T_VECTOR: return vector(v);
      case T_BITSET: return bitset(v);
      case T_OBJECT: return object(v, false);
      case T_FUNCTION: return function(v, false);
      case T_NATIVE: case T_ACTION: {
        header(t, false);
        field(native::index(v));
        // No collection runs here: making the spec moves no buffer.
        Cell spec{T_BLOCK, 0, native::shown_spec(v), 0};
        value(&spec);
        // value() counted the spec as a record of the series; it belongs to this record instead,
        // so the count is taken back.
        index--;  // the spec does not count
        return;
      }
      case T_OP: {
        int wrapped = native::wrapped_type(v);
        // Only an op! that wraps a native!, action! or function! is written. The wrapped type goes
        // into the header, and the copy below is written as that type.
        if (wrapped != T_NATIVE && wrapped != T_ACTION && wrapped != T_FUNCTION) refuse(v);
        header(t, false, static_cast<uint32_t>(wrapped) << F_OP_SHIFT);
        Cell inner = *v;
        // The whole header is replaced, so the inner record carries no new-line flag.
        inner.header = static_cast<uint32_t>(wrapped);
        value(&inner);
        index--;
        return;
      }
      case T_ERROR: return error(v);
      case T_IMAGE: return image(v);
      default:
        // routine! triple! handle! port! event!, and the internal types
        refuse(v);
    }
  }

  void block(const Cell* v) {
    TypeId t = type_of(v);
    int32_t head = series::head(v);
    Node node = series::node_of(v);
    bool shared = enter(node);
    header(t, head != 0, 0, shared);
    // Same head rule as for images: compact writes it only when nonzero.
    if (head != 0 || !compact) field(static_cast<uint32_t>(head));
    if (shared) return path_of(node);
    SeriesBuf* b = buf_of(node);
    uint32_t n = b->cell_count();
    // The cell count, then each cell as a nested record at positions 0, 1, and so on.
    field(n);
    for (uint32_t i = 0; i < n; i++) value(buf_of(node)->cells() + i);
    leave();
  }

  void map(const Cell* v) {
    // Keys and values alternate in the block, and a removed entry is marked on its value cell.
    Node node = map::block_node(v);
    bool shared = enter(node);
    header(T_MAP, false, 0, shared);
    if (shared) return path_of(node);
    uint32_t cells = buf_of(node)->cell_count(), live = 0;
    for (uint32_t i = 0; i + 1 < cells; i += 2)
      if (!map::removed(buf_of(node)->cells() + i + 1)) live++;
    // Only live pairs are counted and written. For example, 3 pairs with one removed write 4, then
    // four records.
    field(2 * live);
    for (uint32_t i = 0; i + 1 < cells; i += 2) {
      if (map::removed(buf_of(node)->cells() + i + 1)) continue;
      value(buf_of(node)->cells() + i);
      value(buf_of(node)->cells() + i + 1);
    }
    leave();
  }

  void text(const Cell* v) {
    TypeId t = type_of(v);
    int32_t head = series::head(v);
    Node node = series::node_of(v);
    SeriesBuf* b = buf_of(node);
    int unit = b->unit();
    bool shared = enter(node);
    // The unit width in bytes goes into the fixed header.
    header(t, head != 0, static_cast<uint32_t>(unit) << F_UNIT_SHIFT, shared);
    if (head != 0 || !compact) field(static_cast<uint32_t>(head));
    if (shared) return path_of(node);
    uint32_t units = b->used() / static_cast<uint32_t>(unit);
    // The compact layout joins the length and the unit into one varint; for example, 10 units of 2
    // bytes give 10 * 4 + 1 = 41. binary! and the fixed layout write the unit count alone.
    if (compact && t != T_BINARY) varint(units * 4 + static_cast<uint32_t>(series::log2_unit(unit)));
    else field(units);
    // The used bytes from the head pointer, written as they are.
    raw(b->head_ptr(), b->used());
    leave();
  }

  void vector(const Cell* v) {
    int32_t head = vector::head(v);
    Node node = vector::node_of(v);
    SeriesBuf* b = buf_of(node);
    int unit = b->unit();
    bool shared = enter(node);
    header(T_VECTOR, head != 0, static_cast<uint32_t>(unit) << F_UNIT_SHIFT, shared);
    if (head != 0 || !compact) field(static_cast<uint32_t>(head));
    if (shared) return path_of(node);
    uint32_t count = b->used() / static_cast<uint32_t>(unit);
    if (compact) {
      // One byte holds the element type times 4 plus the log2 of the unit; the fixed layout writes
      // the count and then the element type as words.
      u8(static_cast<uint8_t>(vector::elem_type(v) * 4 + series::log2_unit(unit)));
      varint(count);
    } else {
      le32(count);
      le32(vector::elem_type(v));
    }
    raw(b->head_ptr(), b->used());
    leave();
  }

  void bitset(const Cell* v) {
    Node node = bitset::node_of(v);
    bool comp = bitset::complemented(v);
    bool shared = enter(node);
    // Complement is marked with ext when compact and with F_COMPLEMENT when fixed; the byte count
    // and the bytes follow.
    header(T_BITSET, compact && comp, comp ? F_COMPLEMENT : 0, shared);
    if (shared) return path_of(node);
    SeriesBuf* b = buf_of(node);
    field(b->used());
    raw(b->head_ptr(), b->used());
    leave();
  }

  // The context body; its values are the records at positions 0.. of the
  // enclosing object.
  void context_record(Node ctx) {
    int32_t n = context::size(ctx);
    bool stack = context::on_stack(ctx);
    uint32_t kind = static_cast<uint32_t>(context::kind_of(ctx));
    bool self = (context::cell(ctx)->header & HDR_CTX_SELF) != 0;
    bool values = false;
    // The values are written only when the context is not on the stack and at least one value is
    // not unset; otherwise only the words go out.
    if (!stack && context::values(ctx))
      for (int32_t i = 0; i < n && !values; i++) values = !is_type(context::values(ctx) + i, T_UNSET);
    if (compact) {
      u8(T_CONTEXT);
      u8(static_cast<uint8_t>(kind | (stack ? C_STACK : 0) | (self ? C_SELF : 0) | (values ? C_VALUES : 0)));
    } else {
      // The kind is shifted into the fixed header word together with the self, stack and values
      // flags.
      le32(T_CONTEXT | kind << F_KIND_SHIFT | (self ? F_SELF : 0) | (stack ? F_STACK : 0) | (values ? F_VALUES : 0));
    }
    field(static_cast<uint32_t>(n));
    // Each word goes out as its symbol-table index, so the names sit in the table and not in the
    // payload.
    for (int32_t i = 0; i < n; i++) field(static_cast<uint32_t>(symbol_index(word_symbol(context::word_at(ctx, i)))));
    if (values)
      for (int32_t i = 0; i < n; i++) value(context::values(ctx) + i);
  }

  // inline_owner: the body of the owner of a word's context, whose key the
  // word has already entered.
  void object(const Cell* v, bool inline_owner) {
    Node ctx = object::context_of(v);
    bool hooks = object::hooks_of(v) != 0;
    // An inline body was entered by the word that leads here, so it is never shared and owes no
    // leave().
    bool shared = !inline_owner && enter(ctx);
    // No new-line bit pending from before is put into this body's header word.
    if (inline_owner && !compact) new_line = 0;
    header(T_OBJECT, compact && hooks, hooks ? F_ON_CHANGE : 0, shared);
    if (shared) return path_of(ctx);
    sfield(object::class_of(v));
    if (hooks) {
      Cell* h = buf_of(object::hooks_of(v))->cells();
      // The first two cells of the hooks block, written as signed fields.
      sfield(get_int(&h[0]));
      sfield(get_int(&h[1]));
    }
    context_record(ctx);
    if (!inline_owner) leave();
  }

  void function(const Cell* v, bool inline_owner) {
    // A shared method that is not yet made writes nothing now. It is queued in unmade, and encode
    // makes it and walks again.
    if (function::is_shared(v)) {
      const Cell* made = function::materialized(v);
      if (!made) {
        unmade.push_back(*v);
        return;
      }
      v = made;
    }
    Node ctx = function::context_of(v);
    bool shared = !inline_owner && enter(ctx);
    header(T_FUNCTION, false, 0, shared);
    if (shared) return path_of(ctx);
    Cell spec{T_BLOCK, 0, function::spec_node(v), 0};
    Cell body = function::more(v)[0];
    // A body that is not block-like is refused. The copy is retyped to block! and keeps only its
    // new-line flag.
    if (!series::block_like(type_of(&body))) refuse(v);
    body.header = T_BLOCK | (body.header & HDR_NEW_LINE);
    // Both cell counts come before the context, and the spec and body records follow it.
    field(buf_of(series::node_of(&spec))->cell_count());
    field(buf_of(series::node_of(&body))->cell_count());
    context_record(ctx);
    // The spec and body are written at positions 0 and 1, and the caller's position is put back
    // afterwards.
    int32_t saved = index;
    index = 0;
    value(&spec);
    index = 1;
    value(&body);
    index = saved;
    if (!inline_owner) leave();
  }

  void error(const Cell* v) {
    Node ctx = object::context_of(v);
    // A context already met gets no new path and no path record: its contents are written again in
    // full. The position is still pushed, so the leave() below stays balanced.
    bool again = seen.count(ctx) != 0;
    if (again) {
      enclosing.push_back(index);
      index = 0;
    } else {
      enter(ctx);
    }
    header(T_ERROR, false);
    field(static_cast<uint32_t>(error::code_of(v)));
    // Each argument field from F_ARG1 to F_STACK, as nested records.
    for (int i = error::F_ARG1; i <= error::F_STACK; i++) value(context::values(ctx) + i);
    leave();
  }

  void word(const Cell* v) {
    TypeId t = type_of(v);
    int32_t sym = name_of(v);
    Node ctx = word_context(v);
    // A context owned by no object or function is written as global: its
    // index would mean nothing anywhere else.
    bool global = !ctx || ctx == context::global();
    if (!global) {
      Cell* own = context::owner(ctx);
      // The word writes nothing in this pass; the queued method is made, and the next walk finds
      // it as a function.
      if (function::is_shared(own)) {
        // A method's context made ahead of it: the method is saved as
        // the function it is, made real (its context then that one).
        unmade.push_back(*own);
        return;
      }
      // Also global when the owner is neither an object nor a function, or when the owner's
      // context is not this one.
      global = !(is_type(own, T_OBJECT) || is_type(own, T_FUNCTION)) || object_context(own) != ctx;
    }
    if (global) {
      header(t, false, F_GLOBAL_OR_SET);
      field(static_cast<uint32_t>(sym));
      // Only the fixed layout keeps a global word's index.
      if (!compact) le32(static_cast<uint32_t>(word_index(v)));
      return;
    }
    bool shared = enter(ctx);
    // The compact layout always sets ext for a bound word. The symbol and index come first, then
    // either the path or the owner's body written inline.
    header(t, compact, 0, shared);
    field(static_cast<uint32_t>(sym));
    sfield(word_index(v));
    if (shared) return path_of(ctx);
    Cell owner = *context::owner(ctx);
    if (is_type(&owner, T_OBJECT)) object(&owner, true);
    else function(&owner, true);
    leave();
  }
};

}  // namespace

// Walks the value with collection held off. When methods were queued, each is made and the walk
// runs again. The header, the symbol table and the payload are then joined into one binary!.
Cell* encode(const Cell* value, bool compact) {
  codec_q = true;
  Encoder e{compact};
  for (;;) {
    {
      collector::NoCollection quiet;  // the walk holds buffer addresses
      e.value(value);
    }
    if (e.unmade.empty()) break;
    // A method is saved as the function it is: each one met is made real
    // (moving no node: the copies held here stay valid), and the walk
    // meets them as that.
    for (Cell& c : e.unmade) function::materialize(&c);
    // A fresh encoder drops the payload, paths and symbols of the pass that was cut short.
    e = Encoder{compact};
  }
  std::vector<uint8_t> s(MAGIC, MAGIC + 6);
  s.push_back(VERSION);
  bool symbols = !e.symbols.empty();
  uint8_t flags = static_cast<uint8_t>((compact ? FLAG_COMPACT : 0) | (symbols ? FLAG_SYMBOLS : 0));
  s.push_back(flags);
  // A varint when compact, 4 little-endian bytes when fixed.
  auto put = [&](uint32_t v) {
    if (compact) {
      while (v >= 0x80) {
        s.push_back(static_cast<uint8_t>(v | 0x80));
        v >>= 7;
      }
      s.push_back(static_cast<uint8_t>(v));
    } else {
      for (int i = 0; i < 4; i++) s.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
  };
  // Symbol offsets always take 4 little-endian bytes, in both layouts.
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; i++) s.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put(1);
  put(static_cast<uint32_t>(e.out.size()));
  // With no symbols, FLAG_SYMBOLS is clear and the table's counts and bytes are left out.
  if (symbols) {
    put(static_cast<uint32_t>(e.offsets.size()));
    put(static_cast<uint32_t>(e.names.size()));
    for (uint32_t o : e.offsets) put32(o);
    s.insert(s.end(), e.names.begin(), e.names.end());
  }
  s.insert(s.end(), e.out.begin(), e.out.end());
  // The length of a binary! is an int32_t, so a larger stream goes to fire with Err::no_memory.
  if (s.size() > INT32_MAX) fire(Err::no_memory);
  return binary::load(s.data(), static_cast<int32_t>(s.size()));
}

}  // namespace xeb::xebbin
