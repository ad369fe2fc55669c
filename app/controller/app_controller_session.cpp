/*
 * Takes one dictation from the key press to the point where its transcript is handed to the
 * delivery pipeline. Arming starts the capture, gathers target, style, key terms and credentials,
 * and starts a run that reads audio while a second task opens the provider session; the two meet
 * through a shared signal. A third task reads partial transcripts for the draft, the silence watch
 * and the corrector. Releasing the key stops the capture, which ends the audio stream and lets the
 * run finish. The tasks share the controller's state, so after a wait they compare their own id
 * with the active one before touching it.
 */
#include "app/controller/app_controller.h"

#include <algorithm>
#include <cmath>

#include "app/controller/media_ducking.h"
#include "app/controller/permission_manager.h"
#include "app/controller/sound_feedback.h"
#include "app/settings/app_settings.h"
#include "app/stores/dictionary_store.h"
#include "app/stores/snippet_store.h"
#include "core/policies/insertion_policy.h"
#include "core/text/keyterm_selector.h"
#include "core/text/sentence_assembler.h"
#include "core/wire/tavrin_error.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/text/text.h"
#include "speech/credentials/account_credential_source.h"
#include "speech/credentials/broker_credential_source.h"
#include "speech/credentials/developer_credential_source.h"
#include "speech/credentials/local_credential_source.h"
#include "speech/polish/polish_credential_source.h"
#include "speech/polish/polish_model_corrector.h"

namespace velmar {

namespace {

// Resumes a session task once its session-start task has ended. A session task destroyed while
// it waits is never resumed.
struct StartWaiter {
    // Owns the object that holds the slot, so the pointer below stays valid for as long as this
    // waiter lives.
    std::shared_ptr<void> keep;
    std::coroutine_handle<>* slot;
    std::coroutine_handle<> mine;
    StartWaiter(std::shared_ptr<void> keep, std::coroutine_handle<>* slot) : keep(std::move(keep)), slot(slot) {}
    StartWaiter(const StartWaiter&) = delete;
    StartWaiter& operator=(const StartWaiter&) = delete;
    // If the coroutine is destroyed while suspended, its handle must leave the slot, or it would
    // be resumed after its frame is gone. The comparison spares a handle that someone else has
    // stored since.
    ~StartWaiter() {
        if (mine && *slot == mine) {
            *slot = {};
        }
    }
    // The wait always suspends, so the caller must first check that the start has not finished.
    // Otherwise nothing might be left to resume it.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) noexcept {
        mine = handle;
        *slot = handle;
    }
    void await_resume() noexcept { mine = {}; }
};

}  // namespace

// MARK: arming

