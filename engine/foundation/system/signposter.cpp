/*
 * Writes the beginning and end of named work intervals to the debug log and hands the same events
 * to the live taps. Taps enter a process-wide registry when constructed and leave it when
 * destroyed. An interval's name and id travel from begin to end in the returned value, so the
 * signposter itself keeps no list of open intervals.
 */
#include "engine/foundation/system/signposter.h"

#include <algorithm>
#include <atomic>

#include "platform/log/logger.h"

namespace coravox {
namespace {

struct SignpostTapRegistry {
    std::mutex mutex;
    std::vector<ScopedSignpostTap*> taps;
};

SignpostTapRegistry& signpostTaps() {
    static SignpostTapRegistry registry;
    return registry;
}

// Relaxed ordering is enough, since ids need only be distinct. Counting starts at 1, which leaves
// 0 to an interval that never got a number.
std::atomic<std::uint64_t> nextSignpostId{1};

}  // namespace

Signposter::Signposter(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

const Signposter& Signposter::diarization() {
    static const Signposter signposter("com.coravox.diarization", std::string(pointsOfInterest));
    return signposter;
}

// Being noexcept, it must catch everything itself, or a throw would end the process. If copying
// the name fails, the caller gets an empty name and id 0.
Signposter::Interval Signposter::beginInterval(std::string_view name) const noexcept {
    Interval interval;
    try {
        interval.name = std::string(name);
        interval.id = nextSignpostId.fetch_add(1, std::memory_order_relaxed);
        platform::Logger(subsystem_, category_)
            .debug("signpost begin %{public}s id=%{public}llu", interval.name,
                   static_cast<unsigned long long>(interval.id));
        auto& registry = signpostTaps();
        // Held while recording, so a tap's destructor waits here and cannot free a tap in use. The
        // order is registry mutex first, then the tap's own.
        std::lock_guard lock(registry.mutex);
        for (ScopedSignpostTap* tap : registry.taps) tap->record({true, subsystem_, category_, interval.name, interval.id});
    } catch (...) {
        // Profiling marks never disturb the work they mark.
    }
    return interval;
}

void Signposter::endInterval(const Interval& interval) const noexcept {
    try {
        platform::Logger(subsystem_, category_)
            .debug("signpost end %{public}s id=%{public}llu", interval.name,
                   static_cast<unsigned long long>(interval.id));
        auto& registry = signpostTaps();
        std::lock_guard lock(registry.mutex);
        for (ScopedSignpostTap* tap : registry.taps) tap->record({false, subsystem_, category_, interval.name, interval.id});
    } catch (...) {
    }
}

ScopedSignpostTap::ScopedSignpostTap() {
    auto& registry = signpostTaps();
    std::lock_guard lock(registry.mutex);
    registry.taps.push_back(this);
}

ScopedSignpostTap::~ScopedSignpostTap() {
    auto& registry = signpostTaps();
    std::lock_guard lock(registry.mutex);
    registry.taps.erase(std::remove(registry.taps.begin(), registry.taps.end(), this), registry.taps.end());
}

std::vector<ScopedSignpostTap::Event> ScopedSignpostTap::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<std::string> ScopedSignpostTap::trace() const {
    std::vector<std::string> out;
    // events() returns a copy, so the tap's mutex is not held while the strings are built.
    for (const Event& event : events()) out.push_back((event.begin ? "begin " : "end ") + event.name);
    return out;
}

void ScopedSignpostTap::record(Event event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
}

}  // namespace coravox
