#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/controller/account_services.h"
#include "platform/log/logger.h"

namespace velmar {

// The process's error reporter while there is no account client to send with: every enabled event
// is kept in memory (the newest `keptEvents`) and logged at error level, its message only (the
// context may hold application names). Nothing ever leaves the machine.
class LocalErrorReporter final : public ErrorReporterService {
public:
    struct Event {
        std::string kind;
        std::string message;
        std::string fingerprint;
        std::map<std::string, std::string> context;
        bool operator==(const Event&) const = default;
    };
    static constexpr std::size_t keptEvents = 100;

    void configure(std::optional<SupabaseConfig> config, std::function<bool()> enabled,
                   AccessTokenSource accessToken) override;
    void scanCrashReports() override;
    void report(const std::string& kind, const std::string& message,
                const std::optional<std::string>& fingerprint = std::nullopt,
                const std::map<std::string, std::string>& context = {}) override;

    const std::vector<Event>& events() const { return events_; }
    bool isConfigured() const { return config_.has_value(); }

private:
    std::optional<SupabaseConfig> config_;
    std::function<bool()> enabled_;
    AccessTokenSource accessToken_;
    std::vector<Event> events_;
    platform::Logger log_{"cz.tavrin.dictation.poc", "errors"};
};

}  // namespace velmar
