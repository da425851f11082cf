// The platform layer's upcalls: every call this layer makes into the layers
// above it, each registered at start-up (the screen itself comes in through
// console_ops.h). Each says what the layer does while none is registered.
#pragma once
#include <cstddef>
#include <cstdint>

namespace xeb::platform {

// The runtime's message printer hands each piece of text it writes to the
// output observer (the print hooks set it). Null: nobody listens.
using OutputObserver = void (*)(const void* buf, size_t length, int flag);
void set_output_observer(OutputObserver observer);

// The cells a code point takes, for the terminal console's cursor counted
// from its own output; the width table lives in the runtime. None: every
// character counts one cell.
void set_display_width(int (*fn)(uint32_t cp));

}  // namespace xeb::platform
