/*
 * Tests the commit layer with a manual clock and scheduler, so pauses pass only when a test
 * advances them. The fixture builds layers whose callback feeds a recorder, and the tests compare
 * both the returned updates and the recorded ones. Since a woken timer merely queues its commit,
 * tests call settle after advancing the scheduler and before looking at the recorder. The cases
 * cover splitting at marks, pauses, overtaken timers, spacing between commits, reset, timeout
 * limits and calls made from inside the callback.
 */
#include "engine/asr-extra/punctuation-commit/punctuation_commit_layer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/concurrency/manual_clock.h"
#include "platform/concurrency/manual_scheduler.h"

namespace coravox {
namespace commit_layer_test {

using namespace std::chrono_literals;
using Kind = CommitReason::Kind;

// The same pause as the nanosecond constant below; the two must change together, because a test
// steps to within 1 ns of it.
constexpr double timeoutSeconds = 0.8;
constexpr auto timeout = std::chrono::nanoseconds(800'000'000);

// Keeps every update the callback receives; the callback runs on the layer's executor.
class Recorder {
public:
    // The callback captures this recorder by pointer, so the recorder has to outlive the layer
    // that holds it.
    PunctuationCommitLayer::UpdateCallback callback() {
        return [this](const CommitLayerUpdate& update) {
            std::lock_guard lock(mutex_);
            updates_.push_back(update);
        };
    }
    // Returns a copy under the lock, since the layer's executor may be appending meanwhile.
    std::vector<CommitLayerUpdate> updates() const {
        std::lock_guard lock(mutex_);
        return updates_;
    }
    std::size_t count(Kind kind) const {
        std::size_t n = 0;
        for (const auto& update : updates()) {
            // Adds 1 for a match. The check for a reason comes first, as updates from a reset or
            // an unmarked partial carry none.
            n += update.lastCommitReason && update.lastCommitReason->kind == kind;
        }
        return n;
    }

private:
    mutable std::mutex mutex_;
    std::vector<CommitLayerUpdate> updates_;
};

class PunctuationCommitLayerTest : public ::testing::Test {
protected:
    std::shared_ptr<PunctuationCommitLayer> makeLayer(bool commitOnTimeout = true) {
        auto layer = PunctuationCommitLayer::create(timeoutSeconds, {".", "?", "!"}, commitOnTimeout, clock,
                                                    scheduler);
        // The blocking form returns once the callback is installed, so the first partial text is
        // already recorded. Installing it sends no update.
        layer->setUpdateCallback(recorder.callback());
        return layer;
    }

    // Waits until the jobs queued on the layer so far (a timer's commit among them) have run.
    void settle(PunctuationCommitLayer& layer) { layer.setUpdateCallback(recorder.callback()); }

