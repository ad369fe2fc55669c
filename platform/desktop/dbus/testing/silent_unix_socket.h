#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace platform {

// A Unix socket at `path` that takes connections into its backlog and never speaks: a bus that
// accepts but never authenticates.
class SilentUnixSocket {
public:
    explicit SilentUnixSocket(const std::string& path) : address_("unix:path=" + path) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (listener_ < 0) return;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listener_, 8) != 0) {
            ::close(listener_);
            listener_ = -1;
        }
    }
    SilentUnixSocket(const SilentUnixSocket&) = delete;
    SilentUnixSocket& operator=(const SilentUnixSocket&) = delete;
    ~SilentUnixSocket() {
        if (listener_ >= 0) ::close(listener_);
    }

    bool listening() const { return listener_ >= 0; }
    // The D-Bus address of the socket.
    const std::string& address() const { return address_; }

private:
    std::string address_;
    int listener_ = -1;
};

}  // namespace platform
