// string! editing and searching slots: append, insert, change, find,
// select, take, swap, trim, sort and the set operations; and the
// registration of string!.
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <span>
#include <utility>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
// The C library's record of the processor, as the checksums read it: the
// compiler's own test would run CPUID (a trap in a virtual machine) in a
// constructor at every start.
#if __has_include(<sys/platform/x86.h>)
#define _Bool bool  // the header is C
#include <sys/platform/x86.h>
#undef _Bool
#define XEB_LIBC_CPU_FEATURES 1
#endif
#endif

#include "datatypes/binary.h"
#include "datatypes/bitset.h"
#include "datatypes/block.h"
#include "datatypes/dispatch.h"
#include "datatypes/logic.h"
#include "datatypes/ownership.h"
#include "datatypes/registry.h"
#include "datatypes/string.h"
#include "runtime/casemap.h"
#include "runtime/collector.h"
#include "runtime/counts.h"
#include "runtime/sort.h"
#include "runtime/switches.h"
#include "runtime/throw.h"
#include "runtime/unicode.h"
#include "runtime/stack.h"

namespace xeb::string {

namespace {

inline int shift(const Cell* s) { return series::shift_of(series::buf(s)); }
inline std::byte* at_index(const Cell* s, int64_t i) { return series::buf(s)->head_ptr() + (i << shift(s)); }
inline uint32_t fold(uint32_t c) { return unicode::to_case(c, false); }

// An integer's form, its decimal digits, written straight in: the value
// most often built into a text beside strings.
void append_digits(Cell* s, int32_t v) {
  char digits[12];
  auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  append_ascii(s, std::string_view(digits, static_cast<size_t>(end - digits)));
}

// Appends the text a value adds (cut to limit characters when limit >= 0)
// at s's tail; answers the characters added.
int32_t append_value(Cell* s, Cell* value, int32_t limit) {
  int32_t before = xs_abs_length_q(s);
  int t = type_of(value);
  if (t == T_CHAR) {
    if (limit != 0) append_char(s, get_int(value));
  } else if (t == T_TAG) {
    append_char(s, '<');
    concatenate(s, value, -1, 0, true, Mode::append);
    append_char(s, '>');
  } else if (series::string_like(t) || t == T_SYMBOL) {
    concatenate(s, value, limit, 0, true, Mode::append);
  } else if (t == T_INTEGER) {
    append_digits(s, get_int(value));
  } else if (t == T_BLOCK || t == T_PAREN || t == T_HASH) {
    int32_t n = xs_length_q(value) >= 0 ? series::get_length(value, false) : 0;
    for (int32_t i = 0; i < n; i++) {
      if (limit >= 0 && xs_abs_length_q(s) - before >= limit) break;
      SeriesBuf* b = series::buf(value);
      Cell* item = stack::push(reinterpret_cast<Cell*>(b->head_ptr()) + series::head(value) + i);
      // A string's, an integer's or a character's form is its text, its
      // digits or itself: written straight in, as above.
      switch (type_of(item)) {
        case T_STRING: concatenate(s, item, -1, 0, true, Mode::append); break;
        case T_INTEGER: append_digits(s, get_int(item)); break;
        case T_CHAR: append_char(s, get_int(item)); break;
        default: actions::form(item, s, nullptr, actions::NO_LIMIT);
      }
      stack::pop(1);
    }
  } else {
    actions::form(value, s, nullptr, actions::NO_LIMIT);
  }
  int32_t added = xs_abs_length_q(s) - before;
  if (limit >= 0 && added > limit) {
    truncate_buffer(series::buf(s), before + limit);
    added = limit;
  }
  return added;
}

// Repeats the last run of n characters until it appears dup times.
void repeat_run(Cell* s, int32_t n, int32_t dup) {
  if (dup < 2 || n <= 0) return;
  int64_t need = (int64_t{xs_abs_length_q(s)} + int64_t{n} * (dup - 1)) << shift(s);
  if (need > INT32_MAX) fire(Err::no_memory);
  SeriesBuf* b = reserve(series::buf(s), int64_t{n} * (dup - 1) << shift(s));
  int64_t bytes = int64_t{n} << series::shift_of(b);
  std::byte* run = b->tail_ptr() - bytes;
  // The copied region doubles each time, so a short run repeated a billion
  // times costs some thirty copies, not a billion.
  int64_t have = bytes, want = bytes * dup;
  while (have < want) {
    const int64_t k = std::min(have, want - have);
    std::memcpy(run + have, run, static_cast<size_t>(k));
    have += k;
  }
  b->tail += static_cast<Off>(want - bytes);
}

// The text appended at the tail, units len to the end, takes the place of
// the replaced units from h on: the rest after them moves once, by memmove,
// and the new text is copied in (set aside first when the rest moves over
// it). An edit costs the length of the rest, not several passes over it.
void place_tail_run(Cell* s, int32_t h, int32_t replaced, int32_t len) {
  const int sh = shift(s);
  const int32_t total = xs_abs_length_q(s) - len;
  const int32_t rest = len - h - replaced;
  const auto bytes = [sh](int64_t n) { return static_cast<size_t>(n) << sh; };
  if (total <= replaced) {
    std::memmove(at_index(s, h), at_index(s, len), bytes(total));
    // An equal-length edit leaves the rest where it is.
    if (total < replaced) std::memmove(at_index(s, h + total), at_index(s, h + replaced), bytes(rest));
  } else {
    std::byte small[256];
    std::vector<std::byte> large;
    std::byte* aside = small;
    if (bytes(total) > sizeof small) {
      large.resize(bytes(total));
      aside = large.data();
    }
    std::memcpy(aside, at_index(s, len), bytes(total));
    std::memmove(at_index(s, h + total), at_index(s, h + replaced), bytes(rest));
    std::memcpy(at_index(s, h), aside, bytes(total));
  }
  truncate_buffer(series::buf(s), len - replaced + total);
}

void check_size(Cell* s, Cell* value, int32_t dup) {
  // The value's own length bounds the added text for strings; formed values
  // are checked once appended.
  if (dup < 2) return;
  int64_t add = series::string_like(type_of(value)) ? xs_length_q(value) : 1;
  if ((int64_t{xs_abs_length_q(s)} + add * dup) * series::buf(s)->unit() > INT32_MAX)
    fire(Err::no_memory);
}

}  // namespace

Cell* insert(Cell* s, Cell* value, int part, int /*only*/, int dup, int last) {
  int32_t len = xs_abs_length_q(s);
  if (series::head(s) > len) series::set_head(s, len);
  int32_t h = series::head(s);
  bool at_tail = last || h >= len;
  check_size(s, value, dup);
  series::Notice notice = last ? series::Notice::append : series::Notice::insert;
  // An append is reported at the old length, an insertion at the head; both
  // with the characters added. An owner hears that count before the change,
  // so the text is made first, aside.
  int32_t at = last ? len : h;
  bool owned = false;
  int32_t n;
  if (series::owned(s)) {
    Cell* text = push_new(16);
    int32_t count = append_value(text, value, part);
    if (count == 0) {
      stack::pop(1);
      return s;
    }
    int64_t total = int64_t{count} * std::max(dup, 1);
    if ((int64_t{len} + total) << shift(s) > INT32_MAX) fire(Err::no_memory);
    owned = series::notify_before(s, notice, value, at, static_cast<int32_t>(total));
    if (throwing()) return s;
    n = append_value(s, text, -1);
    stack::pop(1);
  } else {
    n = append_value(s, value, part);
  }
  if (n == 0) return s;
  repeat_run(s, n, dup);
  int32_t total = xs_abs_length_q(s) - len;
  if (!at_tail) place_tail_run(s, h, 0, len);
  if (owned) series::notify_after(s, notice, value, at, total);
  if (throwing()) return s;
  series::set_head(s, last ? 0 : h + total);
  return s;
}

namespace {

// A block's values appended onto s (append_plain's checks on s made), each
// formed and joined, when every one is a value append_plain takes (checked
// first: all are appended or none), as a join of texts and numbers most
// often is.
[[gnu::noinline]] bool append_values(Cell* s, SeriesBuf* b, const Cell* value) {
  SeriesBuf* vb = series::buf(value);
  const int32_t n = static_cast<int32_t>(vb->cell_count());
  int64_t most = b->used();
  for (int32_t k = series::head(value); k < n; k++) {
    const Cell* v = vb->cells() + k;
    if (is_type(v, T_STRING) && series::buf(v) != b && series::buf(v)->unit() == 1) most += xs_length_q(v);
    else if (is_type(v, T_INTEGER)) most += 20;
    else if (is_type(v, T_CHAR) && static_cast<uint32_t>(get_int(v)) <= 0xFF) most += 1;
    else return false;
  }
  if (most > INT32_MAX) return false;
  // (Each one that adds text sets the head as a whole append would. Each
  // is copied out first: an append may slide the block's cells.)
  for (int32_t k = series::head(value); k < n; k++) {
    const Cell v = series::buf(value)->cells()[k];
    append_plain(s, &v);
  }
  return true;
}

}  // namespace

bool append_plain(Cell* s, const Cell* value) {
  SeriesBuf* b = series::buf(s);
  if (!fast_text || (b->flags & ownership::SER_OWNED) || b->unit() != 1 || series::head(s) > int32_t(b->used()))
    return false;
  char digits[12];
  const char* src = digits;
  int32_t count;
  SeriesBuf* vb = nullptr;
  if (is_type(value, T_STRING)) {
    vb = series::buf(value);
    if (vb == b || vb->unit() != 1) return false;
    count = xs_length_q(value);
  } else if (is_type(value, T_INTEGER)) {
    count = static_cast<int32_t>(std::to_chars(digits, digits + sizeof digits, get_int(value)).ptr - digits);
  } else if (is_type(value, T_CHAR) && static_cast<uint32_t>(get_int(value)) <= 0xFF) {
    digits[0] = static_cast<char>(get_int(value));  // a byte string holds code points up to 255
    count = 1;
  } else {
    return is_type(value, T_BLOCK) && append_values(s, b, value);
  }
  if (count == 0) return true;  // nothing added: the head stays, as insert leaves it
  int64_t new_used = int64_t{b->used()} + count;
  if (new_used > INT32_MAX) return false;
  if (count > int64_t{off(b->end())} - b->tail) b = memory::expand_series(b, std::min<int64_t>(new_used * 2, INT32_MAX));
  if (vb) src = reinterpret_cast<const char*>(series::buf(value)->head_ptr()) + series::head(value);  // may have slid
  std::memcpy(b->tail_ptr(), src, static_cast<size_t>(count));
  b->tail += static_cast<Off>(count);
  series::set_head(s, 0);
  return true;
}

Cell* change(Cell* s, Cell* value, int part, int only, int dup) {
  int32_t len = xs_abs_length_q(s);
  if (series::head(s) > len) series::set_head(s, len);
  int32_t h = series::head(s);
  if (h >= len) return insert(s, value, part, only, dup, 0);
  check_size(s, value, dup);
  bool owned = series::notify_before(s, series::Notice::change, value, h, part);
  if (throwing()) return s;
  int32_t n = append_value(s, value, -1);
  repeat_run(s, n, dup);
  int32_t total = xs_abs_length_q(s) - len;
  int32_t rest = len - h;
  int32_t replaced = std::min(part >= 0 ? part : total, rest);
  if (replaced < 0) replaced = 0;
  // As long as what it replaces, the new text is written over it and the
  // rest stays put.
  place_tail_run(s, h, replaced, len);
  if (owned) series::notify_after(s, series::Notice::change, value, h, total);
  if (throwing()) return s;
  series::set_head(s, h + total);
  return s;
}

namespace {

// The values replace takes in one pass: their text is the same at every
// match, so it is made once (a block or an object could hold the series
// itself, and a function is called at each match).
bool fixed_text_q(const Cell* s, const Cell* value) {
  int t = type_of(value);
  if (series::string_like(t) || t == T_BINARY) return series::node_of(value) != series::node_of(s);
  switch (t) {
    case T_CHAR: case T_INTEGER: case T_FLOAT: case T_LOGIC: case T_NONE: case T_WORD: case T_SET_WORD:
    case T_GET_WORD: case T_LIT_WORD: case T_REFINEMENT: case T_ISSUE: case T_TUPLE: case T_PAIR:
    case T_MONEY: case T_PERCENT: case T_DATE: case T_TIME:
      return true;
    default:
      return false;
  }
}

// A pattern's code points (folded unless case_), with what a one-byte text
// needs to jump to its candidates: the byte values whose folded form is the
// first code point (a letter and its other case at most; more, or none,
// falls back to testing every byte).
struct Needle {
  std::vector<uint32_t> cps;
  bool case_ = false;
  uint8_t first[2] = {0, 0};
  int firsts = -1;  // how many of first hold candidates; -1 tests every byte

