/*
 * Holds the overlay's state as Qt properties and carries gestures back to C++. A setter stores its
 * value and then emits, so a binding that wakes up reads the new value; optionals and other types
 * that QML cannot read directly go out through a converting twin getter. companionActive and
 * nookOpen are computed from flags on demand, so the setters of those flags emit the derived
 * signals too. In the other direction a view calls an invokable, which forwards to a
 * std::function. Button hovers, editor text and animated writes go through setButtonHover,
 * editFromView and animate, which do more than store a value.
 */
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include <QDateTime>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "app/overlay/model/overlay_placement.h"
#include "app/overlay/model/overlay_style.h"
#include "app/overlay/model/overlay_types.h"
#include "core/policies/dictation_state_machine.h"
#include "core/policies/keep_awake_policy.h"
#include "core/text/learning_classifier.h"

namespace velmar {

// Pushes and pops the pointing-hand cursor; pushes and pops stay paired.
class CursorStack {
public:
    virtual ~CursorStack() = default;
    // Reached when the pointer comes onto a first button. Moving on to a neighbouring button must
    // not push again, or the one pop at the end would leave a hand cursor behind.
    virtual void pushPointingHand() = 0;
    // Undoes one earlier push. Clearing the hovers when nothing was pushed must not get here.
    virtual void pop() = 0;
};

// The one observable state of the overlay: the overlay controller alone writes it (the result
// card's editor writes editedText), every overlay view reads it and reports gestures through its
// callbacks. A write always notifies, even of an unchanged value, so writers compare first where
// a redraw would be wasted. Main thread only.
class OverlayModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(Mode mode READ mode NOTIFY modeChanged)
    Q_PROPERTY(QString state READ stateProperty NOTIFY stateChanged)
    Q_PROPERTY(float level READ level NOTIFY levelChanged)
    Q_PROPERTY(QString transcript READ transcript NOTIFY transcriptChanged)
    Q_PROPERTY(bool isFinal READ isFinal NOTIFY isFinalChanged)
    Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged)
    Q_PROPERTY(bool countdownPaused READ countdownPaused NOTIFY countdownPausedChanged)
    Q_PROPERTY(QDateTime countdownStart READ countdownStartProperty NOTIFY countdownStartChanged)
    Q_PROPERTY(bool moving READ moving NOTIFY movingChanged)
    Q_PROPERTY(bool vertical READ vertical NOTIFY verticalChanged)
    Q_PROPERTY(bool flipVertical READ flipVertical NOTIFY flipVerticalChanged)
    Q_PROPERTY(QSizeF edgeShift READ edgeShift NOTIFY edgeShiftChanged)
    Q_PROPERTY(bool idleHovered READ idleHovered NOTIFY idleHoveredChanged)
    Q_PROPERTY(bool hoverDictate READ hoverDictate NOTIFY hoverDictateChanged)
    Q_PROPERTY(bool hoverInsert READ hoverInsert NOTIFY hoverInsertChanged)
    Q_PROPERTY(bool hoverAwake READ hoverAwake NOTIFY hoverAwakeChanged)
    Q_PROPERTY(bool canInsertLast READ canInsertLast NOTIFY canInsertLastChanged)
    Q_PROPERTY(bool awakeActive READ awakeActive NOTIFY awakeActiveChanged)
    Q_PROPERTY(bool timerRunning READ timerRunning NOTIFY timerRunningChanged)
    Q_PROPERTY(double timerProgress READ timerProgress NOTIFY timerProgressChanged)
    Q_PROPERTY(bool timerOpen READ timerOpen NOTIFY timerOpenChanged)
    Q_PROPERTY(bool timerRinging READ timerRinging NOTIFY timerRingingChanged)
    Q_PROPERTY(bool mirrorOpen READ mirrorOpen NOTIFY mirrorOpenChanged)
    Q_PROPERTY(QVariant toast READ toastProperty NOTIFY toastChanged)
    Q_PROPERTY(QDateTime toastEnd READ toastEndProperty NOTIFY toastEndChanged)
    Q_PROPERTY(double toastFraction READ toastFraction NOTIFY toastFractionChanged)
    Q_PROPERTY(bool nudgeVisible READ nudgeVisible NOTIFY nudgeVisibleChanged)
    Q_PROPERTY(QString nudgeText READ nudgeText NOTIFY nudgeTextChanged)
    Q_PROPERTY(bool nudgeNarrow READ nudgeNarrow NOTIFY nudgeNarrowChanged)
    Q_PROPERTY(int nudgeAction READ nudgeActionProperty NOTIFY nudgeActionChanged)
    Q_PROPERTY(bool silentWarning READ silentWarning NOTIFY silentWarningChanged)
    Q_PROPERTY(OverlayStyle style READ style NOTIFY styleChanged)
    Q_PROPERTY(bool notch READ notch NOTIFY notchChanged)
    Q_PROPERTY(NotchScreen notchScreen READ notchScreen NOTIFY notchScreenChanged)
    Q_PROPERTY(bool handsFree READ handsFree NOTIFY handsFreeChanged)
    Q_PROPERTY(bool musicPlaying READ musicPlaying NOTIFY musicPlayingChanged)
    Q_PROPERTY(bool nookTimer READ nookTimer WRITE setNookTimer NOTIFY nookTimerChanged)
    Q_PROPERTY(bool approvalOpen READ approvalOpen NOTIFY approvalOpenChanged)
    Q_PROPERTY(QSizeF shapeSize READ shapeSize NOTIFY shapeSizeChanged)
    Q_PROPERTY(bool shapeSnap READ shapeSnap NOTIFY shapeSnapChanged)
    Q_PROPERTY(QString editedText READ editedText WRITE setEditedText NOTIFY editedTextChanged)
    Q_PROPERTY(QStringList learned READ learnedProperty NOTIFY learnedChanged)
    Q_PROPERTY(bool companionActive READ companionActive NOTIFY companionActiveChanged)
    Q_PROPERTY(bool nookOpen READ nookOpen NOTIFY nookOpenChanged)
    Q_PROPERTY(QString stateLabel READ stateLabel NOTIFY stateChanged)
    Q_PROPERTY(velmar::OverlayAnimation animation READ animation NOTIFY animationChanged)
    // The desktop asks for less motion: the overlay's changes apply at once.
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)