    // Declared before the scheduler, which is constructed from it. All three members outlive the
    // layers that the tests create locally.
    platform::ManualClock clock;
    platform::ManualScheduler scheduler{clock};
    Recorder recorder;
};

// One partial text given to a fresh layer, with the expected parts of its update and whether a
// pause timer should be left pending.
struct PartialCase {
    std::string text;
    std::string committed;
    std::string ghost;
    std::string total;
    std::optional<CommitReason> reason;
    bool armsTimer;
};

TEST_F(PunctuationCommitLayerTest, SplitsEachPartialTextAfterItsLastMark) {
    const std::vector<PartialCase> cases = {
        {"Hello world", "", "Hello world", "Hello world", std::nullopt, true},
        {"Hello world. How are", "Hello world. ", "How are", "Hello world. How are",
         CommitReason::punctuation("."), false},
        {"Hi!", "Hi! ", "", "Hi! ", CommitReason::punctuation("!"), false},
        {"Wait...  then", "Wait...  ", "then", "Wait...  then", CommitReason::punctuation("."), false},
        {"Is it? Yes. No", "Is it? Yes. ", "No", "Is it? Yes. No", CommitReason::punctuation("."), false},
        {"", "", "", "", std::nullopt, true},
        // A full stop carrying a combining accent is another character, not a mark.
        {"Ok.\u0301 fine", "", "Ok.\u0301 fine", "Ok.\u0301 fine", std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Declared before the layer so that it is destroyed after it, and fresh for each case so
        // that the count below starts at zero.
        Recorder local;
        auto layer = PunctuationCommitLayer::create(timeoutSeconds, {".", "?", "!"}, true, clock, scheduler);
        layer->setUpdateCallback(local.callback());
        // Moves wall time on after creation, so a timestamp taken when the layer was made would
        // not match.
        clock.advance(1s);
        const CommitLayerUpdate update = layer->processPartialText(c.text);
        EXPECT_EQ(update.committedText, c.committed);
        EXPECT_EQ(update.ghostText, c.ghost);
        EXPECT_EQ(update.totalText, c.total);
        EXPECT_EQ(update.lastCommitReason, c.reason);
        EXPECT_EQ(update.timestamp, clock.wallNow());
        // A timer is expected exactly where no mark was found, the empty text included.
        EXPECT_EQ(scheduler.pendingCount(), c.armsTimer ? 1u : 0u);
        const auto seen = local.updates();
        // One operation sends one update, and it agrees with the value returned to the caller.
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].totalText, c.total);
        EXPECT_EQ(seen[0].lastCommitReason, c.reason);
        layer->reset();  // leaves no timer for the next case
    }
}

// The layer treats each partial text as new input: repeating "Hello. " commits it a second time
// instead of recognising it.
TEST_F(PunctuationCommitLayerTest, KeepsNoMemoryOfEarlierPartialTexts) {
    auto layer = makeLayer();
    layer->processPartialText("Hello. ");
    const auto update = layer->processPartialText("Hello. ");
    EXPECT_EQ(update.committedText, "Hello. Hello. ");
    EXPECT_EQ(update.ghostText, "");
}

TEST_F(PunctuationCommitLayerTest, PauseCommitsTheGhost) {
    auto layer = makeLayer();
    layer->processPartialText("Hello world. ");
    clock.advance(2s);
    layer->processPartialText("How are");
    // One nanosecond short of the pause. Settling first makes sure that a commit queued too early
    // would have been recorded by now.
    scheduler.advance(timeout - 1ns);
    settle(*layer);
    EXPECT_EQ(recorder.count(Kind::debounceTimeout), 0u);

    scheduler.advance(1ns);
    settle(*layer);
    const auto updates = recorder.updates();
    // The three are the punctuation commit, the ghost "How are" and the pause's commit; settle
    // adds none of its own.
    ASSERT_EQ(updates.size(), 3u);
    const CommitLayerUpdate& last = updates.back();
    EXPECT_EQ(last.committedText, "Hello world. How are");
    EXPECT_EQ(last.ghostText, "");
    EXPECT_EQ(last.totalText, "Hello world. How are");
    EXPECT_EQ(last.lastCommitReason, CommitReason::debounceTimeout());
    EXPECT_EQ(last.timestamp, clock.wallNow());

    // The commit neither arms nor cancels: the next operation sees what the pause left.
    EXPECT_EQ(layer->processEOU().committedText, "Hello world. How are");
}

// The empty partial replaces the ghost "Hello" and arms its own timer, so the pause ends with
// nothing to commit.
TEST_F(PunctuationCommitLayerTest, PauseAfterAnEmptyTextSendsNothing) {
    auto layer = makeLayer();
    layer->processPartialText("Hello");
    layer->processPartialText("");
    scheduler.advance(timeout);
    settle(*layer);
    // One update for each partial text and none for the pause.
    EXPECT_EQ(recorder.updates().size(), 2u);
    // Shows that "Hello" was dropped when it was replaced, not committed along the way.
    EXPECT_EQ(layer->manualCommit().committedText, "");
}

// The timer is still armed in this mode, but its wake-up returns without queuing a commit.
TEST_F(PunctuationCommitLayerTest, WithoutCommitOnTimeoutTheGhostWaits) {
    auto layer = makeLayer(false);
    layer->processPartialText("Hello world");
    scheduler.advance(10 * timeout);
    settle(*layer);
    // Just the partial's update, even after ten times the pause.
    EXPECT_EQ(recorder.updates().size(), 1u);
    const auto update = layer->processEOU();
    EXPECT_EQ(update.committedText, "Hello world");
    EXPECT_EQ(update.lastCommitReason, CommitReason::endOfUtterance());
}

// The first timer is due at 800 ms. The second partial arrives at 400 ms and moves the commit to
// 1200 ms, so nothing may be committed at 800 ms.
TEST_F(PunctuationCommitLayerTest, ALaterPartialTextCancelsThePendingTimer) {
    auto layer = makeLayer();
    layer->processPartialText("Hello");
    scheduler.advance(timeout / 2);
    layer->processPartialText("Hello there");
    // The first timer has left the scheduler as well; it is not merely marked as cancelled.
    EXPECT_EQ(scheduler.pendingCount(), 1u);
    scheduler.advance(timeout / 2);
    settle(*layer);
    EXPECT_EQ(recorder.count(Kind::debounceTimeout), 0u);

    scheduler.advance(timeout / 2);
    settle(*layer);
    ASSERT_EQ(recorder.count(Kind::debounceTimeout), 1u);
    // The commit holds the later text alone, because the second partial replaced the ghost instead
    // of extending it.
    EXPECT_EQ(recorder.updates().back().committedText, "Hello there");
}

TEST_F(PunctuationCommitLayerTest, ASupersededTimerThatAlreadyWokeCommitsNothing) {
    auto layer = PunctuationCommitLayer::create(timeoutSeconds, {".", "?", "!"}, true, clock, scheduler);
    // The first update holds the layer busy, so that the timer wakes while a later partial text
    // is already queued ahead of its commit.
    std::mutex mutex;
    // Signals in both directions: the callback reports that it has been entered, and the test
    // tells it to go on.
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    bool holdFirst = true;
    layer->setUpdateCallback([&](const CommitLayerUpdate& update) {
        // Recorded before the wait, so the held update is counted like the others.
        recorder.callback()(update);
        std::unique_lock lock(mutex);
        if (!holdFirst) {
            return;
        }
        // Cleared under the lock so that later updates pass straight through; otherwise each one
        // would report itself as the first.
        holdFirst = false;
        entered = true;
        changed.notify_all();
        // Waiting releases the mutex, which the test needs in order to see entered and to set
        // released.
        changed.wait(lock, [&] { return released; });
    });

    // Must be the queued form: the blocking one would wait for a callback that is itself waiting
    // for this thread.
    auto first = layer->processPartialTextAsync("Hello");
    {
        std::unique_lock lock(mutex);
        // The timer is armed before the callback is called, so once entered is set the timer for
        // "Hello" is in the scheduler.
        changed.wait(lock, [&] { return entered; });
    }
    // Stays in the queue while the callback blocks, so it has not cancelled the first timer when
    // that timer wakes.
    auto second = layer->processPartialTextAsync("Next");
    scheduler.advance(timeout);  // the first timer wakes and queues its commit behind "Next"
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    first.get();
    EXPECT_EQ(second.get().ghostText, "Next");
    // Also swaps the holding callback for the plain recorder, so later updates no longer use this
    // test's local variables.
    settle(*layer);
    // "Hello" armed its timer with generation 2; "Next" then raised the count to 4, so the queued
    // commit finds a mismatch and does nothing.
    EXPECT_EQ(recorder.count(Kind::debounceTimeout), 0u);

    // The timer that "Next" armed still commits it.
    scheduler.advance(timeout);
    settle(*layer);
    ASSERT_EQ(recorder.count(Kind::debounceTimeout), 1u);
    EXPECT_EQ(recorder.updates().back().committedText, "Next");
}

// Covers the wake-up's path for a layer that no longer exists.
TEST_F(PunctuationCommitLayerTest, ALayerDroppedWithATimerPendingSendsNoUpdate) {
    auto layer = makeLayer();
    layer->processPartialText("Hello world");
    std::weak_ptr<PunctuationCommitLayer> watch = layer;
    // This resets the shared_ptr and so destroys the layer; it is not the layer's own reset, which
    // would send an update.
    layer.reset();
    EXPECT_TRUE(watch.expired());  // the timer holds no strong reference
    // Dropping the layer leaves the entry in the scheduler. It still comes due below and ends
    // without reaching a layer.
    EXPECT_EQ(scheduler.pendingCount(), 1u);
    scheduler.advance(timeout);
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    // The one update is that of the partial text before the drop.
    EXPECT_EQ(recorder.updates().size(), 1u);
}

// One way in which committed text and ghost can meet, with the text expected before and after the
// ghost is committed.
struct GhostCommitCase {
    std::string name;
    std::vector<std::string> before;  // partial texts, each followed by a manual commit
    std::string partial;
    std::string total;      // of the partial text's update
    std::string committed;  // after the ghost commit
};

// The total shown before a commit must equal the committed text after it, so the visible text does
// not jump; the two columns agree in each case.
TEST_F(PunctuationCommitLayerTest, GhostCommitsSeparateWordsOnce) {
    const std::vector<GhostCommitCase> cases = {
        {"empty ghost", {"Hello. "}, "", "Hello. ", "Hello. "},
        {"word after word", {"Hello"}, "world", "Hello world", "Hello world"},
        {"committed ends in a space", {"Hello "}, "world", "Hello world", "Hello world"},
        {"nothing committed yet", {}, "world", "world", "world"},
    };
    // Both kinds of request go through the same commit and should differ in the reason alone.
    for (const Kind kind : {Kind::endOfUtterance, Kind::manualCommit}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name + (kind == Kind::endOfUtterance ? " / end of utterance" : " / manual"));
            Recorder local;
            auto layer = PunctuationCommitLayer::create(timeoutSeconds, {".", "?", "!"}, true, clock, scheduler);
            for (const auto& text : c.before) {
                layer->processPartialText(text);
                // Commits what the partial left as ghost. After "Hello. " the ghost is empty, so
                // this changes nothing; after "Hello" it moves the word over.
                layer->manualCommit();
            }
            EXPECT_EQ(layer->processPartialText(c.partial).totalText, c.total);
            // Installed after the partial text, so this recorder sees the ghost commit and nothing
            // before it.
            layer->setUpdateCallback(local.callback());
            clock.advance(1s);
            const auto update = kind == Kind::endOfUtterance ? layer->processEOU() : layer->manualCommit();
            EXPECT_EQ(update.committedText, c.committed);
            EXPECT_EQ(update.ghostText, "");
            EXPECT_EQ(update.totalText, c.committed);
            ASSERT_TRUE(update.lastCommitReason);
            EXPECT_EQ(update.lastCommitReason->kind, kind);
            EXPECT_EQ(update.timestamp, clock.wallNow());
            // The partial armed a timer, and the request must have cancelled it. The scheduler is
            // shared by the cases, so one left behind would also show up in the next.
            EXPECT_EQ(scheduler.pendingCount(), 0u);
            const auto seen = local.updates();
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0].committedText, c.committed);
        }
    }
}

