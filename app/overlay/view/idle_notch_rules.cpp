/*
 * Reduces a set of flags to one idle row, then derives from that row its size, ear width and way
 * of appearing. The functions keep no state of their own, so their only order is that of the data:
 * the row from idleRow goes into idleRowSize, idleEarWidth and rowTransition. A transition marked
 * accompanying carries no timings, and accompanyingTiming supplies them from the change that is
 * under way.
 */
#include "app/overlay/view/idle_notch_rules.h"

#include <algorithm>

#include "core/policies/line_timer_policy.h"

namespace velmar::overlayview {

namespace {

// Response and damping stay 0 here, as duration and curve stay at their defaults in spring().
// Timing's equality compares every field, so filling in an unused one would make equal animations
// differ.
Timing ease(double delay, double duration, Timing::Curve curve) {
    Timing t;
    t.kind = Timing::Kind::ease;
    t.delay = delay;
    t.duration = duration;
    t.curve = curve;
    return t;
}

Timing spring(double delay, double response, double dampingFraction) {
    Timing t;
    t.kind = Timing::Kind::spring;
    t.delay = delay;
    t.response = response;
    t.dampingFraction = dampingFraction;
    return t;
}

}  // namespace

QString name(IdleRow row) {
    switch (row) {
        case IdleRow::approval: return QStringLiteral("approval");
        case IdleRow::mirror: return QStringLiteral("mirror");
        case IdleRow::nook: return QStringLiteral("nook");
        case IdleRow::timer: return QStringLiteral("timer");
        case IdleRow::nowPlaying: return QStringLiteral("nowPlaying");
        case IdleRow::keepAwake: return QStringLiteral("keepAwake");
        case IdleRow::plain: return QStringLiteral("plain");
    }
    return {};
}

// The order of the tests is the priority: with mirrorOpen and timerRunning both set, the mirror
// returns first. It must match the order of IdleRow.
IdleRow idleRow(const IdleFlags& f) {
    if (f.approvalOpen) return IdleRow::approval;
    if (f.mirrorOpen) return IdleRow::mirror;
    if (f.nookOpen) return IdleRow::nook;
    // Either flag is enough, so an alarm that rings after the timer has stopped running still
    // holds the row.
    if (f.timerRunning || f.timerRinging) return IdleRow::timer;
    if (f.musicPlaying) return IdleRow::nowPlaying;
    if (f.awakeActive) return IdleRow::keepAwake;
    return IdleRow::plain;
}

bool isEarRow(IdleRow row) {
    return row == IdleRow::timer || row == IdleRow::nowPlaying || row == IdleRow::keepAwake;
}

// Must be above 0 for exactly the rows isEarRow accepts; a new ear row has to be added to both.
double idleEarWidth(IdleRow row) {
    switch (row) {
        case IdleRow::timer: return 52;
        case IdleRow::nowPlaying:
        case IdleRow::keepAwake: return 50;
        default: return 0;
    }
}

double approvalPanelWidth(const NotchScreen& screen) {
    if (!screen.hasNotch()) return 518;
    // The floor holds up to a notch 278 wide (278 + 240 = 518); a 300 notch gives 540.
    return std::max(screen.notchWidth + 240, 518.0);
}

double mirrorSpacerHeight(const NotchScreen& screen) { return screen.hasNotch() ? screen.topHeight : 0; }

std::optional<QSizeF> idleRowSize(IdleRow row, const NotchScreen& screen) {
    const NotchGeometry g = notchGeometry(screen);
    switch (row) {
        case IdleRow::approval:
        case IdleRow::nook: return std::nullopt;
        case IdleRow::mirror:
            return QSizeF(kMirrorTileWidth + 2 * g.sidePadding, mirrorSpacerHeight(screen) + kMirrorTileHeight);
        case IdleRow::timer:
        case IdleRow::nowPlaying:
        case IdleRow::keepAwake:
            // An ear on each side of the gap, then the padding: a timer beside a 200-wide notch
            // with padding 9 takes 2 * 52 + 200 + 18 = 322.
            return QSizeF(2 * idleEarWidth(row) + g.gapWidth + 2 * g.sidePadding, g.rowHeight);
        case IdleRow::plain: return plainNotchSize(screen);
    }
    return std::nullopt;
}

QString timerClockText(double remaining, bool ringing) {
    if (ringing) return QStringLiteral("Čas!");
    return QString::fromStdString(LineTimerPolicy::clock(remaining));
}

// Progress below 0.02 counts as 0.02, so the arc keeps at least 7.2 degrees. The upper end is not
// clamped.
double timerArcDegrees(double progress) { return 360 * std::max(progress, 0.02); }

RowTransition rowTransition(IdleRow row) {
    using Curve = Timing::Curve;
    using Effect = RowTransition::Effect;
    RowTransition t;
    switch (row) {
        case IdleRow::approval:
            t.effect = Effect::fade;
            t.insertion = ease(0.1, 0.25, Curve::easeOut);
            t.removal = ease(0, 0.12, Curve::easeIn);
            break;
        case IdleRow::mirror:
            t.effect = Effect::fadeScale;
            t.fromScale = 0.85;
            t.insertion = spring(0.06, 0.45, 0.82);
            t.removal = ease(0, 0.14, Curve::easeIn);
            break;
        case IdleRow::nook:
            t.effect = Effect::reveal;
            t.insertion = ease(0.1, 0.28, Curve::easeOut);
            t.removal = ease(0, 0.12, Curve::easeIn);
            break;
        case IdleRow::timer:
        case IdleRow::nowPlaying:
        case IdleRow::keepAwake:
            t.effect = Effect::fade;
            // Insertion and removal stay Kind::none, which by itself would mean a jump; whoever
            // applies the transition has to look at this flag first.
            t.accompanying = true;
            break;
        case IdleRow::plain: break;
    }
    return t;
}

Timing accompanyingTiming(bool notchKeyChanged, const OverlayAnimation& inForce, Spring notchSpring) {
    // Tested before inForce, so the notch's spring is used even when the change was made without
    // an animation.
    if (notchKeyChanged) return spring(0, notchSpring.response, notchSpring.dampingFraction);
    switch (inForce.kind) {
        case OverlayAnimation::Kind::none: return {};
        case OverlayAnimation::Kind::easeInOut: return ease(0, inForce.duration, Timing::Curve::easeInOut);
        case OverlayAnimation::Kind::spring: return spring(0, inForce.response, inForce.dampingFraction);
    }
    return {};
}

}  // namespace velmar::overlayview
