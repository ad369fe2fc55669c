/*
 * Sets up the overlay's panel, connects the model and the outside services to the controller, and
 * decides when the panel shows, fades or is laid out again. A style change goes to the model
 * first, then through applyConfiguration to the window and the companions, and last to refresh,
 * which does the layout. Changes coming from companions are written to the model and lead to a new
 * layout only while the overlay is idle. Callbacks given to services, timers and the model are
 * wrapped by weakly, so alive_ decides whether they still run.
 */
#include "app/overlay/overlay_controller.h"

#include <utility>

#include "app/overlay/layout/overlay_layout.h"
#include "app/overlay/model/overlay_geometry.h"

namespace velmar {

namespace {

constexpr double tickSeconds = 0.2;
constexpr double fadeInSeconds = 0.12;
constexpr double fadeOutSeconds = 0.2;

}  // namespace

// services_ is declared before model_, so it is already filled when the model takes its cursors
// from it. The parameter has been moved from by then.
OverlayController::OverlayController(Services services)
    : services_(std::move(services)), model_(std::make_unique<OverlayModel>(services_.cursors)) {
    scheduleTick();
    screenChanges_ = services_.screens.observeChanges(weakly([this] { screensChanged(); }));
    spaceChanges_ = services_.screens.observeSpaceChanges(weakly([this] { snapNotchInAfterSpaceChange(); }));
}

OverlayController::~OverlayController() {
    // Goes first, so that a callback set off by the cancelling and releasing below already finds
    // the controller gone.
    alive_.reset();
    for (auto* task : {&pointerMonitor_, &hoverExitTask_, &dismissTask_, &toastTask_, &nudgeTask_}) task->cancel();
    // The model's gestures may outlive nothing of ours: drop them before the model goes.
    mouseMonitors_.clear();
    nowPlayingWatch_.reset();
    approvalWatch_.reset();
}

// Work passed in may capture a bare this, as the wrapper checks alive_ before running it.
platform::TimerHandle OverlayController::after(double seconds, std::function<void()> work) {
    return services_.scheduler.schedule(platform::durationFromSeconds(seconds), weakly(std::move(work)));
}

OverlayModel::Date OverlayController::now() const { return services_.clock.wallNow(); }

void OverlayController::scheduleTick() {
    pointerMonitor_ = after(tickSeconds, [this] {
        // Booked before the work, so the time pointerTick takes is not added to the 0.2 s gap.
        scheduleTick();
        pointerTick();
    });
}

// MARK: configuration

void OverlayController::setStyle(const OverlayStyle& style) {
    // style_ holds the new value before anything below runs, because applyConfiguration and the
    // layout read the member and not the argument.
    const OverlayStyle old = std::exchange(style_, style);
    if (old == style) return;
    model_->setStyle(style);
    applyConfiguration();
    // A recording or a result card keeps its visibility; only an idle overlay is shown or hidden
    // by a style change. showIdle configures a second time, which registers no observer twice.
    if (model_->mode() == OverlayModel::Mode::idle) {
        if (style.idleLine || style.notch) {
            showIdle();
        } else {
            setVisible(false, true);
        }
    }
}

// The model gets its flags on every call, but only a real change costs a layout. leftCenter gives
// vertical and flipped, rightCenter vertical and not flipped, the other placements neither.
void OverlayController::setPlacement(OverlayPlacement placement) {
    const OverlayPlacement old = std::exchange(placement_, placement);
    const bool vertical = placement == OverlayPlacement::leftCenter || placement == OverlayPlacement::rightCenter;
    model_->setVertical(vertical);
    model_->setFlipVertical(placement == OverlayPlacement::leftCenter);
    if (old != placement) refresh(true);
}

void OverlayController::setCanInsertLast(bool value) {
    const bool old = std::exchange(canInsertLast_, value);
    if (old != value) model_->setCanInsertLast(value);
}

// Runs on every style change and every showIdle, so each observer is registered only when its
// member is still empty. Turning the notch off leaves the watches in place, which is why their
// handlers test style_.notch before asking for a layout.
void OverlayController::applyConfiguration() {
    const bool notch = style_.notch;
    if (model_->notch() != notch) model_->setNotch(notch);
    if (services_.mirror) services_.mirror->setEmbedded(notch);
    if (notch && services_.agents) {
        services_.agents->start();
        if (!approvalWatch_) {
            // Repeated values are dropped, as only a change of presence matters.
            auto last = std::make_shared<std::optional<bool>>();
            // last starts empty, so the first report passes even when it is false. After that,
            // reports of true, true, false reach approvalChanged as true, false.
            approvalWatch_ = services_.agents->observePendingPresent(weakly([this, last](bool present) {
                if (*last == present) return;
                *last = present;
                approvalChanged(present);
            }));
        }
        watchUndeliveredAnswers();
    }
    OverlayWindow& window = panel();
    window.setAcceptsMouseMovedEvents(true);
    if (notch) {
        installNotchMonitors();
    } else {
        window.setIgnoresMouseEvents(false);
    }
    if (notch && services_.nowPlaying && !nowPlayingWatch_) {
        services_.nowPlaying->start();
        nowPlayingWatch_ = services_.nowPlaying->observeTrack(
            weakly([this](const std::optional<NowPlayingTrack>& track) { nowPlayingChanged(track); }));
    }
    window.setLevel(notch ? OverlayWindow::statusLevel : OverlayWindow::floatingLevel);
    window.setMovesToActiveSpace(notch);
    // The notch exists only at the top centre, so another placement is replaced and the owner is
    // told. placement_ is already updated when the callback runs, so a handler that sets topCenter
    // again causes no further refresh.
    if (notch && placement_ != OverlayPlacement::topCenter) {
        setPlacement(OverlayPlacement::topCenter);
        if (onPlacementChange) onPlacementChange(OverlayPlacement::topCenter);
    }
}

void OverlayController::approvalChanged(bool present) {
    if (model_->approvalOpen() == present) return;
    model_->setApprovalOpen(present);
    if (style_.notch) relayoutWhenIdle();
}

void OverlayController::nowPlayingChanged(const std::optional<NowPlayingTrack>& track) {
    const bool playing = track && track->playing;
    // Follows on every publication, not only when playing changes: if one player takes over from
    // another, playing stays true but the meter needs the new identity. A paused or absent track
    // passes an empty identity.
    if (services_.musicLevels) {
        std::optional<std::string> bundleID;
        if (playing && services_.nowPlaying) bundleID = services_.nowPlaying->bundleID(track->app);
        services_.musicLevels->follow(bundleID);
    }
    if (model_->musicPlaying() != playing) {
        model_->setMusicPlaying(playing);
        if (style_.notch) relayoutWhenIdle();
    }
}

void OverlayController::installNotchMonitors() {
    // Either observer may fail to register. If both do, the list stays empty and the next
    // configuration tries again.
    if (!mouseMonitors_.empty()) return;
    // The monitors see this application's windows too, so one of each kind covers what a
    // global and a local monitor would.
    if (auto token = services_.pointerEvents.observeMouseDown(weakly([this] { closeMirrorOnOutsideClick(); }))) {
        mouseMonitors_.push_back(std::move(*token));
    }
    if (auto token = services_.pointerEvents.observeMouseMoved(weakly([this] { updateNotchPointer(); }))) {
        mouseMonitors_.push_back(std::move(*token));
    }
}

// Outside idle or during a drag no layout happens here; the model already holds the new value for
// a later refresh.
void OverlayController::relayoutWhenIdle() {
    if (model_->mode() == OverlayModel::Mode::idle && !moving_) refresh(true);
}

// MARK: panel and visibility

OverlayWindow& OverlayController::panel() {
    if (!panel_) makePanel();
    return *panel_;
}

// The window is built on *model_, which is declared before panel_ and therefore destroyed after
// it. Level and space behaviour start as the floating style needs them; applyConfiguration changes
// them for the notch.
void OverlayController::makePanel() {
    panel_ = services_.windowFactory(*model_);
    panel_->setFrame(QRectF(0, 0, 56, 6));
    panel_->setLevel(OverlayWindow::floatingLevel);
    panel_->setMovesToActiveSpace(false);
    panel_->setHasShadow(false);
    panel_->setIgnoresMouseEvents(false);
    panel_->setAllowsKey(false);
    installIdleMouse();
    wireModel();
}

void OverlayController::wireModel() {
    // Takes a pointer to the member rather than a copy of the callback, so an owner may set or
    // replace onCancel and the others after the panel was made. An unset one is skipped.
    auto call = [this](std::function<void()> OverlayController::*callback) {
        return weakly([this, callback] {
            if (this->*callback) (this->*callback)();
        });
    };
    OverlayModel& m = *model_;
    m.onCancel = call(&OverlayController::onCancel);
    m.onCopy = weakly([this] { copyResult(); });
    m.onClose = weakly([this] { dismissResult(); });
    m.onQuickHover = weakly([this](std::optional<int> index) { showQuickTooltip(index); });
    m.onHover = weakly([this](bool hovering) { handleHover(hovering); });
    m.onDictateClick = call(&OverlayController::onDictateClick);
    m.onTimerClick = call(&OverlayController::onTimerClick);
    m.onAwakeClick = call(&OverlayController::onAwakeClick);
    m.onAwakePick = weakly([this](KeepAwakePolicy::Duration duration) {
        if (onAwakePick) onAwakePick(duration);
    });
    m.onMirrorClick = call(&OverlayController::onMirrorClick);
    m.onNudgeDictate = weakly([this] { nudgeTapped(); });
    m.onNudgeDismiss = weakly([this] { hideNudge(); });
    m.onToastPrimary = weakly([this] { toastPrimaryTapped(); });
    m.onToastSecondary = weakly([this] { toastSecondaryTapped(); });
    m.onSilentWarningTap = call(&OverlayController::onNudgeOpenSettings);
    m.onOpenSettings = call(&OverlayController::onNudgeOpenSettings);
    m.onScreenshot = weakly([this] { takeScreenshot(); });
    m.onNotchPointer = weakly([this] { updateNotchPointer(); });
    m.onEditingStarted = weakly([this] { editingStarted(); });
    m.onUnlearn = weakly([this](const LearningCandidate& candidate) { unlearn(candidate); });
}

void OverlayController::showIdle() {
    applyConfiguration();
    if (style_.idleLine || style_.notch) {
        // Laid out before it is shown, so the panel does not appear with an outdated frame.
        refresh(false);
        setVisible(true, false);
    }
}

void OverlayController::setVisible(bool visible, bool animated) {
    // Every call takes a new token, which makes the end of an older fade-out void. For example, a
    // hide takes 5 and a show during its fade takes 6; when the fade ends, 5 no longer matches and
    // the panel stays up.
    const std::uint64_t token = ++fadeToken_;
    OverlayWindow& window = panel();
    const bool wasVisible = window.isVisible();
    if (visible) {
        // A panel that is still fading out counts as visible, so it is not ordered front again;
        // only its alpha is brought back below.
        if (!wasVisible) {
            window.setAlpha(animated ? 0 : 1);
            window.orderFrontRegardless();
        }
        // A fade-out still running may not have lowered the alpha yet; it must be overtaken too.
        if (window.alpha() < 1 || std::exchange(fadingOut_, false)) {
            if (animated) {
                window.animateAlpha(1, fadeInSeconds, {});
            } else {
                window.setAlpha(1);
            }
        }
        return;
    }
    if (!wasVisible) return;
    if (animated) {
        fadingOut_ = true;
        window.animateAlpha(0, fadeOutSeconds, weakly([this, token] {
            if (fadeToken_ != token) return;
            fadingOut_ = false;
            // Full alpha is restored only after the panel has left the screen, otherwise it would
            // flash at the end of the fade.
            panel_->orderOut();
            panel_->setAlpha(1);
            refresh(false);
        }));
    } else {
        // The new token stops an earlier fade-out from clearing this flag itself.
        fadingOut_ = false;
        window.orderOut();
        refresh(false);
    }
}

QRectF OverlayController::anchorFrame() {
    // The notch's window leaves room for what may unfold below it; the nook is what shows.
    if (style_.notch && !notchShapeRect_.isEmpty()) return notchShapeRect_;
    const QSizeF shift = model_->edgeShift();
    // Global y runs upwards while edgeShift counts downwards, hence the minus: a shift of (0, 25)
    // takes a frame at y 0 to y -25. The inset is then cut from all four sides.
    const QRectF frame = panel().frame().translated(shift.width(), -shift.height());
    constexpr double inset = overlay::panelInset;
    return frame.adjusted(inset, inset, -inset, -inset);
}

void OverlayController::screensChanged() {
    model_->clearButtonHover();
    refresh(false);
}

}  // namespace velmar
