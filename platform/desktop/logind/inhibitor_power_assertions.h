#pragma once

#include <map>
#include <mutex>

#include "platform/desktop/power_assertions.h"
#include "platform/desktop/sleep_inhibitor.h"

namespace platform {

// Power assertions as inhibitor locks: "PreventUserIdleSystemSleep" at level on holds a
// "sleep:idle" block lock by "Velmar", the assertion's name as the reason. Other types and
// levels are not supported and fail. Thread-safe; the inhibitor must outlive this.
class InhibitorPowerAssertions final : public PowerAssertions {
public:
    static constexpr std::string_view who = "Velmar";

    explicit InhibitorPowerAssertions(SleepInhibitor& inhibitor) : inhibitor_(inhibitor) {}

    std::optional<AssertionID> create(std::string_view type, std::uint32_t level, std::string_view name) override;
    bool release(AssertionID id) override;

private:
    SleepInhibitor& inhibitor_;
    std::mutex mutex_;
    std::map<AssertionID, InhibitorLock> locks_;
    AssertionID last_ = 0;
};

}  // namespace platform
