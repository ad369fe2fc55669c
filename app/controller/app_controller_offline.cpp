/*
 * Records dictations while the network is down and transcribes them once it returns. A capture
 * fills offlineBuffer_ chunk by chunk until the user ends it or a limit does, then becomes an
 * OfflineItem at the back of offlineQueue_. The change from offline to online starts one replay
 * task, which takes items from the front, sends each to the provider chosen at that moment, cleans
 * the text and shows all results on one card. activeID_ keeps the halves apart: a replay neither
 * starts nor takes its next item while a dictation is open.
 */
#include "app/controller/app_controller.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "app/controller/sound_feedback.h"
#include "app/settings/app_settings.h"
#include "app/stores/dictionary_store.h"
#include "app/stores/history_store.h"
#include "app/stores/snippet_store.h"
#include "app/stores/usage_store.h"
#include "core/text/email_layout.h"
#include "core/text/paragraph_splitter.h"
#include "core/text/sentence_assembler.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/text/text.h"

namespace velmar {

namespace {

// The audio of a replayed item goes out in 40 ms slices, as fast as the provider takes them.
std::size_t replaySliceBytes(int sampleRate) {
    // Two bytes per sample over 25 slices a second: 16000 Hz gives 1280 bytes, 24000 Hz gives
    // 1920. The floor of 320 keeps the slice above zero for a rate of zero or less, since the
    // sending loop advances by this value and would otherwise never end.
    return std::max<std::size_t>(320, static_cast<std::size_t>(2 * std::max(0, sampleRate) / 25));
}

}  // namespace

// MARK: offline recording

double AppController::offlineQueuedSeconds() const {
    // Counts finished items only. The recording in progress is not in the queue yet, so
    // runOfflineCapture adds offlineSeconds_ itself.
    double total = 0;
    for (const auto& item : offlineQueue_) {
        total += item.seconds;
    }
    return total;
}

void AppController::beginOfflineCapture(double time) {
    // Reaching the capacity exactly already refuses, and it does so before a dictation is opened,
    // so there is no state to undo.
    if (offlineQueuedSeconds() >= offlineQueueCapacity) {
        services_.overlay.showNudge(std::string(offlineQueueFullText), true, NudgeAction::none);
        return;
    }
    // Both tasks started below carry this id and give up once activeID_ no longer matches it.
    const platform::Uuid id = openDictation(time);
    offlineCapturing_ = true;
    offlineBuffer_.clear();
    offlineSeconds_ = 0;
    record_ = LatencyRecord(clock_.wallNow());
    transition(DictationState::arming);
    if (services_.settings.soundFeedback()) {
        services_.sounds.play(SoundFeedback::Cue::start);
    }
    // Read once, so the stream, the length calculation and the queued item agree on the rate even
    // if the provider setting changes during the recording.
    const int sampleRate = services_.settings.provider().sampleRate();
    AudioChunkStream stream;
    try {
        stream = startCapture(sampleRate);
    } catch (const std::exception& error) {
        reportFailure(error.what(), id);
        return;
    }
    record_.input_device = services_.audio.activeDeviceName();
    transition(DictationState::recording);
    offlineTask_.cancel();
    offlineSampleRate_ = sampleRate;
    offlineTask_ = tasks_.start([this, stream, sampleRate, id](std::stop_token stop) {
        return runOfflineCapture(stream, sampleRate, id, std::move(stop));
    });
    deadline_.cancel();
    deadline_ = tasks_.start([this, id](std::stop_token stop) { return runOfflineLimit(id, std::move(stop)); });
}

platform::Task<void> AppController::runOfflineLimit(platform::Uuid id, std::stop_token stop) {
    // The limit runs from startedAt_, not from this task's start: with a 600 s maximum and 2 s
    // already gone it sleeps 598 s. The wait is never below 0.1 s.
    co_await sleepFor(std::max(0.1, maximumLength - (uptimeNow() - startedAt_)));
    // The recording may have ended during the sleep, and another may have begun. Without these
    // checks a late wake-up would end the wrong one.
    if (stop.stop_requested() || activeID_ != id || !offlineCapturing_ || !capturing_) {
        co_return;
    }
    endOfflineCaptureAtLimit(std::string(maximumLengthMessage));
}

platform::Task<void> AppController::runOfflineCapture(AudioChunkStream stream, int sampleRate, platform::Uuid id,
                                                      std::stop_token stop) {
    std::optional<double> lastUpdate;
    auto audio = stream;
    try {
        for (;;) {
            // The lambda owns a copy of the stream handle, so the read does not depend on this
            // coroutine's locals.
            auto reading = offloaded([audio](std::stop_token token) { return audio->next(token); });
            auto chunk = co_await reading;
            // An empty chunk means the stream is over. A chunk that arrives after the recording
            // ended is dropped here, because the buffer may already belong to the next one.
            if (!chunk || stop.stop_requested() || activeID_ != id || !offlineCapturing_) {
                co_return;
            }
            offlineBuffer_.insert(offlineBuffer_.end(), chunk->data.begin(), chunk->data.end());
            // Samples are 16-bit mono: 3200 bytes at 16000 Hz are 0.1 s.
            offlineSeconds_ += static_cast<double>(chunk->data.size()) / (2.0 * sampleRate);
            // queueOfflineRecording judges silence by this peak, so one loud chunk is enough to
            // keep the recording.
            sessionMaxLevel_ = std::max(sessionMaxLevel_, chunk->level);
            // The queue takes no more: what is recorded so far is kept, nothing further is taken.
            if (offlineQueuedSeconds() + offlineSeconds_ >= offlineQueueCapacity) {
                // The chunk is already in the buffer, so the queue can exceed its capacity by up
                // to one chunk: 170 s queued plus three chunks of 4 s ends at 182 s.
                endOfflineCaptureAtLimit(std::string(offlineQueueFullText));
                // The call above moved the buffer into the queue and cancelled this very task, so
                // the loop must not read on.
                co_return;
            }
            const double now = uptimeNow();
            // The first chunk is shown at once because lastUpdate is still empty; later ones wait
            // for levelInterval.
            if (capturing_ && (!lastUpdate || now - *lastUpdate > levelInterval)) {
                services_.overlay.showRecording(DictationState::recording, chunk->level, handsFree_, activeStyleName_);
                lastUpdate = now;
            }
        }
    } catch (const platform::CancellationError&) {
    } catch (const std::exception& error) {
        // Only the reading ends here. The audio gathered so far stays in the buffer, and the
        // release or the deadline still queues it.
        log_.error("offline capture failed: %{public}s", error.what());
    }
}

void AppController::endOfflineCapture(double time) {
    services_.audio.stop();
    offlineTask_.cancel();
    capturing_ = false;
    // Length is measured by the clock, not by the audio. A short held press is thrown away without
    // a nudge, while a hands-free recording of the same length is kept.
    if (!handsFree_ && time - startedAt_ < tapThreshold) {
        resetOfflineCapture();
        return;
    }
    queueOfflineRecording(std::nullopt);
}

// Never taken for an accidental press: the user did not let go.
void AppController::endOfflineCaptureAtLimit(const std::string& reason) {
    services_.audio.stop();
    offlineTask_.cancel();
    capturing_ = false;
    // The menu keeps why the recording stopped, as it does for an online dictation at its cap.
    setLastError(reason);
    queueOfflineRecording(reason);
}

// The limit text is set when a cap ended the recording and is put in front of the saved message;
// nullopt means the user ended it.
void AppController::queueOfflineRecording(const std::optional<std::string>& limit) {
    // Both conditions are needed: a quiet recording shorter than silentDiscardSeconds is still
    // queued, as is a long one with a single chunk at soundLevel or above.
    if (sessionMaxLevel_ < soundLevel && offlineSeconds_ >= silentDiscardSeconds) {
        resetOfflineCapture();
        services_.overlay.showNudge(std::string(silentMicText), true, NudgeAction::openSettings);
        return;
    }
    if (services_.settings.soundFeedback()) {
        services_.sounds.play(SoundFeedback::Cue::start);
    }
    // Taken before the push, because it decides whether the nudge carries a number: the first item
    // has none, the second shows (2).
    const bool wasEmpty = offlineQueue_.empty();
    OfflineItem item;
    item.pcm = std::move(offlineBuffer_);
    item.sampleRate = offlineSampleRate_;
    item.seconds = offlineSeconds_;
    item.createdAt = clock_.wallNow();
    // The application in front when the recording ends is stored now, since another may be in
    // front at replay.
    if (auto front = services_.workspace.frontmostApplication()) {
        item.appName = front->localizedName;
        item.appBundleID = front->bundleIdentifier;
    }
    offlineQueue_.push_back(std::move(item));
    resetOfflineCapture();
    const std::string saved = wasEmpty ? std::string("Uloženo offline. Přepíšu po připojení.")
                                       : "Uloženo offline (" + std::to_string(offlineQueue_.size()) +
                                             "). Přepíšu po připojení.";
    services_.overlay.showNudge(limit ? *limit + " " + saved : saved, true, NudgeAction::none);
}

// Every ending of a recording shown here passes through this reset. It must come after the buffer
// is moved into an item, because it clears the audio. Releasing activeID_ makes leftover tasks
// stale and lets a replay start again.
void AppController::resetOfflineCapture() {
    offlineTask_.cancel();
    deadline_.cancel();
    offlineCapturing_ = false;
    offlineBuffer_.clear();
    offlineSeconds_ = 0;
    silenceTask_.cancel();
    speechInactivity_.reset();
    activeID_.reset();
    capturing_ = false;
    setHandsFree(false);
    gesture_.reset();
    transition(DictationState::idle);
}


// MARK: the network path

void AppController::applyNetworkState(bool online) {
    // Read before the flag changes, so that only the step from offline to online goes further; a
    // repeated online report does nothing.
    const bool wasOffline = isOffline_;
    setIsOffline(!online);
    if (!wasOffline || !online) {
        return;
    }
    // Needs isOffline_ already cleared, or it would return at once.
    processOfflineQueue();
    services_.account.scheduleHistorySync(1.5);
    later([this] { services_.account.startUsageSync(); });
}

// MARK: the replay

void AppController::processOfflineQueue() {
    // One replay at a time, and none during a dictation. The flag is set before the task starts,
    // so a second call cannot slip in between.
    if (isOffline_ || offlineProcessing_ || offlineQueue_.empty() || activeID_) {
        return;
    }
    offlineProcessing_ = true;
    // Not kept: nothing cancels a replay but the controller's end.
    tasks_.start([this](std::stop_token stop) { return runOfflineReplay(std::move(stop)); });
}

platform::Task<void> AppController::runOfflineReplay(std::stop_token stop) {
    auto& settings = services_.settings;
    std::vector<std::string> texts;
    // A dictation that starts meanwhile lets the current item finish and stops the loop before the next.
    while (!isOffline_ && !offlineQueue_.empty() && !activeID_ && credentialSource(settings.provider())) {
        // Taken out of the queue before the wait, because new recordings may be appended meanwhile
        // and would invalidate a reference into it.
        OfflineItem item = std::move(offlineQueue_.front());
        offlineQueue_.erase(offlineQueue_.begin());
        std::optional<std::string> text;
        std::exception_ptr failure;
        try {
            // The item is passed as a copy, audio included. Moving it would leave nothing to put
            // back after a failure.
            auto transcribing = transcribeQueuedItem(item, stop);
            text = co_await std::move(transcribing);
        } catch (...) {
            failure = std::current_exception();
        }
        // Checked before the failure is handled, so a stopped replay leaves without touching the
        // queue or the flag.
        if (stop.stop_requested()) {
            co_return;
        }
        if (failure) {
            // Back to the front, which keeps the recording order: if the second of three fails,
            // the queue holds the second and third. Leaving the loop still shows the texts already
            // finished.
            offlineQueue_.insert(offlineQueue_.begin(), std::move(item));
            log_.error("offline replay failed, item kept queued: %{public}s", errorMessage(failure));
            break;
        }
        // The item produced no text, so it is dropped without a history entry or usage.
        if (!text) {
            continue;
        }
        const long words = wordCount(*text);
        services_.history.add(*text, "success", std::string("offline"), item.appName, item.appBundleID);
        services_.usage.record(words, item.seconds, clock_.wallNow());
        auto& account = services_.account;
        // Local usage is recorded in any case; the account hears of it only when signed in with a
        // grant at hand.
        if (account.phase().isSignedIn()) {
            if (auto grant = account.takeCurrentGrant()) {
                account.reportUsage(*grant, item.seconds, words, "success",
                                    std::string(settings.provider().rawValue()));
            }
        }
        // The move comes last because the history entry above still needs the text.
        texts.push_back(std::move(*text));
    }
    if (!texts.empty()) {
        std::string card;
        for (const auto& text : texts) {
            card += card.empty() ? "" : "\n\n";
            card += text;
        }
        services_.overlay.showResult(card);
    }
    // Reached after a failure too, so the next return of the network can try again.
    offlineProcessing_ = false;
}

// Returns nullopt when there are no credentials or no usable text, and throws when the provider
// fails or the replay is stopped. The caller drops the item in the first case and requeues it
// after a failure.
platform::Task<std::optional<std::string>> AppController::transcribeQueuedItem(OfflineItem item, std::stop_token stop) {
    auto& settings = services_.settings;
    const STTProviderID providerID = settings.provider();
    auto credentials = credentialSource(providerID);
    if (!credentials) {
        co_return std::nullopt;
    }
    auto provider = services_.makeProvider(providerID, std::move(credentials));

    STTSessionConfig config;
    config.model = settings.model().empty() ? providerID.defaultModel() : settings.model();
    config.language = "cs";
    config.secondaryLanguages = {"en"};
    // The rate of the recording, not of the current provider, since the audio was captured at it.
    config.sampleRate = item.sampleRate;
    config.keyterms = {};
    config.context = SessionContext({}, "");

    // A failed start leaves nothing open on the provider's side.
    auto starting = offloaded([provider, config](std::stop_token token) { provider->startSession(config, token); });
    // Awaited outside the try block, so a failed start goes straight to the caller and no provider
    // cancel is started.
    co_await starting;
    if (stop.stop_requested()) {
        throw platform::CancellationError();
    }

    STTResult result;
    std::exception_ptr failure;
    try {
        // Shared ownership lets the sending worker hold the audio on its own.
        auto pcm = std::make_shared<const std::vector<std::uint8_t>>(std::move(item.pcm));
        const std::size_t slice = replaySliceBytes(item.sampleRate);
        // One worker sends every slice in order: no pause between them, no thread per slice.
        auto sending = offloaded([provider, pcm, slice](std::stop_token token) {
            const std::span<const std::uint8_t> audio(*pcm);
            for (std::size_t offset = 0; offset < audio.size(); offset += slice) {
                if (token.stop_requested()) {
                    throw platform::CancellationError();
                }
                // The last slice may be shorter: 24000 bytes in slices of 1920 go out as twelve
                // full ones and one of 960.
                provider->sendAudio(audio.subspan(offset, std::min(slice, audio.size() - offset)), token);
            }
        });
        co_await sending;
        if (stop.stop_requested()) {
            throw platform::CancellationError();
        }
        auto stopping = offloaded([provider](std::stop_token token) { return provider->stopSession(token); });
        result = co_await stopping;
        if (stop.stop_requested()) {
            throw platform::CancellationError();
        }
    } catch (...) {
        // Kept rather than thrown on, so the provider cancel below runs after success and failure
        // alike.
        failure = std::current_exception();
    }
    tasks_.start([this, provider](std::stop_token) { return runProviderCancel(provider); });
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return cleanReplayedText(result);
}

// MARK: the replay's text pipeline

std::optional<std::string> AppController::cleanReplayedText(const STTResult& result) {
    // Blank text ends here, before any settings are read.
    const std::string trimmed = platform::text::trimmingWhitespaceAndNewlines(result.text);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    auto& settings = services_.settings;
    const auto entries = services_.dictionary.allEntries();
    // Style, dictionary and splitting are those in force at replay, not at recording.
    const DictationStyle style = DictationStyle::resolve(settings.styleID(), settings.customStyles());
    std::vector<std::string> protectedTerms;
    protectedTerms.reserve(entries.size());
    for (const auto& entry : entries) {
        protectedTerms.push_back(entry.canonical);
    }
    const bool splitting = settings.paragraphSplitting();
    // No clipboard for a replayed text: the user's clipboard now has nothing to do with it.
    std::string laidOut = polishRecognised(result.segments, trimmed, protectedTerms, style, entries, [] {
                              return std::optional<std::string>();
                          }).text;
    // The email layout needs both the email style and paragraph splitting turned on.
    if (splitting && style.id == DictationStyle::email().id) {
        laidOut = EmailLayout::apply(laidOut);
    }
    // Polishing can remove words, so the result is checked for blankness again.
    if (platform::text::trimmingWhitespaceAndNewlines(laidOut).empty()) {
        return std::nullopt;
    }
    return laidOut;
}

}  // namespace velmar
