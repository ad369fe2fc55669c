/*
 * Lets QML ask for the outline, image and bar heights that plain view functions compute, holding
 * no state itself.
 */
#include "app/overlay/qt/overlay_drawing.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

#include "app/overlay/view/brand_mark.h"
#include "app/overlay/view/notch_shape.h"
#include "app/overlay/view/overlay_bars.h"

namespace velmar {

QString OverlayDrawing::notchPath(double width, double height, double radius, double ear) const {
    // A negative width or height is clamped to zero, giving an empty frame instead of an inverted
    // one.
    return NotchShape{radius, ear}.svgPath(QRectF(0, 0, std::max(0.0, width), std::max(0.0, height)));
}

QString OverlayDrawing::brandMarkSource() const { return sharedBrandMarkImagePath(); }

// The qualifier reaches the free function; unqualified, the name would find this method and call
// itself.
QString OverlayDrawing::brandMarkInitial() const { return velmar::brandMarkInitial(); }

double OverlayDrawing::brandMarkWidth(double size) const { return brandMarkFrame(size).width(); }

double OverlayDrawing::liveBarHeight(int i, double t, double level, double height, double bar) const {
    return velmar::liveBarHeight(i, t, level, height, bar);
}

double OverlayDrawing::processingBarHeight(int i, double t, double height, double bar, double amplitude) const {
    return velmar::processingBarHeight(i, t, height, bar, amplitude);
}

double OverlayDrawing::musicBarHeight(double level) const { return velmar::musicBarHeight(level); }

double OverlayDrawing::pointsForPixels(double pixels) const {
    // Fonts turn points into pixels at the primary screen's logical resolution.
    const QScreen* screen = QGuiApplication::primaryScreen();
    // A point is 1/72 inch: at 96 dpi, 10.5 pixels give 7.875 points. Without a screen, 96 is
    // assumed.
    return pixels * 72.0 / (screen ? screen->logicalDotsPerInchY() : 96.0);
}

}  // namespace velmar