// A ghost commit leaves "Hello world" without a trailing space, so the next punctuation commit has
// to add the separator itself.
TEST_F(PunctuationCommitLayerTest, APunctuationCommitAfterAGhostCommitStartsANewWord) {
    auto layer = makeLayer();
    layer->processPartialText("Hello world");
    layer->manualCommit();
    auto update = layer->processPartialText("Next one.");
    EXPECT_EQ(update.committedText, "Hello world Next one. ");
    EXPECT_EQ(update.totalText, "Hello world Next one. ");

    // No second space where the committed text already ends in one.
    layer->processPartialText("Then ");
    // Commits the ghost "Then " with its own trailing space, which is why "more!" follows without
    // another one.
    layer->processEOU();
    update = layer->processPartialText("more!");
    EXPECT_EQ(update.committedText, "Hello world Next one. Then more! ");
}

// "One. Two" commits "One. " and leaves "Two"; "three" replaces that ghost and arms a timer. The
// reset thus has committed text, ghost and timer to clear.
TEST_F(PunctuationCommitLayerTest, ResetEmptiesEverythingAndCancelsTheTimer) {
    auto layer = makeLayer();
    layer->processPartialText("One. Two");
    layer->processPartialText("three");
    layer->reset();
    const auto updates = recorder.updates();
    // Two partial texts and the reset, which reports its empty state without a reason.
    ASSERT_EQ(updates.size(), 3u);
    EXPECT_EQ(updates.back().committedText, "");
    EXPECT_EQ(updates.back().ghostText, "");
    EXPECT_EQ(updates.back().totalText, "");
    EXPECT_FALSE(updates.back().lastCommitReason);
    // Would fire the timer armed by "three" if the reset had left it pending.
    scheduler.advance(timeout);
    settle(*layer);
    EXPECT_EQ(recorder.updates().size(), 3u);
    // An end of utterance straight after finds nothing, neither old committed text nor a ghost.
    EXPECT_EQ(layer->processEOU().totalText, "");
}

