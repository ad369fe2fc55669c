/*
 * Checks the token cache with time and background work under the test's control, so refills and
 * back-offs of many minutes pass at once. A timer set by the cache fires when the test advances
 * the scheduler, and firing puts a job in QueuedRunner; runNext then runs that job, which calls
 * ScriptedFetch and reports the outcome to the cache. A test can stop between these steps to look
 * at the state. The last test swaps the queue for real threads to put concurrent takes under load.
 */
#include "core/account/stt_token_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/wire/tavrin_error.h"
#include "platform/concurrency/manual_clock.h"
#include "platform/concurrency/manual_scheduler.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;

std::chrono::nanoseconds seconds(double value) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(value));
}

// Background fetch jobs wait here until the test runs them, so "a fetch is running" is a state
// the test holds on to.
class QueuedRunner {
public:
    STTTokenCache::Runner runner() {
        return [this](std::function<void()> job) {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        };
    }
    std::size_t size() {
        std::lock_guard lock(mutex_);
        return jobs_.size();
    }
    void runNext() {
        std::function<void()> job;
        {
            std::lock_guard lock(mutex_);
            ASSERT_FALSE(jobs_.empty()) << "no background fetch is waiting";
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Called with the lock released: a job that queued another one would block forever on this
        // non-recursive mutex.
        job();
    }

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> jobs_;
};

// A fetch function whose answers the test scripts: numbered tokens, or a failure.
class ScriptedFetch {
public:
    STTTokenCache::Fetch function() {
        return [this](const std::string& provider, std::stop_token stop) {
            std::lock_guard lock(mutex_);
            // Counted before the failure check, so a failed call uses up a number too: after seven
            // failures the next token is token-8.
            ++calls;
            stopped.push_back(stop.stop_requested());
            if (failing) {
                throw TavrinError::transport("offline");
            }
            return STTToken{"token-" + std::to_string(calls), expiresIn, provider, std::nullopt};
        };
    }

    std::mutex mutex_;
    int calls = 0;
    bool failing = false;
    double expiresIn = 600;
    std::vector<bool> stopped;
};

class STTTokenCacheTest : public ::testing::Test {
protected:
    std::shared_ptr<STTTokenCache> makeCache() {
        return STTTokenCache::create(
            150, [this] { return clock.wallNow(); }, scheduler,
            [this](const STTToken& token) {
                std::lock_guard lock(takenMutex);
                taken.push_back(token);
            },
            fetch.function(), runner.runner());
    }

    // Keeps the provider warm and lets its first refill begin.
    void warm(STTTokenCache& cache, const char* provider) {
        cache.keepWarm(provider);
        // Advancing by zero fires the timer that is already due without moving the clock. The
        // fetch job is then queued but has not run; that takes a call to runNext.
        scheduler.advance(0s);
    }

    // The next background fetch starts exactly `delay` seconds from now, not a millisecond sooner.
    ::testing::AssertionResult nextFetchAfter(double delay) {
        // Compares with the count at the start, since other jobs may already be queued. For 60 s
        // it moves 59.999 s and expects no new job, then 1 ms more and expects exactly one. On
        // success the clock stands at the deadline and the job still waits for runNext.
        const std::size_t before = runner.size();
        scheduler.advance(seconds(delay) - 1ms);
        if (runner.size() != before) {
            return ::testing::AssertionFailure() << "a fetch started before " << delay << " s";
        }
        scheduler.advance(1ms);
        if (runner.size() != before + 1) {
            return ::testing::AssertionFailure() << "no fetch started at " << delay << " s";
        }
        return ::testing::AssertionSuccess();
    }

