#pragma once

#include <cstdint>
#include <optional>

struct _XDisplay;

namespace velmar {

// The process of the X client that created `resource` (a window, say), as the server knows it
// from the client's local connection (X Resource extension 1.2). Absent when the server cannot
// tell: a remote client, a server without the extension, or a resource that is gone.
std::optional<std::int32_t> x11ClientPid(_XDisplay* display, unsigned long resource);

}  // namespace velmar
