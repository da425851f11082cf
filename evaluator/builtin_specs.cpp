// The built-ins' call specs and type masks (builtin_specs.h), made from
// their docs once, at compile time.
#include "evaluator/builtin_specs.h"

namespace xeb::natives {
namespace {

struct CallSizes {
  size_t text = 0, blocks = 0;
};
constexpr CallSizes call_sizes() {
  CallSizes z;
  for (size_t k = 0; k < kNativeCount + kActionCount; k++)
    if (doc_text(k)) z.text += call_spec(doc_text(k), nullptr, nullptr, &z.blocks) + 1;
  return z;
}

// Every call spec, each ended by a null; where each starts; the masks of
// their type blocks in order, and where each built-in's first is.
struct CallText {
  std::array<char, call_sizes().text> text{};
  std::array<TypeMask, call_sizes().blocks> masks{};
  std::array<uint16_t, kNativeCount + kActionCount> at{}, first_mask{};
};
constexpr CallText kCallText = [] {
  CallText t;
  size_t n = 0, blocks = 0;
  for (size_t k = 0; k < kNativeCount + kActionCount; k++) {
    t.at[k] = static_cast<uint16_t>(n);
    t.first_mask[k] = static_cast<uint16_t>(blocks);
    if (doc_text(k)) n += call_spec(doc_text(k), t.text.data() + n, t.masks.data(), &blocks) + 1;
  }
  return t;
}();
static_assert(std::size(kCallText.text) < 65536);

consteval bool same_name(const char* a, const char* b) {
  if (!a || !b) return a == b;
  return std::string_view(a) == b;
}

// The docs name each built-in of the lists, in their order.
consteval bool docs_match() {
  static_assert(kNativeCount == std::size(kNativeDocs) && kActionCount == std::size(kActionDocs));
  for (size_t k = 0; k < kNativeCount; k++)
    if (!kNativeNames[k] || !same_name(kNativeNames[k], kNativeDocs[k].name)) return false;
  for (size_t k = 0; k < kActionCount; k++)
    if (!same_name(kActionNames[k], kActionDocs[k].name)) return false;
  return true;
}
static_assert(docs_match(), "builtin_docs.h and the native or action list disagree");

// The natives read a refinement's slot from the docs text (ref() in
// natives.h); the calls place it by the call spec: each refinement of each
// spec stands at the same ordinal in both.
consteval bool refinement_slots_match() {
  for (size_t k = 0; k < kNativeCount + kActionCount; k++) {
    if (!doc_text(k)) continue;
    std::string_view spec(kCallText.text.data() + kCallText.at[k]);
    for (size_t i = 0; i < spec.size();) {
      size_t j = spec.find(' ', i);
      if (j == std::string_view::npos) j = spec.size();
      std::string_view tok = spec.substr(i, j - i);
      if (tok.size() > 1 && tok[0] == '/') {
        // A name given twice is found at its first place both ways.
        int first = 0;
        for (size_t p = 0; p < i;) {
          size_t q = spec.find(' ', p);
          if (spec.substr(p, q - p) == tok) break;
          if (spec[p] == '/') first++;
          p = q + 1;
        }
        if (refinement_slot(doc_text(k), tok.substr(1)) != first) return false;
      }
      i = j + 1;
    }
  }
  return true;
}
static_assert(refinement_slots_match(), "a refinement's slot differs between its docs and its call spec");

template <size_t N>
constexpr std::array<Def, N> defs(const char* const (&names)[N], size_t first) {
  std::array<Def, N> d{};
  for (size_t k = 0; k < N; k++)
    d[k] = {names[k], names[k] ? kCallText.text.data() + kCallText.at[first + k] : nullptr,
            kCallText.masks.data() + kCallText.first_mask[first + k]};
  return d;
}

}  // namespace

constexpr std::array<Def, kNativeCount> kDefs = defs(kNativeNames, 0);
constexpr std::array<Def, kActionCount> kActionDefs = defs(kActionNames, kNativeCount);

}  // namespace xeb::natives
