// The nook's screenshot on the session's X server, through the real screens, panel, capture tool,
// clock and session bus: a picture of the whole display lands in the folder, the toast confirms
// it, and its pill has the file manager on the bus select the file.
#include <filesystem>
#include <optional>

#include <QImage>
#include <QUrl>

#include <gtest/gtest.h>

#include "app/overlay/overlay_controller.h"
#include "app/overlay/testing/desktop_overlay_services.h"
#include "app/support/testing/xcb_gui_test.h"
#include "platform/desktop/dbus/testing/session_bus_stand_in.h"
#include "platform/desktop/file_revealer.h"
#include "platform/desktop/screen_capture.h"
#include "platform/desktop/testing/fake_screen_capture.h"
#include "platform/desktop/x11/testing/x11_test_window.h"
#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

using testing::DesktopOverlayServices;
using testing::spinQtUntil;

class OverlayScreenshotDesktopTest : public testing::XcbGuiTest {
protected:
    void SetUp() override {
        // The base fixture comes first, and reading the bus address is wrapped because a fatal
        // ASSERT inside a helper returns only from that helper. Without the wrapper SetUp would
        // carry on with an empty address.
        XcbGuiTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(platform::readSessionBusAddress(busAddress));
    }
    // The controller goes first, while the services, the folder and the painted window it may
    // still use are alive.
    void TearDown() override { controller.reset(); }

    // A window of one colour on the root, below where the overlay hangs.
    void paint(int x, int y, int width, int height, unsigned long pixel) {
        platform::X11TestWindowOptions options;
        // Override-redirect keeps a window manager from moving or framing the window, so it sits
        // exactly at the given x and y and the test can check single pixels of the picture.
        options.overrideRedirect = true;
        options.x = x;
        options.y = y;
        options.width = width;
        options.height = height;
        options.background = pixel;
        painted.emplace(options);
        ASSERT_TRUE(painted->ready()) << painted->problem();
        ASSERT_TRUE(painted->map());
    }

    void makeController(std::shared_ptr<platform::ScreenCapture> capture) {
        // A copy of the real services with three entries replaced. The folder function captures
        // the fixture and is called only when the capture delay has run out, so the fixture has to
        // outlive that wait.
        OverlayController::Services services = real.services();
        services.screenCapture = std::move(capture);
        services.fileRevealer = std::make_shared<platform::DesktopFileRevealer>(busAddress);
        services.screenshotFolder = [this] { return folder.path(); };
        controller.emplace(std::move(services));
        controller->setStyle(OverlayStyle{});  // notch on, as the application starts
        controller->showIdle();
        ASSERT_TRUE(spinQtUntil([&] { return controller->panel().isVisible(); }));
    }
    std::vector<std::filesystem::path> pictures() const {
        std::vector<std::filesystem::path> found;
        // The iteration order is unspecified, so a caller may rely on an index only after checking
        // that there is a single entry.
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) found.push_back(entry.path());
        return found;
    }

    std::string busAddress;
    std::optional<platform::X11TestWindow> painted;
    testsupport::TempDir folder;

    // Declared before the controller and therefore destroyed after it, so the services outlast the
    // object that uses them.
    DesktopOverlayServices real;
    std::optional<OverlayController> controller;
};

TEST_F(OverlayScreenshotDesktopTest, ThePictureOfTheWholeDisplayIsSavedAndConfirmed) {
    std::string problem;
    auto fileManager = platform::startDesktopApp("velmar-fake-file-manager", problem);
    ASSERT_TRUE(fileManager) << problem;
    // The window covers x 40 to 339 and y 600 to 749. Pixel (190, 675) is its centre, 40 + 150 and
    // 600 + 75. Column 39 lies just left of it and row 751 below its last row, so a shifted or
    // scaled picture fails one of the three colour checks.
    ASSERT_NO_FATAL_FAILURE(paint(40, 600, 300, 150, 0x2060c0));
    ASSERT_NO_FATAL_FAILURE(makeController(std::make_shared<platform::ImportScreenCapture>()));
    controller->model().screenshot();  // the nook's button
    // The toast is set by a task posted to the main queue, so the wait has to keep the event loop
    // running. The limit covers the 0.45 s delay and the tool's own run.
    ASSERT_TRUE(spinQtUntil([&] { return controller->model().toast().has_value(); }, 10000));
    EXPECT_EQ(controller->model().toast()->title, "Snímek uložen");

    const auto files = pictures();
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].filename().string();
    EXPECT_TRUE(name.starts_with("Snímek obrazovky ")) << name;
    EXPECT_TRUE(name.ends_with(".png")) << name;
    QImage picture;
    ASSERT_TRUE(picture.load(QString::fromStdString(files[0].string()), "PNG"));
    EXPECT_EQ(picture.size(), QSize(kScreenWidth, kScreenHeight));
    EXPECT_EQ(picture.pixelColor(190, 675), QColor(0x20, 0x60, 0xc0));
    EXPECT_NE(picture.pixelColor(39, 675), QColor(0x20, 0x60, 0xc0)) << "the window's edge is where it is";
    EXPECT_NE(picture.pixelColor(190, 751), QColor(0x20, 0x60, 0xc0));

    controller->model().toastPrimary();
    EXPECT_FALSE(controller->model().toast());
    // The file name holds spaces and an accented letter, so the expected URL is compared in its
    // percent-encoded form.
    const std::string shown = "shown " + QUrl::fromLocalFile(QString::fromStdString(files[0].string()))
                                             .toString(QUrl::FullyEncoded).toStdString();
    // The toast is gone at once, but the reveal runs on a detached thread and crosses the bus, so
    // its arrival is awaited.
    EXPECT_TRUE(spinQtUntil([&] { return fileManager->command("shown") == shown; }, 5000));
}

TEST_F(OverlayScreenshotDesktopTest, AFailedCaptureLeavesNoToast) {
    auto capture = std::make_shared<platform::FakeScreenCapture>();
    capture->writes = false;
    ASSERT_NO_FATAL_FAILURE(makeController(capture));
    controller->model().screenshot();
    ASSERT_TRUE(spinQtUntil([&] { return !capture->calls().empty(); }, 10000));
    EXPECT_EQ(capture->calls()[0].area, (platform::CaptureArea{0, 0, kScreenWidth, kScreenHeight}));
    // The call is recorded before its result is back on the main thread. Spinning a little longer
    // gives a wrong toast the time to appear; checking at once would pass without proving
    // anything.
    testing::spinQtFor(300);
    EXPECT_FALSE(controller->model().toast());
}

}  // namespace
}  // namespace velmar