void AppController::beginDictation(double time) {
    auto& settings = services_.settings;
    // A second press during a running dictation changes nothing; the same id is what the later
    // tasks compare themselves with.
    if (activeID_) {
        return;
    }
    if (!services_.permissions.allGranted()) {
        return;
    }
    if (settings.credentialMode() == CredentialMode::account && !services_.account.phase().isSignedIn()) {
        setLastError(std::string(signInPrompt));
        services_.windows.showWorkspace(WorkspaceRoute::overview);
        return;
    }
    if (isOffline_) {
        beginOfflineCapture(time);
        return;
    }
    const platform::Uuid id = openDictation(time);
    // A run that ended before this one must not leave its seconds here.
    pendingAudioSeconds_ = 0;

    if (settings.duckingEnabled()) {
        services_.ducking.pauseMusic();
    }
    record_ = LatencyRecord(clock_.wallNow());
    const STTProviderID providerID = settings.provider();
    record_.provider = std::string(providerID.rawValue());
    record_.model = settings.model();
    record_.context_enabled = settings.contextEnabled();
    transition(DictationState::arming);
    if (settings.soundFeedback()) {
        services_.sounds.play(SoundFeedback::Cue::start);
    }

    AudioChunkStream audio;
    try {
        // From here on the microphone is in use, so later failures go through reportFailure with
        // this id instead of a plain return.
        audio = startCapture(providerID.sampleRate());
    } catch (const std::exception& error) {
        reportFailure(error.what(), id);
        return;
    }
    record_.input_device = services_.audio.activeDeviceName();

    // Failing to read the target does not end the dictation. It goes on without a target, and the
    // process is then taken from the frontmost application.
    try {
        pressTarget_ = services_.context.captureTarget(settings.styleRulesEnabled() && settings.readWebDomain());
    } catch (const std::exception&) {
        pressTarget_.reset();
    }
    const auto front = services_.workspace.frontmostApplication();
    // The captured target comes first, then the frontmost application unless it is this one. If
    // neither applies the pid is empty, so no value from an earlier dictation stays behind.
    if (pressTarget_) {
        pressPid_ = pressTarget_->pid;
    } else if (front && front->processIdentifier != services_.workspace.currentProcessIdentifier()) {
        pressPid_ = front->processIdentifier;
    } else {
        pressPid_.reset();
    }
    if (pressTarget_) {
        log_.log(platform::LogLevel::notice, "press target: %{public}s web=%{bool,public}d selection=%{bool,public}d",
                 pressTarget_->bundleID, pressTarget_->inWebArea, pressTarget_->selection.has_value());
    } else {
        log_.log(platform::LogLevel::notice, "press target: none (front=%{public}s)",
                 front && front->bundleIdentifier ? *front->bundleIdentifier : std::string("?"));
    }
    // These belong to the moment of release and are filled only then, so values from the dictation
    // before must go now.
    releaseTarget_.reset();
    releaseBlindPid_.reset();

    const std::string frontBundleID = front && front->bundleIdentifier ? *front->bundleIdentifier : "";
    const std::optional<std::string> frontName = front ? front->localizedName : std::nullopt;
    drafts_->clear();
    DictationDraft draft;
    draft.startedAt = clock_.wallNow();
    draft.applicationName = frontName;
    if (!frontBundleID.empty()) {
        draft.applicationBundleID = frontBundleID;
    }
    draft_ = draft;

    // Without a target there is no web host or path, so only rules that match on the application
    // can apply.
    const auto resolved =
        pressTarget_ ? settings.resolveStyle(StyleContext(pressTarget_->bundleID, pressTarget_->webHost,
                                                          pressTarget_->webPath, pressTarget_->otherBundleIDs))
                     : settings.resolveStyle(StyleContext(frontBundleID, std::nullopt, std::nullopt,
                                                          front ? front->otherIdentifiers : std::vector<std::string>{}));
    record_.mode = "fast";
    record_.style = resolved.style.id;
    record_.style_rule = resolved.rule ? resolved.rule->name : "";
    // The direct style clears the name, and the overlay is then given no style name to show.
    if (resolved.style.id == DictationStyle::direct().id) {
        activeStyleName_.reset();
    } else {
        activeStyleName_ = resolved.style.name;
    }

    SessionContext context;
    if (pressTarget_) {
        context = services_.context.sessionContext(*pressTarget_, settings.contextEnabled());
    }
    const auto entries = services_.dictionary.allEntries();
    // The choice can draw on the text around the cursor held in the context, which is empty when
    // there is no target. The profile then falls back to "general".
    const std::vector<std::string> keyterms = KeytermSelector{}.select(
        entries, context.text, pressTarget_ ? pressTarget_->profile : "general", clock_.wallNow(), keytermLimit);
    record_.term_count = static_cast<std::int64_t>(keyterms.size());

    transition(DictationState::recording);

    // A null source means that the current mode has nothing to authorise with. The run task has
    // not been started yet at this point, so the failure is reported here and not by runSession.
    auto credentials = credentialSource(providerID);
    if (!credentials) {
        reportFailure(std::string(noCredentialMessage), id);
        services_.windows.showWorkspace(WorkspaceRoute::overview);
        return;
    }
    provider_ = services_.makeProvider(providerID, credentials);

    STTSessionConfig config;
    // An empty model setting stands for the provider's own default model.
    config.model = settings.model().empty() ? providerID.defaultModel() : settings.model();
    config.language = "cs";
    config.secondaryLanguages = {"en"};
    config.sampleRate = providerID.sampleRate();
    config.keyterms = keyterms;
    config.context = context;

    const bool broker = settings.credentialMode() == CredentialMode::broker;
    std::shared_ptr<SmartPolishing> polish;
    if (broker) {
        polish = std::make_shared<SmartPolishEngine>(settings.brokerURL(), settings.polishProvider(),
                                                     settings.polishModel(), services_.polishTransport,
                                                     services_.keychain);
    } else {
        polish = std::make_shared<SmartPolishEngine>(
            settings.polishProvider(), settings.polishModel(),
            std::make_shared<PolishCredentialSource>(settings.polishProvider(), services_.keychain),
            services_.polishTransport);
    }

    // This first deadline covers only the opening of the session. Once that succeeds,
    // runSessionStart replaces it with the limit on recording length, and endRecording later
    // replaces that with a limit on finishing.
    if (providerID == STTProviderID::parakeetRedux) {
        armDeadline(localStartDeadline, id, std::string(localStartMessage));
    } else {
        armDeadline(cloudStartDeadline, id, std::string(cloudStartMessage));
    }

    // A corrector from the last dictation must not live on when this one is to have none.
    corrector_.reset();
    if (settings.correctorEnabled() && hasPolishCredential()) {
        // In broker mode the corrector is authorised by the broker's own token: the user's
        // language-model key goes only to its provider.
        std::shared_ptr<const CorrectingModel> model;
        if (broker) {
            model = std::make_shared<PolishModelCorrector>(settings.brokerURL(), settings.polishProvider(),
                                                           settings.polishModel(), services_.polishTransport,
                                                           services_.keychain);
        } else {
            model = std::make_shared<PolishModelCorrector>(
                settings.polishProvider(), settings.polishModel(),
                std::make_shared<PolishCredentialSource>(settings.polishProvider(), services_.keychain),
                services_.polishTransport);
        }
        corrector_ = std::make_shared<IncrementalCorrector>(model, 40);
    }

    std::vector<std::string> protectedTerms = keyterms;
    // Key terms are only a selection, while protection covers the canonical form of every entry.
    // Nothing removes duplicates here, so a term may stand in the list twice.
    for (const auto& entry : entries) {
        protectedTerms.push_back(entry.canonical);
    }
    auto preview = std::make_shared<FastPolishEngine>(
        settings.normalization(), services_.snippets.snippets(), true, true, settings.personalFillers(),
        clock_.wallNow(), [] { return std::optional<std::string>(); }, services_.timeZone);

    // The run works from this snapshot, so a change of style, dictionary or mode in the settings
    // during the dictation does not reach the copies held here.
    SessionBundle bundle{
        .provider = provider_,
        .config = std::move(config),
        .id = id,
        .audio = std::move(audio),
        .protectedTerms = std::move(protectedTerms),
        .style = resolved.style,
        .entries = entries,
        .corrector = corrector_,
        .mode = settings.mode(),
        .polish = std::move(polish),
        .keyterms = keyterms,
        .preview = std::move(preview),
        .startTask = {},
        .audioSeconds = 0,
    };
    // The bundle is moved on into a by-value parameter of the coroutine and so lives in its frame,
    // independent of this closure. The closure must be mutable for that move to be a real one.
    runTask_ = tasks_.start([this, bundle = std::move(bundle)](std::stop_token stop) mutable {
        return runSession(std::move(bundle), std::move(stop));
    });
}

