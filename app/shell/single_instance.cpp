#include "app/shell/single_instance.h"

#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <QByteArray>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "app/stores/app_data_folder.h"
#include "platform/files/data_directory.h"
#include "platform/crypto/sha256.h"
#include "platform/files/file_access.h"
#include "platform/files/instance_lock.h"

namespace velmar {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

QString qtPath(const fs::path& path) { return QString::fromLocal8Bit(path.c_str()); }

// The socket's folder must be ours alone: another user who can reach it could pose as the
// running instance or feed it links.
void secureFolder(const fs::path& folder) {
    platform::createDirectories(folder, fs::perms::owner_all);
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        throw std::runtime_error("the instance folder " + folder.string() + " is not a folder");
    }
    if (info.st_uid != ::geteuid()) {
        throw std::runtime_error("the instance folder " + folder.string() + " belongs to another user");
    }
    if ((info.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) {
        throw std::runtime_error("the instance folder " + folder.string() + " cannot be made private");
    }
}

static_assert(SingleInstance::maxSocketPath + 9 == sizeof(sockaddr_un{}.sun_path) - 1);

// The system's temporary folder as the socket's fallback: $TMPDIR when it is absolute, else /tmp.
fs::path temporaryFolder() {
    if (const char* tmp = std::getenv("TMPDIR"); tmp && tmp[0] == '/') return tmp;
    return "/tmp";
}

// A short name that tells instance folders apart: the digest of the folder's path.
std::string shortName(const fs::path& folder) { return platform::sha256Hex(folder.string()).substr(0, 16); }

int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<std::int64_t>(0, left.count()));
}

}  // namespace

SingleInstance::SingleInstance(fs::path folder, std::string bundleIdentifier, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), bundleIdentifier_(std::move(bundleIdentifier)) {}

SingleInstance::~SingleInstance() {
    // The socket file goes before the lock, so a successor never meets our listener's file.
    if (server_) server_->close();
}

fs::path SingleInstance::defaultFolder(const std::string& bundleIdentifier) {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        return fs::path(runtime) / bundleIdentifier;
    }
    // A folder of its own, so this lock never meets the data folder's.
    return appDataFolder(bundleIdentifier) / "instance";
}

fs::path SingleInstance::socketPath() const {
    const std::string uid = std::to_string(::geteuid());
    fs::path path = folder_ / (bundleIdentifier_ + "." + uid + ".socket");
    if (path.native().size() <= maxSocketPath) return path;
    // A deep home without a runtime folder makes the path too long for a socket: the socket goes
    // to a short private folder of this user's, named for the instance folder, and the lock stays.
    fs::path fallback = temporaryFolder() / ("tavrin-" + uid) / (shortName(folder_) + ".socket");
    if (fallback.native().size() > maxSocketPath) fallback = fs::path("/tmp") / ("tavrin-" + uid) / fallback.filename();
    return fallback;
}

fs::path SingleInstance::socketPathFile() const {
    return folder_ / (bundleIdentifier_ + "." + std::to_string(::geteuid()) + ".socket-path");
}

fs::path SingleInstance::runningSocketPath() const {
    // Written by the running instance in our private folder; still checked, as the socket is.
    const fs::path file = socketPathFile();
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return socketPath();
    std::string written;
    try {
        written = platform::readRegularFile(file, maxSocketPath + 1);
    } catch (const std::exception&) {
        return socketPath();
    }
    const fs::path chosen(written);
    if (!chosen.is_absolute() || written.size() > maxSocketPath || written.find('\0') != std::string::npos) {
        return socketPath();
    }
    struct stat folder {};
    if (::lstat(chosen.parent_path().c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) ||
        folder.st_uid != ::geteuid() || (folder.st_mode & 07777) != 0700) {
        return socketPath();
    }
    return chosen;
}

std::string SingleInstance::encode(const std::vector<std::string>& arguments) {
    // Arguments of a process never hold a NUL, so each one ends with it.
    std::string payload;
    for (const std::string& argument : arguments) {
        payload += argument;
        payload += '\0';
    }
    const auto size = static_cast<std::uint32_t>(payload.size());
    std::string message;
    for (int shift = 24; shift >= 0; shift -= 8) message += static_cast<char>((size >> shift) & 0xff);
    return message + payload;
}

