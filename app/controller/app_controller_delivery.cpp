/*
 * Takes a finished recognition result through text clean-up and puts the outcome into another
 * application's field, or onto the overlay card. The polishing run rewrites the text in stages,
 * asks which field has focus, picks a route and hands the payload to the insertion adapter. A
 * separate task, started by the release capture, looks for the focused field and leaves it in
 * `releaseTarget_`, which the route choice reads later. Both share the controller's members, and
 * `activeID_` tells whether a dictation is still current. It has to be compared again after a
 * suspension before shared state is written.
 */
#include "app/controller/app_controller.h"

#include <algorithm>
#include <array>

#include "app/controller/menu_focus.h"
#include "app/hotkey/hotkey_manager.h"
#include "app/overlay/overlay_controller.h"
#include "app/settings/app_settings.h"
#include "app/stores/dictionary_store.h"
#include "app/stores/latency_store.h"
#include "app/stores/snippet_store.h"
#include "app/stores/usage_store.h"
#include "core/policies/ai_polish_policy.h"
#include "core/policies/insertion_policy.h"
#include "core/text/email_layout.h"
#include "core/text/paragraph_splitter.h"
#include "core/text/sentence_assembler.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/text/text.h"

namespace velmar {

namespace {

// Shown when a dictation that ended for silence leaves only white space after polishing.
constexpr std::string_view nothingRecordedText = "Nic jsme nezaznamenali.";
constexpr double correctorBudget = 1.2;
// Seconds waited before each retry, not offsets from the release. The retries start about 60, 180,
// 380, 680 and 1130 ms after the first attempt, plus whatever time the attempts themselves take.
constexpr std::array<double, 5> releaseRetryDelays{0.06, 0.12, 0.2, 0.3, 0.45};

}  // namespace

// MARK: post-recognition

AppController::FastText AppController::polishRecognised(const std::vector<TranscriptSegment>& segments,
                                                        const std::string& text,
                                                        const std::vector<std::string>& protectedTerms,
                                                        const DictationStyle& style,
                                                        const std::vector<DictionaryEntry>& entries,
                                                        std::function<std::optional<std::string>()> clipboard) {
    auto& settings = services_.settings;
    FastPolishEngine engine(settings.normalization(), services_.snippets.snippets(), true, true,
                            settings.personalFillers(), clock_.wallNow(), std::move(clipboard), services_.timeZone);
    std::vector<TranscriptSegment> pieces = segments;
    // A result may come without segments. The whole text then becomes one piece with zero times,
    // so the sentence assembly below has input but no pauses to go by.
    if (pieces.empty()) {
        pieces.push_back(TranscriptSegment{text, 0, 0});
    }
    const auto sentences = SentenceAssembler::sentences(pieces, protectedTerms, SentenceAssembler::sentencePause);
    // With splitting switched off in the settings the style is not consulted at all.
    const ParagraphMode mode = settings.paragraphSplitting() ? paragraphModeFor(style.id) : ParagraphMode::off;
    std::string joined;
    for (const auto& sentence : sentences) {
        // The separator goes before each sentence but the first, so "A." and "B." give "A. B."
        // with no space at either end.
        if (!joined.empty()) {
            joined += ' ';
        }
        joined += sentence.text;
    }
    const std::string tidied = SentenceAssembler::tidy(joined, protectedTerms, true);
    FastText result;
    result.fast = engine.polish(tidied, entries);
    // The sentences date from before the tidying and the engine pass, so their wording can differ
    // from the text being split. `result.fast.text` stays unsplit, and the paragraphs exist only
    // in `result.text`.
    result.text = ParagraphSplitter::apply(result.fast.text, sentences, mode);
    return result;
}

// Runs the stages in order on one local `text`, each replacing the result of the last. After a
// suspension two things are checked: a requested stop leaves by `CancellationError`, while a
// dictation that is no longer active cancels its start task and returns quietly. The stop is
// tested first, so it wins when both hold. A new `co_await` here needs the same pair of checks
// before `record_` or other members are touched.
platform::Task<void> AppController::runPipeline(STTResult result, SessionBundle& bundle, std::stop_token stop) {
    const platform::Uuid id = bundle.id;
    auto& settings = services_.settings;
    if (stop.stop_requested()) {
        throw platform::CancellationError();
    }
    if (activeID_ != id) {
        bundle.startTask.cancel();
        co_return;
    }
    // Without a recorded release the current time stands in, so the latency measured from it
    // starts near zero instead of failing.
    const double releaseTime = releasedAt_.value_or(uptimeNow());
    const double audioSeconds = bundle.audioSeconds;
    record_.release_to_stt_final_ms = LatencyRecord::milliseconds(releaseTime, uptimeNow());
    record_.recovery_count = result.recoveryCount;
    transition(DictationState::polishing);
    const double polishingStart = uptimeNow();

    // The clipboard is passed as a callable, so nothing is read from it at this point.
    const FastText prepared = polishRecognised(result.segments, result.text, bundle.protectedTerms, bundle.style,
                                               bundle.entries, [this] { return clipboardReader(); });
    const FastPolishResult& fast = prepared.fast;
    std::string text = prepared.text;
    // Keeps the text as it was before the corrector and the smart polish. It stays empty unless
    // diagnostics are enabled.
    const std::string diagnostics = settings.transcriptDiagnosticsEnabled() ? text : std::string();

    // A recording exactly as long as `longRecording` still qualifies. The direct style skips the
    // corrector whatever its length.
    if (bundle.corrector && !text.empty() && audioSeconds <= longRecording &&
        bundle.style.id != DictationStyle::direct().id) {
        auto corrector = bundle.corrector;
        auto terms = bundle.protectedTerms;
        // The lambda owns copies of what it needs, so the offloaded work does not reach into
        // `bundle` or this coroutine's locals while the run is suspended.
        auto correcting = offloaded([corrector, text, terms](std::stop_token token) {
            return corrector->finish(text, terms, correctorBudget, token);
        });
        const CorrectorOutcome outcome = co_await correcting;
        if (stop.stop_requested()) {
            throw platform::CancellationError();
        }
        if (activeID_ != id) {
            bundle.startTask.cancel();
            co_return;
        }
        record_.corrector_used = outcome.usedAI;
        if (outcome.reason) {
            log_.log(platform::LogLevel::notice, "corrector fell back: %{public}s", *outcome.reason);
        }
        // Taken even when a fallback reason was logged, so the corrector has to return usable text
        // in that case too.
        text = outcome.text;
    }

    // These counts come from the fast pass but are stored after the corrector's wait, when
    // `activeID_` has just been confirmed and `record_` still belongs to this dictation.
    record_.dictionary_corrections = fast.dictionaryCorrections;
    record_.snippet_count = fast.snippetCount;
    services_.snippets.markUsed(fast.snippetIDs);
    record_.unresolved_self_correction = fast.unresolvedSelfCorrection;

    // The decision looks at the raw recognised text and the fast result, not at what the corrector
    // made of them.
    const bool smart = AIPolishPolicy::shouldUseAI(result.text, fast, bundle.style, bundle.mode == PolishMode::smart,
                                                   audioSeconds);
    record_.mode = smart ? "smart" : "fast";
    if (smart && !text.empty() && bundle.polish) {
        auto polish = bundle.polish;
        auto style = bundle.style;
        auto keyterms = bundle.keyterms;
        auto polishing = offloaded([polish, text, style, keyterms](std::stop_token token) {
            return polish->polish(text, style, keyterms, token);
        });
        const SmartPolishResult polished = co_await polishing;
        if (stop.stop_requested()) {
            throw platform::CancellationError();
        }
        if (activeID_ != id) {
            bundle.startTask.cancel();
            co_return;
        }
        record_.smart_used = polished.usedAI;
        record_.smart_fallback = polished.fellBack;
        if (polished.fallbackReason) {
            log_.log(platform::LogLevel::notice, "smart polish fell back: %{public}s", *polished.fallbackReason);
        }
        // As with the corrector, the returned text replaces the old one on a fallback as well. An
        // empty answer would end in the blank branch below.
        text = polished.text;
    }

    // Comes after both rewriting steps, so neither of them receives a text already laid out as an
    // email.
    if (bundle.style.id == DictationStyle::email().id && settings.paragraphSplitting()) {
        text = EmailLayout::apply(text);
    }
    // Stands before the blank check, so a dictation that ends up with nothing to insert is passed
    // on too.
    services_.latency.recordSample(result.text, diagnostics, text, result.provider, record_.corrector_used,
                                   record_.smart_used, settings.transcriptDiagnosticsEnabled());
    // Spans everything since the polishing state began, including the waits for the corrector and
    // the smart polish.
    record_.postprocess_ms = LatencyRecord::milliseconds(polishingStart, uptimeNow());

    // A text of nothing but white space has nothing to insert either.
    if (isBlank(text)) {
        // An ending for silence takes precedence over the microphone check. Otherwise the silent
        // nudge needs both a peak level below `soundLevel` and at least `silentDiscardSeconds` of
        // audio; a shorter or louder blank recording finishes as empty without a nudge.
        if (endedForSilence_) {
            finish("empty", id);
            services_.overlay.showNudge(std::string(nothingRecordedText), true, NudgeAction::none);
        } else if (sessionMaxLevel_ < soundLevel && audioSeconds >= silentDiscardSeconds) {
            finish("silent", id);
            services_.overlay.showSilentMicNudge();
        } else {
            finish("empty", id);
        }
        bundle.startTask.cancel();
        co_return;
    }

    pendingText_ = text;
    record_.word_count = wordCount(text);
    if (endedForSilence_) {
        // The user stopped talking, not dictating into a field: show the text, type nothing.
        record_.insertion_method = "card";
        services_.overlay.showResult(text);
        // Usage counts the words that were recognised, while `record_.word_count` counts the
        // polished ones. If five recognised words shrink to three, usage gets five and the record
        // three.
        services_.usage.record(wordCount(result.text), audioSeconds, clock_.wallNow());
        finish("success", id);
        bundle.startTask.cancel();
        co_return;
    }

    // Asked in turn after every release attempt asked before it, whose outcome is therefore
    // applied before this one resumes the run: the insertion below reads `releaseTarget_` with no
    // attempt of the release left unapplied.
    auto capturing = askAccessibility([&context = services_.context, front = services_.workspace.frontmostApplication()] {
        try {
            return std::optional<FocusTarget>(context.captureFocusedField(front, false));
        } catch (const std::exception&) {
            // A failed capture is no error for the run. An empty `current` skips the current-field
            // route and is a precondition for the blind route to the press application.
            return std::optional<FocusTarget>();
        }
    });
    std::optional<FocusTarget> current = co_await capturing;
    if (stop.stop_requested()) {
        throw platform::CancellationError();
    }
    if (activeID_ != id) {
        bundle.startTask.cancel();
        co_return;
    }
    Delivery delivery{
        .id = id,
        .text = text,
        .current = std::move(current),
        .transcript = result.text,
        .audioSeconds = audioSeconds,
        .releaseTime = releaseTime,
    };
    auto inserting = insertFinalText(std::move(delivery), stop);
    co_await std::move(inserting);
    bundle.startTask.cancel();
}

// MARK: insertion

std::optional<std::string> AppController::clipboardReader() {
    // Looks at the first pasteboard item only and returns the first listed text type it holds. An
    // empty pasteboard, or an item with none of these types, gives no value.
    auto& pasteboard = services_.pasteboard;
    if (pasteboard.itemCount() == 0) {
        return std::nullopt;
    }
    for (const std::string_view type : {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING"}) {
        if (const auto bytes = pasteboard.data(0, type)) {
            return std::string(bytes->begin(), bytes->end());
        }
    }
    return std::nullopt;
}

// Prefers what the running application says about itself and falls back to the bundle ID stored in
// the target. An application running without a bundle ID keeps its name but takes the target's ID.
// If the process is gone the name is cleared, so no name from an earlier target remains.
void AppController::rememberTargetApplication(const FocusTarget& target) {
    const auto application = services_.workspace.runningApplication(target.pid);
    if (application) {
        pendingApplication_ = application->localizedName;
        if (application->bundleIdentifier) {
            pendingApplicationBundleID_ = application->bundleIdentifier;
            return;
        }
    } else {
        pendingApplication_.reset();
    }
    if (target.bundleID.empty()) {
        pendingApplicationBundleID_.reset();
    } else {
        pendingApplicationBundleID_ = target.bundleID;
    }
}

// Tries the candidates from the most to the least certain and returns at the first that holds:
// release field, current field, press field off screen, press process blind, release process
// blind. A field route fills `choice.field` and a blind one `choice.pid`, which the caller relies
// on. If none holds, `choice` goes back with its default route.
platform::Task<AppController::RouteChoice> AppController::chooseInsertionRoute(platform::Uuid id,
                                                                               std::optional<FocusTarget> current,
                                                                               std::stop_token stop) {
    auto& context = services_.context;
    auto& workspace = services_.workspace;
    RouteChoice choice;
    // Every question waits on another application off the main thread; whatever happened
    // meanwhile is looked at before the next one.
    const auto ended = [&] {
        // Throws on a stop, but marks the choice as abandoned when another dictation took over, so
        // the caller can leave without an exception.
        if (stop.stop_requested()) {
            throw platform::CancellationError();
        }
        choice.abandoned = activeID_ != id;
        return choice.abandoned;
    };
    // Copied before the first suspension. The members may change while the questions below are
    // waiting, and the choice must rest on one consistent set of targets.
    const std::optional<FocusTarget> release = releaseTarget_;
    const std::optional<FocusTarget> press = pressTarget_;
    const std::optional<std::int32_t> pressPid = pressPid_;
    const std::optional<std::int32_t> blindPid = releaseBlindPid_;

    const auto keepsFocus = [&](const FocusTarget& target) -> platform::Task<bool> {
        // A process that has gone is ruled out here, without a trip to the accessibility side. The
        // closure and `target` are held by reference, so this task must be awaited while the
        // enclosing frame is alive, as both uses do.
        if (!context.isProcessRunning(target.pid)) {
            co_return false;
        }
        auto asking = askAccessibility([&context, target] { return context.fieldKeepsFocus(target); });
        co_return co_await asking;
    };

    if (release) {
        auto asking = keepsFocus(*release);
        const bool focused = co_await std::move(asking);
        if (ended()) {
            co_return choice;
        }
        if (focused) {
            choice.route = InsertionRoute::releaseField;
            choice.field = release;
            log_.log(platform::LogLevel::notice, "insert route: release field");
            co_return choice;
        }
    }
    // Reached when there was no release field or it has lost the focus, as when the user clicked
    // into another field during polishing.
    if (current) {
        auto asking = keepsFocus(*current);
        const bool focused = co_await std::move(asking);
        if (ended()) {
            co_return choice;
        }
        if (focused) {
            choice.route = InsertionRoute::currentField;
            choice.field = current;
            log_.log(platform::LogLevel::notice, "insert route: current field (clicked elsewhere)");
            co_return choice;
        }
    }
    // A press field that is on screen but unfocused is passed over: the user has moved away from
    // it in plain view.
    if (press && context.isOffScreen(*press)) {
        // In this order, stopping at the first that holds; one hop for all three.
        const bool running = context.isProcessRunning(press->pid);
        auto asking = askAccessibility([&context, target = *press, running] {
            if (!running) {
                return false;
            }
            return context.fieldKeepsFocus(target) || context.fieldIsSame(target) || context.fieldAnswers(target);
        });
        const bool usable = co_await asking;
        if (ended()) {
            co_return choice;
        }
        if (usable) {
            choice.route = InsertionRoute::pressDetached;
            choice.field = press;
            log_.log(platform::LogLevel::notice, "insert route: press field, detached (other Space)");
            co_return choice;
        }
    }
    // The inner check runs only once `pressPid` is known to hold a value. It wants the press
    // application alive, not in front and without a window on screen. Nothing here suspends, so
    // `ended` need not be asked again.
    if (pressPid && !current && [&] {
            const auto front = workspace.frontmostApplication();
            if (front && front->processIdentifier == *pressPid) {
                return false;
            }
            const auto application = workspace.runningApplication(*pressPid);
            return application && !application->terminated && !context.hasOnScreenWindow(*pressPid);
        }()) {
        choice.route = InsertionRoute::pressBlindDetached;
        choice.pid = pressPid;
        log_.log(platform::LogLevel::notice, "insert route: press pid blind, detached (other Space)");
        co_return choice;
    }
    // This value is gone if the release capture saw another application come to the front, which
    // closes the route. A process without editable focus leaves the choice at its default.
    if (blindPid) {
        auto asking = askAccessibility([&context, pid = *blindPid] { return context.hasEditableFocus(pid); });
        const bool accepts = co_await asking;
        if (ended()) {
            co_return choice;
        }
        if (accepts) {
            choice.route = InsertionRoute::releaseBlind;
            choice.pid = blindPid;
        }
    }
    co_return choice;
}

platform::Task<void> AppController::insertFinalText(Delivery delivery, std::stop_token stop) {
    const platform::Uuid id = delivery.id;
    const std::string text = delivery.text;
    transition(DictationState::inserting);
    // Dropped before the first wait, so the time spent asking other applications and inserting
    // does not run against the deadline.
    deadline_.cancel();
    deadline_ = {};
    const double insertionStart = uptimeNow();
    // The adapters and the observation after insertion work with the payload, while the card and
    // the dictionary get the plain `text`.
    const std::string payload = InsertionPolicy::payload(text);
    auto& workspace = services_.workspace;

    auto choosing = chooseInsertionRoute(id, delivery.current, stop);
    const RouteChoice choice = co_await std::move(choosing);
    if (choice.abandoned) {
        co_return;
    }
    using Route = InsertionRoute;
    const Route route = choice.route;
    const std::optional<FocusTarget>& field = choice.field;
    const std::optional<std::int32_t>& pid = choice.pid;

    // Showing the card counts as a success and adds to usage, but no insertion time is recorded
    // and the dictionary is not told of the words.
    if (route == Route::card) {
        record_.insertion_method = "card";
        record_.total_release_to_insert_ms = LatencyRecord::milliseconds(delivery.releaseTime, uptimeNow());
        services_.overlay.showResult(text);
        services_.usage.record(wordCount(delivery.transcript), delivery.audioSeconds, clock_.wallNow());
        finish("success", id);
        co_return;
    }

    std::string eventApplication;
    if (field) {
        rememberTargetApplication(*field);
    } else {
        // No field means one of the two blind routes was chosen, and both set the pid, so the
        // dereference has a value.
        const auto application = workspace.runningApplication(*pid);
        pendingApplication_ = application ? application->localizedName : std::nullopt;
        pendingApplicationBundleID_ = application ? application->bundleIdentifier : std::nullopt;
        eventApplication = pendingApplicationBundleID_.value_or("");
    }

    InsertionResult inserted;
    // There is no default branch. A new route needs its own case, or `inserted` would stay as
    // constructed and be judged below as if an adapter had returned it.
    switch (route) {
    case Route::releaseField:
    case Route::currentField: {
        auto call = services_.insertion.insert(payload, *field, stop);
        inserted = co_await std::move(call);
        break;
    }
    case Route::pressDetached: {
        auto call = services_.insertion.insertDetached(payload, *field, stop);
        inserted = co_await std::move(call);
        break;
    }
    case Route::pressBlindDetached: {
        auto call = services_.insertion.insertBlindDetached(payload, *pid, stop);
        inserted = co_await std::move(call);
        break;
    }
    case Route::releaseBlind: {
        auto call = services_.insertion.insertBlind(payload, *pid, stop);
        inserted = co_await std::move(call);
        break;
    }
    // Already handled by the early return above; listed to keep the enumeration covered.
    case Route::card:
        break;
    }
    // The run may have ended while the adapter worked; its records belong to no dictation now.
    if (activeID_ != id) {
        co_return;
    }

    const double now = uptimeNow();
    record_.insertion_ms = LatencyRecord::milliseconds(insertionStart, now);
    record_.total_release_to_insert_ms = LatencyRecord::milliseconds(delivery.releaseTime, now);
    record_.insertion_method = inserted.method;

    const bool detached = route == Route::pressDetached || route == Route::pressBlindDetached;
    // `confirmed` has three states. In front of the user an unknown outcome passes as landed and
    // only an explicit false brings up the card. In a detached insertion the user cannot see the
    // field, so unknown brings up the card as well and only true suppresses it.
    const bool showCard = detached ? inserted.confirmed != true : inserted.confirmed == false;
    if (showCard) {
        record_.insertion_method = "card-after-" + inserted.method;
        // Tests for a missing answer, not for false. Given the condition above, that can only be a
        // detached insertion; an explicit false goes to the error report instead.
        if (!inserted.confirmed) {
            log_.log(platform::LogLevel::notice, "detached paste unconfirmed (%{public}s), keeping the card",
                     inserted.method);
        } else {
            const std::string app = field ? field->bundleID : eventApplication;
            services_.errors.report("insertion_not_landed", "Text nedorazil do pole (" + inserted.method + ")",
                                    std::nullopt, {{"app", app}, {"method", inserted.method}});
        }
        services_.overlay.showResult(text);
    }

    // An unknown outcome is enough to observe a field in front of the user, but a detached field
    // needs a confirmed insertion. Blind routes have no field and so are not observed.
    const bool learns = route == Route::pressDetached ? inserted.confirmed == true : inserted.confirmed != false;
    if (field && learns) {
        observeInsertion(payload, *field);
    }

    services_.usage.record(wordCount(delivery.transcript), delivery.audioSeconds, clock_.wallNow());
    if (services_.settings.frequencyEnabled()) {
        services_.dictionary.recordUsage(text);
    }
    finish("success", id);
}

// MARK: release target

void AppController::captureReleaseTarget(platform::Uuid id) {
    // The front application is read at once, before any waiting, because it may change soon after
    // the release. Its pid is kept for a blind insertion in case no field is found, unless it is
    // this process itself.
    auto front = services_.workspace.frontmostApplication();
    if (front && front->processIdentifier != services_.workspace.currentProcessIdentifier()) {
        releaseBlindPid_ = front->processIdentifier;
    }
    // Not kept: it ends by itself once the dictation is over or the field was found.
    tasks_.start([this, id, front = std::move(front)](std::stop_token stop) {
        return runReleaseCapture(id, front, std::move(stop));
    });
}

// Makes one attempt straight away and then up to five more, ending early once a field is found,
// the dictation is over, a stop is requested or another application comes to the front. A stop
// ends it by a plain return, not by an exception.
platform::Task<void> AppController::runReleaseCapture(platform::Uuid id,
                                                      std::optional<platform::RunningApplication> front,
                                                      std::stop_token stop) {
    std::optional<std::int32_t> frontPid;
    if (front) {
        frontPid = front->processIdentifier;
    }
    auto immediate = tryCaptureReleaseTarget("immediate", id, front);
    if (co_await std::move(immediate)) {
        co_return;
    }
    for (const double delay : releaseRetryDelays) {
        co_await sleepFor(delay);
        // The wait may have outlived the dictation, and `releaseTarget_` may have been set
        // meanwhile; a further attempt could then overwrite a good target.
        if (stop.stop_requested() || activeID_ != id || releaseTarget_) {
            co_return;
        }
        auto now = services_.workspace.frontmostApplication();
        const std::optional<std::int32_t> nowPid =
            now ? std::optional<std::int32_t>(now->processIdentifier) : std::nullopt;
        // Two missing applications count as equal, but a known pid against none counts as a
        // change. The blind pid is dropped too, since the place where the key was released is no
        // longer in front. `activeID_` was checked just above with no suspension in between, so
        // the pid cleared is this dictation's own.
        if (nowPid != frontPid) {
            log_.log(platform::LogLevel::notice, "release target capture abandoned: a different app came to the front");
            releaseBlindPid_.reset();
            co_return;
        }
        // Rounds instead of truncating, because 0.06 * 1000 need not come out as exactly 60 in
        // floating point. The label reads "retry 60ms".
        auto retry = tryCaptureReleaseTarget(
            "retry " + std::to_string(static_cast<int>(std::lround(delay * 1000))) + "ms", id, std::move(now));
        if (co_await std::move(retry) || stop.stop_requested()) {
            co_return;
        }
    }
}

// Returns true only when this attempt has stored a release target; false lets the caller go on to
// its next retry.
platform::Task<bool> AppController::tryCaptureReleaseTarget(std::string label, platform::Uuid id,
                                                            std::optional<platform::RunningApplication> front) {
    // Only the release of a lone modifier opens a menu bar, and only in the application the user
    // pressed it in; a menu anywhere else was opened by the user.
    std::optional<std::int32_t> menuPid;
    if (services_.menus && pressTarget_ && isModifierOnly(services_.hotkeys.choice()) && front &&
        front->processIdentifier == pressTarget_->pid) {
        menuPid = pressTarget_->pid;
    }
    // A failure is caught inside the question and returned as data, so the menu check happens in
    // the same hop, close to the moment the capture failed. `menuPid` is set only when
    // `services_.menus` exists, which is what allows `menus` to be dereferenced here. Members are
    // written only after the answer is back.
    auto asking = askAccessibility([&context = services_.context, menus = services_.menus, front, menuPid] {
        ReleaseAttempt attempt;
        try {
            attempt.target = context.captureFocusedField(front, false);
        } catch (const std::exception& error) {
            attempt.failure = error.what();
            attempt.menuFocus = menuPid && menus->hasMenuFocus(*menuPid);
        }
        return attempt;
    });
    const ReleaseAttempt attempt = co_await asking;
    if (attempt.target) {
        // A late answer belongs to its own dictation only.
        if (activeID_ != id) {
            co_return false;
        }
        releaseTarget_ = attempt.target;
        co_return true;
    }
    log_.log(platform::LogLevel::notice, "release target capture (%{public}s) failed: %{public}s", label,
             attempt.failure);
    // The id is compared first, because the call after it closes a menu and overwrites
    // `releaseTarget_`. An answer that arrives late must do neither.
    co_return activeID_ == id && keepPressFieldOverMenu(attempt);
}

bool AppController::keepPressFieldOverMenu(const ReleaseAttempt& attempt) {
    // `pressTarget_` is tested again although the question depended on it, since the run was
    // suspended in between.
    if (!attempt.menuFocus || !pressTarget_) {
        return false;
    }
    // Closed, the menu gives the focus back to the field, where the insertion checks it again.
    if (!services_.menus->closeMenu(pressTarget_->pid)) {
        log_.log(platform::LogLevel::notice, "release focus is in a menu that cannot be closed");
        return false;
    }
    log_.log(platform::LogLevel::notice, "release focus was in a menu; closed it and kept the press field");
    // From here the press field is treated as the release field, so the route choice tries it
    // first, provided it has the focus again by then.
    releaseTarget_ = pressTarget_;
    return true;
}

}  // namespace velmar
