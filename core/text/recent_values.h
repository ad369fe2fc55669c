#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace velmar {

// The few values built last from inputs that many calls share (the
// dictionary's index, the protected terms), so that a call with the same
// inputs as a recent one reuses its value instead of building it again.
// Values are immutable once built; safe to use from several threads.
template <typename Value>
class RecentValues {
public:
    explicit RecentValues(std::size_t capacity) : capacity_(capacity) {}

    // The kept value for which `matches` holds, else the one `build` makes,
    // which is kept in place of the least recently used. Both run outside the
    // lock: comparing inputs and building take long, and calls overlap.
    template <typename Matches, typename Build>
    std::shared_ptr<const Value> get(Matches&& matches, Build&& build) {
        if (auto found = find(matches)) return found;
        std::shared_ptr<const Value> built = build();
        std::lock_guard guard(lock_);
        values_.insert(values_.begin(), built);
        if (values_.size() > capacity_) values_.pop_back();
        return built;
    }

private:
    template <typename Matches>
    std::shared_ptr<const Value> find(Matches& matches) {
        std::vector<std::shared_ptr<const Value>> kept;
        {
            std::lock_guard guard(lock_);
            kept = values_;
        }
        for (const auto& value : kept) {
            if (!matches(*value)) continue;
            std::lock_guard guard(lock_);
            if (auto at = std::find(values_.begin(), values_.end(), value); at != values_.end()) {
                std::rotate(values_.begin(), at, at + 1);
            }
            return value;
        }
        return nullptr;
    }

    const std::size_t capacity_;
    std::mutex lock_;
    std::vector<std::shared_ptr<const Value>> values_;  // most recently used first
};

}  // namespace velmar
