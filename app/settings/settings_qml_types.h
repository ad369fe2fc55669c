#pragma once

#include <QUrl>

namespace velmar::settings {

// The C++ types and rules that the settings' QML imports as "Velmar.Settings.Native".
inline constexpr const char* kSettingsNativeUri = "Velmar.Settings.Native";

// Registers them (and the design system's), once per process; before the first engine loads a
// settings view.
void registerSettingsQmlTypes();

// The address of a file of the settings module, such as "SettingsModal.qml"; registers the types first.
QUrl settingsComponentUrl(const char* fileName);

}  // namespace velmar::settings