std::string AppController::dictationInputUID() {
    const std::string& uid = services_.settings.inputDeviceUID();
    // An empty uid means that no particular microphone was chosen, and it is passed on as it is.
    if (uid.empty()) {
        return uid;
    }
    if (services_.inputDevices && services_.inputDevices->device(uid)) {
        return uid;
    }
    // The suggestion of the last refresh may be older than the device that just went away.
    refreshInputDevices();
    log_.log(platform::LogLevel::notice, "Selected microphone disconnected; using available input for this dictation");
    // With no suggestion either, the result is empty, the same as when no microphone was chosen.
    // The stored setting is not changed.
    return suggestedInput_ ? suggestedInput_->uid : std::string();
}

std::shared_ptr<const CredentialSource> AppController::credentialSource(STTProviderID provider) {
    // The local provider is decided before the mode is looked at, so it needs neither an account
    // nor a key.
    if (provider == STTProviderID::parakeetRedux) {
        return std::make_shared<LocalCredentialSource>();
    }
    auto& settings = services_.settings;
    switch (settings.credentialMode()) {
    case CredentialMode::account:
        // Account mode is the one case in this switch that can give null, when the account has no
        // token source for the provider.
        if (auto tokens = services_.account.sttTokenSource(provider)) {
            return std::make_shared<AccountCredentialSource>(provider, std::move(tokens));
        }
        return nullptr;
    case CredentialMode::developerKey:
        return std::make_shared<DeveloperCredentialSource>(provider, services_.keychain);
    case CredentialMode::broker:
        return std::make_shared<BrokerCredentialSource>(
            settings.brokerURL(), provider,
            provider == settings.provider() ? settings.model() : provider.defaultModel(), services_.keychain);
    }
    return nullptr;
}

