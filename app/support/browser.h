#pragma once

#include <string>

namespace velmar {

// Hands the address to the desktop's default browser through `xdg-open`, started with an
// argument vector (never a shell line) and left running on its own. False when it cannot be
// started.
bool openInBrowser(const std::string& url);

}  // namespace velmar
