#pragma once

#include <QUrl>

namespace velmar::design {

// The C++ types and rules that the design system's QML imports as "Velmar.Design.Native".
inline constexpr const char* kDesignNativeUri = "Velmar.Design.Native";

// Registers them, once per process; before the first engine loads a design view.
void registerDesignQmlTypes();

// The address of a file of the design module, such as "BrandLogo.qml"; registers the types first.
QUrl designComponentUrl(const char* fileName);

}  // namespace velmar::design