bool AppController::hasPolishCredential() {
    auto& settings = services_.settings;
    // Broker mode only asks for a broker address; whether its token works is not tested here.
    if (settings.credentialMode() == CredentialMode::broker) {
        return !settings.brokerURL().empty();
    }
    // A keychain that cannot be read counts as having no credential, so the dictation goes on
    // without a corrector.
    try {
        const auto item = services_.keychain.read(settings.polishProvider().keychainAccount(), {});
        return item && !item->empty();
    } catch (...) {
        return false;
    }
}

void AppController::armDeadline(double seconds, platform::Uuid id, std::string message) {
    // There is one deadline at a time: arming a new one cancels the one before it.
    deadline_.cancel();
    deadline_ = tasks_.start([this, seconds, id, message = std::move(message)](std::stop_token stop) {
        return runDeadline(seconds, id, message, std::move(stop));
    });
}

platform::Task<void> AppController::runDeadline(double seconds, platform::Uuid id, std::string message,
                                                std::stop_token stop) {
    co_await sleepFor(seconds);
    if (stop.stop_requested()) {
        co_return;
    }
    // The id guards against a late wake-up. If dictation A has ended and B is active when A's
    // sleep is over, the ids differ and B is left alone.
    if (activeID_ == id) {
        reportFailure(message, id);
    }
}

// MARK: recording

