#include "app/overlay/screenshot_files.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/desktop/gnome/screenshot_folder.h"
#include "platform/files/data_directory.h"

namespace velmar::overlay {

namespace {

std::string dateText(const std::tm& local) {
    char text[64];
    std::snprintf(text, sizeof text, "%d-%02d-%02d v %02d.%02d.%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

const std::string namePrefix = "Snímek obrazovky ";

}  // namespace

std::string screenshotFileName(const std::tm& local) { return namePrefix + dateText(local) + ".png"; }

std::filesystem::path screenshotFile(const std::filesystem::path& folder, const std::tm& local,
                                     const std::function<bool(const std::filesystem::path&)>& taken) {
    const std::string stem = namePrefix + dateText(local);
    std::filesystem::path file = folder / (stem + ".png");
    for (int copy = 2; taken(file); ++copy) file = folder / (stem + " (" + std::to_string(copy) + ").png");
    return file;
}

std::filesystem::path screenshotFolder(const std::optional<std::string>& location, const std::filesystem::path& home,
                                       const std::filesystem::path& fallback) {
    if (!location || location->empty()) return fallback;
    const std::string& text = *location;
    if (text == "~") return home;
    if (text.starts_with("~/")) return home / text.substr(2);
    return text;
}

std::filesystem::path systemScreenshotFolder() {
    // The default folder is made when it is taken, so it is asked for only without a setting.
    if (const auto location = platform::screenshotLocationSetting()) {
        return screenshotFolder(location, platform::homeDirectory().value_or("/"), {});
    }
    return platform::defaultScreenshotFolder();
}

int screenshotDisplayNumber(const std::vector<OverlayScreen>& screens, std::optional<std::uint32_t> displayID) {
    for (std::size_t i = 0; i < screens.size(); ++i) {
        if (screens[i].displayID == displayID) return static_cast<int>(i) + 1;
    }
    return 1;
}

platform::CaptureArea rootCaptureArea(const std::vector<OverlayScreen>& screens, const QRectF& frame) {
    // y grows upward, so a rectangle's upper edge is y + height.
    const auto upper = [](const QRectF& rect) { return rect.y() + rect.height(); };
    double left = frame.x();
    double top = upper(frame);
    for (const OverlayScreen& screen : screens) {
        left = std::min(left, screen.frame.x());
        top = std::max(top, upper(screen.frame));
    }
    const auto round = [](double value) { return static_cast<int>(std::lround(value)); };
    return {round(frame.x() - left), round(top - upper(frame)), round(frame.width()), round(frame.height())};
}

}  // namespace velmar::overlay
