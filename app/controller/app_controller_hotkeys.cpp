#include "app/controller/app_controller.h"

#include <algorithm>

#include "app/controller/permission_manager.h"
#include "app/hotkey/hotkey_manager.h"
#include "app/settings/app_settings.h"
#include "core/policies/insertion_policy.h"
#include "platform/concurrency/cancellation_error.h"

namespace velmar {

void AppController::handlePress(double time) {
    physicalKeyDown_ = true;
    if (waitForKeyRelease_) {
        return;
    }
    gesture_.doubleTapEnabled = services_.settings.handsFreeEnabled();
    switch (gesture_.press(time)) {
    case HandsFreeGesture::Event::began:
        // A press while a dictation still finishes takes nothing and does not wait for it: the
        // end of that dictation resets the gesture, and this hold's release would be lost.
        if (isModifierOnly(services_.hotkeys.choice()) && !activeID_) {
            holdPress(time);
        } else {
            beginDictation(time);
            maskDictationHotkey();
        }
        break;
    case HandsFreeGesture::Event::lockEngaged:
        pendingTapTask_.cancel();
        pendingTapTask_ = {};
        if (!activeID_) {
            beginDictation(time);
        }
        maskDictationHotkey();
        setHandsFree(true);
        if (activeID_) {
            services_.overlay.showRecording(state_, 0, true, activeStyleName_);
            if (isModifierOnly(services_.hotkeys.choice())) {
                // A key that follows makes this second press typing, not the end of a double tap.
                typingWindowTask_ = tasks_.start(
                    [this, time](std::stop_token stop) { return runTypingWindow(time, std::move(stop)); });
            }
        }
        break;
    case HandsFreeGesture::Event::stopRequested:
        // Before the release target is read: this press's release must open no menu either.
        maskDictationHotkey();
        endRecording(time);
        break;
    case HandsFreeGesture::Event::released:
    case HandsFreeGesture::Event::tapPending:
    case HandsFreeGesture::Event::ignored:
        break;
    }
}

void AppController::maskDictationHotkey() {
    // Only a press that a running dictation took: a refused press leaves the applications alone.
    if (activeID_) {
        services_.hotkeys.maskHeldModifier();
    }
}

bool AppController::pressWouldArm() {
    if (!services_.permissions.allGranted()) {
        return false;
    }
    if (isOffline_ && offlineQueuedSeconds() >= offlineQueueCapacity) {
        return false;
    }
    return services_.settings.credentialMode() != CredentialMode::account || services_.account.phase().isSignedIn();
}

void AppController::holdPress(double time) {
    heldPressAt_ = time;
    if (pressWouldArm()) {
        // The applications see the held key as part of a combination from the start, as they
        // do for a hold that becomes a dictation; the key reaches no listener of ours.
        services_.hotkeys.maskHeldModifier();
        // The microphone listens from the press, online or into the offline queue, so the first
        // words are kept; nothing of it shows until the press has proved to be no chord.
        const int sampleRate = services_.settings.provider().sampleRate();
        try {
            earlyAudio_ = services_.audio.start(sampleRate, dictationInputUID());
            earlyAudioRate_ = sampleRate;
        } catch (const std::exception&) {
            // Arming starts it again and reports what stops it.
            earlyAudio_.reset();
        }
    }
    typingWindowTask_ =
        tasks_.start([this, time](std::stop_token stop) { return runTypingWindow(time, std::move(stop)); });
}

platform::Task<void> AppController::runTypingWindow(double time, std::stop_token stop) {
    co_await sleepFor(std::max(0.0, typingWindow - (uptimeNow() - time)));
    if (stop.stop_requested()) {
        co_return;
    }
    typingWindowTask_ = {};
    showHeldPress();
}

void AppController::showHeldPress() {
    typingWindowTask_.cancel();
    typingWindowTask_ = {};
    if (const auto time = std::exchange(heldPressAt_, std::nullopt)) {
        beginDictation(*time);
        // Still here when arming refused the press.
        if (std::exchange(earlyAudio_, nullptr)) {
            services_.audio.stop();
        }
    }
}

void AppController::dropHeldPress() {
    typingWindowTask_.cancel();
    typingWindowTask_ = {};
    heldPressAt_.reset();
    if (std::exchange(earlyAudio_, nullptr)) {
        services_.audio.stop();
    }
    // The next press starts a gesture of its own.
    gesture_.reset();
}

AudioChunkStream AppController::startCapture(int sampleRate) {
    if (auto early = std::exchange(earlyAudio_, nullptr)) {
        if (earlyAudioRate_ == sampleRate) {
            return early;
        }
    }
    return services_.audio.start(sampleRate, dictationInputUID());
}

void AppController::handleCombination() {
    if (!typingWindowTask_.isRunning()) {
        return;
    }
    if (heldPressAt_) {
        // Typing with the hotkey as a modifier: nothing was shown, nothing is kept.
        log_.debug("hotkey press was part of a chord");
        dropHeldPress();
        return;
    }
    // The second press of a double tap that turned out to be typing: the tap ends as a tap does.
    typingWindowTask_.cancel();
    typingWindowTask_ = {};
    if (activeID_) {
        finish("accidental", *activeID_);
    }
}

void AppController::releaseHeldFailure() {
    // The failure stayed on the overlay while the key was held; it hides as usual from now.
    if (std::exchange(failureHeld_, false) && !activeID_) {
        displayTask_ =
            tasks_.start([this](std::stop_token stop) { return runDisplayReturn("error", std::move(stop)); });
    }
}

void AppController::handleRelease(double time) {
    physicalKeyDown_ = false;
    releaseHeldFailure();
    if (waitForKeyRelease_) {
        waitForKeyRelease_ = false;
        return;
    }
    // Released alone before the window ended: no chord, a dictation after all.
    showHeldPress();
    switch (gesture_.release(time)) {
    case HandsFreeGesture::Event::released:
        endRecording(time);
        break;
    case HandsFreeGesture::Event::tapPending:
        if (!activeID_) {
            gesture_.reset();
            break;
        }
        pendingTapTask_ = tasks_.start(
            [this, id = *activeID_](std::stop_token stop) { return runPendingTap(id, std::move(stop)); });
        break;
    case HandsFreeGesture::Event::began:
    case HandsFreeGesture::Event::lockEngaged:
    case HandsFreeGesture::Event::stopRequested:
    case HandsFreeGesture::Event::ignored:
        break;
    }
}

platform::Task<void> AppController::runPendingTap(platform::Uuid id, std::stop_token stop) {
    co_await sleepFor(doubleTapWindow);
    if (stop.stop_requested()) {
        co_return;
    }
    if (activeID_ == id && !gesture_.isLocked()) {
        finish("accidental", id);
    }
}

void AppController::handleToggle(double time) {
    if (activeID_) {
        if (capturing_) {
            endRecording(time);
        }
        return;
    }
    gesture_.reset();
    beginDictation(time);
    if (activeID_) {
        gesture_.lock();
        setHandsFree(true);
        services_.overlay.showRecording(state_, 0, true, activeStyleName_);
    }
}

void AppController::insertLast() {
    if (activeID_ || !services_.permissions.allGranted() || !lastTranscript_ || lastTranscript_->empty()) {
        return;
    }
    displayTask_.cancel();
    setLastError(std::nullopt);
    const platform::Uuid id = platform::Uuid::random();
    activeID_ = id;
    capturing_ = false;
    record_ = LatencyRecord(clock_.wallNow());
    record_.provider = "reinsert";
    record_.mode = services_.settings.mode() == PolishMode::smart ? "smart" : "fast";
    ReinsertTarget target;
    try {
        target = services_.context.captureTarget(false);
    } catch (const std::exception& error) {
        // A program without a readable field (a terminal) takes the paste a dictation gives it.
        const auto front = services_.workspace.frontmostApplication();
        if (!front || front->processIdentifier == services_.workspace.currentProcessIdentifier() ||
            !services_.context.hasEditableFocus(front->processIdentifier)) {
            reportFailure(error.what(), id);
            return;
        }
        log_.log(platform::LogLevel::notice, "reinsert route: front process blind (%{public}s)",
                 std::string(error.what()));
        target = front->processIdentifier;
    }
    transition(DictationState::inserting);
    runTask_ = tasks_.start([this, text = *lastTranscript_, target, id](std::stop_token stop) {
        return runReinsert(text, target, id, std::move(stop));
    });
}

platform::Task<void> AppController::runReinsert(std::string text, ReinsertTarget target, platform::Uuid id,
                                                std::stop_token stop) {
    const double start = uptimeNow();
    InsertionResult result;
    try {
        const std::string payload = InsertionPolicy::payload(text);
        auto insertion = std::holds_alternative<FocusTarget>(target)
                             ? services_.insertion.insert(payload, std::get<FocusTarget>(target), stop)
                             : services_.insertion.insertBlind(payload, std::get<std::int32_t>(target), stop);
        result = co_await std::move(insertion);
        if (stop.stop_requested()) {
            throw platform::CancellationError();
        }
    } catch (...) {
        const auto error = std::current_exception();
        if (activeID_ == id) {
            if (platform::isCancellation(error)) {
                finish("cancelled", id);
            } else {
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception& failure) {
                    reportFailure(failure.what(), id);
                }
            }
        }
        co_return;
    }
    if (activeID_ != id) {
        co_return;
    }
    record_.insertion_ms = LatencyRecord::milliseconds(start, uptimeNow());
    record_.insertion_method = result.method;
    if (result.confirmed == false) {
        services_.overlay.showResult(text);
    }
    record_.word_count = wordCount(text);
    finish("success", id);
}