platform::Task<void> AppController::runSession(SessionBundle bundle, std::stop_token stop) {
    const platform::Uuid id = bundle.id;
    // Shared by this run and the start task, so it outlives whichever of them ends first.
    auto signal = std::make_shared<StartSignal>();
    auto startConsumer = [this, provider = bundle.provider, id, corrector = bundle.corrector,
                          preview = bundle.preview, protectedTerms = bundle.protectedTerms,
                          entries = bundle.entries] {
        startPartialConsumer(provider, id, corrector, preview, protectedTerms, entries);
    };
    // The session opens while the loop below is already reading audio. Speech from before the
    // provider is ready therefore collects in the pending list and is not lost.
    startTask_ = tasks_.start([this, provider = bundle.provider, config = bundle.config, id, signal,
                               startConsumer](std::stop_token startStop) {
        return runSessionStart(provider, config, id, signal, startConsumer, std::move(startStop));
    });
    // The run keeps its own handle, so it can cancel the start it belongs to even after the member
    // has been given to a newer dictation.
    bundle.startTask = startTask_;

    std::vector<std::vector<std::uint8_t>> pending;
    bool audioReceived = false;
    double audioSeconds = 0;
    double lastLevelUpdate = 0;
    // Two bytes are counted for each sample. At a rate of 16000 that gives 32000 bytes a second,
    // so a chunk of 3200 bytes adds 0.1 seconds.
    const double bytesPerSecond = bundle.config.sampleRate * 2.0;
    auto provider = bundle.provider;
    auto audio = bundle.audio;
    try {
        for (;;) {
            // The closure takes the stream by value, so the worker does not depend on this frame
            // while it waits for audio.
            auto reading = offloaded([audio](std::stop_token token) { return audio->next(token); });
            auto chunk = co_await reading;
            if (!chunk) {
                break;
            }
            // While the coroutine was suspended the dictation may have been stopped or replaced,
            // so this is checked before any shared state is changed.
            if (stop.stop_requested() || activeID_ != id) {
                throw platform::CancellationError();
            }
            // A failed start is noticed at the next chunk, without waiting for the key to be
            // released.
            if (signal->error) {
                std::rethrow_exception(signal->error);
            }
            // The silence watch counts from the first audio, not from the key press, so a slow
            // microphone does not use up its time. The delay is held at zero in case the chunk's
            // time lies before the start time.
            if (!audioReceived) {
                startInactivityWatch(id);
                record_.hotkey_to_recording_ms = std::max(0.0, (chunk->capturedAt - startedAt_) * 1000);
            }
            const double now = uptimeNow();
            // The level is shown at most once per interval, and not after release, when chunks may
            // still be arriving under another state.
            if (capturing_ && now - lastLevelUpdate > levelInterval) {
                services_.overlay.showRecording(DictationState::recording, chunk->level, handsFree_, activeStyleName_);
                lastLevelUpdate = now;
            }
            sessionMaxLevel_ = std::max(sessionMaxLevel_, chunk->level);
            if (chunk->level >= soundLevel) {
                lastSoundAt_ = now;
            }
            // The size must be read before the move, which leaves the chunk's data without its
            // content.
            const std::size_t bytes = chunk->data.size();
            pending.push_back(std::move(chunk->data));
            // The first pass after the start sends the whole backlog, oldest first; later passes
            // normally send just the newest chunk.
            if (signal->started) {
                auto sending = sendPending(provider, pending, id, stop);
                co_await std::move(sending);
            }
            audioSeconds += static_cast<double>(bytes) / bytesPerSecond;
            audioReceived = true;
        }

        // Only the run that is still the active one may leave its seconds.
        if (activeID_ == id) {
            // Rounded to the nearest whole second, with halves going up: 2.5 becomes 3 and 2.4
            // becomes 2.
            pendingAudioSeconds_ = static_cast<int>(std::lround(audioSeconds));
        }
        if (stop.stop_requested()) {
            throw platform::CancellationError();
        }
        // The stream may end only because endRecording stopped the capture, which leaves capturing
        // off and a release time set. An end in any other state counts as a failure.
        if (activeID_ != id || capturing_ || !releasedAt_) {
            throw TavrinError::message(std::string(streamEndedMessage));
        }
        if (!audioReceived) {
            throw TavrinError::message(std::string(noAudioMessage));
        }
        // After a short dictation the provider may still be opening. There is no suspension
        // between this check and the wait, so a finish cannot slip in between on the main queue.
        if (!signal->finished) {
            StartWaiter waiting(signal, &signal->waiter);
            co_await waiting;
        }
        if (signal->error) {
            std::rethrow_exception(signal->error);
        }
        if (stop.stop_requested()) {
            throw platform::CancellationError();
        }
        // Another dictation, or none, is active now. The run withdraws its own start and leaves
        // without reporting a failure.
        if (activeID_ != id) {
            bundle.startTask.cancel();
            co_return;
        }
        // Sends what came in before the session was ready. If the key was released before the
        // start ended, this is the whole recording.
        auto sending = sendPending(provider, pending, id, stop);
        co_await std::move(sending);
        // The final result is asked for only after the last buffer has been sent, so the end of
        // the speech is part of it.
        auto stopping = offloaded([provider](std::stop_token token) { return provider->stopSession(token); });
        STTResult result = co_await stopping;
        if (stop.stop_requested() || activeID_ != id) {
            throw platform::CancellationError();
        }
        bundle.audioSeconds = audioSeconds;
        auto delivery = runPipeline(std::move(result), bundle, stop);
        co_await std::move(delivery);
    } catch (...) {
        // Failures and cancellations both leave through here, with the run's own id and start
        // task, so they can be told apart from a newer dictation's.
        runFailed(std::current_exception(), id, bundle.startTask);
    }
}

