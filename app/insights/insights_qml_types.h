#pragma once

#include <QUrl>

namespace velmar::insights {

// The C++ types and rules that the insights' QML imports as "Velmar.Insights.Native".
inline constexpr const char* kInsightsNativeUri = "Velmar.Insights.Native";

// Registers them (and the design system's), once per process; before the first engine loads an
// insights view.
void registerInsightsQmlTypes();

// The address of a file of the insights module, such as "WorkspaceInsights.qml"; registers the types first.
QUrl insightsComponentUrl(const char* fileName);

}  // namespace velmar::insights
