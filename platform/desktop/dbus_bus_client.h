#pragma once

#include <gio/gio.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace platform {

// A D-Bus method call that failed: `name` is the D-Bus error name when the peer sent one
// ("org.freedesktop.DBus.Error.AccessDenied"), empty for a bus that could not be reached; what()
// is the peer's message without the name.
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

// A bus connection of our own for plain synchronous calls (no main loop needed): to the bus at
// `address`, or to the system bus when none is given. Connects on first use and again once the
// connection has closed. Thread-safe.
class DBusBusClient {
public:
    DBusBusClient(std::optional<std::string> address, std::chrono::milliseconds callTimeout);
    DBusBusClient(const DBusBusClient&) = delete;
    DBusBusClient& operator=(const DBusBusClient&) = delete;
    ~DBusBusClient();

    // Calls `method`; `parameters` is consumed when floating. Never asks for interactive
    // authorization, so a call cannot wait on a password dialog. Throws DBusCallError.
    VariantPtr call(const char* destination, const char* path, const char* interface, const char* method,
                    GVariant* parameters, const GVariantType* replyType);

private:
    GDBusConnection* connection();

    std::optional<std::string> address_;
    std::chrono::milliseconds callTimeout_;
    std::mutex mutex_;
    GDBusConnection* connection_ = nullptr;
};

}  // namespace platform
