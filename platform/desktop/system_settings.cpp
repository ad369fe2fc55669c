#include "platform/desktop/system_settings.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <signal.h>
#include <thread>
#include <utility>
#include <vector>

#include "platform/log/logger.h"

extern char** environ;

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

std::optional<std::filesystem::path> findProgram(std::string_view name, std::string_view searchPath) {
    while (true) {
        const auto colon = searchPath.find(':');
        const auto folder = searchPath.substr(0, colon);
        // An empty entry is the current folder, which is no place to pick a program from.
        if (!folder.empty() && folder.front() == '/') {
            auto candidate = std::filesystem::path(folder) / name;
            std::error_code error;
            if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        searchPath.remove_prefix(colon + 1);
    }
}

// Starts the program without waiting for it; a thread of its own collects its exit.
bool start(const std::filesystem::path& program, std::string_view argument) {
    std::string programText = program.string();
    std::string argumentText(argument);
    char* argv[] = {programText.data(), argumentText.data(), nullptr};

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    const int result = posix_spawn(&pid, programText.c_str(), nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (result != 0) {
        logger().error("%{public}s could not be started: %{public}s", programText, std::strerror(result));
        return false;
    }
    std::thread([pid] {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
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
    return start(*program, *panel);
}

}  // namespace platform
