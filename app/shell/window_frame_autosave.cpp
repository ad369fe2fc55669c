/*
 * Stores a window's rectangle in the user defaults, reads it back with checks, and computes where
 * a window is to stand. A caller passes the result of savedWindowFrame to restoredWindowFrame, or
 * uses firstWindowFrame when nothing is kept. The two placement functions depend on their
 * arguments alone.
 */
#include "app/shell/window_frame_autosave.h"

#include <algorithm>

namespace velmar {

std::string frameAutosaveKey(std::string_view name) { return "NSWindow Frame " + std::string(name); }

std::optional<QRect> savedWindowFrame(const UserDefaults& defaults, std::string_view name) {
    const auto value = defaults.value(frameAutosaveKey(name));
    if (!value || !value->is_object()) return std::nullopt;
    int parts[4] = {};
    const char* keys[4] = {"x", "y", "width", "height"};
    for (int i = 0; i < 4; ++i) {
        const auto found = value->find(keys[i]);
        if (found == value->end() || !found->is_number_integer()) return std::nullopt;
        const auto number = found->get<long long>();
        // The limit keeps the cast to int and the later sums in range; 2^40 is refused here.
        if (number < -1'000'000 || number > 1'000'000) return std::nullopt;
        parts[i] = static_cast<int>(number);
    }
    // Only the size must be positive: x and y may be negative, as on a screen left of the first.
    if (parts[2] <= 0 || parts[3] <= 0) return std::nullopt;
    return QRect(parts[0], parts[1], parts[2], parts[3]);
}

void saveWindowFrame(UserDefaults& defaults, std::string_view name, const QRect& frame) {
    defaults.setValue(frameAutosaveKey(name),
                      {{"x", frame.x()}, {"y", frame.y()}, {"width", frame.width()}, {"height", frame.height()}});
}

QRect restoredWindowFrame(const QRect& saved, const QList<QRect>& screens, QSize minimum) {
    if (screens.isEmpty()) {
        return QRect(saved.topLeft(), saved.size().expandedTo(minimum));
    }
    QRect screen = screens.first();
    long long best = 0;
    for (const QRect& candidate : screens) {
        const QRect overlap = candidate.intersected(saved);
        const long long area = overlap.isEmpty() ? 0 : 1LL * overlap.width() * overlap.height();
        // The strict comparison lets the earlier screen win a tie.
        if (area > best) {
            best = area;
            screen = candidate;
        }
    }
    // The minimum is applied last, so it wins: 1000x700 on an 800x600 screen becomes 800x600, then
    // 920x620.
    const QSize size = saved.size().boundedTo(screen.size()).expandedTo(minimum);
    // Too big for the screen, it keeps the screen's top-left corner.
    const int x = std::max(screen.left(), std::min(saved.x(), screen.left() + screen.width() - size.width()));
    const int y = std::max(screen.top(), std::min(saved.y(), screen.top() + screen.height() - size.height()));
    return QRect(QPoint(x, y), size);
}

FirstWindowFrame firstWindowFrame(QSize wanted, QSize minimum, const QRect& area, int titleBar) {
    // The title bar's share is held between zero and half the height, so some room remains.
    const QRect usable = area.adjusted(0, std::min(std::max(titleBar, 0), area.height() / 2), 0, 0);
    const QSize room = usable.size().expandedTo(QSize(1, 1));
    const QSize lowest = minimum.boundedTo(room);
    const QSize size = wanted.boundedTo(room).expandedTo(lowest);
    const QPoint topLeft(usable.left() + (usable.width() - size.width()) / 2,
                         usable.top() + (usable.height() - size.height()) / 2);
    return {QRect(topLeft, size), lowest};
}

}  // namespace velmar
