#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/concurrency/scheduler.h"
#include "platform/desktop/sleep_inhibitor.h"

namespace velmar::awake {

// System sleep as the helper switches it: off holds one inhibitor lock, on holds none.
class SleepSwitch {
public:
    // logind ignores sleep locks when the lid closes (LidSwitchIgnoreInhibited=yes by default);
    // only a handle-lid-switch lock keeps it from suspending then.
    static constexpr std::string_view what = "sleep:idle:handle-lid-switch";
    static constexpr std::string_view who = "Velmar";
    static constexpr std::string_view why = "Velmar: Nespi";
    static constexpr std::string_view mode = "block";

    explicit SleepSwitch(platform::SleepInhibitor& inhibitor) : inhibitor_(inhibitor) {}

    // No text on success; "logind: " and the inhibitor's words when the lock cannot be taken.
    std::optional<std::string> set(bool disabled);

private:
    platform::SleepInhibitor& inhibitor_;
    platform::InhibitorLock lock_;
};

// The helper's one state, shared by every connection: which connection switched sleep off, and the
// limit after which sleep comes back by itself. Every change is made under one lock, the sleep
// switch included, so requests, the limit and connection losses apply one at a time in order.
class State : public std::enable_shared_from_this<State> {
public:
    // Connections are told apart by a number the daemon gives each; numbers are never reused.
    using ConnectionId = std::uint64_t;

    static std::shared_ptr<State> make(SleepSwitch& sleepSwitch, platform::Scheduler& scheduler);
    ~State();
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    std::optional<std::string> setSleepDisabled(bool disabled, ConnectionId owner, double maxSeconds);
    void connectionLost(ConnectionId connection);

    std::optional<ConnectionId> owner() const;
    bool deadlinePending() const;

private:
    State(SleepSwitch& sleepSwitch, platform::Scheduler& scheduler) : sleepSwitch_(sleepSwitch), scheduler_(scheduler) {}
    void deadlineFired(std::uint64_t generation);
    void cancelDeadline();

    SleepSwitch& sleepSwitch_;
    platform::Scheduler& scheduler_;
    mutable std::mutex mutex_;
    std::optional<ConnectionId> owner_;
    std::optional<platform::TimerHandle> deadline_;
    // A timer that started just as a request replaced it finds another generation and does nothing,
    // so a cancelled limit never switches sleep on.
    std::uint64_t deadlineGeneration_ = 0;
};

}  // namespace velmar::awake
