#pragma once

#include <QString>

namespace velmar {

// The symbols every view names, drawn by us as stroked SVGs in the design module's resources;
// empty for no name.
QString symbolSource(const QString& name);

// How much wider a symbol's strokes are at a font weight (QML's 100–900; regular 400 draws them
// as drawn), so a semibold symbol sits with semibold text.
double symbolStrokeScale(int weight);

}  // namespace velmar
