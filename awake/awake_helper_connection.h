#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velmar::awake {

// The application's side of one connection to the awake helper. Made idle; `resume` connects.
// Replies and handlers run on the connection's own thread (or, for a connection that fails at
// once, on the caller's), never after the object is gone; the object must not be destroyed from
// inside one of them.
class AwakeHelperConnection {
public:
    // No text: success; a text: the helper's error.
    using SleepReply = std::function<void(std::optional<std::string> errorText)>;
    using VersionReply = std::function<void(std::int64_t version)>;
    // The request never reached the helper or got no answer (refused, closed, unreachable); the
    // description says why.
    using ErrorHandler = std::function<void(std::string description)>;

    virtual ~AwakeHelperConnection() = default;

    // Called once when the connection ends for any reason, `invalidate` included. Set it before
    // `resume`.
    virtual void setInvalidationHandler(std::function<void()> handler) = 0;
    virtual void resume() = 0;

    // Exactly one of `reply` and `onError` is called for each request.
    virtual void setSleepDisabled(bool disabled, double maxSeconds, SleepReply reply,
                                  ErrorHandler onError) = 0;
    virtual void version(VersionReply reply, ErrorHandler onError) = 0;

    // Closes the connection; requests without an answer get their error handler.
    virtual void invalidate() = 0;
};

// A connection to the helper's Unix socket at `socketPath`, not yet resumed.
std::unique_ptr<AwakeHelperConnection> makeAwakeHelperConnection(std::filesystem::path socketPath);

}  // namespace velmar::awake
