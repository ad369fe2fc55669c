#include "platform/desktop/logind/logind_sleep_inhibitor.h"

#include <unistd.h>

#include <chrono>
#include <cstring>

#include "platform/desktop/dbus/dbus_bus_client.h"

namespace platform {

namespace {

constexpr const char* logindName = "org.freedesktop.login1";
constexpr const char* managerPath = "/org/freedesktop/login1";
constexpr const char* managerInterface = "org.freedesktop.login1.Manager";
constexpr const char* seatPath = "/org/freedesktop/login1/seat/seat0";
constexpr std::chrono::milliseconds callTimeout{10'000};

// A property of a logind object; null when it cannot be read.
VariantPtr property(DBusBusClient& bus, const char* path, const char* interface, const char* name,
                    const char* type) {
    try {
        return bus.property(logindName, path, interface, name, G_VARIANT_TYPE(type));
    } catch (const DBusCallError&) {
        return nullptr;
    }
}

}  // namespace

LogindSleepInhibitor::LogindSleepInhibitor(std::optional<std::string> busAddress)
    : bus_(std::make_unique<DBusBusClient>(std::move(busAddress), callTimeout)) {}

LogindSleepInhibitor::~LogindSleepInhibitor() = default;

InhibitorLock LogindSleepInhibitor::inhibit(std::string_view what, std::string_view who, std::string_view why,
                                            std::string_view mode) {
    const std::string whatText(what), whoText(who), whyText(why), modeText(mode);
    DBusFdReply answer;
    try {
        answer = bus_->callWithFds(
            logindName, managerPath, managerInterface, "Inhibit",
            g_variant_new("(ssss)", whatText.c_str(), whoText.c_str(), whyText.c_str(), modeText.c_str()),
            G_VARIANT_TYPE("(h)"));
    } catch (const DBusCallError& error) {
        throw InhibitError(error.what());
    }
    gint32 index = -1;
    g_variant_get(answer.reply.get(), "(h)", &index);
    int fd = -1;
    for (std::size_t i = 0; i < answer.fds.size(); ++i) {
        if (static_cast<gint32>(i) == index) fd = answer.fds[i];
        else ::close(answer.fds[i]);
    }
    if (fd < 0) throw InhibitError("logind sent no inhibitor descriptor");
    return InhibitorLock([fd] { ::close(fd); });
}

std::optional<uid_t> logindConsoleUser(const std::optional<std::string>& busAddress) {
    DBusBusClient bus(busAddress, callTimeout);
    const VariantPtr session = property(bus, seatPath, "org.freedesktop.login1.Seat", "ActiveSession", "(so)");
    if (!session) return std::nullopt;
    const gchar* sessionPath = nullptr;
    g_variant_get(session.get(), "(&s&o)", nullptr, &sessionPath);
    // logind answers ("", "/") while no session is active.
    if (!sessionPath || std::strcmp(sessionPath, "/") == 0) return std::nullopt;
    const VariantPtr owner = property(bus, sessionPath, "org.freedesktop.login1.Session", "User", "(uo)");
    if (!owner) return std::nullopt;
    guint32 uid = 0;
    g_variant_get(owner.get(), "(u&o)", &uid, nullptr);
    return static_cast<uid_t>(uid);
}

}  // namespace platform
