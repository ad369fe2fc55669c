#include "speech/polish/incremental_corrector.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "core/text/literal_terms.h"
#include "core/text/numeric_fidelity.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/concurrency/clock.h"
#include "platform/regex/regex.h"
#include "platform/text/text.h"
#include "platform/text/utf16_range.h"
#include "speech/polish/corrector_prompt.h"
#include "speech/polish/meaning_fidelity.h"
#include "speech/providers/speech_timers.h"

namespace velmar {
namespace {

constexpr double kBackgroundTimeout = 4.0;
constexpr std::size_t kMaximumFinalTail = 600;

std::size_t characters(const std::string& text) { return platform::text::graphemeCount(text); }

// Whether `text` begins with the characters of `prefix` (canonically equivalent ones count).
bool startsWithCharacters(const std::string& text, const std::string& prefix) {
    const std::string head = platform::text::prefixGraphemes(text, characters(prefix));
    return head == prefix || platform::text::normalizedNFC(head) == platform::text::normalizedNFC(prefix);
}

std::string droppingFirstCharacters(const std::string& text, std::size_t count) {
    return text.substr(platform::text::prefixGraphemes(text, count).size());
}

// The rest of `text` after the characters of `prefix`, horizontal white space trimmed.
std::string tailAfter(const std::string& text, const std::string& prefix) {
    return platform::text::trimmingWhitespace(droppingFirstCharacters(text, characters(prefix)));
}

// The line breaks that open a tail: a paragraph that began at the seam.
std::string leadingLineBreaks(const std::string& tail) {
    std::string breaks;
    for (const char32_t c : platform::text::scalars(tail)) {
        if (!platform::text::isTrimWhitespaceOrNewline(c)) break;
        if (!platform::text::isTrimWhitespace(c)) breaks += platform::text::fromScalars(std::u32string_view(&c, 1));
    }
    return breaks;
}

// Two trimmed pieces with `separator` between them, or the one that is not empty.
std::string joinedWith(const std::string& left, const std::string& right, std::string_view separator) {
    if (left.empty()) return right;
    if (right.empty()) return left;
    return left + std::string(separator) + right;
}

// The corrected pieces joined as the dictation had them: with the line breaks that began the
// tail, which the model's answer comes back without, or else with one space.
std::string joinAtSeam(const std::string& base, const std::string& result, const std::string& tail) {
    const std::string breaks = leadingLineBreaks(tail);
    if (breaks.empty()) return IncrementalCorrector::joinCorrected(base, result);
    const std::u32string answer = platform::text::scalars(platform::text::trimmingWhitespace(result));
    std::size_t start = 0;
    while (start < answer.size() && platform::text::isTrimWhitespaceOrNewline(answer[start])) ++start;
    return joinedWith(platform::text::trimmingWhitespace(base),
                      platform::text::fromScalars(std::u32string_view(answer).substr(start)), breaks);
}

// Whether a model's answer may stand for `tail`: not something else, the same numbers, the same meaning.
bool acceptable(const std::string& result, const std::string& tail) {
    return IncrementalCorrector::isPlausible(result, tail) && NumericFidelity::preservesNumbers(tail, result) &&
           MeaningFidelity::preservesMeaning(tail, result);
}

// The model's answer without quotation marks or a code fence around it that the tail lacks.
std::optional<std::string> unwrappedAnswer(std::optional<std::string> result, const std::string& tail) {
    if (result) result = MeaningFidelity::unwrapped(*result, tail);
    return result;
}

// One background correction, awaited by finish.
struct InFlight {
    std::mutex mutex;
    std::condition_variable_any changed;
    bool ended = false;

    void end() {
        {
            std::lock_guard lock(mutex);
            ended = true;
        }
        changed.notify_all();
    }
};

// Whether the task ended within `budget` seconds; a stop ends the wait early (false). The task
// itself is never cancelled.
bool awaitInFlight(const std::shared_ptr<InFlight>& task, double budget, const std::stop_token& stop,
                   platform::Scheduler& timers) {
    std::unique_lock lock(task->mutex);
    if (task->ended || !(budget > 0)) return task->ended;
    auto expired = std::make_shared<bool>(false);
    lock.unlock();
    platform::TimerHandle timer = timers.schedule(platform::durationFromSeconds(budget), [task, expired] {
        {
            std::lock_guard guard(task->mutex);
            *expired = true;
        }
        task->changed.notify_all();
    });
    lock.lock();
    task->changed.wait(lock, stop, [&] { return task->ended || *expired; });
    const bool ended = task->ended;
    lock.unlock();
    timer.cancel();
    return ended;
}

// A background correction on a thread of the corrector's own.
struct Worker {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
};

}  // namespace

struct IncrementalCorrector::State : std::enable_shared_from_this<IncrementalCorrector::State> {
    std::shared_ptr<const CorrectingModel> model;
    int minimumGrowth = 0;
    std::shared_ptr<platform::Scheduler> timers;
    TaskStarter startTask;

