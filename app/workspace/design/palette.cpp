/*
 * Holds the application's fixed colours, each built on first use from either 8-bit channels or
 * fractions of 1. Callers get references to objects that live until the process ends, so they may
 * keep them.
 */
#include "app/workspace/design/palette.h"

namespace velmar {
namespace {

// Brings 8-bit channels to the same scale as fractions(): 30 becomes 30 / 255, about 0.118.
QColor bytes(int r, int g, int b) { return QColor::fromRgbF(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f); }
QColor fractions(float r, float g, float b) { return QColor::fromRgbF(r, g, b, 1.0f); }

}  // namespace

// Function-local statics: built once, on first use, thread-safe.
const QColor& Palette::canvas() { static const QColor c = fractions(0.965f, 0.965f, 0.972f); return c; }
const QColor& Palette::ink() { static const QColor c = bytes(30, 58, 47); return c; }
// Equal to ink but a separate colour, so changing one leaves the other as it is.
const QColor& Palette::forest() { static const QColor c = bytes(30, 58, 47); return c; }
const QColor& Palette::muted() { static const QColor c = fractions(0.43f, 0.43f, 0.45f); return c; }
const QColor& Palette::surface() { static const QColor c = fractions(1, 1, 1); return c; }
const QColor& Palette::mist() { static const QColor c = fractions(0.93f, 0.93f, 0.945f); return c; }
const QColor& Palette::border() { static const QColor c = fractions(0.88f, 0.88f, 0.895f); return c; }
const QColor& Palette::accent() { static const QColor c = bytes(95, 164, 106); return c; }
const QColor& Palette::mint() { static const QColor c = bytes(207, 234, 201); return c; }
const QColor& Palette::mintHover() { static const QColor c = bytes(190, 224, 182); return c; }

}  // namespace velmar
