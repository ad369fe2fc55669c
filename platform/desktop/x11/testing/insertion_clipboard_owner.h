#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// Another X client that owns a selection ("CLIPBOARD", "PRIMARY") with several formats at once,
// as an application that copied rich content does; xclip serves only one. It runs in a child
// process of its own, answers "TARGETS" and each of its formats byte for byte, and ends when it
// loses the selection or when this object goes.
class InsertionClipboardOwner {
public:
    using Format = std::pair<std::string, std::vector<std::uint8_t>>;

    InsertionClipboardOwner(std::string selection, std::vector<Format> formats);
    ~InsertionClipboardOwner();
    InsertionClipboardOwner(const InsertionClipboardOwner&) = delete;
    InsertionClipboardOwner& operator=(const InsertionClipboardOwner&) = delete;

    // Whether the child took the selection.
    bool ready() const { return ready_; }

private:
    pid_t pid_ = -1;
    int stopPipe_ = -1;
    bool ready_ = false;
};

}  // namespace platform