    platform::ManualClock clock;
    // Built from clock, so it must stay declared after it.
    platform::ManualScheduler scheduler{clock};
    QueuedRunner runner;
    ScriptedFetch fetch;
    std::mutex takenMutex;  // takes may come from threads of their own
    std::vector<STTToken> taken;
};

TEST_F(STTTokenCacheTest, WarmProviderRefillsWhenTheSpareTokenReachesTheMargin) {
    struct Case {
        double expiresIn;
        double refillAfter;
        bool usable;
    };
    // 600 - 150 gives 450 s. 180 - 150 gives 30 s, with the token usable until then. 120 s is
    // below the margin from the start, so the token is not usable at all, yet the next fetch still
    // waits 30 s instead of following at once.
    for (const Case& c : {Case{600, 450, true}, Case{120, 30, false}, Case{180, 30, true}}) {
        SCOPED_TRACE(c.expiresIn);
        fetch.expiresIn = c.expiresIn;
        const auto cache = makeCache();
        warm(*cache, "soniox");
        ASSERT_EQ(runner.size(), 1u);
        runner.runNext();
        EXPECT_EQ(cache->cached("soniox").has_value(), c.usable);
        EXPECT_TRUE(nextFetchAfter(c.refillAfter));
        EXPECT_FALSE(cache->cached("soniox"));
        // The cases share one queue and one scheduler. Running the job and clearing the cache
        // leaves nothing behind to upset the next case's counts.
        runner.runNext();
        cache->clear();
        fetch.calls = 0;
    }
}

TEST_F(STTTokenCacheTest, TokenExactlyAtTheMarginIsDropped) {
    const auto cache = makeCache();
    warm(*cache, "soniox");
    runner.runNext();
    clock.advance(seconds(450) - 1ns);  // the clock alone, so the refill timer stays pending
    EXPECT_EQ(cache->cached("soniox")->access_token, "token-1");
    // Exactly 150 s are left now. Usable means strictly more than the margin, so one nanosecond
    // decides it.
    clock.advance(1ns);
    EXPECT_FALSE(cache->cached("soniox"));
    EXPECT_TRUE(taken.empty()) << "reading hands nothing out";
    EXPECT_EQ(runner.size(), 0u) << "reading never fetches";
}

TEST_F(STTTokenCacheTest, FailedBackgroundFetchesBackOffAndOneSuccessResetsTheCount) {
    const auto cache = makeCache();
    fetch.failing = true;
    warm(*cache, "deepgram");
    runner.runNext();
    // The delay doubles with each failure in a row, and the fifth step, 960, is held at 900.
    for (double delay : {60, 120, 240, 480, 900, 900}) {
        ASSERT_TRUE(nextFetchAfter(delay));
        runner.runNext();
    }
    EXPECT_FALSE(cache->cached("deepgram"));
    fetch.failing = false;
    ASSERT_TRUE(nextFetchAfter(900));
    runner.runNext();
    EXPECT_EQ(cache->cached("deepgram")->access_token, "token-8");
    fetch.failing = true;
    // 450 s is the normal renewal of a 600 s token; the 60 s wait after the failure that follows
    // shows that the count began again from zero.
    ASSERT_TRUE(nextFetchAfter(450));
    runner.runNext();
    EXPECT_TRUE(nextFetchAfter(60));
}

TEST_F(STTTokenCacheTest, KeepWarmStartsNothingWithAUsableTokenAndCutsABackOffShort) {
    const auto cache = makeCache();
    warm(*cache, "soniox");
    runner.runNext();
    warm(*cache, "soniox");
    EXPECT_EQ(runner.size(), 0u);
    EXPECT_EQ(fetch.calls, 1);

    fetch.failing = true;
    // The soniox refill is due at 450 s and this part ends at 310 s (60 + 10 + 240), so no job of
    // that provider gets into the counts.
    warm(*cache, "openai");
    runner.runNext();
    ASSERT_TRUE(nextFetchAfter(60));
    runner.runNext();  // the second failure waits 120 s
    scheduler.advance(10s);
    warm(*cache, "openai");
    ASSERT_EQ(runner.size(), 1u) << "fetches at once";
    // The third failure in a row, after waits of 60 and 120 s, so the next wait is 240 s; a count
    // reset by keepWarm would give 60.
    runner.runNext();
    EXPECT_TRUE(nextFetchAfter(240)) << "keeps the failure count";
}

TEST_F(STTTokenCacheTest, TakeHandsACachedTokenOutOnceAndStartsOnTheNext) {
    const auto cache = makeCache();
    warm(*cache, "soniox");
    runner.runNext();

    const STTToken first = cache->take("soniox");
    EXPECT_EQ(first.access_token, "token-1");
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0], first);
    EXPECT_FALSE(cache->cached("soniox"));
    EXPECT_EQ(fetch.calls, 1) << "a cached token needs no request";

    // Before the refill has begun, a second take cannot have the same token: it fetches itself.
    EXPECT_EQ(cache->take("soniox").access_token, "token-2");
    scheduler.advance(0s);
    ASSERT_EQ(runner.size(), 1u) << "the refill starts at once";
    runner.runNext();
    EXPECT_EQ(cache->take("soniox").access_token, "token-3");
    EXPECT_EQ(taken.size(), 3u);
}

