#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include "app/overlay/overlay_companions.h"
#include "app/overlay/overlay_markers_window.h"
#include "app/overlay/model/overlay_markers_model.h"
#include "app/overlay/model/overlay_model.h"
#include "app/overlay/model/overlay_placement.h"
#include "app/overlay/overlay_platform.h"
#include "app/overlay/model/overlay_style.h"
#include "app/overlay/model/overlay_types.h"
#include "core/policies/dictation_state_machine.h"
#include "core/policies/keep_awake_policy.h"
#include "core/text/learning_classifier.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/main_queue.h"
#include "platform/concurrency/scheduler.h"
#include "platform/desktop/accessibility.h"
#include "platform/desktop/application_activation.h"
#include "platform/desktop/file_revealer.h"
#include "platform/desktop/pasteboard.h"
#include "platform/desktop/screen_capture.h"
#include "platform/desktop/workspace.h"

namespace velmar {

// Drives the recording overlay: owns its model and panel, turns the dictation controller's
// events into model writes, layout passes and fades, and runs the overlay's own timers. Main
// thread only; every deferred step holds the controller weakly and does nothing once it is gone.
class OverlayController {
public:
    struct Services {
        OverlayWindowFactory windowFactory;
        TooltipWindowFactory tooltipFactory;
        ScreenList& screens;
        PointerSource& pointer;
        PointerEventMonitor& pointerEvents;
        OverlayContentMeasurer& measurer;
        platform::Pasteboard& pasteboard;
        platform::AccessibilityApi& accessibility;
        platform::Workspace& workspace;
        platform::Scheduler& scheduler;
        platform::Clock& clock;
        platform::MainQueue& mainQueue;
        CursorStack* cursors = nullptr;
        // The notch companions; absent ones are skipped.
        AgentMonitoring* agents = nullptr;
        NowPlayingWatching* nowPlaying = nullptr;
        MusicLevelsFollowing* musicLevels = nullptr;
        CameraMirrorControl* mirror = nullptr;
        // (services: screenshot)
        // The nook's screenshot: the capture tool, the file manager that shows the picture, and
        // the system's screenshot folder, asked at each capture. Shared, as a capture may still
        // run when the controller has gone. Without a capture tool the button does nothing.
        std::shared_ptr<platform::ScreenCapture> screenCapture = nullptr;
        std::shared_ptr<platform::FileRevealer> fileRevealer = nullptr;
        std::function<std::filesystem::path()> screenshotFolder = nullptr;

        // (services: drag)
        // Makes the placement markers' panel on the first drag; absent: the markers model is
        // filled but no panel shows it.
        MarkersWindowFactory markersWindowFactory = {};

        // (services: agents)
    };

    explicit OverlayController(Services services);
    ~OverlayController();
    OverlayController(const OverlayController&) = delete;
    OverlayController& operator=(const OverlayController&) = delete;

    // Callbacks the dictation controller sets; each is called only when set.
    std::function<void()> onCancel;
    std::function<std::vector<LearningCandidate>(const std::string& transcript, const std::string& edited)> onLearn;
    std::function<void(const LearningCandidate&)> onUnlearn;
    std::function<void()> onDictateClick;
    std::function<void()> onTimerClick;
    std::function<std::string()> timerStatus;
    std::function<void()> onAwakeClick;
    std::function<void(KeepAwakePolicy::Duration)> onAwakePick;
    std::function<std::string()> awakeStatus;
    std::function<void()> onMirrorClick;
    std::function<void()> onDictationShown;
    std::function<void()> onNudgeDictate;
    std::function<void()> onNudgeDismiss;
    std::function<void()> onNudgeOpenSettings;
    std::function<void()> onNudgeOpenAccount;
    std::function<void(OverlayPlacement)> onPlacementChange;

    OverlayModel& model() { return *model_; }
    const OverlayStyle& style() const { return style_; }
    void setStyle(const OverlayStyle& style);
    OverlayPlacement placement() const { return placement_; }
    void setPlacement(OverlayPlacement placement);
    bool canInsertLast() const { return canInsertLast_; }
    void setCanInsertLast(bool value);

