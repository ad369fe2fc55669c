/*
 * Moves the overlay between idle, recording and the result card, and lays toasts and nudges over
 * idle, by writing the model first and then refreshing the panel. A presented card blocks
 * recording updates and the return to idle until dismissResult clears its flag. Toasts and nudges
 * share one visibility flag, so showing either stops the other's timer and hideNudge ends both.
 * Each timed stage keeps its task in a member, and a new stage cancels the old task before
 * scheduling its own. Companion setters compare the companion's activity before and after a write
 * to decide on a new layout.
 */
#include <algorithm>
#include <chrono>

#include <QString>

#include "app/overlay/overlay_controller.h"

namespace velmar {

namespace {

constexpr double copiedSeconds = 0.7;
constexpr double learnedSeconds = 5.0;
constexpr double unlearnedSeconds = 0.5;
constexpr double nudgeSeconds = 4.0;
// One day: a sticky toast takes the same timed path as the others, just with a very long life.
constexpr double stickySeconds = 86400;
constexpr double compactToastSeconds = 2.4;
constexpr double toastSeconds = 6.0;
// Floor for the time left after a pause, so a toast caught at its very end does not vanish the
// moment its countdown resumes.
constexpr double minimumToastRest = 0.8;

OverlayAnimation companionSpring() { return OverlayAnimation::spring(0.32, 0.8); }

// The explicit cast is needed because floating-point seconds do not convert implicitly to the
// clock's own duration; fractions finer than a tick are cut off.
std::chrono::system_clock::duration wallSeconds(double seconds) {
    return std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

std::string OverlayController::modelTranscript() const { return model_->transcript().toStdString(); }

// MARK: recording and return to idle

void OverlayController::showRecording(DictationState state, float level, bool handsFree) {
    if (isPresentingResult_) return;
    if (moving_) endMove(false);
    hideNudge();
    model_->setSilentWarning(false);
    model_->setIdleHovered(false);
    model_->clearButtonHover();
    // Read before the mode changes below. It tells a new dictation from an update of a running
    // one: only a new one reports onDictationShown, picks the screen and clears the transcript, so
    // updates keep the partial text.
    const bool fromIdle = model_->mode() == OverlayModel::Mode::idle;
    if (fromIdle) {
        if (onDictationShown) onDictationShown();
        // The screen of the focused element wins over the pointer's; when neither is found, the
        // earlier preferred display stays.
        auto screen = focusedElementScreen();
        if (!screen) screen = mouseScreen();
        if (screen) preferredDisplayID_ = screen->displayID;
    }
    model_->setState(state);
    model_->setLevel(level);
    if (model_->handsFree() != handsFree) model_->setHandsFree(handsFree);
    if (fromIdle) {
        model_->setTranscript(QString());
        model_->setIsFinal(false);
        model_->setCopied(false);
    }
    if (model_->mode() != OverlayModel::Mode::card) model_->setMode(OverlayModel::Mode::active);
    const bool shown = style_.idleLine || style_.notch;
    if (fromIdle) {
        refresh(shown);
        // Fades in only when nothing was shown before.
        setVisible(true, !shown);
    } else {
        refresh(true);
        setVisible(true, false);
    }
}

// Returns early while a card is presented, so a card has to close through dismissResult. Without
// an idle line or notch there is nothing to show at idle, and the panel fades out instead of being
// laid out again.
void OverlayController::returnToIdle() {
    if (isPresentingResult_) return;
    hideNudge();
    model_->setSilentWarning(false);
    model_->setIdleHovered(false);
    model_->clearButtonHover();
    model_->setMode(OverlayModel::Mode::idle);
    model_->setState(DictationState::idle);
    model_->setLevel(0);
    model_->setTranscript(QString());
    model_->setIsFinal(false);
    if (style_.idleLine || style_.notch) {
        refresh(true);
        setVisible(true, false);
    } else {
        setVisible(false, true);
    }
}

// MARK: result card

void OverlayController::showResult(const std::string& text) {
    setVisible(true, false);
    isPresentingResult_ = true;
    const QString value = QString::fromStdString(text);
    model_->setMode(OverlayModel::Mode::card);
    model_->setTranscript(value);
    model_->setEditedText(value);
    model_->setIsFinal(true);
    model_->setCopied(false);
    model_->setLearned({});
    model_->setState(DictationState::success);
    model_->setCountdownPaused(false);
    // The model receives only the start time; what closes the card is the task scheduled at the
    // end of this method.
    model_->setCountdownStart(now());
    panel().setAllowsKey(true);
    refresh(true);
    if (!panel().isVisible()) panel().orderFrontRegardless();
    scheduleDismiss(cardSeconds);
}

// Replaces a pending close, so at most one is due: copying 3 s into a 4 s countdown swaps the
// remaining second for 0.7 s.
void OverlayController::scheduleDismiss(double seconds) {
    dismissTask_.cancel();
    dismissTask_ = after(seconds, [this] { dismissResult(); });
}

void OverlayController::copyResult() {
    const QString edited = model_->editedText();
    // Blank edits fall back to the transcript, which makes the texts equal below and skips
    // learning. Other edits are copied with their outer whitespace, as trimming serves the
    // emptiness check alone.
    const std::string text = (edited.trimmed().isEmpty() ? model_->transcript() : edited).toStdString();
    services_.pasteboard.clearContents();
    services_.pasteboard.setString(text);
    model_->setCopied(true);
    model_->setCountdownStart(std::nullopt);
    const std::string transcript = modelTranscript();
    if (text == transcript) {
        scheduleDismiss(copiedSeconds);
        return;
    }
    std::vector<LearningCandidate> learned;
    if (onLearn) learned = onLearn(transcript, text);
    if (learned.empty()) {
        scheduleDismiss(copiedSeconds);
        return;
    }
    model_->setLearned(learned);
    refresh(true);
    scheduleDismiss(learnedSeconds);
}

void OverlayController::dismissResult() {
    dismissTask_.cancel();
    dismissTask_ = {};
    // Without a card the call ends here, so a late or repeated dismissal cannot push a running
    // recording to idle.
    if (!isPresentingResult_) return;
    // Must be cleared before returnToIdle, which would otherwise return at its first check and
    // leave the card up.
    isPresentingResult_ = false;
    OverlayWindow& window = panel();
    window.setAllowsKey(false);
    if (window.isKeyWindow()) window.resignKeyWindow();
    model_->setLearned({});
    returnToIdle();
}

// Cancels the close without scheduling another, so typing is not cut short by the timer.
void OverlayController::editingStarted() {
    dismissTask_.cancel();
    dismissTask_ = {};
    model_->setCountdownPaused(true);
    model_->setCountdownStart(std::nullopt);
}

void OverlayController::unlearn(const LearningCandidate& candidate) {
    if (onUnlearn) onUnlearn(candidate);
    std::vector<LearningCandidate> learned = model_->learned();
    std::erase(learned, candidate);
    model_->setLearned(learned);
    refresh(true);
    // While chips remain, the close scheduled by copyResult stays as it was; removing the last one
    // shortens the wait.
    if (learned.empty()) scheduleDismiss(unlearnedSeconds);
}

// MARK: toasts and nudges

void OverlayController::showToast(const OverlayToast& toast, std::function<void()> primary,
                                  std::function<void()> secondary) {
    // A toast that arrives at the wrong time is dropped, not queued, and its actions are never
    // stored.
    if (!(style_.idleLine || style_.notch) || model_->mode() != OverlayModel::Mode::idle || isPresentingResult_) {
        return;
    }
    if (moving_) endMove(false);
    if (!panel().isVisible()) {
        refresh(false);
        setVisible(true, false);
    }
    nudgeTask_.cancel();
    nudgeTask_ = {};
    model_->clearButtonHover();
    model_->setIdleHovered(false);
    toastPrimary_ = std::move(primary);
    toastSecondary_ = std::move(secondary);
    // Sticky wins over compact when both are set.
    const double life = toast.sticky ? stickySeconds : toast.compact ? compactToastSeconds : toastSeconds;
    // toastLife_ stays the whole for computing the fraction, while toastRemaining_ shrinks at each
    // pause.
    toastLife_ = toastRemaining_ = life;
    model_->animate(OverlayAnimation::spring(0.36, 0.72), [&] {
        model_->setToast(toast);
        model_->setNudgeVisible(true);
    });
    model_->setToastFraction(1.0);
    refresh(true);
    resumeToastCountdown();
}

void OverlayController::showNudge(const std::string& text, bool narrow, NudgeAction action) {
    if (!(style_.idleLine || style_.notch) || model_->mode() != OverlayModel::Mode::idle) return;
    if (!panel().isVisible()) {
        refresh(false);
        setVisible(true, false);
    }
    // The toast's timer calls hideNudge too, so left running it would take this nudge down early.
    toastTask_.cancel();
    toastTask_ = {};
    model_->setToast(std::nullopt);
    model_->setToastEnd(std::nullopt);
    model_->setNudgeText(QString::fromStdString(text));
    model_->setNudgeNarrow(narrow);
    model_->setNudgeAction(action);
    if (!model_->nudgeVisible()) model_->setNudgeVisible(true);
    refresh(true);
    nudgeTask_.cancel();
    nudgeTask_ = after(nudgeSeconds, [this] { hideNudge(); });
}

void OverlayController::showSilentMicNudge() {
    showNudge("Neslyším vás – zkontrolujte mikrofon.", true, NudgeAction::openSettings);
}

// Timers and stored actions go even when no pill is visible; the early return then spares the
// model needless writes and the overlay a layout.
void OverlayController::hideNudge() {
    nudgeTask_.cancel();
    nudgeTask_ = {};
    toastTask_.cancel();
    toastTask_ = {};
    toastPrimary_ = nullptr;
    toastSecondary_ = nullptr;
    if (!model_->nudgeVisible()) return;
    model_->setNudgeVisible(false);
    model_->setToast(std::nullopt);
    model_->setToastEnd(std::nullopt);
    relayoutWhenIdle();
}

void OverlayController::resumeToastCountdown() {
    toastTask_.cancel();
    model_->setToastEnd(now() + wallSeconds(toastRemaining_));
    toastTask_ = after(toastRemaining_, [this] { hideNudge(); });
}

void OverlayController::pauseToastCountdown() {
    // No end time means no countdown is running, so a second pause keeps the time measured by the
    // first.
    if (!model_->toastEnd()) return;
    toastTask_.cancel();
    toastTask_ = {};
    const double left = std::chrono::duration<double>(*model_->toastEnd() - now()).count();
    // With 0.4 s left of a 6 s toast, the remainder becomes 0.8 and the fraction 0.8 / 6, about
    // 0.13.
    toastRemaining_ = std::max(left, minimumToastRest);
    model_->setToastFraction(toastRemaining_ / toastLife_);
    model_->setToastEnd(std::nullopt);
}

void OverlayController::toastPrimaryTapped() { tapToast(toastPrimary_); }

void OverlayController::toastSecondaryTapped() { tapToast(toastSecondary_); }

// Takes the action before the pill goes, as hiding forgets it.
void OverlayController::tapToast(std::function<void()> action) {
    hideNudge();
    if (action) action();
}

// Hides first, so a handler that shows a new nudge does not have it hidden again. The action can
// still be read afterwards because hideNudge leaves it in the model.
void OverlayController::nudgeTapped() {
    hideNudge();
    switch (model_->nudgeAction()) {
        case NudgeAction::dictate:
            if (onNudgeDictate) onNudgeDictate();
            break;
        case NudgeAction::openSettings:
            if (onNudgeOpenSettings) onNudgeOpenSettings();
            break;
        case NudgeAction::openAccount:
            if (onNudgeOpenAccount) onNudgeOpenAccount();
            break;
        case NudgeAction::none:
            break;
    }
}

// MARK: companion state

void OverlayController::companionChanged(bool activeBefore, bool relayout) {
    // Callers read activeBefore ahead of their write; comparing it afterwards catches a companion
    // that has just appeared or gone. `relayout` forces the layout where activity alone does not
    // tell.
    if (relayout || activeBefore != model_->companionActive()) relayoutWhenIdle();
}

void OverlayController::setTimerOpen(bool open) {
    if (model_->timerOpen() == open) return;
    const bool before = model_->companionActive();
    model_->animate(companionSpring(), [&] { model_->setTimerOpen(open); });
    companionChanged(before, false);
    refreshQuickTooltip();
}

void OverlayController::setMirrorOpen(bool open) {
    if (model_->mirrorOpen() == open) return;
    const bool before = model_->companionActive();
    model_->animate(companionSpring(), [&] { model_->setMirrorOpen(open); });
    companionChanged(before, style_.notch);
    refreshQuickTooltip();
}

void OverlayController::setTimerRinging(bool ringing) {
    if (model_->timerRinging() == ringing) return;
    const bool before = model_->companionActive();
    model_->animate(companionSpring(), [&] { model_->setTimerRinging(ringing); });
    companionChanged(before, style_.notch);
    // A sticky toast ends together with the ringing; toasts with an ordinary life run on.
    if (!ringing && model_->toast() && model_->toast()->sticky) hideNudge();
    refreshQuickTooltip();
}

void OverlayController::setTimerStatus(bool running, double progress) {
    const bool before = model_->companionActive();
    const bool runningChanged = model_->timerRunning() != running;
    // Progress is written on each call, but only a flip of the running state is animated and, in
    // notch mode, forces a layout.
    if (runningChanged) model_->animate(companionSpring(), [&] { model_->setTimerRunning(running); });
    model_->setTimerProgress(progress);
    companionChanged(before, style_.notch && runningChanged);
    showQuickTooltip(tooltipIndex_);
}

void OverlayController::setAwakeActive(bool active) {
    if (model_->awakeActive() != active) {
        model_->animate(companionSpring(), [&] { model_->setAwakeActive(active); });
        if (style_.notch) relayoutWhenIdle();
    }
    refreshQuickTooltip();
}

void OverlayController::refreshQuickTooltip() {
    if (tooltipIndex_) showQuickTooltip(tooltipIndex_);
}

}  // namespace velmar
