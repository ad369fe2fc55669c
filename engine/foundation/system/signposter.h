#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace coravox {

// Marks named intervals of work for a profiler, like the unified log's
// signposts. Linux has no system-wide equivalent, so intervals go to the
// debug log of the signposter's subsystem and category, and to any live
// ScopedSignpostTap. Cheap to copy; never fails its caller.
class Signposter {
public:
    Signposter(std::string subsystem, std::string category);

    // Subsystem "com.coravox.diarization", points-of-interest category.
    static const Signposter& diarization();
    static constexpr std::string_view pointsOfInterest = "PointsOfInterest";

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

    struct Interval {
        std::string name;
        std::uint64_t id = 0;  // unique in the process, like an exclusive signpost id
    };

    Interval beginInterval(std::string_view name) const noexcept;
    void endInterval(const Interval& interval) const noexcept;

private:
    std::string subsystem_;
    std::string category_;
};

// Ends its interval when it goes out of scope, on every return path.
class ScopedSignpostInterval {
public:
    ScopedSignpostInterval(const Signposter& signposter, std::string_view name)
        : signposter_(signposter), interval_(signposter.beginInterval(name)) {}
    ~ScopedSignpostInterval() { signposter_.endInterval(interval_); }
    ScopedSignpostInterval(const ScopedSignpostInterval&) = delete;
    ScopedSignpostInterval& operator=(const ScopedSignpostInterval&) = delete;

private:
    const Signposter& signposter_;
    Signposter::Interval interval_;
};

// For tests: records every interval begun or ended while the tap lives.
class ScopedSignpostTap {
public:
    struct Event {
        bool begin = true;
        std::string subsystem;
        std::string category;
        std::string name;
        std::uint64_t id = 0;
        friend bool operator==(const Event&, const Event&) = default;
    };

    ScopedSignpostTap();
    ~ScopedSignpostTap();
    ScopedSignpostTap(const ScopedSignpostTap&) = delete;
    ScopedSignpostTap& operator=(const ScopedSignpostTap&) = delete;

    std::vector<Event> events() const;
    // The names of the intervals begun and ended, as "begin NAME" / "end NAME", in order.
    std::vector<std::string> trace() const;

private:
    friend class Signposter;
    void record(Event event);

    mutable std::mutex mutex_;
    std::vector<Event> events_;
};

}  // namespace coravox