    // Configuration and visibility.
    void applyConfiguration();
    void showIdle();
    void setVisible(bool visible, bool animated);
    // The screen rectangle of the panel's content as it is drawn.
    QRectF anchorFrame();
    // The overlay panel, made on first use.
    OverlayWindow& panel();

    // Presentation.
    void showRecording(DictationState state, float level, bool handsFree);
    void returnToIdle();
    void showResult(const std::string& text);
    void dismissResult();
    void copyResult();
    void scheduleDismiss(double seconds);
    void showToast(const OverlayToast& toast, std::function<void()> primary = {},
                   std::function<void()> secondary = {});
    void showNudge(const std::string& text, bool narrow, NudgeAction action);
    void showSilentMicNudge();
    void hideNudge();
    void setTimerOpen(bool open);
    void setTimerRinging(bool ringing);
    void setTimerStatus(bool running, double progress);
    void setMirrorOpen(bool open);
    void setAwakeActive(bool active);
    void refreshQuickTooltip();
    // (operations: screenshot)
    // Closes the nook and, a moment later, captures the display that carries the overlay into
    // the screenshot folder; a saved picture is confirmed by a toast that shows it.
    void takeScreenshot();

    // (operations: drag)
    // The hosting view's first look at a press, drag or release (global point); true consumes it.
    bool handleIdleMouse(OverlayWindow::Phase phase, QPointF point);
    void beginMove();
    // Ends a drag: at the nearest placement when `commit`, else back at the current one.
    void endMove(bool commit);
    OverlayPlacement nearestPlacement();
    void showMarkers();
    void hideMarkers();
    OverlayMarkersModel& markers() { return *markers_; }
    MarkersWindow* existingMarkersPanel() const { return markersPanel_.get(); }
    // A press waits out its hold.
    bool holding() const { return holdTask_.isPending(); }

    // (operations: agents)
    // Tells the user that an answer to an agent's request did not reach it; the request waits on.
    void answerUndelivered();

    // Toast, nudge and card actions.
    void resumeToastCountdown();
    void pauseToastCountdown();
    void toastPrimaryTapped();
    void toastSecondaryTapped();
    void nudgeTapped();
    void editingStarted();
    void unlearn(const LearningCandidate& candidate);

    // Hover and quick tooltips.
    void handleHover(bool hovering);
    void showQuickTooltip(std::optional<int> index);
    std::string tooltipText(int index) const;
    bool idleButtonHit(QPointF point);
    QSizeF floatingShapeSize();

    // Layout and display choice.
    void refresh(bool animated);
    QSizeF panelSize();
    QSizeF notchContentSize(double margin);
    void layoutNotch(bool animated);
    std::optional<OverlayScreen> layoutScreen();
    std::optional<OverlayScreen> mouseScreen();
    std::optional<OverlayScreen> focusedElementScreen();
    QRectF layoutArea();
    bool frameDrifted(const QRectF& requested);
    void pointerTick();

    // Notch pointer tracking and snap-in.
    void updateNotchPointer();
    void closeMirrorOnOutsideClick();
    void snapNotchIn();
    void snapNotchInAfterSpaceChange();

