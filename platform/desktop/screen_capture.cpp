#include "platform/desktop/screen_capture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/desktop/process/child_process.h"

namespace platform {

ImportScreenCapture::ImportScreenCapture(std::string program) : program_(std::move(program)) {}

std::vector<std::string> ImportScreenCapture::arguments(const CaptureArea& area) const {
    const std::string geometry = std::to_string(area.width) + "x" + std::to_string(area.height) + "+" +
                                 std::to_string(area.x) + "+" + std::to_string(area.y);
    // The picture goes to standard output: the tool never sees the path, so nothing in a folder's
    // name is read as one of its file-name patterns. +repage drops the crop's offset from the picture.
    return {program_, "-silent", "-window", "root", "-crop", geometry, "+repage", "png:-"};
}

bool ImportScreenCapture::capture(const CaptureArea& area, const std::filesystem::path& file) {
    if (area.width <= 0 || area.height <= 0) return false;
    // Made here and only if nothing has the name, a dangling link included, so a picture never
    // lands on a file that was there before.
    const int output = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (output < 0) return false;
    const auto status = runToExit(arguments(area), output);
    struct stat written {};
    const bool saved = status == 0 && ::fstat(output, &written) == 0 && written.st_size > 0;
    ::close(output);
    if (!saved) {
        std::error_code error;
        std::filesystem::remove(file, error);
    }
    return saved;
}

}  // namespace platform