// The list is taken by reference and belongs to the caller's frame, so the caller must await this
// before touching or leaving it. Buffers go out one after another, which keeps the audio in order.
// If a send throws, the list is not cleared and holds emptied buffers, so it must not be sent
// again; runSession ends in that case.
platform::Task<void> AppController::sendPending(std::shared_ptr<STTProvider> provider,
                                                std::vector<std::vector<std::uint8_t>>& pending, platform::Uuid id,
                                                std::stop_token stop) {
    auto session = provider;
    for (auto& buffer : pending) {
        auto sending = offloaded([session, buffer = std::move(buffer)](std::stop_token token) {
            session->sendAudio(buffer, token);
        });
        co_await sending;
        if (stop.stop_requested() || activeID_ != id) {
            throw platform::CancellationError();
        }
    }
    pending.clear();
}

platform::Task<void> AppController::runSessionStart(std::shared_ptr<STTProvider> provider, STTSessionConfig config,
                                                    platform::Uuid id, std::shared_ptr<StartSignal> signal,
                                                    std::function<void()> startConsumer, std::stop_token stop) {
    // Locals, not the parameters, go into the worker's closure.
    auto session = provider;
    auto sessionConfig = config;
    try {
        auto starting =
            offloaded([session, sessionConfig](std::stop_token token) { session->startSession(sessionConfig, token); });
        co_await starting;
        if (!stop.stop_requested() && activeID_ == id) {
            // The consumer is started before the flag lets runSession send audio, so its task
            // exists before the provider receives any sound.
            startConsumer();
            signal->started = true;
            // If the key is already up, endRecording has armed the finishing deadline, and this
            // one must not replace it. The time since the press is taken off: with a limit of 300
            // seconds and 2 already gone, 298 remain. The lower bound keeps the sleep positive.
            if (capturing_) {
                armDeadline(std::max(0.1, maximumLength - (uptimeNow() - startedAt_)), id,
                            std::string(maximumLengthMessage));
            }
        }
    } catch (...) {
        // The error is kept, not thrown on, because runSession is the one that reports it, at its
        // next chunk or after its wait.
        signal->error = std::current_exception();
    }
    // Set after success and failure alike, and after the error is stored, so a run that sees it
    // can rely on the error field.
    signal->finished = true;
    // The waiting run goes on from the main queue, not from inside this task.
    services_.mainQueue.post([signal] {
        // The slot is emptied before resuming, so the same handle cannot be resumed twice. It is
        // empty if the run never waited or was destroyed while waiting.
        if (auto waiter = std::exchange(signal->waiter, {})) {
            waiter.resume();
        }
    });
}

void AppController::startPartialConsumer(std::shared_ptr<STTProvider> provider, platform::Uuid id,
                                         std::shared_ptr<IncrementalCorrector> corrector,
                                         std::shared_ptr<FastPolishEngine> preview,
                                         std::vector<std::string> protectedTerms,
                                         std::vector<DictionaryEntry> entries) {
    partialTask_ = tasks_.start([this, provider, id, corrector, preview, protectedTerms = std::move(protectedTerms),
                                 entries = std::move(entries)](std::stop_token stop) {
        return runPartialConsumer(provider, id, corrector, preview, protectedTerms, entries, std::move(stop));
    });
}