std::optional<std::vector<std::string>> SingleInstance::decodePayload(const std::string& payload) {
    if (!payload.empty() && payload.back() != '\0') return std::nullopt;
    std::vector<std::string> arguments;
    std::size_t begin = 0;
    while (begin < payload.size()) {
        const std::size_t end = payload.find('\0', begin);
        arguments.push_back(payload.substr(begin, end - begin));
        begin = end + 1;
    }
    return arguments;
}

SingleInstance::Role SingleInstance::start(const std::vector<std::string>& arguments, ArgumentsHandler handler,
                                           std::chrono::milliseconds timeout) {
    if (lock_) return Role::primary;
    secureFolder(folder_);
    if (const fs::path socketFolder = socketPath().parent_path(); socketFolder != folder_) secureFolder(socketFolder);
    try {
        lock_ = std::make_unique<platform::InstanceLock>(folder_);
    } catch (const platform::InstanceLockedError&) {
        handOver(arguments, timeout);
        return Role::handedOver;
    }
    handler_ = std::move(handler);
    listen();
    return Role::primary;
}

void SingleInstance::listen() {
    const QString path = qtPath(socketPath());
    // Only the lock holder gets here, so a socket file left now is a crashed instance's.
    QLocalServer::removeServer(path);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path)) {
        const std::string reason = server_->errorString().toStdString();
        delete server_;
        server_ = nullptr;
        lock_.reset();
        throw std::runtime_error("cannot listen on " + socketPath().string() + ": " + reason);
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
    // A socket outside the folder depends on this process's temporary folder: a later start with
    // another TMPDIR reads where it is.
    const fs::path socket = socketPath();
    if (socket.parent_path() != folder_) {
        try {
            platform::writeFileAtomically(socketPathFile(), socket.native());
        } catch (const std::exception&) {
            // Starts with the same temporary folder still find the socket.
        }
    } else {
        platform::removeFile(socketPathFile());
    }
}

void SingleInstance::accept() {
    while (QLocalSocket* peer = server_->nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        auto done = std::make_shared<bool>(false);
        auto consume = [this, peer, buffer, done] {
            if (*done) return;
            buffer->append(peer->readAll());
            if (buffer->size() < 4) return;
            const auto* bytes = reinterpret_cast<const unsigned char*>(buffer->constData());
            const std::uint32_t size = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
                                       (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
            if (size > maxMessageBytes) {
                *done = true;
                peer->abort();
                return;
            }
            if (static_cast<std::uint64_t>(buffer->size()) < 4u + size) return;
            *done = true;
            auto arguments = decodePayload(buffer->mid(4, static_cast<qsizetype>(size)).toStdString());
            peer->disconnectFromServer();
            if (arguments && handler_) handler_(std::move(*arguments));
        };
        connect(peer, &QLocalSocket::readyRead, this, consume);
        connect(peer, &QLocalSocket::disconnected, this, [peer, consume] {
            consume();
            peer->deleteLater();
        });
        // A peer that connects and never finishes its message is dropped.
        QTimer::singleShot(peerTimeout_, peer, [peer, done] {
            if (*done) return;
            *done = true;
            peer->abort();
        });
        consume();
    }
}

void SingleInstance::handOver(const std::vector<std::string>& arguments, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    QLocalSocket socket;
    // The running instance takes the lock a moment before it listens and says where.
    while (true) {
        socket.connectToServer(qtPath(runningSocketPath()));
        if (socket.waitForConnected(remainingMs(deadline))) break;
        if (Clock::now() >= deadline) {
            throw std::runtime_error("the running instance cannot be reached at " + runningSocketPath().string() + ": " +
                                     socket.errorString().toStdString());
        }
        socket.abort();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::string message = encode(arguments);
    socket.write(message.data(), static_cast<qint64>(message.size()));
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(remainingMs(deadline))) {
            throw std::runtime_error("the arguments could not be handed to the running instance: " +
                                     socket.errorString().toStdString());
        }
    }
    socket.disconnectFromServer();
}

}  // namespace velmar