    mutable std::mutex mutex;
    std::string stable;
    std::string correctedRaw;
    std::string correctedText;
    std::shared_ptr<InFlight> inFlight;
    std::string attempted;
    int backgroundCorrections = 0;

    // Requested when the corrector goes: a model call still running ends at once.
    std::stop_source stopping;
    std::mutex workersMutex;
    std::vector<Worker> workers;
    bool closed = false;

    void startOnOwnThread(std::function<void()> job);
    // Every worker, for joining; none starts afterwards.
    std::vector<Worker> close();

    // These run under `mutex` and return the background job to start once it is released.
    std::function<void()> launchBackgroundCorrection();
    std::function<void()> acceptBackgroundResult(const std::string& started, const std::string& tail,
                                                 const std::string& base, const std::optional<std::string>& result);
};

std::function<void()> IncrementalCorrector::State::launchBackgroundCorrection() {
    if (stable == attempted) return nullptr;
    if (!(characters(correctedRaw) + static_cast<std::size_t>(minimumGrowth / 2) < characters(stable))) return nullptr;
    // Once the finished part has moved away from what was corrected, nothing more is tried.
    if (!correctedRaw.empty() && !startsWithCharacters(stable, correctedRaw)) return nullptr;
    attempted = stable;
    std::string base = correctedText;
    std::string tail = tailAfter(stable, correctedRaw);
    if (tail.empty()) return nullptr;

    auto task = std::make_shared<InFlight>();
    inFlight = task;
    return [weak = weak_from_this(), task, started = stable, tail = std::move(tail), base = std::move(base)] {
        std::shared_ptr<State> self = weak.lock();
        if (!self) {
            task->end();
            return;
        }
        const std::stop_token stop = self->stopping.get_token();
        std::optional<std::string> result;
        try {
            result = base.empty()
                         ? self->model->correct(tail, CorrectorPrompt::instructions, kBackgroundTimeout, stop)
                         : self->model->correct(CorrectorPrompt::continuation(base, tail),
                                                CorrectorPrompt::continuationInstructions, kBackgroundTimeout, stop);
        } catch (...) {
            // A failed piece is only skipped; the next growth tries again.
            result.reset();
        }
        result = unwrappedAnswer(std::move(result), tail);
        // The corrector has gone: nobody reads a result any more.
        if (stop.stop_requested()) {
            task->end();
            return;
        }
        std::function<void()> next;
        {
            std::lock_guard lock(self->mutex);
            next = self->acceptBackgroundResult(started, tail, base, result);
        }
        task->end();
        if (next) self->startTask(std::move(next));
    };
}

std::function<void()> IncrementalCorrector::State::acceptBackgroundResult(const std::string& started,
                                                                          const std::string& tail,
                                                                          const std::string& base,
                                                                          const std::optional<std::string>& result) {
    inFlight.reset();
    if (result && acceptable(*result, tail)) {
        correctedRaw = started;
        correctedText = base.empty() ? *result : joinAtSeam(base, *result, tail);
        ++backgroundCorrections;
    }
    if (characters(correctedRaw) + static_cast<std::size_t>(minimumGrowth) < characters(stable)) {
        return launchBackgroundCorrection();
    }
    return nullptr;
}

void IncrementalCorrector::State::startOnOwnThread(std::function<void()> job) {
    // Declared before the lock, so that these are joined once it is released.
    std::vector<Worker> finished;
    std::lock_guard lock(workersMutex);
    if (closed) return;
    // A worker whose job has ended is past its last step, so joining it is quick; a worker
    // starting the next piece is not done yet and is never joined by itself.
    const auto ended = std::stable_partition(workers.begin(), workers.end(),
                                             [](const Worker& worker) { return !worker.done->load(); });
    std::move(ended, workers.end(), std::back_inserter(finished));
    workers.erase(ended, workers.end());
    auto done = std::make_shared<std::atomic<bool>>(false);
    workers.push_back({std::jthread([job = std::move(job), done] {
                           job();
                           done->store(true);
                       }),
                       done});
}

std::vector<Worker> IncrementalCorrector::State::close() {
    std::lock_guard lock(workersMutex);
    closed = true;
    return std::exchange(workers, {});
}

IncrementalCorrector::IncrementalCorrector(std::shared_ptr<const CorrectingModel> model, int minimumGrowth,
                                           std::shared_ptr<platform::Scheduler> timers, TaskStarter startTask)
    : state_(std::make_shared<State>()) {
    state_->model = std::move(model);
    state_->minimumGrowth = minimumGrowth;
    state_->timers = timers ? std::move(timers) : speechTimers();
    State* state = state_.get();
    state_->startTask = startTask ? std::move(startTask)
                                  : TaskStarter([state](std::function<void()> job) {
                                        state->startOnOwnThread(std::move(job));
                                    });
}

IncrementalCorrector::~IncrementalCorrector() {
    std::vector<Worker> workers = state_->close();
    state_->stopping.request_stop();
    // The model calls end with the stop; each worker is joined as `workers` goes.
}

void IncrementalCorrector::feed(const std::string& prepared) {
    const std::string candidate = stablePrefix(prepared);
    std::function<void()> job;
    {
        std::lock_guard lock(state_->mutex);
        // The candidate need not extend the stable part; it only has to be long enough.
        if (characters(candidate) < characters(state_->stable) + static_cast<std::size_t>(state_->minimumGrowth)) {
            return;
        }
        state_->stable = candidate;
        if (!state_->inFlight) job = state_->launchBackgroundCorrection();
    }
    if (job) state_->startTask(std::move(job));
}

CorrectorOutcome IncrementalCorrector::finish(const std::string& prepared,
                                              const std::vector<std::string>& protectedTerms, double budget,
                                              std::stop_token stop) {
    std::shared_ptr<InFlight> running;
    {
        std::lock_guard lock(state_->mutex);
        running = state_->inFlight;
    }
    // Whether it ended in time makes no difference: a late result still lands in the fields.
    if (running) awaitInFlight(running, budget, stop, *state_->timers);

    std::string base;
    std::string tail = prepared;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->correctedRaw.empty() && startsWithCharacters(prepared, state_->correctedRaw)) {
            base = state_->correctedText;
            tail = tailAfter(prepared, state_->correctedRaw);
        }
    }
    auto fallback = [&](const char* reason) { return CorrectorOutcome{prepared, false, reason}; };

    if (tail.empty()) return {base, true, std::nullopt};
    const std::size_t tailLength = characters(tail);
    if (tailLength > kMaximumFinalTail) return fallback("too-long-for-budget");

    const double timeout = std::min(budget, 0.6 + 0.008 * static_cast<double>(tailLength));
    std::optional<std::string> result;
    try {
        result = base.empty()
                     ? state_->model->correct(tail, CorrectorPrompt::instructions, timeout, stop)
                     : state_->model->correct(CorrectorPrompt::continuation(base, tail),
                                              CorrectorPrompt::continuationInstructions, timeout, stop);
    } catch (const platform::CancellationError&) {
        return fallback("cancelled");
    } catch (...) {
        return fallback("timeout");
    }
    result = unwrappedAnswer(std::move(result), tail);
    if (!result || !isPlausible(*result, tail)) return fallback("implausible");
    const std::string combined = base.empty() ? *result : joinAtSeam(base, *result, tail);
    if (!NumericFidelity::preservesNumbers(prepared, combined)) return fallback("numbers-changed");
    for (const std::string& term : protectedTerms) {
        if (LiteralTerms::contains(term, prepared) && !LiteralTerms::contains(term, combined)) {
            return fallback("protected-term-changed");
        }
    }
    if (!MeaningFidelity::preservesMeaning(tail, *result)) return fallback("meaning-changed");
    return {combined, true, std::nullopt};
}

