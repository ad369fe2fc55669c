#pragma once

#include <QUrl>

namespace velmar::companions {

// The C++ types and rules that the companions' QML imports as "Velmar.Companions.Native".
inline constexpr const char* kCompanionsNativeUri = "Velmar.Companions.Native";

// Registers them (and the design system's, which the views use), once per process; before the
// first engine loads a companion view.
void registerCompanionsQmlTypes();

// The address of a file of the companions module, such as "LineTimerView.qml"; registers the types first.
QUrl companionsComponentUrl(const char* fileName);

}  // namespace velmar::companions
