#include "platform/desktop/logind/inhibitor_power_assertions.h"

#include <string>
#include <utility>

#include "platform/log/logger.h"

namespace platform {

namespace {

const Logger& logger() {
    static const Logger logger("com.velmar.platform", "power");
    return logger;
}

}  // namespace

std::optional<PowerAssertions::AssertionID> InhibitorPowerAssertions::create(std::string_view type,
                                                                             std::uint32_t level,
                                                                             std::string_view name) {
    if (type != preventUserIdleSystemSleep || level != levelOn) {
        logger().error("power assertion of type %{public}s at level %{public}u is not supported", std::string(type),
                       level);
        return std::nullopt;
    }
    InhibitorLock lock;
    try {
        lock = inhibitor_.inhibit("sleep:idle", who, name, "block");
    } catch (const InhibitError& error) {
        logger().error("sleep inhibitor refused: %{public}s", error.what());
        return std::nullopt;
    }
    std::lock_guard guard(mutex_);
    // Identifiers are never 0 and never one still held, even after wrapping around.
    do {
        ++last_;
    } while (last_ == 0 || locks_.contains(last_));
    locks_.emplace(last_, std::move(lock));
    return last_;
}

bool InhibitorPowerAssertions::release(AssertionID id) {
    InhibitorLock lock;
    {
        std::lock_guard guard(mutex_);
        const auto found = locks_.find(id);
        if (found == locks_.end()) return false;
        lock = std::move(found->second);
        locks_.erase(found);
    }
    lock.release();
    return true;
}

}  // namespace platform
