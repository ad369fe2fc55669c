/*
 * Runs the real capture tool on the session's X display and reads the picture's size back from its
 * PNG header.
 */
#include "platform/desktop/screen_capture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace platform {
namespace {

// The width and height in a PNG's header; zeros when `bytes` is no PNG.
std::pair<std::uint32_t, std::uint32_t> pngSize(const std::string& bytes) {
    const std::string signature("\x89PNG\r\n\x1a\n", 8);
    // 24 bytes reach just past the height: 8 of signature, 4 of chunk length, 4 of chunk type,
    // then the width at 16 and the height at 20.
    if (bytes.size() < 24 || bytes.compare(0, 8, signature) != 0 || bytes.compare(12, 4, "IHDR") != 0) return {0, 0};
    const auto word = [&](std::size_t at) {
        std::uint32_t value = 0;
        // PNG numbers are big-endian: 00 00 01 40 gives 1 * 256 + 64 = 320. The cast keeps bytes
        // above 127 from turning negative.
        for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    return {word(16), word(20)};
}

TEST(ScreenCaptureDesktopTest, ImportWritesAPictureOfTheAreaAsANewPngFile) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs with-desktop-session";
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
