#include "app/overlay/model/overlay_model.h"

namespace velmar {

OverlayModel::OverlayModel(CursorStack* cursors, QObject* parent) : QObject(parent), cursors_(cursors) {}

QString OverlayModel::stateLabel() const {
    const auto text = label(state_);
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

QStringList OverlayModel::learnedTitles() const {
    QStringList titles;
    for (const auto& candidate : learned_) titles << QString::fromStdString(candidate.title());
    return titles;
}

QDateTime OverlayModel::dateTime(const std::optional<Date>& date) {
    if (!date) return {};
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(date->time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

void OverlayModel::animate(const OverlayAnimation& animation, const std::function<void()>& writes) {
    const OverlayAnimation previous = animation_;
    animation_ = reduceMotion_ ? OverlayAnimation{} : animation;
    emit animationChanged();
    writes();
    animation_ = previous;
    emit animationChanged();
}

void OverlayModel::setReduceMotion(bool on) {
    if (on == reduceMotion_) return;
    reduceMotion_ = on;
    emit reduceMotionChanged();
}

void OverlayModel::setButtonHover(bool hovering, bool timer, bool awake) {
    if (awake) {
        setHoverAwake(hovering);
    } else if (timer) {
        setHoverDictate(hovering);
    } else {
        setHoverInsert(hovering);
    }
    if (onQuickHover) {
        std::optional<int> index;
        if (hoverDictate_) {
            index = 0;
        } else if (hoverInsert_) {
            index = 1;
        } else if (hoverAwake_) {
            index = 2;
        }
        onQuickHover(index);
    }
    // One pointing hand at most, however the pointer moves between the buttons.
    const bool any = hoverDictate_ || hoverInsert_ || hoverAwake_;
    if (any && !cursorPushed_) {
        cursorPushed_ = true;
        if (cursors_) cursors_->pushPointingHand();
    } else if (!any && cursorPushed_) {
        cursorPushed_ = false;
        if (cursors_) cursors_->pop();
    }
}

void OverlayModel::clearButtonHover() {
    if (onQuickHover) onQuickHover(std::nullopt);
    setHoverInsert(false);
    setHoverDictate(false);
    setHoverAwake(false);
    if (cursorPushed_) {
        cursorPushed_ = false;
        if (cursors_) cursors_->pop();
    }
}

namespace {

template <class Callback, class... Args>
void callIfSet(const Callback& callback, Args&&... args) {
    if (callback) callback(std::forward<Args>(args)...);
}

}  // namespace

void OverlayModel::toastPrimary() { callIfSet(onToastPrimary); }
void OverlayModel::toastSecondary() { callIfSet(onToastSecondary); }
void OverlayModel::openSettings() { callIfSet(onOpenSettings); }
void OverlayModel::notchPointer() { callIfSet(onNotchPointer); }
void OverlayModel::screenshot() { callIfSet(onScreenshot); }
void OverlayModel::cancel() { callIfSet(onCancel); }
void OverlayModel::copy() { callIfSet(onCopy); }
void OverlayModel::close() { callIfSet(onClose); }
void OverlayModel::quickHover(int index) {
    callIfSet(onQuickHover, index < 0 ? std::nullopt : std::optional<int>(index));
}
void OverlayModel::hover(bool hovering) { callIfSet(onHover, hovering); }
void OverlayModel::dictateClick() { callIfSet(onDictateClick); }
void OverlayModel::mirrorClick() { callIfSet(onMirrorClick); }
void OverlayModel::timerClick() { callIfSet(onTimerClick); }
void OverlayModel::awakeClick() { callIfSet(onAwakeClick); }
void OverlayModel::awakePick(const QString& durationId) {
    // A duration the views did not take from the list is not passed on.
    if (const auto duration = fromRaw<KeepAwakePolicy::Duration>(durationId.toStdString()))
        callIfSet(onAwakePick, *duration);
}
void OverlayModel::nudgeDictate() { callIfSet(onNudgeDictate); }
void OverlayModel::nudgeDismiss() { callIfSet(onNudgeDismiss); }
void OverlayModel::silentWarningTap() { callIfSet(onSilentWarningTap); }
void OverlayModel::editingStarted() { callIfSet(onEditingStarted); }
void OverlayModel::unlearn(int index) {
    // A copy: the callback removes the chip from the list it came from.
    if (index >= 0 && index < static_cast<int>(learned_.size()) && onUnlearn) {
        const LearningCandidate candidate = learned_[static_cast<std::size_t>(index)];
        onUnlearn(candidate);
    }
}

void OverlayModel::editFromView(const QString& text) {
    if (text == editedText_) return;
    setEditedText(text);
    if (text != transcript_) callIfSet(onEditingStarted);
}

}  // namespace velmar
