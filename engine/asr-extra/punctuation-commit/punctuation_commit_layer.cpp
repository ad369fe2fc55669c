/*
 * Keeps a committed text and a replaceable ghost text, and moves text from the second to the first
 * on a mark, a request or a pause. Each public operation becomes a job on one serial executor, so
 * the state needs no lock; the blocking forms queue the same job and wait for it. An operation
 * that touches the text first cancels the pause timer, then changes the text, then reports one
 * update to the callback. A partial without a mark arms a new timer, whose wake-up queues a commit
 * that counts only if its generation is still current.
 */
#include "engine/asr-extra/punctuation-commit/punctuation_commit_layer.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/text/text.h"

namespace coravox {

namespace commit_layer_detail {

// Nanoseconds of the pause; they must fit the scheduler's signed 64-bit delay.
std::chrono::nanoseconds debounceDelay(double seconds) {
    constexpr double limit = 9223372036854775807.0;  // 2^63 - 1, rounded up to 2^63 as a double
    const double nanoseconds = seconds * 1'000'000'000.0;
    // The strict comparison keeps 2^63 itself out, which the cast below could not represent. 0.8 s
    // gives 800,000,000 ns and passes; 1e10 s gives 1e19 ns and is refused.
    if (!std::isfinite(seconds) || seconds < 0 || !(nanoseconds < limit)) {
        throw std::invalid_argument(
            "The debounce timeout must be a finite number of seconds, zero or more and below "
            "about 292 years.");
    }
    return std::chrono::nanoseconds(static_cast<std::int64_t>(nanoseconds));
}

// False for empty text, so callers add no space in front of the very first word.
bool endsInVisibleCharacter(const std::string& text) {
    return !text.empty() && !platform::text::isWhitespace(platform::text::lastGrapheme(text));
}

// Joins the half-open range [from, to); equal bounds give an empty string.
std::string joined(const std::vector<std::string>& characters, std::size_t from, std::size_t to) {
    std::string text;
    for (std::size_t i = from; i < to; ++i) {
        text += characters[i];
    }
    return text;
}

// Has to run before a blocking form waits: the executor runs one job at a time, so a job waiting
// for a later one would never finish.
void refuseFromOwnExecutor(const platform::SerialExecutor& executor) {
    if (executor.isCurrent()) {
        throw std::logic_error(
            "The commit layer was called from its own update callback and would wait for itself.");
    }
}

}  // namespace commit_layer_detail

// The task side of one pause timer: the scheduled wake-up and the task's own cancellation flag,
// which a wake-up already under way reads.
struct PunctuationCommitLayer::PendingTimer {
    platform::TimerHandle handle;
    // Atomic because cancelTimer sets it on the executor while the wake-up may be reading it
    // elsewhere.
    std::atomic<bool> cancelled{false};
};

std::shared_ptr<PunctuationCommitLayer> PunctuationCommitLayer::create(
    double debounceTimeout, std::set<std::string> punctuationMarks, bool commitOnTimeout,
    platform::Clock& clock, platform::Scheduler& scheduler) {
    // The layer must be owned by a shared_ptr, because armTimer takes a weak reference to it
    // through weak_from_this.
    return std::make_shared<PunctuationCommitLayer>(Passkey{}, debounceTimeout, std::move(punctuationMarks),
                                                    commitOnTimeout, clock, scheduler);
}

// The timeout is checked in the initializer list, so a bad one throws before any layer exists.
PunctuationCommitLayer::PunctuationCommitLayer(Passkey, double debounceTimeout,
                                               std::set<std::string> punctuationMarks, bool commitOnTimeout,
                                               platform::Clock& clock, platform::Scheduler& scheduler)
    : debounceTimeout_(debounceTimeout),
      debounceDelay_(commit_layer_detail::debounceDelay(debounceTimeout)),
      punctuationMarks_(std::move(punctuationMarks)),
      commitOnTimeout_(commitOnTimeout),
      clock_(clock),
      scheduler_(scheduler) {}

CommitLayerUpdate PunctuationCommitLayer::processPartialText(std::string text) {
    commit_layer_detail::refuseFromOwnExecutor(executor_);
    return processPartialTextAsync(std::move(text)).get();
}

CommitLayerUpdate PunctuationCommitLayer::processEOU() {
    commit_layer_detail::refuseFromOwnExecutor(executor_);
    return processEOUAsync().get();
}

CommitLayerUpdate PunctuationCommitLayer::manualCommit() {
    commit_layer_detail::refuseFromOwnExecutor(executor_);
    return manualCommitAsync().get();
}

void PunctuationCommitLayer::reset() {
    commit_layer_detail::refuseFromOwnExecutor(executor_);
    resetAsync().get();
}

void PunctuationCommitLayer::setUpdateCallback(UpdateCallback callback) {
    commit_layer_detail::refuseFromOwnExecutor(executor_);
    setUpdateCallbackAsync(std::move(callback)).get();
}

std::future<CommitLayerUpdate> PunctuationCommitLayer::processPartialTextAsync(std::string text) {
    return executor_.submit([this, text = std::move(text)] {
        // Cancels even when the new text will commit by a mark; otherwise the old pause could
        // still commit the ghost this text leaves behind.
        cancelTimer();
        CommitLayerUpdate update = partialText(text);
        notify(update);
        return update;
    });
}

std::future<CommitLayerUpdate> PunctuationCommitLayer::processEOUAsync() {
    return executor_.submit([this] {
        cancelTimer();
        // The dereference holds because commitGhost returns nothing only for a debounceTimeout
        // reason. The same goes for manualCommitAsync.
        return *commitGhost(CommitReason::endOfUtterance());
    });
}

std::future<CommitLayerUpdate> PunctuationCommitLayer::manualCommitAsync() {
    return executor_.submit([this] {
        cancelTimer();
        return *commitGhost(CommitReason::manualCommit());
    });
}

std::future<void> PunctuationCommitLayer::resetAsync() {
    // Keeps the callback installed and sends it one empty update without a reason.
    return executor_.submit([this] {
        cancelTimer();
        committedText_.clear();
        ghostText_.clear();
        notify(makeUpdate(std::nullopt));
    });
}

std::future<void> PunctuationCommitLayer::setUpdateCallbackAsync(UpdateCallback callback) {
    return executor_.submit([this, callback = std::move(callback)]() mutable {
        updateCallback_ = std::move(callback);
    });
}

// Searches backwards for the last mark. In "Hello world. How are" the mark is character 11, so p
// is 12 and b, past the space, is 13: "Hello world. " is committed and "How are" becomes the
// ghost.
CommitLayerUpdate PunctuationCommitLayer::partialText(const std::string& text) {
    // Marks are compared with whole graphemes, so a full stop with a combining accent does not
    // match ".".
    const std::vector<std::string> characters = platform::text::graphemes(text);
    std::size_t p = characters.size();
    while (p > 0 && !punctuationMarks_.contains(characters[p - 1])) {
        --p;
    }
    // No mark: the whole text replaces the ghost, and the timer is armed even when that text is
    // empty.
    if (p == 0) {
        ghostText_ = commit_layer_detail::joined(characters, 0, characters.size());
        armTimer();
        return makeUpdate(std::nullopt);
    }
    const std::size_t mark = p - 1;
    const std::size_t a = p;
    std::size_t b = a;
    while (b < characters.size() && platform::text::isWhitespace(characters[b])) {
        ++b;
    }
    // After a ghost commit the committed text ends in a word; the new head is a new word.
    if (commit_layer_detail::endsInVisibleCharacter(committedText_)) {
        committedText_ += ' ';
    }
    // Appends without comparing to earlier partials, so the same marked text sent twice is
    // committed twice.
    committedText_ += commit_layer_detail::joined(characters, 0, a);
    // Without white space after the mark one space is added: "Hi!" commits "Hi! ". A punctuation
    // commit thus always leaves a separator for what follows.
    committedText_ += b > a ? commit_layer_detail::joined(characters, a, b) : std::string(" ");
    ghostText_ = commit_layer_detail::joined(characters, b, characters.size());
    return makeUpdate(CommitReason::punctuation(characters[mark]));
}

std::optional<CommitLayerUpdate> PunctuationCommitLayer::commitGhost(CommitReason reason) {
    const bool fromTimer = reason.kind == CommitReason::Kind::debounceTimeout;
    // An explicit request is answered with an update even when there is nothing to commit; a pause
    // then stays silent.
    if (ghostText_.empty()) {
        if (fromTimer) {
            return std::nullopt;
        }
        CommitLayerUpdate update = makeUpdate(std::move(reason));
        notify(update);
        return update;
    }
    // "Hello" followed by the ghost "world" becomes "Hello world", while "Hello " gets no second
    // space.
    if (commit_layer_detail::endsInVisibleCharacter(committedText_)) {
        committedText_ += ' ';
    }
    committedText_ += ghostText_;
    ghostText_.clear();
    CommitLayerUpdate update = makeUpdate(std::move(reason));
    notify(update);
    return update;
}

void PunctuationCommitLayer::cancelTimer() {
    if (debounceTask_) {
        debounceTask_->cancelled = true;
        debounceTask_->handle.cancel();
        debounceTask_.reset();
    }
    // Raised even without a pending timer, so a commit job that a timer has already queued is
    // recognised as outdated.
    ++debounceGeneration_;
}

void PunctuationCommitLayer::armTimer() {
    cancelTimer();
    // Read after cancelTimer has raised it; a value taken earlier would never match, and the pause
    // would commit nothing.
    const std::uint64_t generation = debounceGeneration_;
    auto timer = std::make_shared<PendingTimer>();
    std::weak_ptr<PunctuationCommitLayer> weakLayer = weak_from_this();
    const bool commitOnTimeout = commitOnTimeout_;
    // The wake-up holds the timer weakly too: the layer owns it, and a cancel drops it.
    std::weak_ptr<PendingTimer> weakTimer = timer;
    timer->handle = scheduler_.schedule(
        debounceDelay_,
        [weakLayer = std::move(weakLayer), weakTimer = std::move(weakTimer), commitOnTimeout, generation] {
            auto isCancelled = [&weakTimer] {
                auto timer = weakTimer.lock();
                return !timer || timer->cancelled.load();
            };
            if (isCancelled()) {
                return;
            }
            std::shared_ptr<PunctuationCommitLayer> layer = weakLayer.lock();
            // Asks about cancellation again, since an operation may have cancelled the timer after
            // the first check.
            if (!layer || !commitOnTimeout || isCancelled()) {
                return;
            }
            // Queued, not awaited: a teardown cancels the job before it runs, and the job keeps no
            // reference of its own, so the layer is never destroyed on its own executor.
            PunctuationCommitLayer* self = layer.get();
            (void)self->executor_.submit([self, generation] { self->timerEntered(generation); });
        });
    // This strong reference is what keeps the wake-up's weak one alive once armTimer returns.
    debounceTask_ = std::move(timer);
}

void PunctuationCommitLayer::timerEntered(std::uint64_t generation) {
    // A later operation cancelled this timer after it had woken.
    if (debounceGeneration_ != generation) {
        return;
    }
    // The returned update can be dropped because commitGhost has already passed it to the
    // callback.
    commitGhost(CommitReason::debounceTimeout());
}

CommitLayerUpdate PunctuationCommitLayer::makeUpdate(std::optional<CommitReason> reason) const {
    CommitLayerUpdate update;
    update.committedText = committedText_;
    update.ghostText = ghostText_;
    update.totalText = committedText_;
    // Adds the space to the total only; the committed text stays as it is until a commit adds its
    // own separator.
    if (!ghostText_.empty() && commit_layer_detail::endsInVisibleCharacter(committedText_)) {
        update.totalText += ' ';
    }
    update.totalText += ghostText_;
    update.lastCommitReason = std::move(reason);
    update.timestamp = clock_.wallNow();
    return update;
}

void PunctuationCommitLayer::notify(const CommitLayerUpdate& update) const {
    // Calling an empty std::function would throw, so updates without a callback are just returned
    // to the caller.
    if (updateCallback_) {
        updateCallback_(update);
    }
}

}  // namespace coravox
