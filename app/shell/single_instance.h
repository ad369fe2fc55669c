#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

class QLocalServer;
class QLocalSocket;

namespace platform {
class InstanceLock;
}

namespace velmar {

// One instance per session. The first start holds the instance lock of a folder of ours and
// listens on a local socket beside it; a later start hands its arguments (deep links,
// "--workspace-preview", ...) over as one length-prefixed message and exits.
// Confined to the main thread; the handler runs there.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Role {
        primary,     // this process is the instance; handed-over arguments reach the handler
        handedOver,  // another instance runs and has the arguments; this one should exit
    };

    using ArgumentsHandler = std::function<void(std::vector<std::string> arguments)>;

    // The longest socket path used: what sun_path holds without its NUL, less the "-XXXXXX/s" of
    // the private folder in which the listener first makes the socket before moving it in place.
    static constexpr std::size_t maxSocketPath = 98;

    // The largest message taken; a bigger one is a peer to drop.
    static constexpr std::uint32_t maxMessageBytes = 1u << 20;

    // `folder` holds the lock and the socket; it is made 0700 when we create or own it.
    SingleInstance(std::filesystem::path folder, std::string bundleIdentifier, QObject* parent = nullptr);
    ~SingleInstance() override;

    // $XDG_RUNTIME_DIR/<bundle identifier> when the runtime folder is set, else the
    // "instance" folder of the application's data folder.
    static std::filesystem::path defaultFolder(const std::string& bundleIdentifier);

    // Becomes the instance, or hands `arguments` to the running one within `timeout`. Throws
    // std::runtime_error when neither works (the socket cannot be made or reached).
    Role start(const std::vector<std::string>& arguments, ArgumentsHandler handler,
               std::chrono::milliseconds timeout = std::chrono::seconds(3));

    // The socket's path, derived from the bundle identifier and the user id. When that path
    // in the folder is too long for a local socket, a short one in the private folder
    // "tavrin-<user id>" (0700, this user's) of the temporary folder.
    std::filesystem::path socketPath() const;
    // Where the running instance listens: the path it wrote beside the lock when its socket is
    // outside the folder (its own temporary folder may not be ours), else socketPath().
    std::filesystem::path runningSocketPath() const;

    // How long a connected peer may take to send its message.
    void setPeerTimeout(std::chrono::milliseconds timeout) { peerTimeout_ = timeout; }

    // The message format, shared by both ends: a 4-byte big-endian length, then a JSON array of
    // strings.
    static std::string encode(const std::vector<std::string>& arguments);
    // The arguments of a complete payload (without the length); none when it is malformed.
    static std::optional<std::vector<std::string>> decodePayload(const std::string& payload);

private:
    // Beside the lock: the path of a socket that is outside the folder.
    std::filesystem::path socketPathFile() const;
    void listen();
    void accept();
    void handOver(const std::vector<std::string>& arguments, std::chrono::milliseconds timeout);

    std::filesystem::path folder_;
    std::string bundleIdentifier_;
    std::unique_ptr<platform::InstanceLock> lock_;
    QLocalServer* server_ = nullptr;
    ArgumentsHandler handler_;
    std::chrono::milliseconds peerTimeout_ = std::chrono::seconds(5);
};

}  // namespace velmar
