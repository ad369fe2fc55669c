#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/concurrency/scheduler.h"
#include "speech/polish/correcting_model.h"
#include "speech/polish/corrector_outcome.h"

namespace velmar {

// Corrects a dictation with a language model while it is spoken: every time the finished part of
// the prepared text (up to its last sentence or clause mark followed by white space) has grown by
// `minimumGrowth` characters, that piece is corrected in the background; at the end only the
// rest is corrected, within a small budget, with guards against a model that rewrites, drops
// numbers or loses protected terms. One per dictation; safe to call from any thread.
class IncrementalCorrector {
public:
    // Starts a background correction. The default runs it on a thread the corrector keeps; when
    // the corrector goes, a model call still running is stopped and its thread joined.
    using TaskStarter = std::function<void(std::function<void()>)>;

    // `timers` measures the budget of finish (the process's speech timers when null).
    IncrementalCorrector(std::shared_ptr<const CorrectingModel> model, int minimumGrowth,
                         std::shared_ptr<platform::Scheduler> timers = nullptr,
                         TaskStarter startTask = nullptr);
    ~IncrementalCorrector();
    IncrementalCorrector(const IncrementalCorrector&) = delete;
    IncrementalCorrector& operator=(const IncrementalCorrector&) = delete;

    // Takes the prepared text so far; returns at once, never waiting for the model.
    void feed(const std::string& prepared);

    // The corrected whole text, or `prepared` unchanged with the reason. Waits at most `budget`
    // seconds for a running background correction, then corrects the rest with a time-out of
    // min(budget, 0.6 s + 8 ms per character). Never throws; a stop request ends the waits early
    // and a model call it interrupts gives "cancelled".
    CorrectorOutcome finish(const std::string& prepared, const std::vector<std::string>& protectedTerms,
                            double budget, std::stop_token stop = {});

    // How many background results were accepted.
    int backgroundCorrections() const;

    // The finished part of a text: up to and including its last ".,;!?…" that is followed by
    // white space; empty without one.
    static std::string stablePrefix(const std::string& text);
    // Whether a model's answer can be a correction of `source` rather than something else: at
    // least half of its words (dropped fillers and words a resolved self-correction takes back
    // aside), at most about twice its length, and its last words near the end.
    static bool isPlausible(const std::string& candidate, const std::string& source);
    static std::string joinCorrected(const std::string& a, const std::string& b);

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace velmar