  Needle(std::vector<uint32_t> code_points, bool exact) : cps(std::move(code_points)), case_(exact) {
    if (cps.empty()) return;
    int k = 0;
    for (uint32_t c = 0; c < 256; c++) {
      if ((case_ ? c : fold(c)) != cps[0]) continue;
      if (k == 2) return;
      first[k++] = static_cast<uint8_t>(c);
    }
    firsts = k;
  }
  int32_t size() const { return static_cast<int32_t>(cps.size()); }
};

const std::array<uint32_t, 256>& byte_folds(bool case_) {
  static const auto lower = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t c = 0; c < 256; c++) t[c] = fold(c);
    return t;
  }();
  static const auto same = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t c = 0; c < 256; c++) t[c] = c;
    return t;
  }();
  return case_ ? same : lower;
}

// Flags (high bit) each zero byte of v; the lowest flag is always a true
// zero, the only one read.
inline uint64_t zero_bytes(uint64_t v) { return (v - 0x0101010101010101ULL) & ~v & 0x8080808080808080ULL; }

// The first of p..end holding a or b, eight bytes at a time; end when none.
const uint8_t* find_either(const uint8_t* p, const uint8_t* end, uint8_t a, uint8_t b) {
  const uint64_t wa = a * 0x0101010101010101ULL, wb = b * 0x0101010101010101ULL;
  for (; end - p >= 8; p += 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if (uint64_t m = zero_bytes(w ^ wa) | zero_bytes(w ^ wb)) return p + (std::countr_zero(m) >> 3);
  }
  for (; p < end; p++)
    if (*p == a || *p == b) return p;
  return end;
}

// Flags (high bit) exactly the zero bytes of v.
inline uint64_t zero_bytes_exact(uint64_t v) {
  constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL;
  return ~(((v & low7) + low7) | v | low7);
}

#if defined(__x86_64__)
#ifdef XEB_LIBC_CPU_FEATURES
bool has_avx2() { return CPU_FEATURE_ACTIVE(AVX2); }
#else
bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}
#endif

// substitute_byte's loop thirty-two bytes at a time, where the processor
// can: over a text of some megabytes just copied, the sixteen-byte loop
// took 0.05 ms a megabyte, this one under 0.02. Answers where it
// stopped, fewer than 32 bytes before end.
__attribute__((target("avx2"))) uint8_t* substitute_avx2(uint8_t* p, uint8_t* end, uint8_t a, uint8_t b, uint8_t t) {
  const __m256i va = _mm256_set1_epi8(static_cast<char>(a)), vb = _mm256_set1_epi8(static_cast<char>(b));
  const __m256i vt = _mm256_set1_epi8(static_cast<char>(t));
  for (; end - p >= 32; p += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i hit = _mm256_or_si256(_mm256_cmpeq_epi8(v, va), _mm256_cmpeq_epi8(v, vb));
    if (_mm256_testz_si256(hit, hit)) continue;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_blendv_epi8(v, vt, hit));
  }
  return p;
}
#endif