public:
    // Q_ENUM puts the enumerators into the meta-object, so mode can be a property of its own type
    // and needs no converting getter as state does.
    enum class Mode { idle, active, card };
    Q_ENUM(Mode)
    using Date = std::chrono::system_clock::time_point;

    // `cursors` may be null (nothing to push, as in tests of other things); it must outlive the model.
    explicit OverlayModel(CursorStack* cursors = nullptr, QObject* parent = nullptr);

    Mode mode() const { return mode_; }
    // The pattern of the plain setters below: store first, emit second, compare nothing. A
    // directly connected slot runs inside the emit, so it has to find the new value in place; a
    // slot that writes the same property back without comparing would recurse without end.
    void setMode(Mode value) { mode_ = value; emit modeChanged(); }
    DictationState state() const { return state_; }
    void setState(DictationState value) { state_ = value; emit stateChanged(); }
    // QML gets the raw value as text. The length is passed along with the pointer because the
    // characters of a string view need not end in a zero byte.
    QString stateProperty() const { return QString::fromUtf8(rawValue(state_).data(), int(rawValue(state_).size())); }
    float level() const { return level_; }
    void setLevel(float value) { level_ = value; emit levelChanged(); }
    const QString& transcript() const { return transcript_; }
    void setTranscript(const QString& value) { transcript_ = value; emit transcriptChanged(); }
    bool isFinal() const { return isFinal_; }
    void setIsFinal(bool value) { isFinal_ = value; emit isFinalChanged(); }
    bool copied() const { return copied_; }
    void setCopied(bool value) { copied_ = value; emit copiedChanged(); }
    bool countdownPaused() const { return countdownPaused_; }
    void setCountdownPaused(bool value) { countdownPaused_ = value; emit countdownPausedChanged(); }
    const std::optional<Date>& countdownStart() const { return countdownStart_; }
    // An empty optional takes the start time away. countdownPaused_ is a separate value that this
    // write leaves as it was.
    void setCountdownStart(const std::optional<Date>& value) { countdownStart_ = value; emit countdownStartChanged(); }
    // QML cannot read a std::optional, so the property goes through dateTime. C++ readers use
    // countdownStart() and see from the optional itself whether there is a time.
    QDateTime countdownStartProperty() const { return dateTime(countdownStart_); }
    bool moving() const { return moving_; }
    void setMoving(bool value) { moving_ = value; emit movingChanged(); }
    bool vertical() const { return vertical_; }
    void setVertical(bool value) { vertical_ = value; emit verticalChanged(); }
    bool flipVertical() const { return flipVertical_; }
    void setFlipVertical(bool value) { flipVertical_ = value; emit flipVerticalChanged(); }
    const QSizeF& edgeShift() const { return edgeShift_; }
    void setEdgeShift(const QSizeF& value) { edgeShift_ = value; emit edgeShiftChanged(); }
    bool idleHovered() const { return idleHovered_; }
    // nookOpen has no setter of its own, so its signal has to be sent from here; without the
    // second emit, views bound to nookOpen would keep the old answer. The flag is already written
    // when the first signal goes out, so both getters agree in any slot.
    void setIdleHovered(bool value) { idleHovered_ = value; emit idleHoveredChanged(); emit nookOpenChanged(); }
    bool hoverDictate() const { return hoverDictate_; }
    // Writes the flag and nothing else: the cursor and onQuickHover are left out. Pointer movement
    // therefore goes through setButtonHover, where the timer button sets this flag, the mirror
    // button hoverInsert and the keep-awake button hoverAwake.
    void setHoverDictate(bool value) { hoverDictate_ = value; emit hoverDictateChanged(); }
    bool hoverInsert() const { return hoverInsert_; }
    void setHoverInsert(bool value) { hoverInsert_ = value; emit hoverInsertChanged(); }
    bool hoverAwake() const { return hoverAwake_; }
    void setHoverAwake(bool value) { hoverAwake_ = value; emit hoverAwakeChanged(); }
    bool canInsertLast() const { return canInsertLast_; }
    void setCanInsertLast(bool value) { canInsertLast_ = value; emit canInsertLastChanged(); }
    bool awakeActive() const { return awakeActive_; }
    void setAwakeActive(bool value) { awakeActive_ = value; emit awakeActiveChanged(); }
    bool timerRunning() const { return timerRunning_; }
    // One of the four flags behind companionActive, so the derived signal follows. It is sent even
    // when the answer stays the same: starting the timer while its panel is open notifies although
    // companionActive was true before.
    void setTimerRunning(bool value) { timerRunning_ = value; emit timerRunningChanged(); emit companionActiveChanged(); }
    double timerProgress() const { return timerProgress_; }
    void setTimerProgress(double value) { timerProgress_ = value; emit timerProgressChanged(); }
    bool timerOpen() const { return timerOpen_; }
    void setTimerOpen(bool value) { timerOpen_ = value; emit timerOpenChanged(); emit companionActiveChanged(); }
    bool timerRinging() const { return timerRinging_; }
    void setTimerRinging(bool value) { timerRinging_ = value; emit timerRingingChanged(); emit companionActiveChanged(); }
    bool mirrorOpen() const { return mirrorOpen_; }
    // The one flag that feeds both derived values, hence three signals. A flag added to
    // companionActive or nookOpen needs the matching emit in its setter as well.
    void setMirrorOpen(bool value) { mirrorOpen_ = value; emit mirrorOpenChanged(); emit companionActiveChanged(); emit nookOpenChanged(); }
    const std::optional<OverlayToast>& toast() const { return toast_; }
    // Replaces the toast alone; an empty optional removes it. toastEnd_ and toastFraction_ keep
    // their previous values until their own setters run, so a writer showing a new toast has to
    // set them too if they should change.
    void setToast(const std::optional<OverlayToast>& value) { toast_ = value; emit toastChanged(); }
    // Without a toast this is an invalid QVariant, which QML sees as undefined, so a view has to
    // check for it before reading a title. With one, the variant holds a copy that does not follow
    // later writes; toastChanged makes the view fetch a new one.
    QVariant toastProperty() const { return toast_ ? QVariant::fromValue(*toast_) : QVariant(); }
    const std::optional<Date>& toastEnd() const { return toastEnd_; }
    void setToastEnd(const std::optional<Date>& value) { toastEnd_ = value; emit toastEndChanged(); }
    QDateTime toastEndProperty() const { return dateTime(toastEnd_); }
    double toastFraction() const { return toastFraction_; }
    void setToastFraction(double value) { toastFraction_ = value; emit toastFractionChanged(); }
    bool nudgeVisible() const { return nudgeVisible_; }
    void setNudgeVisible(bool value) { nudgeVisible_ = value; emit nudgeVisibleChanged(); }
    const QString& nudgeText() const { return nudgeText_; }
    void setNudgeText(const QString& value) { nudgeText_ = value; emit nudgeTextChanged(); }
    bool nudgeNarrow() const { return nudgeNarrow_; }
    void setNudgeNarrow(bool value) { nudgeNarrow_ = value; emit nudgeNarrowChanged(); }
    NudgeAction nudgeAction() const { return nudgeAction_; }
    void setNudgeAction(NudgeAction value) { nudgeAction_ = value; emit nudgeActionChanged(); }
    // NudgeAction is not registered with the meta-object, so QML gets its number in declaration
    // order: dictate 0, openSettings 1, openAccount 2, none 3. Reordering the enumerators changes
    // what the views receive.
    int nudgeActionProperty() const { return static_cast<int>(nudgeAction_); }
    bool silentWarning() const { return silentWarning_; }
    void setSilentWarning(bool value) { silentWarning_ = value; emit silentWarningChanged(); }
    const OverlayStyle& style() const { return style_; }
    // The style is replaced and announced as a whole, even if one field differs. OverlayStyle has
    // a memberwise ==, so a writer can compare with style() first.
    void setStyle(const OverlayStyle& value) { style_ = value; emit styleChanged(); }
    bool notch() const { return notch_; }
    // Separate from the notch field inside style_: writing one does not touch the other.
    void setNotch(bool value) { notch_ = value; emit notchChanged(); }
    const NotchScreen& notchScreen() const { return notchScreen_; }
    void setNotchScreen(const NotchScreen& value) { notchScreen_ = value; emit notchScreenChanged(); }
    bool handsFree() const { return handsFree_; }
    void setHandsFree(bool value) { handsFree_ = value; emit handsFreeChanged(); }
    bool musicPlaying() const { return musicPlaying_; }
    void setMusicPlaying(bool value) { musicPlaying_ = value; emit musicPlayingChanged(); }
    bool nookTimer() const { return nookTimer_; }
    // Writable from QML as well, through the property. It takes no part in companionActive or
    // nookOpen, so no derived signal follows.
    void setNookTimer(bool value) { nookTimer_ = value; emit nookTimerChanged(); }
    bool approvalOpen() const { return approvalOpen_; }
    // An open approval counts towards nookOpen but not towards companionActive, hence the single
    // extra signal.
    void setApprovalOpen(bool value) { approvalOpen_ = value; emit approvalOpenChanged(); emit nookOpenChanged(); }
    const QSizeF& shapeSize() const { return shapeSize_; }
    void setShapeSize(const QSizeF& value) { shapeSize_ = value; emit shapeSizeChanged(); }
    bool shapeSnap() const { return shapeSnap_; }
    void setShapeSnap(bool value) { shapeSnap_ = value; emit shapeSnapChanged(); }
    const QString& editedText() const { return editedText_; }
    // Stores the text without comparing it and without calling onEditingStarted. Assigning the QML
    // property ends up here too, so an editor that wants its typing reported has to call
    // editFromView instead.
    void setEditedText(const QString& value) { editedText_ = value; emit editedTextChanged(); }
    const std::vector<LearningCandidate>& learned() const { return learned_; }
    void setLearned(const std::vector<LearningCandidate>& value) { learned_ = value; emit learnedChanged(); }
    // The candidates are a C++ vector that QML cannot read, so the views get a list of titles. It
    // is built on each read, and learnedChanged tells them to read again.
    QStringList learnedProperty() const { return learnedTitles(); }

    // The mirror is open, or the timer's panel is open, runs or rings.
    bool companionActive() const { return mirrorOpen_ || timerOpen_ || timerRunning_ || timerRinging_; }
    // The pointer is over the idle indicator, or the mirror or an approval is open.
    bool nookOpen() const { return idleHovered_ || mirrorOpen_ || approvalOpen_; }
    // Shares stateChanged with the state property, so the label may depend on state_ alone;
    // another input would change the text without telling the bindings.
    QString stateLabel() const;
    QStringList learnedTitles() const;

    // Makes `writes` with `animation` in force, so the views animate what they change; nests.
    void animate(const OverlayAnimation& animation, const std::function<void()>& writes);
    // While the writes of animate run, this returns the animation in force. A slot reacting to one
    // of those writes can therefore read here how to animate its change.
    const OverlayAnimation& animation() const { return animation_; }
    // With reduce motion on, `animate` makes its writes without an animation.
    bool reduceMotion() const { return reduceMotion_; }
    // Unlike the plain setters, this one compares first: setting true twice emits
    // reduceMotionChanged once. While it is on, animation() reads Kind::none inside animate,
    // whatever spring or ease was asked for.
    void setReduceMotion(bool on);

    // The idle line's buttons report the pointer entering or leaving one of them: the timer
    // button passes timer true, the keep-awake button awake true, the mirror button both false.
    Q_INVOKABLE void setButtonHover(bool hovering, bool timer, bool awake);
    // Forgets every button hover.
    Q_INVOKABLE void clearButtonHover();

    // Gestures of the views; each is absent until the controller wires it.
    std::function<void()> onToastPrimary;
    // Calling an empty std::function throws std::bad_function_call, so C++ code has to test a
    // callback before calling it. The invokables below make that test for QML.
    std::function<void()> onToastSecondary;
    std::function<void()> onOpenSettings;
    std::function<void()> onNotchPointer;
    std::function<void()> onScreenshot;
    std::function<void()> onCancel;
    std::function<void()> onCopy;
    std::function<void()> onClose;
    // Gets the hovered button's index, or an empty optional when none is left: 0 for hoverDictate,
    // 1 for hoverInsert, 2 for hoverAwake. If several flags are set the lowest index is reported,
    // so going from 2 to 1 to 0 before any leave arrives reports 2, 1, 0.
    std::function<void(std::optional<int>)> onQuickHover;
    std::function<void(bool)> onHover;
    std::function<void()> onDictateClick;
    std::function<void()> onMirrorClick;
    std::function<void()> onTimerClick;
    std::function<void()> onAwakeClick;
    // Takes the typed duration, while QML hands awakePick an id as text; the translation lies
    // between the two.
    std::function<void(KeepAwakePolicy::Duration)> onAwakePick;
    std::function<void()> onNudgeDictate;
    std::function<void()> onNudgeDismiss;
    std::function<void()> onSilentWarningTap;
    // Called again for every new text that differs from the transcript, not just for the first, so
    // a handler has to bear repeated calls.
    std::function<void()> onEditingStarted;
    // QML holds just the titles and names an entry by its position in unlearn; the handler gets
    // the candidate itself.
    std::function<void(const LearningCandidate&)> onUnlearn;

    // For QML: each calls the callback of the same name when it is set.
    Q_INVOKABLE void toastPrimary();
    // QML can call invokable methods but not std::function members, which is why each gesture
    // exists twice.
    Q_INVOKABLE void toastSecondary();
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void notchPointer();
    Q_INVOKABLE void screenshot();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void copy();
    Q_INVOKABLE void close();
    // An int in place of the callback's std::optional<int>, which QML cannot pass.
    Q_INVOKABLE void quickHover(int index);  // -1: none
    Q_INVOKABLE void hover(bool hovering);
    Q_INVOKABLE void dictateClick();
    Q_INVOKABLE void mirrorClick();
    Q_INVOKABLE void timerClick();
    Q_INVOKABLE void awakeClick();
    Q_INVOKABLE void awakePick(const QString& durationId);
    Q_INVOKABLE void nudgeDictate();
    Q_INVOKABLE void nudgeDismiss();
    Q_INVOKABLE void silentWarningTap();
    Q_INVOKABLE void editingStarted();
    Q_INVOKABLE void unlearn(int index);

    // The result card's editor reports its text: a new value is written to editedText and,
    // when it differs from the transcript, reported through onEditingStarted. The value the
    // editor already holds (its starting one, or the echo of a write) changes nothing.
    Q_INVOKABLE void editFromView(const QString& text);

