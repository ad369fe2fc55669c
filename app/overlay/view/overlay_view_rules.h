#pragma once

#include <QSizeF>
#include <QString>

#include "app/overlay/model/overlay_model.h"
#include "app/overlay/model/overlay_types.h"
#include "core/policies/dictation_state_machine.h"

// What the overlay's root view decides: which branch shows, the notch body's geometry, radius,
// animation and outline, and the natural sizes of the rows and floating frames it lays out.
namespace velmar::overlayview {

using Mode = OverlayModel::Mode;

// The notch geometry of one screen, shared by every row of the notch body.
struct NotchGeometry {
    bool hasNotch = false;
    double gapWidth = 10;     // the transparent gap that lies under the camera housing
    double rowHeight = 28;
    double sidePadding = 0;   // on each side of a row
    double shapeEar = 0;      // the flare of the body's top corners
    double spacerHeight = 0;  // above the body; 0 when there is none

    bool operator==(const NotchGeometry&) const = default;
};
NotchGeometry notchGeometry(const NotchScreen& screen);

// The width of each ear of the dictation rows.
double earWidth(bool handsFree, bool silentWarning);
// Natural sizes, side padding included.
QSizeF recordingRowSize(const NotchScreen& screen, bool handsFree);
QSizeF silentRowSize(const NotchScreen& screen);
// The bare notch of the idle state.
QSizeF plainNotchSize(const NotchScreen& screen);

enum class NotchBranch { card, toast, nudge, idleRows, silentRow, recordingRow };
NotchBranch notchBranch(Mode mode, bool nudgeVisible, bool hasToast, bool silentWarning);
enum class FloatingBranch { capsule, card, toast, nudge, dragPlaceholder, idleIndicator };
FloatingBranch floatingBranch(Mode mode, bool nudgeVisible, bool hasToast, bool moving);
QString name(NotchBranch branch);
QString name(FloatingBranch branch);

// The body is open beyond its dictation rows.
bool notchExpanded(Mode mode, bool nudgeVisible, bool nookOpen);
double notchCornerRadius(Mode mode, bool mirrorOpen, bool nudgeVisible, bool nookOpen, bool hasNotch);

// Everything whose change animates the notch body, as one text.
struct ChangeKeyInputs {
    Mode mode = Mode::idle;
    bool nookOpen = false;
    bool musicPlaying = false;
    bool timerActive = false;  // running or ringing
    bool silentWarning = false;
    bool handsFree = false;
    bool nudgeVisible = false;
    DictationState state = DictationState::idle;
};
QString notchChangeKey(const ChangeKeyInputs& inputs);

struct Spring {
    double response = 0;
    double dampingFraction = 0;
    bool operator==(const Spring&) const = default;
};
Spring notchSpring(Mode mode, bool nookOpen);

enum class StateMark { liveBars, checkmark, errorDot, processingBars };
StateMark stateMark(DictationState state);
QString name(StateMark mark);
bool finishButtonShown(bool handsFree, DictationState state);
bool notchOutlineShown(bool hasNotch, Mode mode, bool mirrorOpen);

// Floating frames; a vertical placement swaps width and height.
QSizeF dragPlaceholderSize(bool vertical);
QSizeF dragLineSize(bool vertical);
QSizeF idleIndicatorSize(bool vertical);
QSizeF idleLineSize(bool vertical);

}  // namespace velmar::overlayview
