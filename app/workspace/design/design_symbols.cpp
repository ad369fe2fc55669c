/*
 * Turns a symbol's name into its SVG resource address and a font weight into a stroke multiplier.
 */
#include "app/workspace/design/design_symbols.h"

#include <algorithm>

namespace velmar {

QString symbolSource(const QString& name) {
    if (name.isEmpty()) return {};
    return QStringLiteral("qrc:/qt/qml/Velmar/Design/symbols/") + name + QStringLiteral(".svg");
}

double symbolStrokeScale(int weight) {
    // Weight 600 gives 1 + 200 / 400 * 0.6 = 1.3; a weight of 0 is clamped to 100 and gives 0.55.
    return 1.0 + (std::clamp(weight, 100, 900) - 400) / 400.0 * 0.6;
}

}  // namespace velmar
