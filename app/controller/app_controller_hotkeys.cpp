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
        beginDictation(time);
        maskDictationHotkey();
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

void AppController::handleRelease(double time) {
    physicalKeyDown_ = false;
    if (waitForKeyRelease_) {
        waitForKeyRelease_ = false;
        return;
    }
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
    FocusTarget target;
    try {
        target = services_.context.captureTarget(false);
    } catch (const std::exception& error) {
        reportFailure(error.what(), id);
        return;
    }
    transition(DictationState::inserting);
    runTask_ = tasks_.start([this, text = *lastTranscript_, target, id](std::stop_token stop) {
        return runReinsert(text, target, id, std::move(stop));
    });
}

platform::Task<void> AppController::runReinsert(std::string text, FocusTarget target, platform::Uuid id,
                                                std::stop_token stop) {
    const double start = uptimeNow();
    InsertionResult result;
    try {
        auto insertion = services_.insertion.insert(InsertionPolicy::payload(text), target, stop);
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