signals:
    // The signals carry no value; a receiver reads the getter again. When several writes happen
    // before it reads, it sees the last one.
    void modeChanged();
    void stateChanged();
    void levelChanged();
    void transcriptChanged();
    void isFinalChanged();
    void copiedChanged();
    void countdownPausedChanged();
    void countdownStartChanged();
    void movingChanged();
    void verticalChanged();
    void flipVerticalChanged();
    void edgeShiftChanged();
    void idleHoveredChanged();
    void hoverDictateChanged();
    void hoverInsertChanged();
    void hoverAwakeChanged();
    void canInsertLastChanged();
    void awakeActiveChanged();
    void timerRunningChanged();
    void timerProgressChanged();
    void timerOpenChanged();
    void timerRingingChanged();
    void mirrorOpenChanged();
    void toastChanged();
    void toastEndChanged();
    void toastFractionChanged();
    void nudgeVisibleChanged();
    void nudgeTextChanged();
    void nudgeNarrowChanged();
    void nudgeActionChanged();
    void silentWarningChanged();
    void styleChanged();
    void notchChanged();
    void notchScreenChanged();
    void handsFreeChanged();
    void musicPlayingChanged();
    void nookTimerChanged();
    void approvalOpenChanged();
    void shapeSizeChanged();
    void shapeSnapChanged();
    void editedTextChanged();
    void learnedChanged();
    // Sent by the setters of the flags that companionActive reads, and by mirror writes along with
    // nookOpenChanged. It says that the answer may have changed, not that it has.
    void companionActiveChanged();
    void nookOpenChanged();
    void animationChanged();
    void reduceMotionChanged();