// Every a or b byte of p..end becomes t, thirty-two or sixteen bytes at a
// time (eight without SSE2, and in the last few): one character for one
// character, where a match can stand at every byte. Bytes with no match in
// them are not written back.
void substitute_byte(uint8_t* p, uint8_t* end, uint8_t a, uint8_t b, uint8_t t) {
#if defined(__x86_64__)
  if (has_avx2()) p = substitute_avx2(p, end, a, b, t);
#endif
#ifdef __SSE2__
  const __m128i va = _mm_set1_epi8(static_cast<char>(a)), vb = _mm_set1_epi8(static_cast<char>(b));
  const __m128i vt = _mm_set1_epi8(static_cast<char>(t));
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb));
    if (_mm_movemask_epi8(hit) == 0) continue;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_or_si128(_mm_and_si128(hit, vt), _mm_andnot_si128(hit, v)));
  }
#endif
  constexpr uint64_t ones = 0x0101010101010101ULL;
  const uint64_t wa = a * ones, wb = b * ones, wt = t * ones;
  for (; end - p >= 8; p += 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    const uint64_t hit = zero_bytes_exact(w ^ wa) | zero_bytes_exact(w ^ wb);
    if (!hit) continue;
    const uint64_t m = (hit >> 7) * 0xFF;
    w = (w & ~m) | (wt & m);
    std::memcpy(p, &w, 8);
  }
  for (; p < end; p++)
    if (*p == a || *p == b) *p = t;
}

// The first index from i at which the needle stands in s, before len; -1
// when none. Allocates nothing.
int32_t next_match(const Cell* s, int32_t i, int32_t len, const Needle& needle) {
  SeriesBuf* b = series::buf(s);
  const int u = b->unit();
  const std::byte* p = b->head_ptr();
  const int32_t n = needle.size();
  if (i + n > len) return -1;
  if (u == 1) {
    const uint32_t* folded = byte_folds(needle.case_).data();
    auto q = reinterpret_cast<const uint8_t*>(p);
    const uint8_t* end = q + (len - n + 1);  // last candidate start, plus one
    const uint8_t* c = q + i;
    if (needle.firsts == 0) return -1;
    for (;; c++) {
      if (needle.firsts == 1) {
        c = static_cast<const uint8_t*>(std::memchr(c, needle.first[0], static_cast<size_t>(end - c)));
        if (!c) return -1;
      } else if (needle.firsts == 2) {
        c = find_either(c, end, needle.first[0], needle.first[1]);
        if (c == end) return -1;
      } else {
        while (c < end && folded[*c] != needle.cps[0]) c++;
        if (c == end) return -1;
      }
      int32_t k = 1;
      while (k < n && folded[c[k]] == needle.cps[k]) k++;
      if (k == n) return static_cast<int32_t>(c - q);
    }
  }
  auto at = [&](int32_t k) {
    auto c = static_cast<uint32_t>(get_char(p + static_cast<int64_t>(k) * u, u));
    return needle.case_ ? c : fold(c);
  };
  for (; i + n <= len; i++) {
    int32_t k = 0;
    while (k < n && at(i + k) == needle.cps[k]) k++;
    if (k == n) return i;
  }
  return -1;
}

// The matches of a needle in a one-byte text q from unit i on, before len,
// left to right, each search going on past the match before. The
// candidates, the needle's first bytes, are looked for sixteen bytes at a
// time, and the rest of the needle is compared through the fold table, in
// one inline step: a dense text pays no call per match. The caller may
// write over the units of the match it was given and those before it,
// never after.
class ByteMatches {
 public:
  ByteMatches(const uint8_t* q, int32_t i, int32_t len, const Needle& needle)
      : q_(q), folded_(byte_folds(needle.case_).data()), cps_(needle.cps.data()), n_(needle.size()),
        end_(needle.firsts == 0 ? i : len - needle.size() + 1), len_(len), i_(i), base_(i - 16) {
    if (needle.firsts > 0) a_ = needle.first[0], b_ = needle.first[needle.firsts - 1];
    else scan_ = false;
#ifdef __SSE2__
    va_ = _mm_set1_epi8(static_cast<char>(a_));
    vb_ = _mm_set1_epi8(static_cast<char>(b_));
#endif
  }

  // The next match's index, -1 after the last.
  [[gnu::always_inline]] int32_t next() {
#ifdef __SSE2__
    while (scan_) {
      while (bits_) {
        const int32_t c = base_ + std::countr_zero(bits_);
        bits_ &= bits_ - 1;
        if (c >= i_ && rest(c)) {
          i_ = c + n_;
          return c;
        }
      }
      const int32_t at = std::max(base_ + 16, i_);
      if (at >= end_ || at + 16 > len_) break;
      base_ = at;
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q_ + base_));
      bits_ = static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, va_), _mm_cmpeq_epi8(v, vb_))));
      if (end_ - base_ < 16) bits_ &= (1u << (end_ - base_)) - 1;
    }
    // Every candidate before the end of the last block was seen.
    i_ = std::max(i_, base_ + 16);
#endif
    for (; i_ < end_; i_++) {
      const uint8_t c = q_[i_];
      if ((scan_ ? c == a_ || c == b_ : folded_[c] == cps_[0]) && rest(i_)) {
        i_ += n_;
        return i_ - n_;
      }
    }
    return -1;
  }

 private:
  [[gnu::always_inline]] bool rest(int32_t c) const {
    for (int32_t k = 1; k < n_; k++)
      if (folded_[q_[c + k]] != cps_[k]) return false;
    return true;
  }

  const uint8_t* q_;
  const uint32_t* folded_;
  const uint32_t* cps_;
  int32_t n_, end_, len_;
  int32_t i_;     // where the next match may start
  int32_t base_;  // the block of sixteen bytes bits_ stands for
  uint32_t bits_ = 0;
  uint8_t a_ = 0, b_ = 0;
#ifdef __SSE2__
  __m128i va_, vb_;
#endif
  bool scan_ = true;  // candidates by their first bytes (else every byte folded)
};

// memmove, with the short runs a dense replace moves between its matches
// done inline: every source byte is read before any is written.
inline void move_bytes(std::byte* d, const std::byte* s, size_t n) {
  if (n > 16) {
    std::memmove(d, s, n);
  } else if (n >= 8) {
    uint64_t x, y;
    std::memcpy(&x, s, 8);
    std::memcpy(&y, s + n - 8, 8);
    std::memcpy(d, &x, 8);
    std::memcpy(d + n - 8, &y, 8);
  } else if (n >= 4) {
    uint32_t x, y;
    std::memcpy(&x, s, 4);
    std::memcpy(&y, s + n - 4, 4);
    std::memcpy(d, &x, 4);
    std::memcpy(d + n - 4, &y, 4);
  } else if (n > 0) {
    const std::byte x = s[0], y = s[n / 2], z = s[n - 1];
    d[0] = x;
    d[n / 2] = y;
    d[n - 1] = z;
  }
}

// The matches of a needle in a text of two or four bytes a unit (T), as
// ByteMatches finds them in one-byte text: one loop over the units, each
// folded through the one-byte table where it has one.
template <class T>
class WideMatches {
 public:
  WideMatches(const std::byte* p, int32_t i, int32_t len, const Needle& needle)
      : q_(reinterpret_cast<const T*>(p)), cps_(needle.cps.data()), n_(needle.size()), end_(len - needle.size() + 1),
        i_(i), case_(needle.case_) {}

  [[gnu::always_inline]] int32_t next() {
    for (; i_ < end_; i_++) {
      if (at(i_) != cps_[0]) continue;
      int32_t k = 1;
      while (k < n_ && at(i_ + k) == cps_[k]) k++;
      if (k == n_) {
        i_ += n_;
        return i_ - n_;
      }
    }
    return -1;
  }

 private:
  [[gnu::always_inline]] uint32_t at(int32_t k) const {
    T c;
    std::memcpy(&c, q_ + k, sizeof c);
    if (case_) return c;
    return c < 256 ? unicode::one_byte_case(false)[c] : fold(c);
  }

  const T* q_;
  const uint32_t* cps_;
  int32_t n_, end_, i_;
  bool case_;
};

// The one match of a replace without /all.
struct OneMatch {
  int32_t c;
  int32_t next() { return std::exchange(c, -1); }
};

