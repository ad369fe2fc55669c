#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/concurrency/clock.h"
#include "platform/concurrency/scheduler.h"
#include "platform/concurrency/serial_executor.h"

namespace coravox {

// Why text was committed. Two reasons are equal when they are the same kind and, for
// punctuation, carry the same mark.
struct CommitReason {
    enum class Kind { punctuation, debounceTimeout, manualCommit, endOfUtterance };

    Kind kind = Kind::manualCommit;
    std::string mark;  // the mark as it stood in the text; empty unless kind is punctuation

    static CommitReason punctuation(std::string mark) { return {Kind::punctuation, std::move(mark)}; }
    static CommitReason debounceTimeout() { return {Kind::debounceTimeout, {}}; }
    static CommitReason manualCommit() { return {Kind::manualCommit, {}}; }
    static CommitReason endOfUtterance() { return {Kind::endOfUtterance, {}}; }

    friend bool operator==(const CommitReason&, const CommitReason&) = default;
};

struct CommitLayerUpdate {
    std::string committedText;
    std::string ghostText;
    // What the caller shows: the committed text, then the ghost, with one space between them when
    // the committed text ends in a visible character (so it reads as a ghost commit would).
    std::string totalText;
    // None for a partial text without a mark and for a reset.
    std::optional<CommitReason> lastCommitReason;
    std::chrono::system_clock::time_point timestamp;
};

// Turns changing partial transcripts into text that only grows: each partial text is split after
// its last punctuation mark, the part up to the mark (and the white space after it) is committed
// for good, the rest stays as ghost text that the next partial replaces. Ghost text is committed
// at the end of an utterance, on request, and, when so configured, after a pause without a new
// partial.
//
// Owned through a shared_ptr: the pause timer holds only a weak reference, so a layer dropped with
// a timer pending simply goes away and the timer ends without an update. Operations run one at a
// time on the layer's own executor; the update callback runs there too, synchronously, before the
// operation returns, so it must not wait for the layer.
class PunctuationCommitLayer : public std::enable_shared_from_this<PunctuationCommitLayer> {
    struct Passkey {};

public:
    using UpdateCallback = std::function<void(const CommitLayerUpdate&)>;

    // std::invalid_argument unless debounceTimeout is a finite number of seconds, zero or more,
    // whose nanosecond count fits a signed 64-bit duration. Timestamps come from the clock's wall
    // time; the pause timer runs on the scheduler. Both must outlive the layer and its timers.
    static std::shared_ptr<PunctuationCommitLayer> create(double debounceTimeout,
                                                          std::set<std::string> punctuationMarks,
                                                          bool commitOnTimeout, platform::Clock& clock,
                                                          platform::Scheduler& scheduler);

    PunctuationCommitLayer(Passkey, double debounceTimeout, std::set<std::string> punctuationMarks,
                           bool commitOnTimeout, platform::Clock& clock, platform::Scheduler& scheduler);
    PunctuationCommitLayer(const PunctuationCommitLayer&) = delete;
    PunctuationCommitLayer& operator=(const PunctuationCommitLayer&) = delete;

    // Blocking forms. Called from the update callback (the layer's own executor) they throw
    // std::logic_error rather than wait for themselves.
    CommitLayerUpdate processPartialText(std::string text);
    CommitLayerUpdate processEOU();
    CommitLayerUpdate manualCommit();
    void reset();
    void setUpdateCallback(UpdateCallback callback);

    // The same operations queued without waiting; they run in the order they were queued.
    std::future<CommitLayerUpdate> processPartialTextAsync(std::string text);
    std::future<CommitLayerUpdate> processEOUAsync();
    std::future<CommitLayerUpdate> manualCommitAsync();
    std::future<void> resetAsync();
    std::future<void> setUpdateCallbackAsync(UpdateCallback callback);

    double debounceTimeout() const { return debounceTimeout_; }
    const std::set<std::string>& punctuationMarks() const { return punctuationMarks_; }
    bool commitOnTimeout() const { return commitOnTimeout_; }

private:
    struct PendingTimer;

    // Everything below runs on the executor.
    CommitLayerUpdate partialText(const std::string& text);
    std::optional<CommitLayerUpdate> commitGhost(CommitReason reason);
    void cancelTimer();
    void armTimer();
    void timerEntered(std::uint64_t generation);
    CommitLayerUpdate makeUpdate(std::optional<CommitReason> reason) const;
    void notify(const CommitLayerUpdate& update) const;

    const double debounceTimeout_;
    const std::chrono::nanoseconds debounceDelay_;
    const std::set<std::string> punctuationMarks_;
    const bool commitOnTimeout_;
    platform::Clock& clock_;
    platform::Scheduler& scheduler_;

    std::string committedText_;
    std::string ghostText_;
    std::shared_ptr<PendingTimer> debounceTask_;
    std::uint64_t debounceGeneration_ = 0;  // wraps
    UpdateCallback updateCallback_;

    // Last: stopped first on teardown, so no queued job runs against members already gone.
    platform::SerialExecutor executor_;
};

}  // namespace coravox
