/*
 * Cuts a socket's byte stream into lines and writes whole texts to it. LineReader keeps bytes
 * beyond the first line feed in its buffer for the next call; an empty result means end, error or
 * an overlong line.
 */
#include "awake/line_socket.h"

#include <sys/socket.h>
#include <sys/types.h>

#include <cerrno>

#include "awake/awake_protocol.h"

namespace velmar::awake {

std::optional<std::string> LineReader::next() {
    for (;;) {
        if (const auto end = buffer_.find('\n'); end != std::string::npos) {
            if (end > protocol::maxLineLength) return std::nullopt;
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return line;
        }
        // Stops a peer that sends no line feed from growing the buffer without end.
        if (buffer_.size() > protocol::maxLineLength) return std::nullopt;
        char chunk[1024];
        const ssize_t count = ::recv(fd_, chunk, sizeof chunk, 0);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return std::nullopt;
        buffer_.append(chunk, static_cast<std::size_t>(count));
    }
}

bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        // MSG_NOSIGNAL turns a vanished peer into an error instead of SIGPIPE.
        const ssize_t count = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

}  // namespace velmar::awake
