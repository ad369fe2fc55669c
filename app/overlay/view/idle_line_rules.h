#pragma once

#include <array>
#include <optional>

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

// The floating idle line and its three hover buttons: the face each button draws, what each
// button shows, calls and reports, where they sit, and where the keep-awake menu opens.
namespace velmar::idleline {

// The round face of a hover button: a glyph in a circle that lights up, an optional progress
// ring and an optional dark disc of its own.
double faceSide(bool notch);
double glyphPointSize(bool notch);
// The light over the face: the feature on wins over hovering; at rest only the notch shows one.
double highlightOpacity(bool active, bool hovered, bool notch);
// The disc behind the face is floating only.
bool backdropShown(bool backdrop, bool notch);
// The ring's arc clockwise from 12 o'clock; never less than a short stub, so a timer just started
// still shows where it stands.
double ringDegrees(double progress);
// The ring's line is centred on a circle inset by 1.5 from the face's edge.
inline constexpr double kRingInset = 1.5;
inline constexpr double kRingLineWidth = 2;

// What the model says about the companions and the pointer, as the buttons read it.
struct ButtonInputs {
    bool timerRunning = false;
    double timerProgress = 0;
    bool timerOpen = false;
    bool timerRinging = false;
    bool mirrorOpen = false;
    bool awakeActive = false;
    bool hoverDictate = false;
    bool hoverInsert = false;
    bool hoverAwake = false;
};

enum class ButtonAction { timerClick, mirrorClick, awakeClick };

struct Button {
    QString symbol;
    std::optional<double> progress;
    bool backdrop = false;
    bool active = false;
    bool hovered = false;
    ButtonAction action = ButtonAction::timerClick;
    // The index the quick tooltip knows it by, and how it reports its hover to the model.
    int hoverIndex = 0;
    bool hoverTimer = false;
    bool hoverAwake = false;
    QString accessibleName;
    // Only keep-awake offers its durations on a secondary click.
    bool hasMenu = false;

    bool operator==(const Button&) const = default;
};

// Timer, mirror and keep-awake, in the order they are laid out.
std::array<Button, 3> buttons(const ButtonInputs& inputs);

// The buttons come out while the pointer is near or a companion is in use; the line rests otherwise.
bool buttonsShown(bool idleHovered, bool companionActive);

// The layout of the floating buttons, along the edge the overlay sits at.
inline constexpr double kButtonsPadding = 6;
inline constexpr double kTimerSpacing = 4;  // between the timer and the mirror/keep-awake pair
inline constexpr double kHiddenScale = 0.75;
// Each button's frame in the hover zone (x right, y down); a vertical placement stacks them.
QRectF buttonFrame(int index, bool vertical);
// The mirror and keep-awake pair's shared capsule in the hover zone.
QRectF pairFrame(bool vertical);

// The keep-awake dot in the line's own coordinates: 5 across, past the line's trailing end with
// a 4-pt gap (below it when vertical), centred across the line.
QRectF awakeDotFrame(bool vertical);

// Where a menu of `size` opens for the pointer at `pointer` (screen coordinates, y down): its
// top-left corner at the pointer, flipped to the pointer's other side where it would leave
// `area`, and kept inside `area` when it fits nowhere.
QPointF menuOrigin(QPointF pointer, QSizeF size, const QRectF& area);

}  // namespace velmar::idleline