// The runs between matches copied forward from src (from byte r on) to dst
// (from byte w on), the text t (tb bytes) in place of each match of nb
// bytes, for each unit index next() gives (u bytes a unit) until -1: r and
// w end past the last match.
template <class Next>
void splice_forward(std::byte* dst, const std::byte* src, int64_t& w, int64_t& r, Next&& next, int u,
                    const std::byte* t, int64_t tb, int64_t nb) {
  for (int32_t i; (i = next()) >= 0;) {
    const int64_t at = int64_t{i} * u;
    move_bytes(dst + w, src + r, static_cast<size_t>(at - r));
    w += at - r;
    move_bytes(dst + w, t, static_cast<size_t>(tb));
    w += tb;
    r = at + nb;
  }
}

// Puts text in place of each match in s's buffer, each n units long: the
// matches' unit indexes from the buffer's head come in turn from
// matches.next() (at least one), -1 after the last; len is the text's
// length and u its unit. Every byte moves once whatever the lengths: an
// equal length writes over each match, a shorter text slides the runs
// between matches down as it goes, and a longer one is built at its final
// length, forward into a new buffer, or from the end where the buffer has
// room or grows where it lies. Nothing allocates managed memory before that
// growth.
template <class Matches>
void replace_matches(Cell* s, Matches matches, int32_t n, int32_t len, int u, std::span<const std::byte> text) {
  const int64_t nb = int64_t{n} * u;
  const auto tb = static_cast<int64_t>(text.size());
  const std::byte* t = text.data();
  const int64_t end = int64_t{len} * u;
  std::byte* p = series::buf(s)->head_ptr();
  if (tb == nb) {
    for (int32_t i; (i = matches.next()) >= 0;) move_bytes(p + int64_t{i} * u, t, static_cast<size_t>(tb));
    return;
  }
  if (tb < nb) {
    int32_t first = matches.next();
    int64_t w = int64_t{first} * u;  // bytes before w are final
    int64_t r = w;                   // bytes from r on are still to place
    splice_forward(p, p, w, r, [&] { return first >= 0 ? std::exchange(first, -1) : matches.next(); }, u, t, tb, nb);
    std::memmove(p + w, p + r, static_cast<size_t>(end - r));
    SeriesBuf* b = series::buf(s);
    b->tail = b->head + static_cast<Off>(w + end - r);
    return;
  }
  // The matches' places, kept from one replace to the next so that a dense
  // replace does not grow a vector anew each time (a very large one is let
  // go).
  static std::vector<int32_t> at;
  at.clear();
  for (int32_t i; (i = matches.next()) >= 0;) at.push_back(i);
  const int64_t grow = static_cast<int64_t>(at.size()) * (tb - nb);
  if (end + grow > INT32_MAX) fire(Err::no_memory);
  SeriesBuf* from = series::buf(s);
  SeriesBuf* b = from;
  if (int64_t{off(b->end())} - b->tail < grow) b = memory::expand_uncopied(b, end + grow, &from);
  if (b != from) {
    const std::byte* src = from->head_ptr();
    std::byte* dst = b->head_ptr();
    int64_t r = 0, w = 0;
    size_t k = 0;
    splice_forward(dst, src, w, r, [&] { return k < at.size() ? at[k++] : -1; }, u, t, tb, nb);
    std::memcpy(dst + w, src + r, static_cast<size_t>(end - r));
  } else {
    p = b->head_ptr();
    int64_t r = end;         // the bytes before r are still in their old place
    int64_t w = end + grow;  // the bytes from w on are final
    for (auto k = at.size(); k-- > 0;) {
      const int64_t a = int64_t{at[k]} * u + nb;
      w -= r - a;
      move_bytes(p + w, p + a, static_cast<size_t>(r - a));
      w -= tb;
      move_bytes(p + w, t, static_cast<size_t>(tb));
      r = int64_t{at[k]} * u;
    }
  }
  b->tail += static_cast<Off>(grow);
  if (at.capacity() > (size_t{1} << 22)) std::vector<int32_t>().swap(at);
}

bool replace_bytes(Cell* s, Cell* pattern, Cell* value, bool all) {
  // A text pattern stands for its UTF-8 bytes.
  if (!is_type(pattern, T_STRING) && !is_type(pattern, T_BINARY)) return false;
  if (series::owned(s) || !fixed_text_q(s, value)) return false;
  int32_t len = series::buffer_length(s);
  if (series::head(s) > len) series::set_head(s, len);
  int32_t h = series::head(s);
  std::vector<std::byte> needle(static_cast<size_t>(binary::value_bytes(nullptr, pattern, -1, false, 2)));
  if (needle.empty()) return true;
  binary::value_bytes(needle.data(), pattern, -1, false, 2);
  // An integer out of byte range is an error only where there is something
  // to replace: the generic walk raises it.
  if (is_type(value, T_INTEGER) && (get_int(value) < -128 || get_int(value) > 255)) return false;
  std::vector<std::byte> text(static_cast<size_t>(binary::value_bytes(nullptr, value, -1, false, 2)));
  if (!text.empty()) binary::value_bytes(text.data(), value, -1, false, 2);
  const auto n = static_cast<int32_t>(needle.size());
  // The bytes as code points matched exactly: a binary's unit is one byte.
  std::vector<uint32_t> cps(needle.size());
  std::transform(needle.begin(), needle.end(), cps.begin(), [](std::byte c) { return std::to_integer<uint32_t>(c); });
  const Needle exact(std::move(cps), true);
  const int32_t first = next_match(s, h, len, exact);
  if (first < 0) return true;
  auto q = reinterpret_cast<uint8_t*>(series::buf(s)->head_ptr());
  if (all && n == 1 && text.size() == 1) {
    substitute_byte(q + first, q + len, static_cast<uint8_t>(needle[0]), static_cast<uint8_t>(needle[0]),
                    static_cast<uint8_t>(text[0]));
  } else if (all) {
    replace_matches(s, ByteMatches(q, first, len, exact), n, len, 1, text);
  } else {
    replace_matches(s, OneMatch{first}, n, len, 1, text);
  }
  return true;
}

}  // namespace

bool fast_text = !switches::get().no_fast_text;

namespace {

// The generic walk that replace_text stands for grows the text one match at
// a time, each moving the rest: a result past the layout's limit is refused
// before it starts, as the one pass refuses it, not after a walk quadratic
// in the matches.
void check_replace_size(Cell* s, Cell* pattern, Cell* value, bool all, bool case_) {
  if (!series::string_like(type_of(s)) || !is_type(pattern, T_STRING) || !fixed_text_q(s, value)) return;
  const int32_t len = xs_abs_length_q(s);
  const int32_t h = std::clamp(series::head(s), 0, len);
  std::vector<uint32_t> cps;
  for (int32_t i = 0, n = xs_length_q(pattern); i < n; i++) {
    auto c = static_cast<uint32_t>(char_at(pattern, i));
    cps.push_back(case_ ? c : fold(c));
  }
  if (cps.empty()) return;
  const Needle needle(std::move(cps), case_);
  Cell* text = push_new(16);
  append_value(text, value, -1);
  const int64_t grow = int64_t{xs_abs_length_q(text)} - needle.size();
  const int u = std::max(series::buf(s)->unit(), series::buf(text)->unit());
  stack::pop(1);
  if (grow <= 0) return;
  int64_t matches = 0;
  for (int32_t i = next_match(s, h, len, needle); i >= 0; i = all ? next_match(s, i + needle.size(), len, needle) : -1)
    matches++;
  if ((len + matches * grow) * u > INT32_MAX) fire(Err::no_memory);
}

}  // namespace

