#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "awake/helper_state.h"

namespace velmar::awake {

// Serves one accepted connection until it ends: answers its requests in order, then closes `fd`
// and reports the loss to `state`. A line that is too long, not JSON or of an unknown method ends
// the connection the same way.
void serveConnection(int fd, State::ConnectionId id, State& state);

// The user whose application may talk to the helper: "VELMAR_AWAKE_ALLOWED_UID" when the
// environment sets it (`configured`, a decimal uid), otherwise the console user. None when it
// cannot be told (a malformed value, no console user): then nobody is let in.
std::optional<uid_t> allowedUid(const char* configured, const std::function<std::optional<uid_t>()>& consoleUser);

// Whether the peer of `fd` runs as `allowed` and runs the application binary at `application`.
// False whenever either cannot be read.
bool peerIsApplication(int fd, const std::filesystem::path& application, uid_t allowed);

// The listening socket that systemd passed (LISTEN_PID/LISTEN_FDS, first descriptor 3); none
// when there is none for this process or it is no listening stream socket.
std::optional<int> passedListeningSocket();

// Accepts connections for ever. Each one runs on a thread of its own, so a version request
// answers while another connection's request is applied; peers that fail the check are closed
// before anything is read from them.
[[noreturn]] void runDaemon(int listenFd, State& state, const std::filesystem::path& application,
                            const std::function<std::optional<uid_t>()>& consoleUser);

}  // namespace velmar::awake
