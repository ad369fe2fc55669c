#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmar::awake {

// Reads a stream socket one line at a time; both ends of the helper's protocol use it.
class LineReader {
public:
    explicit LineReader(int fd) : fd_(fd) {}

    // The next line without its line feed; none at end of stream, on an error, or when a line
    // grows past the protocol's limit (the connection is then beyond repair).
    std::optional<std::string> next();

private:
    int fd_;
    std::string buffer_;
};

// Writes all of `text`; false when the peer is gone. Never raises SIGPIPE.
bool writeAll(int fd, std::string_view text);

}  // namespace velmar::awake
