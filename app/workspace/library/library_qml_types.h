#pragma once

#include <QUrl>

namespace velmar::library {

// The C++ types and rules that the library pages' QML imports as "Velmar.Library.Native".
inline constexpr const char* kLibraryNativeUri = "Velmar.Library.Native";

// Registers them (and the settings' and design system's, which the pages place), once per
// process; before the first engine loads a library page.
void registerLibraryQmlTypes();

// The address of a file of the library module, such as "WorkspaceDictionary.qml"; registers the types first.
QUrl libraryComponentUrl(const char* fileName);

}  // namespace velmar::library
