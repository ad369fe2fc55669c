#pragma once

#include <chrono>
#include <cstddef>
#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

#include "core/account/stt_token.h"
#include "platform/concurrency/scheduler.h"

namespace velmar {

// Keeps one spare speech token ready for each provider it is told to keep warm, so that a
// dictation finds one at once. Each cached token is handed out once and the next one is fetched
// straight away; a spare token is renewed when it reaches the margin, and failed background
// fetches back off from 60 s to 900 s. Providers are opaque strings.
//
// Safe to call from any thread. Its timers run on the given scheduler and its background fetches
// through the given runner; both hold the cache weakly, so its own work never keeps it alive.
// The fetch function and onTake are never called with the cache's lock held.
class STTTokenCache final : public std::enable_shared_from_this<STTTokenCache> {
public:
    using Now = std::function<std::chrono::system_clock::time_point()>;
    using OnTake = std::function<void(const STTToken&)>;
    // Gets a fresh token from the account service; a stop cancels it.
    using Fetch = std::function<STTToken(const std::string& provider, std::stop_token stop)>;
    // Runs one background fetch job; the default gives each job a thread of its own.
    using Runner = std::function<void(std::function<void()> job)>;

    struct Entry {
        STTToken token;
        std::chrono::system_clock::time_point expiresAt;

        bool operator==(const Entry&) const = default;
    };

    // Starts with nothing warm, cached, running or counted. The scheduler must outlive the cache
    // and must not run a callback from inside its schedule call.
    static std::shared_ptr<STTTokenCache> create(double margin, Now now, platform::Scheduler& scheduler,
                                                 OnTake onTake, Fetch fetch, Runner runner = {});

    STTTokenCache(const STTTokenCache&) = delete;
    STTTokenCache& operator=(const STTTokenCache&) = delete;

    // A cached token is usable only while more than this many seconds of it are left.
    double margin() const { return margin_; }

    // The provider gets a spare token held ready from now until clear().
    void keepWarm(std::string_view provider);
    // Every provider goes cold; cached tokens, failure counts, timers and running fetches go.
    void clear();
    // The usable cached token, without taking it; an expiring one is dropped. Never fetches.
    std::optional<STTToken> cached(std::string_view provider);
    // One token of the provider: the cached one, that of a background fetch already running, or a
    // fresh one fetched directly (cancelled by `stop`, never cached). The fetch's error passes
    // through unchanged. Waiting for a running background fetch is not ended by `stop`.
    STTToken take(std::string_view provider, std::stop_token stop = {});
    // Callers of take now waiting for the provider's running background fetch.
    std::size_t waitingTakes(std::string_view provider);

private:
    struct Private {};

public:
    STTTokenCache(Private, double margin, Now now, platform::Scheduler& scheduler, OnTake onTake, Fetch fetch,
                  Runner runner);

private:
    // One background fetch: its cancellation, and whether its bookkeeping is done.
    struct Inflight {
        std::stop_source stop;
        bool finished = false;
    };
    using Result = std::variant<STTToken, std::exception_ptr>;

    std::optional<STTToken> cachedLocked(const std::string& provider);
    // Takes the usable cached token out and starts on the next one; onTake is the caller's.
    std::optional<STTToken> handOutLocked(const std::string& provider);
    void scheduleRefillLocked(const std::string& provider, double delaySeconds);
    void beginFetch(const std::string& provider);
    void completeFetch(const std::string& provider, const std::shared_ptr<Inflight>& task, Result result);

    const double margin_;
    const Now now_;
    platform::Scheduler& scheduler_;
    const OnTake onTake_;
    const Fetch fetch_;
    const Runner runner_;

    std::mutex mutex_;
    std::condition_variable fetchFinished_;
    std::map<std::string, Entry, std::less<>> entries_;
    std::map<std::string, std::shared_ptr<Inflight>, std::less<>> inflight_;
    std::map<std::string, platform::TimerHandle, std::less<>> refills_;
    std::set<std::string, std::less<>> warm_;
    std::map<std::string, int, std::less<>> failures_;
    std::map<std::string, std::size_t, std::less<>> waiting_;
};

}  // namespace velmar
