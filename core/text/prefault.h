#pragma once

#include <cstddef>

namespace velmar {

// Faults in the whole pages of a fresh buffer that is about to be filled, in
// one call instead of one fault per page, which costs about half as much.
// Pages already in place are left as they are, and where the system lacks
// the call nothing is done: the buffer then faults page by page as before.
void prefault(const void* buffer, std::size_t bytes);

}  // namespace velmar
