/*
 * Walks a chain of D-Bus steps to find out whether accessibility can be used: connect to the
 * session bus, read IsEnabled, ask for the accessibility bus address, connect there. The first
 * step that fails ends the check with false and a reason for the log. The prompt makes the same
 * first connection, then writes IsEnabled. Both calls take one mutex and give each step only the
 * time its predecessors left.
 */
#include "platform/desktop/accessibility_trust.h"

#include <algorithm>
#include <utility>

#include "platform/desktop/dbus/dbus_bus_client.h"
#include "platform/log/logger.h"

namespace platform {

namespace {

using Deadline = std::chrono::steady_clock::time_point;

const Logger& logger() {
    static const Logger logger("com.velmar.platform", "accessibility");
    return logger;
}

constexpr const char* busLauncherName = "org.a11y.Bus";
constexpr const char* busLauncherPath = "/org/a11y/bus";

// What is left of the budget; zero once the deadline has passed.
DBusCallOptions within(Deadline deadline) {
    // Rounds up, so 0.3 ms left still gives 1 ms; a deadline passed by 5 ms gives -5, raised to
    // zero below.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return {.timeout = std::max(left, std::chrono::milliseconds::zero())};
}

// Names the step of the bus launcher that failed.
std::string launcherProblem(const char* method, const DBusCallError& error) {
    return std::string(busLauncherName) + "." + method + ": " + error.what();
}

}  // namespace

// Only the session client is made here: the accessibility client needs an address that GetAddress
// has yet to give.
AtspiAccessibilityTrust::AtspiAccessibilityTrust(std::optional<std::string> sessionBusAddress,
                                                 std::chrono::milliseconds timeout)
    : timeout_(timeout),
      session_(std::make_unique<DBusBusClient>(std::move(sessionBusAddress), timeout, DBusBusKind::session)) {}

// Defined here because the header only declares DBusBusClient, and unique_ptr needs the complete
// type to delete it.
AtspiAccessibilityTrust::~AtspiAccessibilityTrust() = default;

bool AtspiAccessibilityTrust::isTrusted() {
    std::lock_guard lock(mutex_);
    // One deadline for all steps: with 250 ms, a connection that takes 200 leaves about 50 for
    // everything after it.
    const Deadline deadline = std::chrono::steady_clock::now() + timeout_;
    std::string problem;
    const bool trusted = [&] {
        // The launcher method in progress, for the log; null while connecting, when the error's
        // own text is used alone.
        const char* step = nullptr;
        try {
            session_->connect(within(deadline));
            step = "Get";
            const VariantPtr enabled = session_->property(busLauncherName, busLauncherPath, "org.a11y.Status",
                                                          "IsEnabled", G_VARIANT_TYPE_BOOLEAN, within(deadline));
            if (!enabled || !g_variant_get_boolean(enabled.get())) {
                problem = "assistive technologies are switched off";
                return false;
            }
            step = "GetAddress";
            const VariantPtr reply = session_->call(busLauncherName, busLauncherPath, "org.a11y.Bus", "GetAddress",
                                                    nullptr, G_VARIANT_TYPE("(s)"), within(deadline));
            const gchar* address = nullptr;
            // "&s" borrows the string from the reply, so it is copied while the reply lives and
            // must not be freed.
            g_variant_get(reply.get(), "(&s)", &address);
            const std::string accessibilityAddress = address ? address : "";
            if (accessibilityAddress.empty()) {
                problem = "the accessibility bus has no address";
                return false;
            }
            // Cleared so that a failure to connect below is not reported as one of GetAddress.
            step = nullptr;
            // The client is kept while the address stays the same; a different address replaces
            // it.
            if (!accessibility_ || accessibilityAddress_ != accessibilityAddress) {
                accessibility_ = std::make_unique<DBusBusClient>(accessibilityAddress, timeout_);
                accessibilityAddress_ = accessibilityAddress;
            }
            accessibility_->connect(within(deadline));
            return true;
        } catch (const DBusCallError& error) {
            problem = step ? launcherProblem(step, error) : error.what();
            return false;
        }
    }();
    // Logged once, not at every poll.
    if (problem != lastProblem_) {
        // Success stores an empty problem, so the same failure is logged again if it returns
        // later.
        lastProblem_ = problem;
        if (!problem.empty()) logger().info("accessibility is not available: %{public}s", problem.c_str());
    }
    return trusted;
}

void AtspiAccessibilityTrust::prompt() {
    std::lock_guard lock(mutex_);
    const Deadline deadline = std::chrono::steady_clock::now() + timeout_;
    const char* step = nullptr;
    try {
        session_->connect(within(deadline));
        step = "Set";
        // Properties.Set takes its value as a variant, hence the "v" around the boolean.
        session_->call(busLauncherName, busLauncherPath, "org.freedesktop.DBus.Properties", "Set",
                       g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)),
                       G_VARIANT_TYPE("()"), within(deadline));
    } catch (const DBusCallError& error) {
        logger().warning("assistive technologies could not be switched on: %{public}s",
                         step ? launcherProblem(step, error).c_str() : error.what());
    }
}

}  // namespace platform