TEST_F(STTTokenCacheTest, TakeWaitsForTheRunningBackgroundFetch) {
    const auto cache = makeCache();
    warm(*cache, "soniox");
    ASSERT_EQ(runner.size(), 1u);

    STTToken got;
    std::atomic<bool> returned = false;
    std::thread taker([&] {
        got = cache->take("soniox");
        returned = true;
    });
    // Waits until the taker is counted as waiting, so that runNext cannot get ahead of it. Testing
    // returned as well turns an early return into a failed check instead of a hang.
    while (cache->waitingTakes("soniox") == 0 && !returned) {
        std::this_thread::yield();
    }
    EXPECT_FALSE(returned) << "returned before the background fetch finished";
    runner.runNext();
    taker.join();
    EXPECT_EQ(got.access_token, "token-1");
    EXPECT_EQ(fetch.calls, 1);
    EXPECT_EQ(cache->waitingTakes("soniox"), 0u);
}

TEST_F(STTTokenCacheTest, CallersSharingOneFetchTakeItOnceAndTheOthersFetchThemselves) {
    const auto cache = makeCache();
    warm(*cache, "soniox");

    std::vector<std::string> got(2);
    std::atomic<std::size_t> returned = 0;
    std::vector<std::thread> takers;
    for (std::size_t i = 0; i < got.size(); ++i) {
        takers.emplace_back([&, i] {
            got[i] = cache->take("soniox").access_token;
            ++returned;
        });
    }
    while (cache->waitingTakes("soniox") < got.size() && returned == 0) {
        std::this_thread::yield();
    }
    EXPECT_EQ(returned, 0u) << "returned before the background fetch finished";
    runner.runNext();
    for (auto& taker : takers) {
        taker.join();
    }
    // Compared as a set because either thread may get token-1. The other finds the cache empty
    // again, and as the scheduler is not advanced no new background fetch is running, so it
    // fetches token-2 itself.
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), (std::set<std::string>{"token-1", "token-2"}));
    EXPECT_EQ(fetch.calls, 2) << "one background fetch, one direct";
}

TEST_F(STTTokenCacheTest, ColdProviderFetchesDirectlyEveryTimeAndStoresNothing) {
    const auto cache = makeCache();
    fetch.expiresIn = 3600;
    EXPECT_EQ(cache->take("openai").access_token, "token-1");
    EXPECT_EQ(cache->take("openai").access_token, "token-2");
    EXPECT_EQ(taken.size(), 2u);
    EXPECT_FALSE(cache->cached("openai"));
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    EXPECT_EQ(runner.size(), 0u);
}

TEST_F(STTTokenCacheTest, DirectFetchErrorReachesTheCallerUnchangedAndIsNotCounted) {
    const auto cache = makeCache();
    cache->keepWarm("soniox");
    fetch.failing = true;
    scheduler.advance(0s);
    runner.runNext();  // one counted background failure: the next waits 60 s
    EXPECT_EQ(scheduler.pendingCount(), 1u);
    try {
        cache->take("soniox");
        FAIL() << "take returned";
    } catch (const TavrinError& error) {
        EXPECT_EQ(error, TavrinError::transport("offline"));
    }
    EXPECT_TRUE(taken.empty());
    EXPECT_TRUE(nextFetchAfter(60)) << "the failed take neither reschedules nor counts";
    // The second background failure gives 120 s. Had the failed take been counted, this would be
    // the third and the wait 240 s.
    runner.runNext();
    EXPECT_TRUE(nextFetchAfter(120));
}

