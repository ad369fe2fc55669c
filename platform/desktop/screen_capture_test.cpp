/*
 * Checks the rules of a capture without a screen: a shell script stands in for the tool, and the
 * files left in a temporary folder show what happened. The script records its arguments before it
 * does anything else, so the record's existence tells that the tool was started and its content
 * tells how. The tests look at both the returned value and what is left at the picture's path.
 */
#include "platform/desktop/screen_capture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace platform {
namespace {

// The capture tool replaced by a script: it writes its arguments beside itself, then does what
// the case asks (its standard output is the picture).
class ScreenCaptureToolTest : public ::testing::Test {
protected:
    // Returns a path with a slash in it, so the script is run directly and not looked up on $PATH.
    // The stream is a temporary that closes at the end of its statement; Linux refuses to execute
    // a file that is still open for writing.
    std::string tool(const std::string& body) {
        const auto script = folder.path() / "capture-tool";
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n"
                              << body << "\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        return script.string();
    }
    bool toolRan() const { return std::filesystem::exists(folder.path() / "capture-tool.args"); }

    testsupport::TempDir folder;
    // Built from the folder, so it must stay declared after it.
    const std::filesystem::path file = folder.path() / "Snímek obrazovky 2025-03-07 v 09.05.03.png";
    const CaptureArea area{1280, 0, 1920, 1080};
};

TEST_F(ScreenCaptureToolTest, SucceedsOnlyWithACleanEndAndAPictureInANewFile) {
    enum class Before { nothing, file, danglingLink, noFolder };
    struct Case {
        const char* name;
        const char* body;
        Before before;
        bool result;
    };
    // The killed case leaves three bytes in the file, so a size above zero alone does not make a
    // success.
    const Case cases[] = {
        {"clean end, a picture", "printf picture; exit 0", Before::nothing, true},
        {"a picture but a failing end", "printf picture; exit 3", Before::nothing, false},
        {"a clean end without a picture", "exit 0", Before::nothing, false},
        {"killed while writing", "printf pic; kill -9 $$", Before::nothing, false},
        {"the file was there before", "printf picture; exit 0", Before::file, false},
        {"a dangling link was there before", "printf picture; exit 0", Before::danglingLink, false},
        {"a missing folder", "printf picture; exit 0", Before::noFolder, false},
    };
    const auto target = folder.path() / "elsewhere.png";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left. A dangling link is removed itself, not followed, and
        // an old argument record would make toolRan() true for a tool that never started.
        std::filesystem::remove_all(file);
        std::filesystem::remove(folder.path() / "capture-tool.args");
        if (c.before == Before::file) testsupport::writeFile(file, "older");
        if (c.before == Before::danglingLink) std::filesystem::create_symlink(target, file);
        const auto path = c.before == Before::noFolder ? folder.path() / "missing" / file.filename() : file;
        ImportScreenCapture capture(tool(c.body));
        EXPECT_EQ(capture.capture(area, path), c.result);
        if (c.result) {
            EXPECT_EQ(testsupport::readFile(file), "picture");
        }
        // What was there is never handed to the tool, so nothing is overwritten.
        EXPECT_EQ(toolRan(), c.before == Before::nothing);
        switch (c.before) {
            case Before::nothing:
                // A failed capture leaves no file behind.
                EXPECT_EQ(std::filesystem::exists(file), c.result);
                break;
            case Before::file:
                EXPECT_EQ(testsupport::readFile(file), "older");
                break;
            case Before::danglingLink:
                EXPECT_TRUE(std::filesystem::is_symlink(file));
                break;
            case Before::noFolder:
                EXPECT_FALSE(std::filesystem::exists(folder.path() / "missing"));
                break;
        }
        // The link's target would exist if opening the file had followed the link.
        EXPECT_FALSE(std::filesystem::exists(target));
    }
}

TEST_F(ScreenCaptureToolTest, TheToolGetsTheRootCroppedToTheAreaAndNeverThePath) {
    // A folder name the capture tool would read as a pattern of its own.
    const auto odd = folder.path() / "shots %d [1]" / file.filename();
    // The capture creates the file but not its folder.
    std::filesystem::create_directories(odd.parent_path());
    ImportScreenCapture capture(tool("printf picture"));
    ASSERT_TRUE(capture.capture(area, odd));
    // The area {1280, 0, 1920, 1080} becomes 1920x1080+1280+0, size before offset. The program's
    // own name is absent because "$@" starts after it.
    EXPECT_EQ(testsupport::readFile(folder.path() / "capture-tool.args"),
              "-silent\n-window\nroot\n-crop\n1920x1080+1280+0\n+repage\npng:-\n");
    EXPECT_EQ(testsupport::readFile(odd), "picture");
}

TEST_F(ScreenCaptureToolTest, AMissingToolOrAnEmptyAreaFails) {
    EXPECT_FALSE(ImportScreenCapture((folder.path() / "no-such-tool").string()).capture(area, file));
    // The output file is created before the tool is started, so a failed start has to remove it
    // again.
    EXPECT_FALSE(std::filesystem::exists(file));
    ImportScreenCapture capture(tool("printf picture"));
    // A width of zero is refused before the file is opened or the tool started.
    EXPECT_FALSE(capture.capture(CaptureArea{0, 0, 0, 1080}, file));
    EXPECT_FALSE(toolRan());
    EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace platform
