#pragma once

#include <ios>
#include <ostream>

#include "platform/desktop/key_event_source.h"

namespace platform {

// Readable key events in test failures.
inline void PrintTo(const KeyEvent& event, std::ostream* out) {
    *out << "{type " << static_cast<std::uint32_t>(event.type) << ", key " << event.keyCode << ", repeat "
         << event.autorepeat << ", flags 0x" << std::hex << event.flags << std::dec << "}";
}

}  // namespace platform