void AppController::cancel() {
    // A press still waiting out the typing window goes without a trace; a failure kept on the
    // overlay for the held key hides as after a release.
    if (heldPressAt_) {
        dropHeldPress();
    }
    releaseHeldFailure();
    if (auto* timer = services_.timer; timer && timer->isRinging()) {
        timer->stopAlarm();
        return;
    }
    if (auto* mirror = services_.mirror; mirror && mirror->phase() != CameraMirrorPort::Phase::closed && !activeID_) {
        mirror->close();
        return;
    }
    if (services_.overlay.isPresentingResult()) {
        services_.overlay.dismissResult();
        return;
    }
    if (offlineCapturing_) {
        services_.audio.stop();
        resetOfflineCapture();
        return;
    }
    if (activeID_ && state_ != DictationState::inserting) {
        finish("cancelled", *activeID_);
    }
}

void AppController::noteKeystroke() {
    if (!services_.settings.typingNudgeEnabled()) {
        return;
    }
    const auto front = services_.workspace.frontmostApplication();
    const std::optional<std::string> frontID = front ? front->bundleIdentifier : std::nullopt;
    const std::optional<std::string> ownID =
        services_.bundleIdentifier.empty() ? std::nullopt : std::optional<std::string>(services_.bundleIdentifier);
    if (activeID_ || services_.overlay.isPresentingResult() || frontID == ownID) {
        keystrokeTimes_.clear();
        return;
    }
    const double now = uptimeNow();
    keystrokeTimes_.push_back(now);
    std::erase_if(keystrokeTimes_, [now](double time) { return now - time > keystrokeWindow; });
    if (keystrokeTimes_.size() >= keystrokeNudgeCount) {
        keystrokeTimes_.clear();
        showTypingNudge();
    }
}

void AppController::showTypingNudge() {
    if (!services_.settings.typingNudgeEnabled() || activeID_ || services_.overlay.isPresentingResult()) {
        return;
    }
    services_.overlay.showNudge(std::string(typingNudgeText), false, NudgeAction::dictate);
}

}  // namespace velmar