bool replace_text(Cell* s, Cell* pattern, Cell* value, bool all, bool case_) {
  if (!fast_text) {
    check_replace_size(s, pattern, value, all, case_);
    return false;
  }
  if (is_type(s, T_BINARY)) return replace_bytes(s, pattern, value, all);
  if (!series::string_like(type_of(s)) || !is_type(pattern, T_STRING) || series::owned(s) ||
      !fixed_text_q(s, value)) {
    check_replace_size(s, pattern, value, all, case_);
    return false;
  }
  int32_t len = xs_abs_length_q(s);
  if (series::head(s) > len) series::set_head(s, len);
  int32_t h = series::head(s);
  std::vector<uint32_t> cps;
  for (int32_t i = 0, n = xs_length_q(pattern); i < n; i++) {
    auto c = static_cast<uint32_t>(char_at(pattern, i));
    cps.push_back(case_ ? c : fold(c));
  }
  if (cps.empty()) return true;
  const Needle needle(std::move(cps), case_);
  int32_t first = next_match(s, h, len, needle);
  if (first < 0) return true;
  Cell* text = push_new(16);
  append_value(text, value, -1);
  // Both at the wider unit, so runs copy as bytes (s widens as an insertion
  // of the wider text would widen it).
  const int u = std::max(series::buf(s)->unit(), series::buf(text)->unit());
  widen_to(series::buf(s), u);
  widen_to(series::buf(text), u);
  // Kept aside in plain memory: s's buffer may grow while it is written.
  const std::byte* t = series::buf(text)->head_ptr();
  const std::vector<std::byte> bytes(t, t + static_cast<int64_t>(xs_abs_length_q(text)) * u);
  stack::pop(1);
  if (all && u == 1 && needle.size() == 1 && bytes.size() == 1 && needle.firsts > 0) {
    auto q = reinterpret_cast<uint8_t*>(series::buf(s)->head_ptr());
    substitute_byte(q + first, q + len, needle.first[0], needle.first[needle.firsts - 1],
                    static_cast<uint8_t>(bytes[0]));
    return true;
  }
  const int32_t n = needle.size();
  if (!all) {
    replace_matches(s, OneMatch{first}, n, len, u, bytes);
  } else if (u == 1) {
    const auto* q = reinterpret_cast<const uint8_t*>(series::buf(s)->head_ptr());
    replace_matches(s, ByteMatches(q, first, len, needle), n, len, 1, bytes);
  } else {
    const std::byte* p = series::buf(s)->head_ptr();
    if (u == 2) replace_matches(s, WideMatches<uint16_t>(p, first, len, needle), n, len, 2, bytes);
    else replace_matches(s, WideMatches<uint32_t>(p, first, len, needle), n, len, 4, bytes);
  }
  return true;
}

namespace {

// Whether units from..to of a buffer are one-byte ASCII, which an append
// stores byte for byte (wider code points widen the target).
bool ascii_run(SeriesBuf* b, int32_t from, int32_t to) {
  return b->unit() == 1 && unicode::all_ascii(b->head_ptr() + from, to - from);
}

// A bitset's members among the one-byte code points: a table of them, and
// when there are at most four, those bytes, to be looked for sixteen at a
// time (the common delimiters: a space, a line end, a comma).
struct ByteSet {
  std::array<bool, 256> in{};
  std::array<uint8_t, 4> few{};
  int n_few = 0;  // 0: more than four members (or none)

  void fill(const Cell* bits) {
    int n = 0;
    for (int c = 0; c < 256; c++) {
      in[static_cast<size_t>(c)] = bitset::has(bits, c);
      if (in[static_cast<size_t>(c)] && n++ < 4) few[static_cast<size_t>(n - 1)] = static_cast<uint8_t>(c);
    }
    n_few = n <= 4 ? n : 0;
    for (int k = n_few; n_few > 0 && k < 4; k++) few[static_cast<size_t>(k)] = few[0];  // repeats test nothing new
  }

  // The set of n (1 to 4) given bytes.
  void fill(const uint8_t* bytes, int n) {
    for (int k = 0; k < 4; k++) {
      few[static_cast<size_t>(k)] = bytes[k < n ? k : 0];
      in[few[static_cast<size_t>(k)]] = true;
    }
    n_few = n;
  }

  // The first member at or after i, or -1.
  int32_t next(const uint8_t* q, int32_t i, int32_t len) const {
#ifdef __SSE2__
    if (n_few > 0) {
      for (; i + 16 <= len; i += 16)
        if (const uint32_t m = mask16(q + i)) return i + std::countr_zero(m);
    }
#endif
    for (; i < len; i++)
      if (in[q[i]]) return i;
    return -1;
  }

#ifdef __SSE2__
  // Which of the sixteen bytes at p are members, one bit each (n_few > 0).
  uint32_t mask16(const uint8_t* p) const {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(few[0]))),
                     _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(few[1])))),
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(few[2]))),
                     _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(few[3])))));
    return static_cast<uint32_t>(_mm_movemask_epi8(hit));
  }
#endif

  // The members among bytes from..to.
  int32_t count(const uint8_t* q, int32_t i, int32_t len) const {
    int32_t n = 0;
#ifdef __SSE2__
    if (n_few > 0) {
      for (; i + 16 <= len; i += 16) n += std::popcount(mask16(q + i));
    }
#endif
    for (; i < len; i++) n += in[q[i]];
    return n;
  }
};

}  // namespace

#ifdef __SSE2__
// split of ASCII text at a set of up to four bytes, the common case (words
// at spaces and line ends, fields at commas): the delimiters come sixteen
// bytes at a time as a mask, and each one found ends a piece. No collection
// runs meanwhile (split holds them off), so the text's buffer and the result
// block, made at the count of pieces, stay where they are.
void split_ascii(SeriesBuf* sb, int32_t start, int32_t len, const ByteSet& in_set, SeriesBuf* ob) {
  const auto* q = reinterpret_cast<const uint8_t*>(sb->head_ptr());
  const auto* q_end = reinterpret_cast<const uint8_t*>(sb->end());
  Cell* cell = ob->cells_tail();
  auto piece = [&](int32_t from, int32_t to) {
    const int32_t n = to - from;
    const Node node = memory::alloc_series(std::max(n, 1), 1, 0);
    SeriesBuf* b = buf_of(node);
    // A short piece is copied as sixteen bytes, the least data area a
    // buffer has, when the text has as many from there.
    if (n <= 16 && q + from + 16 <= q_end) std::memcpy(b->tail_ptr(), q + from, 16);
    else std::memcpy(b->tail_ptr(), q + from, static_cast<size_t>(n));
    b->tail += static_cast<Off>(n);
    series::set_cell(cell++, T_STRING, node);
  };
  int32_t from = start;
  for (int32_t base = start & ~15; base < len; base += 16) {
    uint32_t m = 0;
    if (base + 16 <= len) {
      m = in_set.mask16(q + base);
    } else {
      for (int32_t k = base; k < len; k++) m |= uint32_t{in_set.in[q[k]]} << (k - base);
    }
    if (base < start) m &= ~0u << (start - base);
    for (; m; m &= m - 1) {
      const int32_t at = base + std::countr_zero(m);
      piece(from, at);
      from = at + 1;
    }
  }
  piece(from, len);
  ob->tail = off(cell);
}
#endif

