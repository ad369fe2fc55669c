#pragma once

#include <optional>

#include <QPointF>
#include <QSizeF>
#include <QString>

#include "app/overlay/model/overlay_types.h"
#include "core/policies/dictation_state_machine.h"

namespace velmar {

// What the floating recording capsule shows beside the logo.
enum class CapsuleIndicator { liveBars, successMark, errorMark, processing };

// Live bars while recording, a mark for the outcome, processing bars for every other state.
CapsuleIndicator capsuleIndicator(DictationState state);

// The indicator laid out in a box of the given size.
struct CapsuleStatus {
    CapsuleIndicator indicator = CapsuleIndicator::processing;
    // The bars' own box; empty when no bars show (the error mark).
    QSizeF bars;
    // Swing of the processing bars, 0 for live bars and the error mark.
    double amplitude = 0;
    // Between the items of the mark's stack (bars and checkmark, dot and text).
    double spacing = 0;

    bool operator==(const CapsuleStatus&) const = default;
};
CapsuleStatus capsuleStatus(DictationState state, QSizeF box);

// Every meter of the capsule has eight bars 2.5 wide, 2.5 apart.
inline constexpr int kCapsuleBarCount = 8;
inline constexpr double kCapsuleBarWidth = 2.5;
inline constexpr double kCapsuleBarSpacing = 2.5;

// The angle the side placements turn their content by: +90 at the flipped edge, −90 at the other,
// 0 when the capsule lies along the top or bottom edge.
double capsuleRotation(bool vertical, bool flipVertical);

// The logo and the indicator of the capsule, in a row or, at the sides, a column.
struct CapsuleItems {
    QSizeF logoFrame;   // the logo sits leading in it (turned about its centre at the sides)
    QPointF logoOffset; // nudges the logo inside its frame
    QSizeF statusBox;   // the indicator's own box, before turning
    QSizeF statusFrame; // the indicator's frame, after turning
    double angle = 0;   // both items turn by it
    double spacing = 0; // between the two items

    bool operator==(const CapsuleItems&) const = default;
};
CapsuleItems capsuleItems(bool vertical, bool flipVertical);

// The capsule's frame and the padding at the two ends of its long axis.
struct CapsuleFrame {
    QSizeF size;
    double leadingPadding = 0;   // left, or top at the sides
    double trailingPadding = 0;  // right, or bottom at the sides

    bool operator==(const CapsuleFrame&) const = default;
};
CapsuleFrame capsuleFrame(bool silentWarning, bool vertical);

// The silent-microphone label: its frame at the sides (none along the top or bottom, where it
// keeps its natural size), its angle and the longest it may grow along the edge.
struct SilentLabelLayout {
    std::optional<QSizeF> frame;
    double angle = 0;
    double maximumLength = 0;

    bool operator==(const SilentLabelLayout&) const = default;
};
SilentLabelLayout silentLabelLayout(bool vertical, bool flipVertical);

// The help text of a nudge, by what tapping it does; a nudge that does nothing has none.
std::optional<QString> nudgeHint(NudgeAction action);
// The nudge text followed by its hint, for assistive technology.
QString nudgeAccessibleName(const QString& text, const std::optional<QString>& hint);

// The nudge surface: a row of the text and the close button.
struct NudgeHostLayout {
    double width = 0;
    double horizontalPadding = 0;
    double verticalPadding = 0;
    double spacing = 0;
    double closeSize = 0;       // the close button's square
    double textMaximumWidth = 0; // what is left for the text, which wraps beyond it
    double enterScale = 1;       // the surface grows from this scale as it fades in, and shrinks back
    double transitionSeconds = 0; // as it fades out

    bool operator==(const NudgeHostLayout&) const = default;
};
NudgeHostLayout nudgeHostLayout(bool narrow);

}  // namespace velmar
