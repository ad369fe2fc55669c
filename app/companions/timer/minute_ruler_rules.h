#pragma once

#include <optional>
#include <vector>

namespace velmar::companions {

// The line timer's minute ruler: the minutes 1 to 60 as marks on a strip that slides under a
// fixed pointer in the middle. All lengths in points, all times in seconds.
namespace ruler {
inline constexpr double kHeight = 52;
inline constexpr double kLabelCentre = 6;
inline constexpr double kTickCentre = 27;
inline constexpr double kTickWidth = 3;
inline constexpr double kTickHeight = 22;
inline constexpr double kPointerCentre = 46;
inline constexpr double kPointerWidth = 9;
inline constexpr double kPointerHeight = 7;
// Where the marks fade out towards both ends.
inline constexpr double kFadeInner = 0.14;
inline constexpr double kDimOpacity = 0.28;
inline constexpr double kHiddenTickScale = 0.05;
inline constexpr int kFirstMinute = 1;
inline constexpr int kLastMinute = 60;
}  // namespace ruler

// The minute under the pointer: the drag position while dragging, else the remaining time while
// the countdown runs, else the chosen minutes.
double displayMinutes(std::optional<double> dragPosition, bool running, double remainingSeconds, int minutes);

// Where minute `minute` stands on a ruler `width` wide whose pointer is at `value`.
double markX(int minute, double width, double value, double step);
// Marks more than one step outside the width are not built.
bool markBuilt(double x, double width, double step);
// Bright at and left of the pointer, dim to its right; the exact minute under it stays bright.
double markOpacity(int minute, double value);
// Only 1 and the multiples of 5 carry their number.
bool markLabelled(int minute);

struct RulerMark {
    int minute = 0;
    double x = 0;
    double opacity = 0;
    bool labelled = false;
    bool operator==(const RulerMark&) const = default;
};
// The marks built for that ruler, in minute order.
std::vector<RulerMark> rulerMarks(double width, double value, double step);

// The fade of the strip at a share `at` (0 to 1) of the ruler's width.
double rulerFade(double at);

// A tick's entrance: its vertical scale (anchored at its bottom) and the delay of the spring
// that carries it there; no animation with reduce motion.
struct TickEntrance {
    double scale = 1;
    bool animated = false;
    double delay = 0;
    bool operator==(const TickEntrance&) const = default;
};
TickEntrance tickEntrance(int minute, int minutes, bool shown, bool reduceMotion);
inline constexpr double kTickSpringResponse = 0.38;
inline constexpr double kTickSpringDamping = 0.6;
// The strip's slide between two steps of a running countdown (linear) and its settling onto the
// chosen minute after a drag (spring).
inline constexpr double kRunningSlide = 0.5;
inline constexpr double kSettleSpringResponse = 0.3;
inline constexpr double kSettleSpringDamping = 0.82;

// The drag on the strip: where it started and the fractional minute under the pointer.
class RulerDrag {
public:
    // One change of the drag, `translation` points sideways since it began. Returns the minutes
    // to write when the whole minute under the pointer differs from `minutes`; nothing while the
    // countdown runs.
    std::optional<int> change(double translation, bool running, int minutes, double step);
    // The drag is over: the strip settles onto the chosen minute.
    void end();

    std::optional<double> start() const { return start_; }
    std::optional<double> position() const { return position_; }

private:
    std::optional<double> start_;
    std::optional<double> position_;
};

// The accessibility adjustment: one minute up or down within 1...60; nothing while running.
std::optional<int> adjustedMinutes(int minutes, bool running, bool increment);

}  // namespace velmar::companions
