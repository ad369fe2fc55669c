#pragma once

#include <chrono>
#include <memory>
#include <stop_token>

#include "platform/concurrency/scheduler.h"

namespace velmar {

// The timers of the speech objects that are not handed a scheduler: one timer thread for the
// process, made on first use.
std::shared_ptr<platform::Scheduler> speechTimers();

// Waits until `delay` has passed on `timers` (so that tests can drive it with their own clock); a
// stop request ends the wait early with platform::CancellationError.
void sleepOn(platform::Scheduler& timers, std::chrono::nanoseconds delay, std::stop_token stop);

}  // namespace velmar
