/*
 * Stores reported errors in memory, so that a test can check afterwards what was sent through the
 * ErrorReporting interface.
 */
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/support/error_reporting.h"

namespace velmar {

// Keeps every reported event, in order.
class RecordingErrorReporter final : public ErrorReporting {
public:
    struct Event {
        std::string kind;
        std::string message;
        std::optional<std::string> fingerprint;
        std::map<std::string, std::string> context;
    };

    void report(const std::string& kind, const std::string& message,
                const std::optional<std::string>& fingerprint,
                const std::map<std::string, std::string>& context) override {
        // Copies all four arguments, so an event outlives the caller's strings.
        events.push_back({kind, message, fingerprint, context});
    }

    // Nothing here clears it; events add up for the reporter's lifetime.
    std::vector<Event> events;
};

}  // namespace velmar
