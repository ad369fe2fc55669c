#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform {

class DBusBusClient;

// Whether assistive technologies can read and drive the interfaces of other applications, and
// the way to ask for it.
class AccessibilityTrust {
public:
    virtual ~AccessibilityTrust() = default;

    virtual bool isTrusted() = 0;

    // Asks for trust. The answer is not known at once: a later isTrusted() tells.
    virtual void prompt() = 0;
};

// Trust as the AT-SPI bus grants it: org.a11y.Bus on the session bus hands out an address, the
// accessibility bus there accepts a connection and org.a11y.Status says IsEnabled. Linux has no
// prompt of its own for one application, so prompt() switches the desktop's assistive
// technologies on (IsEnabled = true).
//
// Every bus operation waits at most `timeout` in all, so a bus that does not answer counts as
// not trusted rather than holding up the caller. Without `sessionBusAddress` the session bus is
// the one of the environment. One caller at a time; the bus connections are kept between checks
// and opened again once they close.
class AtspiAccessibilityTrust final : public AccessibilityTrust {
public:
    static constexpr std::chrono::milliseconds defaultTimeout{250};

    explicit AtspiAccessibilityTrust(std::optional<std::string> sessionBusAddress = std::nullopt,
                                     std::chrono::milliseconds timeout = defaultTimeout);
    ~AtspiAccessibilityTrust() override;
    AtspiAccessibilityTrust(const AtspiAccessibilityTrust&) = delete;
    AtspiAccessibilityTrust& operator=(const AtspiAccessibilityTrust&) = delete;

    bool isTrusted() override;
    void prompt() override;

private:
    std::chrono::milliseconds timeout_;
    std::mutex mutex_;
    std::unique_ptr<DBusBusClient> session_;
    std::unique_ptr<DBusBusClient> accessibility_;
    std::string accessibilityAddress_;
    std::string lastProblem_;
};

}  // namespace platform
