#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QRectF>

#include "app/overlay/overlay_platform.h"
#include "platform/desktop/screen_capture.h"

// Where the nook's screenshot goes and what it shows.
namespace velmar::overlay {

// "Snímek obrazovky " + "2025-03-07 v 09.05.03" + ".png", from the local time the capture
// starts, with fixed digits.
std::string screenshotFileName(const std::tm& local);

// The file in `folder` for a capture at `local`. A name taken already (a second capture within
// the same second) gets " (2)", then " (3)" and so on before ".png", so no picture is
// overwritten.
std::filesystem::path screenshotFile(const std::filesystem::path& folder, const std::tm& local,
                                     const std::function<bool(const std::filesystem::path&)>& taken);

// The folder a screenshot setting names, with a leading "~" expanded to `home`; `fallback` when
// there is no setting. A folder that does not exist is kept: the capture then fails.
std::filesystem::path screenshotFolder(const std::optional<std::string>& location, const std::filesystem::path& home,
                                       const std::filesystem::path& fallback);

// The system's screenshot folder now: the desktop's folder setting (a leading "~" expanded),
// else the folder the desktop's own tool saves to.
std::filesystem::path systemScreenshotFolder();

// 1 + the position in `screens` of the first screen with the display number `displayID`; 1 when
// none has it.
int screenshotDisplayNumber(const std::vector<OverlayScreen>& screens, std::optional<std::uint32_t> displayID);

// `frame` (global, y up) in the pixels of the X root window, whose top left is the top left of
// the screens' union.
platform::CaptureArea rootCaptureArea(const std::vector<OverlayScreen>& screens, const QRectF& frame);

}  // namespace velmar::overlay