TEST_F(PunctuationCommitLayerTest, RefusesATimeoutItCannotSchedule) {
    // A negative value, two that are not finite, and 1e10 s, whose 1e19 ns exceed the signed
    // 64-bit limit of about 9.22e18.
    for (const double bad : {-0.001, std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(), 1e10}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(PunctuationCommitLayer::create(bad, {"."}, true, clock, scheduler), std::invalid_argument);
    }
    // Zero is a valid pause, and 1e9 s is 1e18 ns, which still fits. The getter returns the
    // seconds as they were given.
    for (const double good : {0.0, 1e9}) {
        EXPECT_EQ(PunctuationCommitLayer::create(good, {"."}, true, clock, scheduler)->debounceTimeout(), good);
    }
}

// The refusal is thrown inside the callback and caught there, so the outer partial text completes
// normally.
TEST_F(PunctuationCommitLayerTest, ACallbackThatCallsBackIsRefusedNotDeadlocked) {
    auto layer = PunctuationCommitLayer::create(timeoutSeconds, {"."}, true, clock, scheduler);
    bool refused = false;
    layer->setUpdateCallback([&](const CommitLayerUpdate&) {
        try {
            // Runs on the layer's own executor, where the check throws before anything is queued.
            layer->manualCommit();
        } catch (const std::logic_error&) {
            refused = true;
        }
    });
    layer->processPartialText("Hi.");
    EXPECT_TRUE(refused);
}

// Equality covers kind and mark. Reasons other than punctuation carry an empty mark, so they
// compare by kind alone.
TEST(CommitReasonTest, PunctuationReasonsCompareByTheirMark) {
    EXPECT_EQ(CommitReason::punctuation("."), CommitReason::punctuation("."));
    EXPECT_NE(CommitReason::punctuation("."), CommitReason::punctuation("!"));
    EXPECT_NE(CommitReason::manualCommit(), CommitReason::endOfUtterance());
    EXPECT_EQ(CommitReason::debounceTimeout(), CommitReason::debounceTimeout());
}

}  // namespace commit_layer_test
}  // namespace coravox