bool split_text(Cell* s, Cell* dlm, Cell* out) {
  if (!fast_text || !is_type(s, T_STRING)) return false;
  const bool set = is_type(dlm, T_BITSET);
  std::vector<uint32_t> cps;
  if (is_type(dlm, T_CHAR)) {
    cps.push_back(fold(static_cast<uint32_t>(get_int(dlm))));
  } else if (is_type(dlm, T_STRING)) {
    for (int32_t i = 0, n = xs_length_q(dlm); i < n; i++) cps.push_back(fold(static_cast<uint32_t>(char_at(dlm, i))));
    if (cps.empty()) return false;
  } else if (!set) {
    return false;
  }
  const Needle needle(std::move(cps), false);
  const int32_t n = set ? 1 : needle.size();
  const int32_t len = xs_abs_length_q(s);
  const int32_t start = std::clamp(series::head(s), 0, len);
  ByteSet in_set;
  if (set) in_set.fill(dlm);
  // A one-character delimiter splits one-byte text at the bytes it matches
  // in any case (one or two): a set of those bytes does the same.
  const bool by_bytes = set || (needle.size() == 1 && needle.firsts > 0 && series::buf(s)->unit() == 1);
  if (!set && by_bytes) in_set.fill(needle.first, needle.firsts);
  // The members of the sixteen bytes from index at (a multiple of 16) on,
  // kept from call to call: a short piece costs a bit scan, not a load and
  // four compares. Bits, not addresses, so a buffer moved by a collection
  // in between changes nothing.
  int32_t at = -16;
  uint32_t bits = 0;
  auto next = [&](int32_t i) -> int32_t {
    if (!by_bytes) return i < len ? next_match(s, i, len, needle) : -1;
    SeriesBuf* b = series::buf(s);
#ifdef __SSE2__
    if (b->unit() == 1 && in_set.n_few > 0) {
      const auto* q = reinterpret_cast<const uint8_t*>(b->head_ptr());
      for (; i < len; i = at + 16) {
        if ((i & ~15) != at) {
          if ((i & ~15) + 16 > len) return in_set.next(q, i, len);
          at = i & ~15;
          bits = in_set.mask16(q + at);
        }
        if (const uint32_t m = bits & (~0u << (i - at))) return at + std::countr_zero(m);
      }
      return -1;
    }
#endif
    if (b->unit() == 1) return in_set.next(reinterpret_cast<const uint8_t*>(b->head_ptr()), i, len);
    for (int32_t k = i; k < len; k++)
      if (bitset::has(dlm, xs_abs_at(s, k))) return k;
    return -1;
  };
  // Counted first, so that the block is made at its size once: one piece
  // more than there are delimiters.
  int32_t pieces = 1;
  if (by_bytes && series::buf(s)->unit() == 1)
    pieces += in_set.count(reinterpret_cast<const uint8_t*>(series::buf(s)->head_ptr()), start, len);
  else
    for (int32_t m = next(start); m >= 0; m = next(m + n)) pieces++;
  // ASCII text (the common case) is seen once as a whole, not piece by piece.
  const bool ascii = ascii_run(series::buf(s), start, len);
  // Every piece stays alive until the split is over, so a collection while
  // they are made would mark and slide them for nothing (marking a growing
  // block over and over cost a 30 MB text's split a third of its time).
  // One that falls due within the split's own allocations runs before it,
  // while the garbage of before can still be freed; none runs during it,
  // and so no buffer moves but one that grows.
  {
    const int64_t ahead = int64_t{pieces} * (16 + SERIES_OVERHEAD + 16) + (int64_t{len} - start) * 4;
    const memory::Pace p = memory::pace();
    if (p.allocated_since + ahead >= p.budget) collector::collect_if_enabled();
  }
  const collector::NoCollection hold;
  block::make_at(out, pieces);
  const Node out_node = series::node_of(out);
#ifdef __SSE2__
  if (by_bytes && ascii && in_set.n_few > 0) {
    split_ascii(series::buf(s), start, len, in_set, buf_of(out_node));
    stamp::bump(out_node);
    return true;
  }
#endif
  Cell* from = stack::push(s);
  // A piece runs to the next delimiter or the end; a delimiter at the end
  // leaves one empty piece after it.
  for (int32_t i = start;;) {
    const int32_t m = next(i);
    const int32_t end = m < 0 ? len : m;
    const Node node = memory::alloc_series(std::max(end - i, 1), 1, 0);
    SeriesBuf* b = buf_of(node);
    SeriesBuf* ob = buf_of(out_node);
    if (ob->tail + 16 > off(ob->end())) [[unlikely]] ob = memory::expand_series(ob, 0);
    Cell* piece = series::set_cell(ob->cells_tail(), T_STRING, node);
    ob->tail += 16;
    if (ascii || ascii_run(series::buf(s), i, end)) {
      // Copied as they are: what appending them would store.
      std::memcpy(b->tail_ptr(), series::buf(s)->head_ptr() + i, static_cast<size_t>(end - i));
      b->tail += static_cast<Off>(end - i);
    } else {
      series::set_head(from, i);
      concatenate(piece, from, end - i, 0, true, Mode::append);
    }
    if (m < 0) break;
    i = m + n;
  }
  stamp::bump(out_node);
  stack::pop(1);
  return true;
}

// --- find and select --------------------------------------------------------------------

namespace {

struct Match {
  int32_t pos = -1;  // start of the match, -1 for none
  int32_t len = 0;
};

Match find_in(Cell* s, Cell* value, Cell* part, int case_, int same, Cell* skip, int last, int reverse,
              int match) {
  Match m;
  int32_t whole = xs_abs_length_q(s);
  int32_t h = series::head(s);
  if (whole == 0 || (h >= whole && !reverse)) return m;
  if (h > whole) h = whole;
  int32_t step = 1;
  if (skip) {
    step = is_type(skip, T_INTEGER) ? get_int(skip) : 0;
    if (step < 1) {
      Cell v = *skip;
      fire(Err::out_of_range, &v);
    }
  }
  int32_t count = reverse ? h : whole - h;
  if (part) {
    int32_t c = series::part_count(s, part);
    if (c < 1) return m;
    count = std::min(c, count);
  }
  if (reverse && match) return m;
  bool binary = is_type(s, T_BINARY);
  bool folding = !binary && !case_ && !same;
  int vt = type_of(value);
  // The needle: a single code point, a bitset, or a run of code points.
  std::vector<int32_t> needle;
  bool bitset = vt == T_BITSET;
  if (vt == T_CHAR || (binary && vt == T_INTEGER)) {
    needle.push_back(get_int(value));
  } else if (bitset) {
  } else if (binary) {
    int64_t n = binary::value_bytes(nullptr, value, -1, false, 2);
    std::vector<std::byte> bytes(static_cast<size_t>(n));
    binary::value_bytes(bytes.data(), value, -1, false, 2);
    for (std::byte b : bytes) needle.push_back(static_cast<uint8_t>(b));
  } else if (series::string_like(vt) || vt == T_SYMBOL || vt == T_WORD || vt == T_SET_WORD || vt == T_GET_WORD ||
             vt == T_LIT_WORD || vt == T_REFINEMENT || vt == T_ISSUE) {
    Cell* txt = push_new(16);
    actions::form(value, txt, nullptr, actions::NO_LIMIT);
    for (int32_t i = 0, n = xs_length_q(txt); i < n; i++) needle.push_back(char_at(txt, i));
    stack::pop(1);
  } else if (vt == T_BINARY) {
    Cell v = *value;
    fire(Err::invalid_arg, &v);
  } else {
    Cell* txt = push_new(16);
    actions::form(value, txt, nullptr, actions::NO_LIMIT);
    for (int32_t i = 0, n = xs_length_q(txt); i < n; i++) needle.push_back(char_at(txt, i));
    stack::pop(1);
  }
  if (!bitset && needle.empty()) return m;
  if (folding)
    for (auto& c : needle) c = static_cast<int32_t>(fold(c));
  int32_t nlen = bitset ? 1 : static_cast<int32_t>(needle.size());
  auto char_eq = [&](int32_t i, int32_t want) {
    int32_t c = xs_abs_at(s, i);
    return (folding ? static_cast<int32_t>(fold(c)) : c) == want;
  };
  auto matches_at = [&](int32_t start) {
    if (bitset) {
      Cell probe = *s;
      series::set_head(&probe, start);
      return head_in_bitset_q(&probe, value);
    }
    for (int32_t k = 0; k < nlen; k++)
      if (!char_eq(start + k, needle[k])) return false;
    return true;
  };
  int32_t lo, hi;  // the range [lo, hi)
  if (reverse) lo = h - count, hi = h;
  else lo = h, hi = h + count;
  if (!last && !reverse) {
    for (int32_t c = lo; counts::add(c, nlen) <= hi; c = counts::add(c, step)) {
      if (matches_at(c)) return Match{c, nlen};
      if (match) break;
    }
    return m;
  }
  // Backwards: the candidate is the match's last character.
  for (int32_t c = hi - 1; c >= lo; c = counts::sub(c, step)) {
    int32_t start = c - nlen + 1;
    if (start < lo) break;
    if (matches_at(start)) return Match{start, nlen};
    if (match) break;
  }
  return m;
}

}  // namespace

