#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace platform {

// A rectangle of the desktop in the pixels of the X root window (origin top left, y down).
struct CaptureArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const CaptureArea&) const = default;
};

// Takes a picture of part of the desktop.
class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;
    // Writes a PNG picture of `area` to `file`. True only when the capture tool ran to a clean
    // end and wrote the picture into a new `file`: a file that was there before is left alone and
    // proves nothing. Nothing stays behind a failed capture. Blocks until the tool has ended:
    // call it off the main thread.
    virtual bool capture(const CaptureArea& area, const std::filesystem::path& file) = 0;
};

// Captures with ImageMagick's `import` from the X root window, cropped to the area. The tool is
// started with an argument vector, never through a shell; `program` is looked up on $PATH when
// it has no "/".
class ImportScreenCapture final : public ScreenCapture {
public:
    explicit ImportScreenCapture(std::string program = "import");
    bool capture(const CaptureArea& area, const std::filesystem::path& file) override;

    // The tool's whole argument vector for one capture; the picture comes on its standard output.
    std::vector<std::string> arguments(const CaptureArea& area) const;

private:
    std::string program_;
};

}  // namespace platform
