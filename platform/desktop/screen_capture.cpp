#include "platform/desktop/screen_capture.h"

#include <system_error>
#include <utility>

#include "platform/desktop/child_process.h"

namespace platform {

ImportScreenCapture::ImportScreenCapture(std::string program) : program_(std::move(program)) {}

std::vector<std::string> ImportScreenCapture::arguments(const CaptureArea& area,
                                                        const std::filesystem::path& file) const {
    const std::string geometry = std::to_string(area.width) + "x" + std::to_string(area.height) + "+" +
                                 std::to_string(area.x) + "+" + std::to_string(area.y);
    // "png:" fixes the format whatever the name ends with; +repage drops the crop's offset from
    // the written picture.
    return {program_, "-silent", "-window", "root", "-crop", geometry, "+repage", "png:" + file.string()};
}

bool ImportScreenCapture::capture(const CaptureArea& area, const std::filesystem::path& file) {
    if (area.width <= 0 || area.height <= 0) return false;
    std::error_code error;
    // A dangling link counts as there (the tool would write through it), and so does a path
    // that cannot be looked at.
    if (std::filesystem::symlink_status(file, error).type() != std::filesystem::file_type::not_found) return false;
    const auto status = runToExit(arguments(area, file));
    return status == 0 && std::filesystem::is_regular_file(file, error);
}

}  // namespace platform
