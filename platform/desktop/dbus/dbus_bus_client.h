#pragma once

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// A D-Bus method call that failed: `name` is the D-Bus error name when the peer sent one
// ("org.freedesktop.DBus.Error.AccessDenied"), empty for a bus that could not be reached or a call
// that got no answer; what() is the peer's message without the name.
class DBusCallError : public std::runtime_error {
public:
    DBusCallError(std::string name, const std::string& message) : std::runtime_error(message), name_(std::move(name)) {}
    const std::string& name() const { return name_; }

private:
    std::string name_;
};

struct VariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// The message bus to use when no address is given.
enum class DBusBusKind { system, session };

struct DBusCallOptions {
    GDBusCallFlags flags = G_DBUS_CALL_FLAGS_NONE;
    // Instead of the client's call time-out, for a caller that spends one budget on several steps.
    std::optional<std::chrono::milliseconds> timeout;
};

// A reply with the file descriptors that came with it; the descriptors are the caller's to close.
struct DBusFdReply {
    VariantPtr reply;
    std::vector<int> fds;
};

// A signal subscription made by DBusBusClient::subscribe; it ends when this goes away.
class DBusSignalSubscription {
public:
    DBusSignalSubscription() = default;
    // Holds a reference on `connection`.
    DBusSignalSubscription(GDBusConnection* connection, guint id);
    ~DBusSignalSubscription();
    DBusSignalSubscription(DBusSignalSubscription&& other) noexcept;
    DBusSignalSubscription& operator=(DBusSignalSubscription&& other) noexcept;
    DBusSignalSubscription(const DBusSignalSubscription&) = delete;
    DBusSignalSubscription& operator=(const DBusSignalSubscription&) = delete;

    explicit operator bool() const { return id_ != 0; }

private:
    void reset();
    GDBusConnection* connection_ = nullptr;
    guint id_ = 0;
};

// Gets the parameters of a signal; they belong to the caller of the handler.
using DBusSignalHandler = std::function<void(GVariant* parameters)>;
// The same with the unique bus name of the connection that sent the signal.
using DBusSignalSenderHandler = std::function<void(const char* sender, GVariant* parameters)>;

// A bus connection of our own for plain synchronous calls (no main loop needed): to the bus at
// `address`, or else to the `kind` bus of the environment (the session bus is never launched).
// Connects on first use and again once the connection has closed or the environment names
// another bus; closing it never ends the process. Connecting waits no longer than a call, so a
// bus that accepts but never authenticates cannot hold up the caller. Thread-safe.
class DBusBusClient {
public:
    DBusBusClient(std::optional<std::string> address, std::chrono::milliseconds callTimeout,
                  DBusBusKind kind = DBusBusKind::system);
    DBusBusClient(const DBusBusClient&) = delete;
    DBusBusClient& operator=(const DBusBusClient&) = delete;
    ~DBusBusClient();

    // Makes sure the bus is connected. Throws DBusCallError.
    void connect(DBusCallOptions options = {});

    // Calls `method`; `parameters` is consumed when floating. Never asks for interactive
    // authorization unless `options` say so, so a call cannot wait on a password dialog. Throws
    // DBusCallError.
    VariantPtr call(const char* destination, const char* path, const char* interface, const char* method,
                    GVariant* parameters, const GVariantType* replyType, DBusCallOptions options = {});

    // The same, for a method that answers with file descriptors.
    DBusFdReply callWithFds(const char* destination, const char* path, const char* interface, const char* method,
                            GVariant* parameters, const GVariantType* replyType, DBusCallOptions options = {});

    // org.freedesktop.DBus.Properties.Get of `interface`.`name`; null when the value is not of
    // `type`. Throws DBusCallError when it cannot be read.
    VariantPtr property(const char* destination, const char* path, const char* interface, const char* name,
                        const GVariantType* type, DBusCallOptions options = {});

    // Subscribes to the signal `member` of `interface` that `sender` emits from `path`, with the
    // first argument `arg0` when that is given. `handler` runs in the thread-default main context
    // of the caller, which the caller iterates; not after the subscription has gone. Throws
    // DBusCallError when the bus cannot be reached.
    DBusSignalSubscription subscribe(const char* sender, const char* interface, const char* member, const char* path,
                                     const char* arg0, DBusSignalHandler handler);
    // The same, telling the handler who sent each signal. A well-known `sender` does not make
    // the sender trustworthy: whoever owns a name, the handler compares the unique name itself.
    DBusSignalSubscription subscribeWithSender(const char* sender, const char* interface, const char* member,
                                               const char* path, const char* arg0, DBusSignalSenderHandler handler);

private:
    GDBusConnection* connection(std::chrono::milliseconds timeout);
    std::chrono::milliseconds timeoutOf(const DBusCallOptions& options, const char* method) const;
    VariantPtr invoke(const char* destination, const char* path, const char* interface, const char* method,
                      GVariant* parameters, const GVariantType* replyType, const DBusCallOptions& options,
                      GUnixFDList** fds);

    std::optional<std::string> address_;
    std::chrono::milliseconds callTimeout_;
    DBusBusKind kind_;
    std::mutex mutex_;
    GDBusConnection* connection_ = nullptr;
    std::string connectedAddress_;
};

}  // namespace platform