TEST_F(STTTokenCacheTest, ClearDuringAFetchCancelsItAndDropsItsToken) {
    const auto cache = makeCache();
    warm(*cache, "soniox");
    // The job is already queued, so clear cannot take it back: it still runs, with its stop
    // requested, and its token is discarded.
    cache->clear();
    runner.runNext();
    ASSERT_EQ(fetch.stopped.size(), 1u);
    EXPECT_TRUE(fetch.stopped[0]) << "the fetch sees its cancellation";
    EXPECT_FALSE(cache->cached("soniox"));
    scheduler.advance(3600s);
    EXPECT_EQ(runner.size(), 0u);
    EXPECT_EQ(fetch.calls, 1);
}

TEST_F(STTTokenCacheTest, FetchCancelledByClearLeavesTheNextFetchListed) {
    const auto cache = makeCache();
    warm(*cache, "soniox");
    cache->clear();
    warm(*cache, "soniox");
    // The first job belongs to the cancelled fetch, the second to the one started after warming
    // again. The first must not remove the second's entry when it ends, or the timer at 60 s would
    // start a third.
    ASSERT_EQ(runner.size(), 2u);
    fetch.failing = true;
    runner.runNext();  // the cancelled one fails; warm again, so it counts and waits 60 s
    scheduler.advance(60s);
    EXPECT_EQ(runner.size(), 1u) << "the second fetch is still running, so no third starts";
    fetch.failing = false;
    runner.runNext();
    EXPECT_EQ(cache->take("soniox").access_token, "token-2");
}

TEST_F(STTTokenCacheTest, TimersAndFetchesDoNotKeepTheCacheAlive) {
    auto cache = makeCache();
    warm(*cache, "soniox");
    const std::weak_ptr<STTTokenCache> weak = cache;
    cache.reset();
    EXPECT_TRUE(weak.expired());
    // The queued job does not need the cache to call the fetch, which is why the count is 1. With
    // the cache gone its token goes nowhere and no refill is set.
    runner.runNext();
    scheduler.advance(3600s);
    EXPECT_EQ(fetch.calls, 1);
    EXPECT_EQ(runner.size(), 0u);
}

TEST(STTTokenCacheThreads, ConcurrentTakesEachGetADistinctToken) {
    platform::ManualClock clock;
    platform::ManualScheduler scheduler(clock);
    std::atomic<int> issued = 0;
    // Background fetches on threads of their own, all joined before `issued` goes away.
    std::mutex threadsMutex;
    std::vector<std::jthread> fetchThreads;
    const auto joinFetchThreads = [&] {
        std::lock_guard lock(threadsMutex);
        fetchThreads.clear();
    };
    {
        const auto cache = STTTokenCache::create(
            150, [&clock] { return clock.wallNow(); }, scheduler, nullptr,
            [&issued](const std::string& provider, std::stop_token) {
                return STTToken{"t" + std::to_string(++issued), 600, provider, std::nullopt};
            },
            [&](std::function<void()> job) {
                std::lock_guard lock(threadsMutex);
                fetchThreads.emplace_back(std::move(job));
            });
        cache->keepWarm("soniox");

        constexpr int perThread = 25;
        std::vector<std::vector<std::string>> got(4);
        {
            // Keeps firing due refills so that takes meet cached tokens, running fetches and an
            // empty cache in varying order. The clock itself does not move, so no token expires.
            std::jthread refills([&](std::stop_token stop) {
                while (!stop.stop_requested()) {
                    scheduler.advance(0s);
                    std::this_thread::yield();
                }
            });
            // Declared after refills and so destroyed first: the takers are joined while refills
            // are still being fired, and then that thread is stopped and joined.
            std::vector<std::jthread> takers;
            for (auto& mine : got) {
                takers.emplace_back([&cache, &mine] {
                    for (int i = 0; i < perThread; ++i) {
                        mine.push_back(cache->take("soniox").access_token);
                    }
                });
            }
        }
        cache->clear();
        std::set<std::string> all;
        for (const auto& mine : got) {
            all.insert(mine.begin(), mine.end());
        }
        EXPECT_EQ(all.size(), got.size() * perThread) << "no token was handed out twice";
        joinFetchThreads();
    }
}

}  // namespace
}  // namespace velmar
