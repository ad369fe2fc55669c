/*
 * Computes the capsule's look and measurements from the dictation state and the screen edge it
 * sits on, and the texts and layout of nudges. Sizes are written for a capsule lying along the top
 * or bottom, and swapped when it stands at a side. The functions keep no state; the shared helpers
 * for swapping and rotation keep the separate layouts consistent with each other.
 */
#include "app/overlay/view/capsule_rules.h"

#include <algorithm>

namespace velmar {

namespace {

// A size laid along the screen's edge: turned upright at the sides.
QSizeF alongEdge(double width, double height, bool vertical) {
    return vertical ? QSizeF(height, width) : QSizeF(width, height);
}

}  // namespace

CapsuleIndicator capsuleIndicator(DictationState state) {
    switch (state) {
        case DictationState::recording: return CapsuleIndicator::liveBars;
        case DictationState::success: return CapsuleIndicator::successMark;
        case DictationState::error: return CapsuleIndicator::errorMark;
        // Every state not named above shows as processing, including one added later.
        default: return CapsuleIndicator::processing;
    }
}

CapsuleStatus capsuleStatus(DictationState state, QSizeF box) {
    switch (const CapsuleIndicator indicator = capsuleIndicator(state)) {
        case CapsuleIndicator::liveBars: return {indicator, box, 0, 0};
        // Calmer, narrower bars leave room for the checkmark.
        case CapsuleIndicator::successMark:
            // A 50-point box leaves 32 for the bars; a box narrower than 18 gives 0 instead of a
            // negative width.
            return {indicator, QSizeF(std::max(0.0, box.width() - 18), box.height()), 0.25, 6};
        // The empty box means no bars at all, only the mark.
        case CapsuleIndicator::errorMark: return {indicator, QSizeF(0, 0), 0, 5};
        case CapsuleIndicator::processing: return {indicator, box, 0.42, 0};
    }
    return {};
}

double capsuleRotation(bool vertical, bool flipVertical) {
    if (!vertical) return 0;
    // A quarter turn either way; flipVertical picks the direction and has no effect on a lying
    // capsule.
    return flipVertical ? 90 : -90;
}

CapsuleItems capsuleItems(bool vertical, bool flipVertical) {
    CapsuleItems items;
    items.logoFrame = alongEdge(48, 17, vertical);
    // Along the top or bottom the logo's own padding is pulled in; turned, it is centred as it is.
    items.logoOffset = vertical ? QPointF(0, 0) : QPointF(-2, 1.5);
    // The box keeps its lying size in both directions, while the frame below becomes 16 x 50 at
    // the sides; the angle accounts for the difference.
    items.statusBox = QSizeF(50, 16);
    items.statusFrame = alongEdge(50, 16, vertical);
    items.angle = capsuleRotation(vertical, flipVertical);
    items.spacing = 10;
    return items;
}

CapsuleFrame capsuleFrame(bool silentWarning, bool vertical) {
    // Chosen lying and turned afterwards: the silent warning is 264 x 34, or 34 x 264 at a side.
    const QSizeF size = silentWarning ? QSizeF(264, 34) : QSizeF(144, 30);
    return {alongEdge(size.width(), size.height(), vertical), 12, 12};
}

SilentLabelLayout silentLabelLayout(bool vertical, bool flipVertical) {
    if (vertical) return {QSizeF(15, 230), capsuleRotation(vertical, flipVertical), 230};
    // Along the edge the label may take the warning's length less its padding.
    const CapsuleFrame frame = capsuleFrame(true, false);
    // 264 - 12 - 12 leaves 240. Taking it from capsuleFrame() keeps the label in step when the
    // frame or its padding changes.
    return {std::nullopt, 0, frame.size.width() - frame.leadingPadding - frame.trailingPadding};
}

std::optional<QString> nudgeHint(NudgeAction action) {
    switch (action) {
        case NudgeAction::dictate: return QStringLiteral("Kliknutím začnete diktovat.");
        case NudgeAction::openSettings: return QStringLiteral("Kliknutím otevřete nastavení.");
        case NudgeAction::openAccount: return QStringLiteral("Kliknutím otevřete účet.");
        // No action means no hint, which is different from an empty one: nudgeAccessibleName()
        // then adds no trailing space.
        case NudgeAction::none: return std::nullopt;
    }
    return std::nullopt;
}

QString nudgeAccessibleName(const QString& text, const std::optional<QString>& hint) {
    return hint ? text + QLatin1Char(' ') + *hint : text;
}

NudgeHostLayout nudgeHostLayout(bool narrow) {
    NudgeHostLayout layout;
    layout.width = narrow ? 260 : 300;
    layout.horizontalPadding = 12;
    layout.verticalPadding = 8;
    layout.spacing = 8;
    layout.closeSize = 20;
    // What is left beside the paddings, the gap and the close button: 300 - 24 - 8 - 20 = 248, or
    // 208 when narrow. It reads the fields set above, so it has to come after them.
    layout.textMaximumWidth = layout.width - 2 * layout.horizontalPadding - layout.spacing - layout.closeSize;
    layout.enterScale = 0.94;
    layout.transitionSeconds = 0.25;
    return layout;
}

}  // namespace velmar
