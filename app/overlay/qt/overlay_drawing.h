#pragma once

#include <QObject>
#include <QString>

namespace velmar {

// The drawing primitives' rules for QML (OverlayDrawing): outlines, images and bar heights.
class OverlayDrawing : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The notch outline in a width × height frame, as an SVG path.
    Q_INVOKABLE QString notchPath(double width, double height, double radius, double ear) const;

    // The brand mark's image file, or empty when it is missing and the letter shows instead.
    Q_INVOKABLE QString brandMarkSource() const;
    Q_INVOKABLE QString brandMarkInitial() const;
    Q_INVOKABLE double brandMarkWidth(double size) const;

    Q_INVOKABLE double liveBarHeight(int i, double t, double level, double height, double bar) const;
    Q_INVOKABLE double processingBarHeight(int i, double t, double height, double bar, double amplitude) const;
    Q_INVOKABLE double musicBarHeight(double level) const;

    // The point size that draws `pixels` high: a font's pixel size takes whole numbers only, and
    // the overlay's type has half sizes (10.5, 11.5, 13.5).
    Q_INVOKABLE double pointsForPixels(double pixels) const;
};

}  // namespace velmar
