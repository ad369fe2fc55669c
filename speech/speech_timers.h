#pragma once

#include <memory>

#include "platform/concurrency/scheduler.h"

namespace velmar {

// The timers of the speech objects that are not handed a scheduler: one timer thread for the
// process, made on first use.
std::shared_ptr<platform::Scheduler> speechTimers();

}  // namespace velmar
