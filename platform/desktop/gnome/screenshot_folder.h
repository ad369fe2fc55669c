#pragma once

#include <filesystem>
#include <optional>
#include <string>

typedef struct _GSettingsBackend GSettingsBackend;

namespace platform {

// The desktop's screenshot-folder setting: gnome-screenshot's "auto-save-directory" (a path or a
// file: address), when that tool's settings are installed and the value is not empty. Read from
// the schemas in `schemaDirectory` and from `backend` when given (tests), else from the system's.
std::optional<std::string> screenshotLocationSetting(const std::optional<std::filesystem::path>& schemaDirectory = std::nullopt,
                                                     GSettingsBackend* backend = nullptr);

// Where the desktop's own screenshots go without that setting, as GNOME Shell keeps them: its
// "Screenshots" folder, named in the desktop's language, inside the pictures folder (the home
// folder when the user has none). Made when missing, as GNOME Shell does.
std::filesystem::path defaultScreenshotFolder();
// The same inside `pictures`, or `home` without one.
std::filesystem::path defaultScreenshotFolder(const std::optional<std::filesystem::path>& pictures,
                                              const std::filesystem::path& home);

}  // namespace platform
