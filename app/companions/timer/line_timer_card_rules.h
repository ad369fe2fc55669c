#pragma once

#include <string>

namespace velmar::companions {

// The line timer's card: a title row with the Start/Stop button over the minute ruler and the
// clock, 416 × 126 points, centred in the 440 × 150 panel.
namespace card {
inline constexpr double kWidth = 416;
inline constexpr double kHeight = 126;
inline constexpr double kCornerRadius = 22;
inline constexpr double kSideMargin = 20;
inline constexpr double kTopMargin = 14;
inline constexpr double kBottomMargin = 10;
inline constexpr double kRowSpacing = 10;
inline constexpr double kRulerSpacing = 16;
inline constexpr double kClockWidth = 64;
inline constexpr double kRulerStep = 12;
inline constexpr double kButtonHeight = 28;
inline constexpr double kButtonPadding = 16;
inline constexpr double kHiddenScale = 0.35;
inline constexpr double kTitleDrop = 6;
}  // namespace card

// The ruler's width within the card: what the margins, the spacing and the clock leave.
double cardRulerWidth();

struct CardButtonLook {
    std::string title;
    bool accentLabel = false;  // white otherwise
    double fillOpacity = 0;    // of white, behind the label
    bool operator==(const CardButtonLook&) const = default;
};
CardButtonLook cardButton(bool running);

// The seconds the clock shows: the remaining time while the countdown runs, else the chosen length.
double clockSeconds(bool running, double remainingSeconds, int minutes);
std::string clockText(bool running, double remainingSeconds, int minutes);
// The whole number whose change rolls the clock's digits: the remaining seconds cut to a whole
// number while running, else the minutes.
long long clockKey(bool running, double remainingSeconds, int minutes);

// How the card itself appears: scaled from the side it grows from and faded while hidden; with
// reduce motion it only fades.
struct CardAppearance {
    double scale = 1;
    double opacity = 1;
    bool operator==(const CardAppearance&) const = default;
};
CardAppearance cardAppearance(bool shown, bool reduceMotion);

// An eased change bound to `shown`: none with reduce motion, else ease-out of `duration`, delayed
// when it appears.
struct EaseOut {
    bool animated = false;
    double duration = 0;
    double delay = 0;
    bool operator==(const EaseOut&) const = default;
};
EaseOut titleRowMotion(bool shown, bool reduceMotion);
EaseOut clockMotion(bool shown, bool reduceMotion);

// The panel's reveal, which the card's scale and opacity and the ruler's pointer follow:
// a livelier spring when it opens than when it closes.
struct RevealSpring {
    double response = 0;
    double dampingFraction = 0;
    bool operator==(const RevealSpring&) const = default;
};
RevealSpring revealSpring(bool shown);

// The clock's snappy spring on each change of its key.
inline constexpr double kClockSpringResponse = 0.25;
inline constexpr double kClockSpringDamping = 0.85;

}  // namespace velmar::companions
