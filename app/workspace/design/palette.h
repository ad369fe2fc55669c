#pragma once

#include <QColor>

namespace velmar {

// The fixed colours every screen draws with: sRGB, full opacity, the same in every appearance.
// Palette.qml carries the same values for the views.
struct Palette {
    static const QColor& canvas();
    static const QColor& ink();
    static const QColor& forest();
    static const QColor& muted();
    static const QColor& surface();
    static const QColor& mist();
    static const QColor& border();
    static const QColor& accent();
    static const QColor& mint();
    static const QColor& mintHover();
};

}  // namespace velmar
