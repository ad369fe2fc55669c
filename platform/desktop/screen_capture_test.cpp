#include "platform/desktop/screen_capture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace platform {
namespace {

// The capture tool replaced by a script: it writes its arguments beside itself, then does what
// the case asks with the file it was given (the last argument, after "png:").
class ScreenCaptureToolTest : public ::testing::Test {
protected:
    std::string tool(const std::string& body) {
        const auto script = folder.path() / "capture-tool";
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n"
                                 "for last; do :; done\nfile=${last#png:}\n"
                              << body << "\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        return script.string();
    }
    bool toolRan() const { return std::filesystem::exists(folder.path() / "capture-tool.args"); }

    testsupport::TempDir folder;
    const std::filesystem::path file = folder.path() / "Snímek obrazovky 2025-03-07 v 09.05.03.png";
    const CaptureArea area{1280, 0, 1920, 1080};
};

TEST_F(ScreenCaptureToolTest, SucceedsOnlyWithACleanEndAndANewFile) {
    enum class Before { nothing, file, danglingLink };
    struct Case {
        const char* name;
        const char* body;
        Before before;
        bool result;
    };
    const Case cases[] = {
        {"clean end, new file", "printf picture > \"$file\"; exit 0", Before::nothing, true},
        {"a file but a failing end", "printf picture > \"$file\"; exit 3", Before::nothing, false},
        {"a clean end without a file", "exit 0", Before::nothing, false},
        {"a folder in place of the file", "mkdir \"$file\"; exit 0", Before::nothing, false},
        {"the file was there before", "printf picture > \"$file\"; exit 0", Before::file, false},
        {"a dangling link was there before", "printf picture > \"$file\"; exit 0", Before::danglingLink, false},
    };
    const auto target = folder.path() / "elsewhere.png";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(file);
        std::filesystem::remove(folder.path() / "capture-tool.args");
        if (c.before == Before::file) testsupport::writeFile(file, "older");
        if (c.before == Before::danglingLink) std::filesystem::create_symlink(target, file);
        ImportScreenCapture capture(tool(c.body));
        EXPECT_EQ(capture.capture(area, file), c.result);
        // What was there is never handed to the tool, so nothing is overwritten.
        EXPECT_EQ(toolRan(), c.before == Before::nothing);
        if (c.before == Before::file) {
            EXPECT_EQ(testsupport::readFile(file), "older");
        }
        EXPECT_FALSE(std::filesystem::exists(target));
    }
}

TEST_F(ScreenCaptureToolTest, TheToolGetsTheRootCroppedToTheAreaAndThePathWhole) {
    ImportScreenCapture capture(tool("printf picture > \"$file\""));
    ASSERT_TRUE(capture.capture(area, file));
    EXPECT_EQ(testsupport::readFile(folder.path() / "capture-tool.args"),
              "-silent\n-window\nroot\n-crop\n1920x1080+1280+0\n+repage\npng:" + file.string() + "\n");
}

TEST_F(ScreenCaptureToolTest, AMissingToolOrAnEmptyAreaFails) {
    EXPECT_FALSE(ImportScreenCapture((folder.path() / "no-such-tool").string()).capture(area, file));
    ImportScreenCapture capture(tool("printf picture > \"$file\""));
    EXPECT_FALSE(capture.capture(CaptureArea{0, 0, 0, 1080}, file));
    EXPECT_FALSE(toolRan());
    EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace platform
