#pragma once

#include <optional>

#include <QSizeF>
#include <QString>

#include "app/overlay/model/overlay_types.h"
#include "app/overlay/view/overlay_view_rules.h"

// What the notch shows between dictations: which one row, its geometry, the timer's texts and
// arc, and how a row comes and goes when the choice changes.
namespace velmar::overlayview {

// In priority order: the first that applies is shown.
enum class IdleRow { approval, mirror, nook, timer, nowPlaying, keepAwake, plain };
QString name(IdleRow row);

struct IdleFlags {
    bool approvalOpen = false;
    bool mirrorOpen = false;
    bool nookOpen = false;
    bool timerRunning = false;
    bool timerRinging = false;
    bool musicPlaying = false;
    bool awakeActive = false;
};
IdleRow idleRow(const IdleFlags& flags);

// The rows with a left and a right ear around the notch's gap.
bool isEarRow(IdleRow row);
// 52 for the timer row, 50 for the other ear rows, 0 for any other row.
double idleEarWidth(IdleRow row);

// Padding of an ear's content on its outer side, and the space between the badge and its neighbour.
inline constexpr double kEarPadding = 10;
inline constexpr double kBadgeSpacing = 6;
inline constexpr double kMirrorTileWidth = 494;
inline constexpr double kMirrorTileHeight = 278;
inline constexpr double kMirrorTileRadius = 16;
inline constexpr double kCoverSize = 19;
inline constexpr double kCoverRadius = 5;

// The approval panel's own width, its ears not counted.
double approvalPanelWidth(const NotchScreen& screen);
// Above the mirror tile: the camera housing's height, or nothing without a notch.
double mirrorSpacerHeight(const NotchScreen& screen);
// Natural sizes, side padding included. The approval panel and the nook size themselves from
// their content, so they have none here.
std::optional<QSizeF> idleRowSize(IdleRow row, const NotchScreen& screen);

// The clock beside the timer ring: the alert word while the alarm rings, else "mm:ss".
QString timerClockText(double remaining, bool ringing);
// Degrees of the ring's arc, clockwise from 12 o'clock; never less than a short stub.
double timerArcDegrees(double progress);

// How one change animates.
struct Timing {
    enum class Kind { none, ease, spring };
    enum class Curve { easeOut, easeIn, easeInOut };
    Kind kind = Kind::none;
    double delay = 0;     // seconds before it starts
    double duration = 0;  // ease
    Curve curve = Curve::easeOut;
    double response = 0;  // spring
    double dampingFraction = 0;
    bool operator==(const Timing&) const = default;
};

// What a row's insertion does to it: a fade, a fade with a scale from `fromScale` at the top
// edge, or the nook's reveal; removal is always a fade.
struct RowTransition {
    enum class Effect { none, fade, fadeScale, reveal };
    Effect effect = Effect::none;
    double fromScale = 1;
    Timing insertion;
    Timing removal;
    // Timed by the animation that accompanies the change instead of timings of its own.
    bool accompanying = false;
    bool operator==(const RowTransition&) const = default;
};
RowTransition rowTransition(IdleRow row);

// The animation that accompanies a change of the model: the notch layout's spring when the change
// also changes the notch's change key, else the animation the controller made the change in.
Timing accompanyingTiming(bool notchKeyChanged, const OverlayAnimation& inForce, Spring notchSpring);

}  // namespace velmar::overlayview
