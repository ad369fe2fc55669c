#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The address of a privacy pane of the settings is this prefix followed by the pane's name
// ("Microphone", "Accessibility", "ListenEvent").
inline constexpr std::string_view privacyPaneURLPrefix =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_";

// The address of the settings' login items (the applications started at login).
inline constexpr std::string_view loginItemsSettingsURL =
    "x-apple.systempreferences:com.apple.LoginItems-Settings.extension";

// The system's settings program.
class SystemSettings {
public:
    virtual ~SystemSettings() = default;

    // Shows the settings at `url`; false when there is nothing to show it with.
    virtual bool open(const std::string& url) = 0;
};

// Opens the privacy panes in the desktop's settings program: "Microphone" as
// `gnome-control-center sound`, "Accessibility" as `gnome-control-center universal-access`;
// the login items as `gnome-control-center applications`, where the desktop lists what starts
// with the session. Input monitoring ("ListenEvent") has no pane on Linux. The program is looked up on the search
// path and started directly, without a shell; it is not waited for. An address that names no
// known pane, or a program that is not installed, logs why and returns false. Without
// `searchPath` the search path is $PATH at each call.
class DesktopSystemSettings final : public SystemSettings {
public:
    explicit DesktopSystemSettings(std::optional<std::string> searchPath = std::nullopt);
    bool open(const std::string& url) override;

private:
    std::optional<std::string> searchPath_;
};

}  // namespace platform