private:
    // Shared by the countdown and toast end properties, so both times reach QML converted in the
    // same way.
    static QDateTime dateTime(const std::optional<Date>& date);

    CursorStack* cursors_;
    Mode mode_{Mode::idle};
    DictationState state_{DictationState::idle};
    float level_{0};
    QString transcript_{};
    bool isFinal_{false};
    bool copied_{false};
    bool countdownPaused_{false};
    std::optional<Date> countdownStart_{};
    bool moving_{false};
    bool vertical_{false};
    bool flipVertical_{false};
    QSizeF edgeShift_{0, 0};  // a default QSizeF is (-1, -1)
    bool idleHovered_{false};
    bool hoverDictate_{false};
    bool hoverInsert_{false};
    bool hoverAwake_{false};
    bool canInsertLast_{false};
    bool awakeActive_{false};
    bool timerRunning_{false};
    double timerProgress_{0};
    bool timerOpen_{false};
    bool timerRinging_{false};
    bool mirrorOpen_{false};
    std::optional<OverlayToast> toast_{};
    std::optional<Date> toastEnd_{};
    // Starts at the full fraction rather than at zero like the other numbers.
    double toastFraction_{1.0};
    bool nudgeVisible_{false};
    // Czech for "You could have dictated this and saved time." It belongs with the default action
    // below, dictate; a writer changing one usually has to consider the other.
    QString nudgeText_{QStringLiteral("Tohle jste mohli diktovat a ušetřit čas.")};
    bool nudgeNarrow_{false};
    NudgeAction nudgeAction_{NudgeAction::dictate};
    bool silentWarning_{false};
    // The default style has its notch field on, while notch_ below starts off.
    OverlayStyle style_{};
    bool notch_{false};
    // Until a real screen is written, this describes a 1440 by 900 frame with a 24 high top strip
    // and a notch width of 0, so hasNotch() is false.
    NotchScreen notchScreen_{};
    bool handsFree_{false};
    bool musicPlaying_{false};
    bool nookTimer_{false};
    bool approvalOpen_{false};
    // Zero is spelled out for the same reason as in edgeShift_.
    QSizeF shapeSize_{0, 0};
    bool shapeSnap_{false};
    QString editedText_{};
    std::vector<LearningCandidate> learned_{};
    // Starts with Kind::none, so a write made before any animate call has no animation in force.
    OverlayAnimation animation_;
    bool reduceMotion_ = false;
    // The pointing-hand cursor was pushed by setButtonHover.
    bool cursorPushed_ = false;
};

}  // namespace velmar