Cell* find(Cell* s, Cell* value, Cell* part, int /*only*/, int case_, int same, int any, Cell* with, Cell* skip,
           int last, int reverse, int tail, int match) {
  if (any || with) fire(Err::not_done);
  Match m = find_in(s, value, part, case_, same, skip, last, reverse, match);
  if (m.pos < 0) return &fixed_none;
  series::set_head(s, tail ? m.pos + m.len : m.pos);
  return s;
}

Cell* select(Cell* s, Cell* value, Cell* part, int /*only*/, int case_, int same, int any, Cell* with, Cell* skip,
             int last, int reverse) {
  if (any || with) fire(Err::not_done);
  Match m = find_in(s, value, part, case_, same, skip, last, reverse, 0);
  if (m.pos < 0) return &fixed_none;
  int32_t p = m.pos + m.len;
  if (p >= xs_abs_length_q(s)) return &fixed_none;
  int32_t c = xs_abs_at(s, p);
  *s = is_type(s, T_BINARY) ? Cell{T_INTEGER, 0, static_cast<uint32_t>(c), 0}
                            : Cell{T_CHAR, 0, static_cast<uint32_t>(c), 0};
  return s;
}

// --- take and swap ---------------------------------------------------------------------------

Cell* take(Cell* s, Cell* part, int deep, int last) {
  Cell* r = series::take(s, part, deep, last);
  if (part || !series::any_series(type_of(r))) return r;
  int32_t c = string::get_char(series::buf(r)->head_ptr(), series::buf(r)->unit());
  *r = is_type(s, T_BINARY) ? Cell{T_INTEGER, 0, static_cast<uint32_t>(c), 0}
                            : Cell{T_CHAR, 0, static_cast<uint32_t>(c), 0};
  return r;
}

Cell* swap(Cell* s1, Cell* s2) {
  int t2 = type_of(s2);
  if (!series::string_like(t2) && t2 != T_BINARY) {
    Cell v = *s2;
    fire(Err::invalid_arg, &v);
  }
  if (xs_tail_q(s1) || xs_tail_q(s2)) return s1;
  bool owned = series::notify_before(s1, series::Notice::swap, s2, series::head(s1), 1);
  if (throwing()) return s1;
  int32_t a = char_at(s1, 0), b = char_at(s2, 0);
  overwrite_char(series::buf(s1), series::head(s1), b);
  overwrite_char(series::buf(s2), series::head(s2), a);
  if (owned) series::notify_after(s1, series::Notice::swap, s2, series::head(s1), 1);
  return s1;
}

// --- trim -----------------------------------------------------------------------------------------

void trim_with(Cell* s, Cell* with) {
  std::vector<int32_t> set;
  if (!with) {
    set = {'\t', '\n', '\r', ' '};
  } else if (is_type(with, T_CHAR) || is_type(with, T_INTEGER)) {
    set.push_back(get_int(with));
  } else if (is_type(with, T_BINARY)) {
    for (int32_t i = 0, n = binary::xs_length_q(with); i < n; i++) set.push_back(char_at(with, i));
  } else if (series::string_like(type_of(with))) {
    for (int32_t i = 0, n = xs_length_q(with); i < n; i++) set.push_back(char_at(with, i));
  } else {
    Cell v = *with;
    fire(Err::invalid_arg, &v);
  }
  if (set.empty()) return;
  SeriesBuf* b = series::buf(s);
  int u = b->unit();
  std::byte* p = xs_head(s);
  std::byte* w = p;
  for (std::byte* e = b->tail_ptr(); p < e; p += u) {
    int32_t c = get_char(p, u);
    if (std::find(set.begin(), set.end(), c) != set.end()) continue;
    if (w != p) std::memmove(w, p, u);
    w += u;
  }
  b->tail = off(w);
}

Cell* trim(Cell* s, int head, int tail, int auto_, int lines, int all, Cell* with) {
  bool owned = series::notify_before(s, series::Notice::trim, nullptr, series::head(s), 0);
  if (throwing()) return s;
  if (all || with) {
    trim_with(s, with);
  } else if (auto_) {
    fire(Err::not_done);
  } else {
    xs_head(s);  // a position past the tail (the string was cut) trims at the tail
    int32_t h = series::head(s);
    int32_t n = xs_length_q(s);
    std::vector<int32_t> out;
    out.reserve(n);
    int32_t lo = 0, hi = n;
    if (lines || head || !tail)
      while (lo < hi && is_whitespace(char_at(s, lo))) lo++;
    bool trailing_nl = false;
    if (lines || tail || !head)
      while (hi > lo && is_whitespace(char_at(s, hi - 1))) trailing_nl |= char_at(s, hi - 1) == '\n', hi--;
    if (lines) {
      bool space = false;
      for (int32_t i = lo; i < hi; i++) {
        int32_t c = char_at(s, i);
        if (is_whitespace(c)) space = true;
        else {
          if (space) out.push_back(' ');
          space = false;
          out.push_back(c);
        }
      }
    } else if (head || tail) {
      for (int32_t i = lo; i < hi; i++) out.push_back(char_at(s, i));
    } else {
      // Horizontal space at a line's start and before a newline goes.
      bool line_start = true;
      std::vector<int32_t> pending;
      for (int32_t i = lo; i < hi; i++) {
        int32_t c = char_at(s, i);
        if (c == '\n') {
          pending.clear();
          out.push_back(c);
          line_start = true;
        } else if (is_hwhitespace(c)) {
          if (!line_start) pending.push_back(c);
        } else {
          out.insert(out.end(), pending.begin(), pending.end());
          pending.clear();
          out.push_back(c);
          line_start = false;
        }
      }
      if (trailing_nl) out.push_back('\n');
    }
    // The kept text only ever shrinks, so it is written back in place at the
    // unit the buffer already has.
    SeriesBuf* b = series::buf(s);
    int u = b->unit();
    std::byte* p = b->head_ptr() + (int64_t{h} << series::log2_unit(u));
    for (size_t i = 0; i < out.size(); i++) {
      int32_t c = out[i];
      switch (u) {
        case 1: reinterpret_cast<uint8_t*>(p)[i] = static_cast<uint8_t>(c); break;
        case 2: {
          uint16_t v = static_cast<uint16_t>(c);
          std::memcpy(p + i * 2, &v, 2);
          break;
        }
        default: std::memcpy(p + i * 4, &c, 4);
      }
    }
    b->tail = off(p + out.size() * u);
  }
  if (owned) series::notify_after(s, series::Notice::trim, nullptr, series::head(s), 0);
  return s;
}

// --- sort -------------------------------------------------------------------------------------------

