#pragma once

#include <algorithm>
#include <cmath>

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QQuickItem>
#include <QStringList>

#include <gtest/gtest.h>

namespace velmar::testing {

// The contrast ratio of two opaque colours, 1 (the same) to 21 (black on white), as the web's
// accessibility guidelines reckon it from their relative luminance.
inline double contrastRatio(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The strongest contrast to `background` of a pixel in `rect` of the image: how well the text
// drawn there reads.
inline double strongestContrast(const QImage& image, const QRectF& rect, const QColor& background) {
    double best = 1;
    const QRect area = rect.toAlignedRect() & image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) best = std::max(best, contrastRatio(image.pixelColor(x, y), background));
    return best;
}

// The darkest pixel in `rect` of the image: the colour a dark text on a light ground is drawn in.
inline QColor darkestPixel(const QImage& image, const QRectF& rect) {
    QColor darkest(Qt::white);
    const QRect area = rect.toAlignedRect() & image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixelColor(x, y).lightness() < darkest.lightness()) darkest = image.pixelColor(x, y);
    return darkest;
}

// The visible texts at or below `item` that draw in opaque black, the colour a text takes when
// its view sets none, named by objectName or by what they say.
inline QStringList blackTexts(QQuickItem* item) {
    QStringList found;
    if (!item || !item->isVisible()) return found;
    if (item->inherits("QQuickText") || item->inherits("QQuickTextEdit") || item->inherits("QQuickTextInput")) {
        const QColor color = item->property("color").value<QColor>();
        const QString text = item->property("text").toString();
        if (!text.isEmpty() && color.rgba() == QColor(Qt::black).rgba())
            found << (item->objectName().isEmpty() ? text.left(40) : item->objectName());
    }
    for (QQuickItem* child : item->childItems()) found << blackTexts(child);
    return found;
}

// Every visible text below `root` draws in a colour its view chose: none is left black.
inline ::testing::AssertionResult noTextIsBlack(QQuickItem* root) {
    const QStringList black = blackTexts(root);
    if (black.isEmpty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "black texts: " << black.join(", ").toStdString();
}

}  // namespace velmar::testing
