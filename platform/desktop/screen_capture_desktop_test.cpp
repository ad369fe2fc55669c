#include "platform/desktop/screen_capture.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace platform {
namespace {

// The width and height in a PNG's header; zeros when `bytes` is no PNG.
std::pair<std::uint32_t, std::uint32_t> pngSize(const std::string& bytes) {
    const std::string signature("\x89PNG\r\n\x1a\n", 8);
    if (bytes.size() < 24 || bytes.compare(0, 8, signature) != 0 || bytes.compare(12, 4, "IHDR") != 0) return {0, 0};
    const auto word = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    return {word(16), word(20)};
}

// A window of one colour mapped at a known place of the root, so the picture can be checked.
class ColouredWindow {
public:
    ColouredWindow(int x, int y, int width, int height, unsigned long pixel) : display_(XOpenDisplay(nullptr)) {
        if (!display_) return;
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = pixel;
        window_ = XCreateWindow(display_, DefaultRootWindow(display_), x, y, width, height, 0, CopyFromParent,
                                InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised(display_, window_);
        XSync(display_, False);
    }
    ~ColouredWindow() {
        if (!display_) return;
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    bool ok() const { return display_ != nullptr; }

private:
    Display* display_;
    Window window_ = 0;
};

TEST(ScreenCaptureDesktopTest, ImportWritesAPictureOfTheAreaAsANewPngFile) {
    ColouredWindow window(100, 50, 200, 120, 0xff0000);
    ASSERT_TRUE(window.ok()) << "no X display";
    testsupport::TempDir folder;
    const auto file = folder.path() / "Snímek obrazovky 2025-03-07 v 09.05.03.png";
    ImportScreenCapture capture;
    ASSERT_TRUE(capture.capture(CaptureArea{100, 50, 320, 200}, file));
    const auto bytes = testsupport::readFile(file);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(pngSize(*bytes), std::make_pair(320u, 200u));
    // The same file again is refused: it exists now.
    EXPECT_FALSE(capture.capture(CaptureArea{100, 50, 320, 200}, file));
}

}  // namespace
}  // namespace platform