int IncrementalCorrector::backgroundCorrections() const {
    std::lock_guard lock(state_->mutex);
    return state_->backgroundCorrections;
}

std::string IncrementalCorrector::stablePrefix(const std::string& text) {
    // Compiled afresh each time, as it is cheap next to a model call.
    const auto boundary = platform::Regex::compile("[.,;!?…](?=\\s)");
    if (!boundary) return {};
    const std::u16string utf16 = platform::toUtf16(text);
    const std::vector<platform::RegexMatch> matches = boundary->matches(std::u16string_view(utf16));
    if (matches.empty()) return {};
    const auto end = static_cast<std::size_t>(matches.back().range().end());
    return platform::toUtf8(std::u16string_view(utf16).substr(0, end));
}

bool IncrementalCorrector::isPlausible(const std::string& candidate, const std::string& source) {
    const std::size_t s = platform::text::words(source).size();
    const std::size_t c = platform::text::words(candidate).size();
    if (s == 0) return false;
    // Dropped fillers and the words a resolved self-correction takes back are not missing.
    const std::size_t half = (s - std::min(s, MeaningFidelity::wordsLetGo(source, candidate))) / 2;
    if (c < std::max<std::size_t>(half, 1)) return false;
    if (c > 2 * s + 2) return false;
    if (characters(candidate) > 2 * characters(source) + 40) return false;
    // Half the words are enough only when the end is among them: an answer cut short is none.
    return MeaningFidelity::keepsTheEnd(source, candidate);
}

std::string IncrementalCorrector::joinCorrected(const std::string& a, const std::string& b) {
    return joinedWith(platform::text::trimmingWhitespace(a), platform::text::trimmingWhitespace(b), " ");
}

}  // namespace velmar