platform::Task<void> AppController::runPartialConsumer(std::shared_ptr<STTProvider> provider, platform::Uuid id,
                                                       std::shared_ptr<IncrementalCorrector> corrector,
                                                       std::shared_ptr<FastPolishEngine> preview,
                                                       std::vector<std::string> protectedTerms,
                                                       std::vector<DictionaryEntry> entries, std::stop_token stop) {
    auto stream = provider->partialTranscriptStream();
    // The number of final segments already given to the corrector.
    std::size_t fed = 0;
    for (;;) {
        std::optional<std::string> text;
        try {
            auto reading = offloaded([stream](std::stop_token token) { return stream->next(token); });
            text = co_await reading;
        } catch (...) {
            // A broken partial stream only ends the live text. The recording and its final result
            // do not depend on this task.
            co_return;
        }
        if (!text || stop.stop_requested() || activeID_ != id) {
            co_return;
        }
        // Empty texts are passed on as well, since the check that skips them comes after this.
        if (speechInactivity_) {
            speechInactivity_->recognized(*text, uptimeNow());
        }
        if (text->empty()) {
            continue;
        }
        // Measured once, at the first partial that has text, and counted from the key press.
        if (!record_.stt_first_partial_ms) {
            record_.stt_first_partial_ms = std::max(0.0, (uptimeNow() - startedAt_) * 1000);
        }
        if (draft_) {
            draft_->text = *text;
            drafts_->save(*draft_);
        }
        if (corrector) {
            const auto segments = provider->finalizedSegments();
            // Partials often arrive with no newly finished segment, and then the corrector has
            // nothing new to do. When the count grows, say from 2 to 3, it gets the text of all
            // three segments joined and polished, not just the third.
            if (segments.size() > fed) {
                const std::string assembled = SentenceAssembler::assemble(segments, protectedTerms, 1.0, false);
                corrector->feed(preview->polish(assembled, entries).text);
                fed = segments.size();
            }
        }
    }
}

void AppController::endRecording(double time) {
    // Both the release of the key and the silence watch can end a recording. Whichever comes
    // second finds capturing off and does nothing.
    if (!activeID_ || !capturing_) {
        return;
    }
    if (offlineCapturing_) {
        endOfflineCapture(time);
        return;
    }
    silenceTask_.cancel();
    silenceTask_ = {};
    // These two are set before the capture stops, because runSession reads them when the stream
    // ends to tell a release from a broken stream.
    capturing_ = false;
    releasedAt_ = time;
    pendingTapTask_.cancel();
    pendingTapTask_ = {};
    services_.audio.stop();
    // After an end by silence no release target is taken, so it stays empty as beginDictation left
    // it.
    if (!endedForSilence_) {
        captureReleaseTarget(*activeID_);
    }
    // A press shorter than the threshold is dropped as accidental, with no sound and no finishing
    // deadline. Hands-free dictation is exempt, since its length does not depend on holding the
    // key.
    if (!handsFree_ && time - startedAt_ < tapThreshold) {
        finish("accidental", *activeID_);
        return;
    }
    if (services_.settings.soundFeedback()) {
        services_.sounds.play(SoundFeedback::Cue::start);
    }
    transition(DictationState::finalizingSTT);
    // Either branch replaces the recording limit, which would otherwise go on running while the
    // text is being finished. Longer recordings get their own deadline and message.
    if (time - startedAt_ > longRecording) {
        armDeadline(longFinishDeadline, *activeID_, std::string(longFinishMessage));
    } else {
        armDeadline(finishDeadline, *activeID_, std::string(finishMessage));
    }
}

// MARK: speech inactivity

void AppController::startInactivityWatch(platform::Uuid id) {
    // The moment of starting counts as the last speech, so silence from the very beginning also
    // gets the full timeout.
    speechInactivity_.emplace(uptimeNow());
    silenceTask_.cancel();
    silenceTask_ = tasks_.start([this, id](std::stop_token stop) { return runInactivityWatch(id, std::move(stop)); });
}

platform::Task<void> AppController::runInactivityWatch(platform::Uuid id, std::stop_token stop) {
    for (;;) {
        if (stop.stop_requested()) {
            co_return;
        }
        co_await sleepFor(inactivityPoll);
        // After release or a change of dictation the watch ends by itself, even if its
        // cancellation has not reached it.
        if (stop.stop_requested() || activeID_ != id || !capturing_) {
            co_return;
        }
        const double now = uptimeNow();
        if (speechInactivity_ && now - speechInactivity_->lastSpeechAt >= SpeechInactivityPolicy::timeout) {
            // Must be set before endRecording, which reads it to decide about the release target.
            endedForSilence_ = true;
            // Notes whether the key is still held down at the moment the recording ends without
            // it.
            waitForKeyRelease_ = physicalKeyDown_;
            // The present time takes the place of a key release. The call also cancels and lets go
            // of this very task, so only the return follows.
            endRecording(now);
            co_return;
        }
    }
}

}  // namespace velmar
