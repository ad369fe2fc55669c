/*
 * Keeps a token ready for each warm provider and replaces it in the background when it is taken or
 * nears its expiry. A refill timer leads to beginFetch, the runner executes the fetch, and
 * completeFetch stores the token or counts the failure and sets the next timer. The maps are
 * shared by callers, timers and fetches under mutex_, which the methods ending in Locked expect to
 * be held already. Fetches, the runner, onTake_ and stop requests run without it.
 */
#include "core/account/stt_token_cache.h"

#include <algorithm>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

#include "platform/concurrency/clock.h"

namespace velmar {
namespace {

// Lower limit in seconds for the wait after a successful fetch, so tokens that live no longer than
// the margin do not cause a tight loop of fetches.
constexpr double shortestRefill = 30;
constexpr double firstBackOff = 60;
constexpr double longestBackOff = 900;

using WallTime = std::chrono::system_clock::time_point;

// `from` plus a lifetime in seconds, ending at the largest time rather than overflowing.
WallTime after(WallTime from, double seconds) {
    // Written as a negation so that NaN also ends here, as zero and negative lifetimes do.
    if (!(seconds > 0)) {
        return from;
    }
    const std::chrono::duration<double> room = WallTime::max() - from;
    // Compared as doubles before the cast below, which could not represent a larger value.
    if (seconds >= room.count()) {
        return WallTime::max();
    }
    return from + std::chrono::duration_cast<WallTime::duration>(std::chrono::duration<double>(seconds));
}

// 60 s doubled for each earlier failure, at most 900 s.
double backOff(int failuresBefore) {
    // Gives 60, 120, 240, 480, then 960 cut to 900. The loop ends once the limit is reached, so a
    // huge count costs no extra rounds.
    double delay = firstBackOff;
    for (int i = 0; i < failuresBefore && delay < longestBackOff; ++i) {
        delay *= 2;
    }
    return std::min(delay, longestBackOff);
}

void runOnOwnThread(std::function<void()> job) { std::thread(std::move(job)).detach(); }

}  // namespace

// The cache has to be owned by a shared_ptr, because timers and jobs reach it through
// weak_from_this.
std::shared_ptr<STTTokenCache> STTTokenCache::create(double margin, Now now, platform::Scheduler& scheduler,
                                                     OnTake onTake, Fetch fetch, Runner runner) {
    return std::make_shared<STTTokenCache>(Private{}, margin, std::move(now), scheduler, std::move(onTake),
                                           std::move(fetch), std::move(runner));
}

STTTokenCache::STTTokenCache(Private, double margin, Now now, platform::Scheduler& scheduler, OnTake onTake,
                             Fetch fetch, Runner runner)
    : margin_(margin),
      now_(std::move(now)),
      scheduler_(scheduler),
      onTake_(std::move(onTake)),
      fetch_(std::move(fetch)),
      runner_(runner ? std::move(runner) : Runner(runOnOwnThread)) {}

// A repeated call without a usable token replaces the pending timer, so it also cuts a back-off
// short. The failure count stays. If a fetch is already running, beginFetch drops the extra
// request.
void STTTokenCache::keepWarm(std::string_view providerView) {
    const std::string provider(providerView);
    std::lock_guard lock(mutex_);
    warm_.insert(provider);
    if (!cachedLocked(provider)) {
        scheduleRefillLocked(provider, 0);
    }
}

void STTTokenCache::clear() {
    std::vector<platform::TimerHandle> timers;
    std::vector<std::shared_ptr<Inflight>> fetches;
    {
        std::lock_guard lock(mutex_);
        // With no warm provider left, later refills and timers that still fire do nothing.
        warm_.clear();
        entries_.clear();
        failures_.clear();
        for (auto& [provider, timer] : refills_) {
            timers.push_back(std::move(timer));
        }
        refills_.clear();
        for (auto& [provider, task] : inflight_) {
            fetches.push_back(std::move(task));
        }
        inflight_.clear();
    }
    // Outside the lock: a stop runs the fetch's own stop callbacks.
    for (auto& timer : timers) {
        timer.cancel();
    }
    // Takes waiting on these fetches are not woken here; they wake when completeFetch marks their
    // task finished.
    for (auto& task : fetches) {
        task->stop.request_stop();
    }
}

std::optional<STTToken> STTTokenCache::cached(std::string_view provider) {
    std::lock_guard lock(mutex_);
    return cachedLocked(std::string(provider));
}

// Tries the cache, then a running background fetch, then a fetch of its own, whose exception goes
// to the caller.
STTToken STTTokenCache::take(std::string_view providerView, std::stop_token stop) {
    const std::string provider(providerView);
    std::optional<STTToken> token;
    {
        std::unique_lock lock(mutex_);
        token = handOutLocked(provider);
        if (!token) {
            if (const auto running = inflight_.find(provider); running != inflight_.end()) {
                // An own reference, since completeFetch or clear may remove the map entry during
                // the wait.
                const std::shared_ptr<Inflight> task = running->second;
                ++waiting_[provider];
                fetchFinished_.wait(lock, [&] { return task->finished; });
                if (--waiting_[provider] == 0) {
                    waiting_.erase(provider);
                }
                // One fetch serves one take: of two waiting, the first to get the lock receives
                // the token and the other goes on to fetch its own.
                token = handOutLocked(provider);
            }
        }
    }
    if (!token) {
        // Only background fetches are shared; this one is the caller's own and is never cached.
        STTToken fetched = fetch_(provider, stop);
        {
            // Reached only after a successful fetch, so a refill still waiting out a back-off is
            // replaced by an immediate one.
            std::lock_guard lock(mutex_);
            scheduleRefillLocked(provider, 0);
        }
        token = std::move(fetched);
    }
    if (onTake_) {
        onTake_(*token);
    }
    return std::move(*token);
}

std::size_t STTTokenCache::waitingTakes(std::string_view provider) {
    std::lock_guard lock(mutex_);
    const auto found = waiting_.find(provider);
    return found == waiting_.end() ? 0 : found->second;
}

// Reading also drops a token that is too old. With a margin of 60, one with 61 seconds left is
// returned and one with exactly 60 is erased.
std::optional<STTToken> STTTokenCache::cachedLocked(const std::string& provider) {
    const auto entry = entries_.find(provider);
    if (entry == entries_.end()) {
        return std::nullopt;
    }
    const std::chrono::duration<double> left = entry->second.expiresAt - now_();
    if (left.count() > margin_) {
        return entry->second.token;
    }
    entries_.erase(entry);
    return std::nullopt;
}

// Removing the token keeps two takes from sharing it; the immediate refill replaces the timer set
// for its expiry.
std::optional<STTToken> STTTokenCache::handOutLocked(const std::string& provider) {
    std::optional<STTToken> token = cachedLocked(provider);
    if (token) {
        entries_.erase(provider);
        scheduleRefillLocked(provider, 0);
    }
    return token;
}

void STTTokenCache::scheduleRefillLocked(const std::string& provider, double delaySeconds) {
    if (!warm_.contains(provider)) {
        return;
    }
    platform::TimerHandle& refill = refills_[provider];
    // One timer per provider: the newest request wins, whether it is earlier or later.
    refill.cancel();
    refill = scheduler_.schedule(platform::durationFromSeconds(delaySeconds),
                                 [weak = weak_from_this(), provider] {
                                     if (const auto self = weak.lock()) {
                                         self->beginFetch(provider);
                                     }
                                 });
}

void STTTokenCache::beginFetch(const std::string& provider) {
    std::shared_ptr<Inflight> task;
    std::function<void()> job;
    {
        std::lock_guard lock(mutex_);
        // Checked again because the state may have changed between setting the timer and its
        // firing.
        if (!warm_.contains(provider) || cachedLocked(provider) || inflight_.contains(provider)) {
            return;
        }
        task = std::make_shared<Inflight>();
        inflight_.emplace(provider, task);
        // The job owns its copy of the fetch and holds the cache weakly, so a slow fetch does not
        // keep the cache alive.
        job = [weak = weak_from_this(), fetch = fetch_, provider, task] {
            Result result;
            // An exception must not leave the job: on a thread of its own it would end the
            // process.
            try {
                result = fetch(provider, task->stop.get_token());
            } catch (...) {
                result = std::current_exception();
            }
            if (const auto self = weak.lock()) {
                self->completeFetch(provider, task, std::move(result));
            }
        };
    }
    // Called without the lock, since a runner may execute the job before returning and
    // completeFetch takes the lock.
    try {
        runner_(std::move(job));
    } catch (...) {
        // Counted like a failed fetch, so the provider backs off instead of staying stuck.
        completeFetch(provider, task, std::current_exception());
    }
}

void STTTokenCache::completeFetch(const std::string& provider, const std::shared_ptr<Inflight>& task,
                                  Result result) {
    {
        std::lock_guard lock(mutex_);
        // Set even when the provider is no longer warm, or waiting takes would never wake.
        task->finished = true;
        // A fetch cancelled by clear() must not unlist the one started after it.
        if (const auto running = inflight_.find(provider); running != inflight_.end() && running->second == task) {
            inflight_.erase(running);
        }
        if (warm_.contains(provider)) {
            double delay = 0;
            if (const STTToken* token = std::get_if<STTToken>(&result)) {
                entries_.insert_or_assign(provider, Entry{*token, after(now_(), token->expires_in)});
                failures_.erase(provider);
                // The refill falls due when cachedLocked stops accepting the token: 600 seconds
                // with a margin of 60 gives 540. A lifetime of 70 would give 10 and is raised to
                // 30.
                delay = token->expires_in - margin_;
                if (!(delay >= shortestRefill)) {
                    delay = shortestRefill;
                }
            } else {
                // A new entry starts at 0, so the first failure waits 60 seconds and the second
                // 120.
                int& failures = failures_[provider];
                delay = backOff(failures);
                if (failures < std::numeric_limits<int>::max()) {
                    ++failures;
                }
            }
            scheduleRefillLocked(provider, delay);
        }
    }
    // Takes for all providers wait on the same condition, so each is woken to check its own task.
    fetchFinished_.notify_all();
}

}  // namespace velmar
