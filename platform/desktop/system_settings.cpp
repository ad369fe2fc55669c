/*
 * Opens the desktop's settings program at the panel that matches a settings URL. The URL is first
 * mapped to a panel, then the program is searched for in the search path's folders, and last it is
 * started detached with the panel as its only argument. A step that fails logs its reason and
 * returns false. True tells that the start succeeded, not that the panel was shown.
 */
#include "platform/desktop/system_settings.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <utility>

#include "platform/desktop/process/child_process.h"
#include "platform/log/logger.h"

namespace platform {

namespace {

const Logger& logger() {
    static const Logger logger("com.velmar.platform", "settings");
    return logger;
}

constexpr const char* settingsProgram = "gnome-control-center";

// The settings program's panel for each privacy pane that Linux has.
std::optional<std::string_view> panelFor(std::string_view pane) {
    if (pane == "Microphone") return "sound";
    if (pane == "Accessibility") return "universal-access";
    return std::nullopt;
}

// Goes through the colon-separated entries from the front, so the first match wins. Of
// "/opt/bin::bin:/usr/bin" only /opt/bin and /usr/bin are searched, as relative entries are
// skipped too.
std::optional<std::filesystem::path> findProgram(std::string_view name, std::string_view searchPath) {
    while (true) {
        const auto colon = searchPath.find(':');
        const auto folder = searchPath.substr(0, colon);
        // An empty entry is the current folder, which is no place to pick a program from.
        if (!folder.empty() && folder.front() == '/') {
            auto candidate = std::filesystem::path(folder) / name;
            std::error_code error;
            // Folders can carry the execute bit as well, hence the test for a regular file. With
            // the error code, a path that cannot be examined counts as no match instead of
            // throwing.
            if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        searchPath.remove_prefix(colon + 1);
    }
}

}  // namespace

DesktopSystemSettings::DesktopSystemSettings(std::optional<std::string> searchPath)
    : searchPath_(std::move(searchPath)) {}

bool DesktopSystemSettings::open(const std::string& url) {
    std::string_view text(url);
    std::string_view pane;
    std::optional<std::string_view> panel;
    if (text == loginItemsSettingsURL) {
        pane = "LoginItems";
        panel = "applications";
    } else if (text.starts_with(privacyPaneURLPrefix)) {
        pane = text.substr(privacyPaneURLPrefix.size());
        panel = panelFor(pane);
    } else {
        logger().error("no settings to open for %{public}s", url);
        return false;
    }
    if (!panel) {
        logger().error("the desktop has no settings pane for %{public}s", std::string(pane));
        return false;
    }
    std::string searchPath;
    // A given search path replaces $PATH even when it is empty; with neither, no program is found.
    if (searchPath_) {
        searchPath = *searchPath_;
    } else if (const char* path = std::getenv("PATH")) {
        searchPath = path;
    }
    const auto program = findProgram(settingsProgram, searchPath);
    if (!program) {
        logger().error("the %{public}s pane cannot be shown: %{public}s is not installed", std::string(pane),
                       settingsProgram);
        return false;
    }
    if (startDetached({program->string(), std::string(*panel)})) return true;
    logger().error("%{public}s could not be started", program->string());
    return false;
}

}  // namespace platform