    // State, for the views' hosts and for checks.
    bool isPresentingResult() const { return isPresentingResult_; }
    std::uint64_t fadeToken() const { return fadeToken_; }
    std::uint64_t notchShrinkToken() const { return notchShrinkToken_; }
    std::uint64_t notchAppearToken() const { return notchAppearToken_; }
    bool notchAppearing() const { return notchAppearing_; }
    const std::optional<QRectF>& requestedFrame() const { return requestedFrame_; }
    const QRectF& notchShapeRect() const { return notchShapeRect_; }
    bool pointerInShape() const { return pointerInShape_; }
    const std::optional<std::uint32_t>& preferredDisplayID() const { return preferredDisplayID_; }
    const std::optional<int>& tooltipIndex() const { return tooltipIndex_; }
    double toastRemaining() const { return toastRemaining_; }
    double toastLife() const { return toastLife_; }
    bool moving() const { return moving_; }
    // The panel when it was made already.
    OverlayWindow* existingPanel() const { return panel_.get(); }
    TooltipWindow* existingTooltip() const { return quickTooltip_.get(); }

private:
    // How long a result card stays up after it shows or after the pointer leaves it.
    static constexpr double cardSeconds = 4.0;
    using Alive = std::weak_ptr<bool>;
    // Wraps `work` so that it runs only while this controller exists.
    template <class F>
    auto weakly(F work) {
        return [alive = Alive(alive_), work = std::move(work)](auto&&... args) {
            if (alive.expired()) return;
            work(std::forward<decltype(args)>(args)...);
        };
    }
    platform::TimerHandle after(double seconds, std::function<void()> work);
    OverlayModel::Date now() const;

    void makePanel();
    void wireModel();
    void installNotchMonitors();
    void approvalChanged(bool present);
    void nowPlayingChanged(const std::optional<NowPlayingTrack>& track);
    void relayoutWhenIdle();
    void scheduleTick();
    void screensChanged();
    void hoverExitCheck();
    void layoutFloating(bool animated);
    void applyNotchFrame(const QRectF& frame);
    void snapIn(const std::function<void()>& followUp);
    void finishNotchSnap(std::uint64_t token, const std::function<void()>& followUp);
    void orderFrontIfVisible();
    std::string modelTranscript() const;
    void companionChanged(bool activeBefore, bool relayout);
    void tapToast(std::function<void()> action);

    Services services_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    OverlayStyle style_{};
    std::optional<platform::ObservationToken> nowPlayingWatch_;
    std::optional<platform::ObservationToken> approvalWatch_;
    std::uint64_t fadeToken_ = 0;
    // A fade-out of the panel runs.
    bool fadingOut_ = false;
    platform::TimerHandle hoverExitTask_;
    std::unique_ptr<OverlayModel> model_;
    platform::TimerHandle dismissTask_;
    bool isPresentingResult_ = false;
    platform::TimerHandle toastTask_;
    double toastRemaining_ = 0;
    double toastLife_ = 6.0;
    std::function<void()> toastPrimary_;
    std::function<void()> toastSecondary_;
    bool canInsertLast_ = false;
    OverlayPlacement placement_ = OverlayPlacement::topCenter;
    // The panel is being dragged.
    bool moving_ = false;
    std::unique_ptr<OverlayWindow> panel_;
    platform::TimerHandle nudgeTask_;
    std::uint64_t notchShrinkToken_ = 0;
    QRectF notchShapeRect_{};
    bool pointerInShape_ = false;
    std::vector<platform::ObservationToken> mouseMonitors_;
    std::optional<QRectF> requestedFrame_;
    std::optional<QRectF> lastLayoutArea_;
    platform::TimerHandle pointerMonitor_;
    platform::ObservationToken screenChanges_;
    platform::ObservationToken spaceChanges_;
    bool notchAppearing_ = false;
    std::uint64_t notchAppearToken_ = 0;
    std::optional<std::uint32_t> preferredDisplayID_;
    std::unique_ptr<TooltipWindow> quickTooltip_;
    std::optional<int> tooltipIndex_;
    // (state: screenshot)
    void screenshotSaved(const std::filesystem::path& file);

    // (state: drag)
    void installIdleMouse();
    void followPointer(QPointF point);
    platform::TimerHandle holdTask_;
    QPointF grabOffset_;
    QPointF pressOrigin_;
    std::unique_ptr<OverlayMarkersModel> markers_ = std::make_unique<OverlayMarkersModel>();
    std::unique_ptr<MarkersWindow> markersPanel_;

    // (state: agents)
    std::optional<platform::ObservationToken> undeliveredWatch_;
    void watchUndeliveredAnswers();
};

}  // namespace velmar
