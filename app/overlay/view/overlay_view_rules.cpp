/*
 * Pure decisions for the overlay's view: which content a state shows, how large it is, how round
 * its corners are and which spring moves it. Measurements start from notchGeometry, which replaces
 * a missing housing with fixed sizes, and the row sizes build on it. The branch functions rank
 * competing states, with the mode first and nudges or dragging only while idle. The name functions
 * and the change key turn these results into strings. Nothing is stored, so calls may come in any
 * order.
 */
#include "app/overlay/view/overlay_view_rules.h"

#include <QStringList>

namespace velmar::overlayview {

namespace {

QSizeF oriented(double width, double height, bool vertical) {
    return vertical ? QSizeF(height, width) : QSizeF(width, height);
}

// The width is symmetric around the gap: a 200-wide housing with ears of 50 gives 100 + 200 + 18 =
// 318. Without a housing the same ears give 100 + 10 = 110, at height 28.
QSizeF rowSize(const NotchScreen& screen, double ear) {
    const NotchGeometry g = notchGeometry(screen);
    return {2 * ear + g.gapWidth + 2 * g.sidePadding, g.rowHeight};
}

QString text(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

QString text(Mode mode) {
    switch (mode) {
        case Mode::idle: return QStringLiteral("idle");
        case Mode::active: return QStringLiteral("active");
        case Mode::card: return QStringLiteral("card");
    }
    // Reached only by a value outside the enumeration. With no default label above, compilers can
    // warn when a new mode is not handled.
    return {};
}

}  // namespace

// The spacer is used only without a housing and never goes negative: a 24-high menu bar gives 29,
// and a height of −5 or less gives 0.
NotchGeometry notchGeometry(const NotchScreen& screen) {
    NotchGeometry g;
    g.hasNotch = screen.hasNotch();
    g.gapWidth = g.hasNotch ? screen.notchWidth : 10;
    g.rowHeight = g.hasNotch ? screen.topHeight : 28;
    g.sidePadding = g.hasNotch ? 9 : 0;
    g.shapeEar = g.hasNotch ? 9 : 0;
    // Without a notch the body hangs 5 below the menu bar.
    g.spacerHeight = !g.hasNotch && screen.topHeight + 5 > 0 ? screen.topHeight + 5 : 0;
    return g;
}

double earWidth(bool handsFree, bool silentWarning) {
    // Tested first, so a silent warning gets its wide ears whether or not dictation is hands-free.
    if (silentWarning) return 92;
    return handsFree ? 66 : 50;
}

QSizeF recordingRowSize(const NotchScreen& screen, bool handsFree) {
    return rowSize(screen, earWidth(handsFree, false));
}

QSizeF silentRowSize(const NotchScreen& screen) { return rowSize(screen, earWidth(false, true)); }

QSizeF plainNotchSize(const NotchScreen& screen) {
    const NotchGeometry g = notchGeometry(screen);
    if (!g.hasNotch) return {108, 28};
    return {screen.notchWidth + 2 * g.sidePadding, screen.topHeight};
}

// A card or an active recording hides any nudge. The silent warning matters only while active, and
// a toast only when the nudge is visible.
NotchBranch notchBranch(Mode mode, bool nudgeVisible, bool hasToast, bool silentWarning) {
    switch (mode) {
        case Mode::card: return NotchBranch::card;
        case Mode::active: return silentWarning ? NotchBranch::silentRow : NotchBranch::recordingRow;
        case Mode::idle: break;
    }
    if (!nudgeVisible) return NotchBranch::idleRows;
    return hasToast ? NotchBranch::toast : NotchBranch::nudge;
}

// Ranked like notchBranch, except that there is no separate silent row, and a drag shows its
// placeholder only when no nudge is visible.
FloatingBranch floatingBranch(Mode mode, bool nudgeVisible, bool hasToast, bool moving) {
    switch (mode) {
        case Mode::active: return FloatingBranch::capsule;
        case Mode::card: return FloatingBranch::card;
        case Mode::idle: break;
    }
    if (nudgeVisible) return hasToast ? FloatingBranch::toast : FloatingBranch::nudge;
    return moving ? FloatingBranch::dragPlaceholder : FloatingBranch::idleIndicator;
}

QString name(NotchBranch branch) {
    switch (branch) {
        case NotchBranch::card: return QStringLiteral("card");
        case NotchBranch::toast: return QStringLiteral("toast");
        case NotchBranch::nudge: return QStringLiteral("nudge");
        case NotchBranch::idleRows: return QStringLiteral("idleRows");
        case NotchBranch::silentRow: return QStringLiteral("silentRow");
        case NotchBranch::recordingRow: return QStringLiteral("recordingRow");
    }
    return {};
}

QString name(FloatingBranch branch) {
    switch (branch) {
        case FloatingBranch::capsule: return QStringLiteral("capsule");
        case FloatingBranch::card: return QStringLiteral("card");
        case FloatingBranch::toast: return QStringLiteral("toast");
        case FloatingBranch::nudge: return QStringLiteral("nudge");
        case FloatingBranch::dragPlaceholder: return QStringLiteral("dragPlaceholder");
        case FloatingBranch::idleIndicator: return QStringLiteral("idleIndicator");
    }
    return {};
}

// An open nook counts only while idle, whereas a visible nudge counts in every mode.
bool notchExpanded(Mode mode, bool nudgeVisible, bool nookOpen) {
    return mode == Mode::card || nudgeVisible || (mode == Mode::idle && nookOpen);
}

double notchCornerRadius(Mode mode, bool mirrorOpen, bool nudgeVisible, bool nookOpen, bool hasNotch) {
    // Must come before the expanded test: an idle mirror in an open nook would otherwise get 22
    // instead of 16.
    if (mode == Mode::idle && mirrorOpen && !nudgeVisible) return 16;
    if (notchExpanded(mode, nudgeVisible, nookOpen)) return 22;
    return hasNotch ? 13 : 14;
}

// Equal inputs give equal keys, and a change in any one field changes the string. The order is
// fixed and the flags are spelled out, so a key starts like "idle|true|false".
QString notchChangeKey(const ChangeKeyInputs& in) {
    const std::string_view state = rawValue(in.state);
    // The view carries its own length and need not end in a zero byte, so the size is passed on
    // when converting.
    return QStringList{text(in.mode), text(in.nookOpen), text(in.musicPlaying), text(in.timerActive),
                       text(in.silentWarning), text(in.handsFree), text(in.nudgeVisible),
                       QString::fromUtf8(state.data(), qsizetype(state.size()))}
        .join(QLatin1Char('|'));
}

Spring notchSpring(Mode mode, bool nookOpen) {
    // Unlike in notchExpanded, an open nook counts here in every mode, and a nudge has no say.
    if (nookOpen || mode == Mode::card) return {0.5, 0.7};
    return {0.38, 0.88};
}

StateMark stateMark(DictationState state) {
    switch (state) {
        case DictationState::recording: return StateMark::liveBars;
        case DictationState::success: return StateMark::checkmark;
        case DictationState::error: return StateMark::errorDot;
        // Every state not named above, including one added later, is shown as busy.
        default: return StateMark::processingBars;
    }
}

QString name(StateMark mark) {
    switch (mark) {
        case StateMark::liveBars: return QStringLiteral("liveBars");
        case StateMark::checkmark: return QStringLiteral("checkmark");
        case StateMark::errorDot: return QStringLiteral("errorDot");
        case StateMark::processingBars: return QStringLiteral("processingBars");
    }
    return {};
}

bool finishButtonShown(bool handsFree, DictationState state) {
    return handsFree && state == DictationState::recording;
}

bool notchOutlineShown(bool hasNotch, Mode mode, bool mirrorOpen) {
    // The mirror removes the outline only while idle. A visible nudge does not bring it back,
    // although it does change the radius in notchCornerRadius.
    return !hasNotch && !(mode == Mode::idle && mirrorOpen);
}

// Sizes are written for the horizontal layout; vertical swaps the sides, so 96 × 22 becomes 22 ×
// 96.
QSizeF dragPlaceholderSize(bool vertical) { return oriented(96, 22, vertical); }
QSizeF dragLineSize(bool vertical) { return oriented(76, 8, vertical); }
QSizeF idleIndicatorSize(bool vertical) { return oriented(100, 40, vertical); }
QSizeF idleLineSize(bool vertical) { return oriented(56, 6, vertical); }

}  // namespace velmar::overlayview
