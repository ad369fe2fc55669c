#include <ctime>
#include <system_error>
#include <thread>
#include <utility>

#include "app/overlay/overlay_controller.h"
#include "app/overlay/screenshot_files.h"

namespace velmar {

namespace {

// Long enough for the nook's closing animation to leave the picture.
constexpr double captureDelaySeconds = 0.45;

std::tm localTime(std::chrono::system_clock::time_point moment) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
    std::tm local{};
    localtime_r(&seconds, &local);
    return local;
}

// A link, even a dangling one, takes the name too.
bool nameTaken(const std::filesystem::path& file) {
    std::error_code error;
    return std::filesystem::symlink_status(file, error).type() != std::filesystem::file_type::not_found;
}

}  // namespace

void OverlayController::takeScreenshot() {
    model_->setIdleHovered(false);
    refresh(true);

    const std::vector<OverlayScreen> screens = services_.screens.screens();
    std::optional<OverlayScreen> screen = layoutScreen();
    if (!screen) screen = services_.screens.mainScreen();
    if (!screen && !screens.empty()) screen = screens.front();
    std::optional<std::uint32_t> displayID = screen ? screen->displayID : std::nullopt;
    if (!displayID) {
        if (const auto main = services_.screens.mainScreen()) displayID = main->displayID;
    }
    const int number = overlay::screenshotDisplayNumber(screens, displayID);
    // The capture takes the numbered display's whole frame; with no screen there is nothing to take.
    if (screens.empty() || !services_.screenCapture || !services_.screenshotFolder) return;
    const platform::CaptureArea area = overlay::rootCaptureArea(screens, screens[number - 1].frame);

    // The task holds the controller weakly: once started, the capture runs even if the
    // controller goes, but then nothing is shown.
    services_.scheduler.schedule(
        platform::durationFromSeconds(captureDelaySeconds),
        [this, alive = Alive(alive_), area, capture = services_.screenCapture,
         folderOf = services_.screenshotFolder, clock = &services_.clock, mainQueue = &services_.mainQueue] {
            const std::filesystem::path folder = folderOf();
            const std::filesystem::path file = overlay::screenshotFile(folder, localTime(clock->wallNow()), nameTaken);
            std::thread([this, alive, area, capture, file, mainQueue] {
                const bool saved = capture->capture(area, file);
                mainQueue->post([this, alive, saved, file] {
                    if (alive.expired() || !saved) return;
                    screenshotSaved(file);
                });
            }).detach();
        });
}

void OverlayController::screenshotSaved(const std::filesystem::path& file) {
    OverlayToast toast;
    toast.emoji = "📸";
    toast.title = "Snímek uložen";
    toast.primary = "Zobrazit";
    // The file manager may take a while to come up: never on the main thread.
    auto reveal = [revealer = services_.fileRevealer, file] {
        if (revealer) std::thread([revealer, file] { revealer->reveal(file); }).detach();
    };
    showToast(toast, std::move(reveal));
}

}  // namespace velmar