namespace {

struct SortCtx {
  int unit;
  int32_t record;   // characters per record
  int32_t offset;   // the deciding character within a record
  bool all;
  bool case_;
  bool reverse;
};
SortCtx* g_sort;  // a plain sort runs no language code, so it never nests

int32_t cmp_units(const void* a, const void* b, int, int) {
  const SortCtx& c = *g_sort;
  auto pa = static_cast<const std::byte*>(a), pb = static_cast<const std::byte*>(b);
  int32_t from = c.all ? 0 : c.offset, to = c.all ? c.record : c.offset + 1;
  int32_t r = 0;
  for (int32_t i = from; i < to && r == 0; i++) {
    uint32_t x = get_char(pa + i * c.unit, c.unit), y = get_char(pb + i * c.unit, c.unit);
    if (!c.case_) {
      if (c.unit == 1) {
        if (x >= 'A' && x <= 'Z') x += 32;
        if (y >= 'A' && y <= 'Z') y += 32;
      } else {
        x = fold(x), y = fold(y);
      }
    }
    r = x < y ? -1 : x > y ? 1 : 0;
  }
  return c.reverse ? -r : r;
}

// A sort by a /compare function. The function runs language code, which may
// allocate, move the buffer, resize or widen the string: the sort orders
// record numbers, reads characters through the node at each call, and
// applies the order once at the end. Sorts can nest (the function may sort),
// so each keeps its own state, reached through a pointer it saves.
struct CallSort {
  Cell* series;  // data-stack copy of the series
  Cell* func;    // data-stack copy of the function
  const SortCtx* ctx;
  int32_t head;
};
CallSort* call_sort = nullptr;

// Record i as the function sees it: its deciding character, or with /all
// the whole record as a new string.
Cell* record_value(const CallSort& cs, int32_t i) {
  int32_t start = cs.head + i * cs.ctx->record;
  if (!cs.ctx->all) {
    Cell c{T_CHAR, 0, static_cast<uint32_t>(xs_abs_at(cs.series, start + cs.ctx->offset)), 0};
    return stack::push(&c);
  }
  Cell* r = push_new(cs.ctx->record);
  for (int32_t k = 0; k < cs.ctx->record; k++) append_char(r, xs_abs_at(cs.series, start + k));
  return r;
}

// The function is asked about (b, a), (a, b) with /reverse; its answer
// counts the other way round from a block sort's.
int32_t cmp_call(const void* pa, const void* pb, int, int) {
  // A pending exit from an earlier call ends the sort: no more calls, and
  // the stacks, set for the exit's target, are not touched.
  if (throwing()) return 0;
  const CallSort& cs = *call_sort;
  int32_t ia = *static_cast<const int32_t*>(pa), ib = *static_cast<const int32_t*>(pb);
  // A record the function has cut away compares equal to anything.
  int64_t end = cs.head + (int64_t{std::max(ia, ib)} + 1) * cs.ctx->record;
  if (end > xs_abs_length_q(cs.series)) return 0;
  Cell* saved = stack::top();
  Cell* x = record_value(cs, cs.ctx->reverse ? ia : ib);
  Cell* y = record_value(cs, cs.ctx->reverse ? ib : ia);
  Cell tmp;
  const Cell* r = series::compare_answer(cs.func, x, y, &tmp);
  if (throwing()) return 0;
  int32_t answer = series::swapped_answer(r);
  stack::set_top(saved);
  return answer;
}

void sort_by_function(Cell* s, Cell* func, const SortCtx& ctx, int32_t records, bool stable) {
  if (!series::compare_call) fire(Err::not_done);  // never a silently unsorted result
  Cell* saved = stack::top();
  CallSort cs{stack::push(s), stack::push(func), &ctx, series::head(s)};
  sort::Current<CallSort> current(call_sort, &cs);
  series::CompareSort session;
  std::vector<int32_t> order = sort::order(records, stable, 0, cmp_call);
  if (throwing()) return;  // the string keeps its order
  // The function may have shortened the string: the order applies only to
  // records that are still all there. Code points are written back, so a
  // string the function widened takes them too.
  int64_t chars = int64_t{records} * ctx.record;
  if (cs.head + chars <= xs_abs_length_q(cs.series)) {
    std::vector<int32_t> sorted;
    sorted.reserve(static_cast<size_t>(chars));
    for (int32_t k = 0; k < records; k++)
      for (int32_t j = 0; j < ctx.record; j++) sorted.push_back(xs_abs_at(cs.series, cs.head + order[k] * ctx.record + j));
    for (int64_t i = 0; i < chars; i++)
      overwrite_char(series::buf(cs.series), static_cast<int32_t>(cs.head + i), sorted[i]);
  }
  stack::set_top(saved);
}

}  // namespace

Cell* sort(Cell* s, int case_, Cell* skip, Cell* compare, Cell* part, int all, int reverse, int stable) {
  int32_t len = xs_length_q(s);
  if (part) {
    int32_t c = series::sort_part(s, part);  // moves the head first
    len = std::min(c, xs_length_q(s));
  }
  series::SortRefines r = series::sort_refines(len, skip, compare, all != 0, false);
  int32_t size = r.size;
  SortCtx ctx{series::buf(s)->unit(), size, r.offset, all != 0, case_ != 0, reverse != 0};
  Cell* func = r.func;
  if (len < 2) return s;
  bool owned = series::notify_before(s, series::Notice::sort, nullptr, series::head(s), len);
  if (throwing()) return s;
  if (func) {
    sort_by_function(s, func, ctx, len / size, stable != 0);
    if (throwing()) return s;
  } else {
    // Plain comparisons run no language code and allocate nothing: the
    // records are sorted in place.
    sort::Current<SortCtx> current(g_sort, &ctx);
    sort::run(xs_head(s), len / size, ctx.unit * size, 0, 0, &cmp_units, stable && !case_);
  }
  if (owned) series::notify_after(s, series::Notice::sort, nullptr, series::head(s), len);
  return s;
}

// --- Set operations ----------------------------------------------------------------------------------

namespace {

// The keys (first characters) of a text's records, one bit per code point:
// membership in constant time, so set operations on long texts stay linear.
struct Keys {
  static constexpr uint32_t kLast = 0x10FFFF;
  std::vector<uint64_t> bits = std::vector<uint64_t>((kLast >> 6) + 1);
  bool has(uint32_t k) const { return k <= kLast && (bits[k >> 6] >> (k & 63) & 1); }
  void add(uint32_t k) {
    if (k <= kLast) bits[k >> 6] |= uint64_t{1} << (k & 63);
  }
};

}  // namespace

void do_set_op(int case_, Cell* skip, int op) {
  Cell* a = stack::base();
  Cell* b = a + 1;
  int32_t size = 1;
  if (skip) {
    size = is_type(skip, T_INTEGER) ? get_int(skip) : 0;
    if (size < 1) series::fail_refine(words::W::skip, skip);
  }
  xs_head(a);
  if (op != OP_UNIQUE) xs_head(b);
  int32_t cap = xs_length_q(a) + (op == OP_UNION ? xs_length_q(b) : 0);
  Cell* out = make_typed(stack::push_new(), cap, 1, type_of(a));
  auto key = [&](int32_t c) { return case_ ? static_cast<uint32_t>(c) : fold(c); };
  Keys kept;  // the keys of the records already in out
  auto pass = [&](Cell* x, Cell* y) {
    Keys other;
    bool against = op == OP_INTERSECT || op == OP_EXCLUDE || op == OP_DIFFERENCE;
    if (against)
      for (int32_t i = 0, n = xs_length_q(y); i < n; i = counts::add(i, size)) other.add(key(char_at(y, i)));
    int32_t n = xs_length_q(x);
    for (int32_t i = 0; i < n; i = counts::add(i, size)) {
      uint32_t k = key(char_at(x, i));
      bool keep = !against || (op == OP_INTERSECT) == other.has(k);
      if (!keep || kept.has(k)) continue;
      kept.add(k);
      for (int32_t j = 0; j < size && j < n - i; j++) append_char(out, char_at(x, i + j));
    }
  };
  pass(a, b);
  if (op == OP_UNION || op == OP_DIFFERENCE) pass(b, a);
  *a = *out;
  stack::pop(1);
}

// --- Registration ----------------------------------------------------------------------------------------

void init() {
  datatype::Registration r{T_STRING, T_SERIES, "string!"};
  r.hashes(&string::hash);
  r.marks(layout);
  r.set<A_MAKE>(&make).set<A_TO>(&to).set<A_FORM>(&form).set<A_MOLD>(&mold).set<A_EVAL_PATH>(&eval_path);
  r.set<A_COMPARE>(&compare).set<A_APPEND>(&insert).set<A_CHANGE>(&change).set<A_FIND>(&find);
  r.set<A_INSERT>(&insert).set<A_SELECT>(&select).set<A_SORT>(&sort).set<A_SWAP>(&swap).set<A_TAKE>(&take);
  r.set<A_TRIM>(&trim);
  r.inherit({A_RANDOM, A_REFLECT, A_AT, A_BACK, A_CLEAR, A_COPY, A_HEAD, A_HEAD_Q, A_INDEX_Q, A_LENGTH_Q, A_MOVE,
             A_NEXT, A_PICK, A_POKE, A_REMOVE, A_REVERSE, A_SKIP, A_TAIL, A_TAIL_Q, A_MODIFY});
  datatype::register_type(r);
}

}  // namespace xeb::string
