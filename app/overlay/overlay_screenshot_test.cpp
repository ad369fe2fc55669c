/*
 * Drives OverlayController::takeScreenshot with fake services and a clock the tests move by hand.
 * The usual course is to show the idle notch, ask for the picture, advance past the 0.45 s delay
 * and wait for the capture, which runs on a real thread of its own. Its result returns through
 * mainQueue, so a toast can appear only while a test settles that queue. The fakes belong to the
 * fixture and outlive the controllers built by make(), so recorded calls add up when a test loops
 * over cases.
 */
#include <chrono>
#include <ctime>
#include <filesystem>
#include <thread>

#include "app/overlay/overlay_controller.h"
#include "app/overlay/screenshot_files.h"
#include "app/overlay/testing/overlay_controller_harness.h"
#include "tests/support/queue_settling.h"
#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;

// The nook's screenshot over the fake capture tool and file manager, into a folder of its own.
class ScreenshotTest : public OverlayControllerHarness {
protected:
    // The harness is constructed before `folder`, so the path can be handed over only here in the
    // body, once both exist.
    ScreenshotTest() { screenshotFolder = folder.path(); }

    // The same conversion the controller uses, in the machine's own time zone, so the expected
    // file names hold wherever the test runs.
    static std::tm local(std::chrono::system_clock::time_point moment) {
        const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
        std::tm result{};
        localtime_r(&seconds, &result);
        return result;
    }
    // Runs what the capture's thread posts back until `condition` holds (a few seconds at most).
    template <class Condition>
    bool settleUntil(Condition condition) {
        return testsupport::settleQueueUntil(mainQueue, condition, 5s);
    }
    // For checks that nothing happened, where there is no condition to wait for.
    void settle() { testsupport::settleQueue(mainQueue, 100ms, 5s); }

    testsupport::TempDir folder;
};

// Screen frames count y upwards from the bottom, the capture area counts it downwards from the top
// of the root. Beside a screen 1080 high, the one 900 high with its bottom at 0 starts at 1080 -
// 900 = 180; the taller one starts at 0.
TEST_F(ScreenshotTest, CapturesTheWholeDisplayThatCarriesTheOverlay) {
    const auto laptop = screen({0, 0, 1440, 900}, {0, 0, 1440, 875}, 1);
    const auto wide = screen({1440, 0, 1920, 1080}, {1440, 0, 1920, 1055}, 2);
    const auto unnamed = screen({1440, 0, 1920, 1080}, {1440, 0, 1920, 1055}, std::nullopt);
    struct Case {
        const char* name;
        std::vector<OverlayScreen> list;
        // The pointer picks the screen that carries the overlay: x 2000 falls in the second one,
        // which spans 1440 to 3359.
        QPointF mouse;
        platform::CaptureArea area;
    };
    const Case cases[] = {
        {"one screen", {laptop}, {700, 400}, {0, 0, 1440, 900}},
        {"the second screen of the list", {laptop, wide}, {2000, 500}, {1440, 0, 1920, 1080}},
        // The first screen, lower than its neighbour, starts further down the root.
        {"the first of two", {laptop, wide}, {700, 400}, {0, 180, 1440, 900}},
        // A screen without a number cannot be named to the tool: the main display is taken.
        {"a screen without a number", {laptop, unnamed}, {2000, 500}, {0, 180, 1440, 900}},
    };
    // Counts across the cases, since the fake keeps the calls of earlier rounds; waiting for a
    // fixed 1 would be satisfied at once from the second round on.
    std::size_t calls = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Screens and pointer are set before make(), so the new controller is laid out for this
        // case from the start.
        screens.list = c.list;
        pointer.location = c.mouse;
        make();
        showNotchIdle();
        controller->takeScreenshot();
        advance(0.45);
        ASSERT_TRUE(screenCapture->waitForCalls(++calls));
        EXPECT_EQ(screenCapture->calls().back().area, c.area);
        // Waiting for the toast also uses up this round's posted result before the next round
        // replaces the controller.
        EXPECT_TRUE(settleUntil([&] { return model().toast().has_value(); }));
    }
}

TEST_F(ScreenshotTest, TheNookClosesAndTheToolRunsOffTheMainThreadAMomentLater) {
    showNotchIdle();
    model().setIdleHovered(true);
    ASSERT_TRUE(model().nookOpen());
    controller->takeScreenshot();
    // The hover is cleared and the overlay refreshed inside takeScreenshot itself, so both checks
    // hold before the clock moves.
    EXPECT_FALSE(model().idleHovered());
    EXPECT_FALSE(model().nookOpen());
    // The tool's thread starts only once the wait is over.
    advance(0.44);
    // Not a race: the thread is created by the scheduled task, which is not due at 0.44 s. The
    // next step brings the total to 0.46 s, past the 0.45 s delay.
    EXPECT_TRUE(screenCapture->calls().empty());
    advance(0.02);
    ASSERT_TRUE(screenCapture->waitForCalls(1));
    EXPECT_NE(screenCapture->calls()[0].thread, std::this_thread::get_id());
}

TEST_F(ScreenshotTest, TheFileIsNamedAtTheMomentTheCaptureStartsAndNeverReplacesOne) {
    // A click just before a new minute: the picture is taken in it.
    const auto click = std::chrono::system_clock::from_time_t(1741334759) + 800ms;
    clock.setWallTime(click);
    // The click falls at second 59.8 of its minute; 0.45 s later it is 0.25 s into the next one,
    // so the two moments give different names.
    const std::tm taken = local(click + 450ms);
    // Guards the premise: within one minute the test could not tell so clearly which of the two
    // moments named the file.
    ASSERT_NE(local(click).tm_min, taken.tm_min);
    const std::string name = overlay::screenshotFileName(taken);
    // Drops the four characters of ".png" and puts the counter before the extension, so "a.png"
    // becomes "a (2).png".
    const std::string second = name.substr(0, name.size() - 4) + " (2).png";
    testsupport::writeFile(folder.path() / name, "an earlier picture of the same second");

    showNotchIdle();
    // Set again so that the delay counts from `click` even if showing the notch moved the clock.
    clock.setWallTime(click);
    controller->takeScreenshot();
    advance(0.45);
    ASSERT_TRUE(screenCapture->waitForCalls(1));
    EXPECT_EQ(screenCapture->calls()[0].file, folder.path() / second);
    ASSERT_TRUE(settleUntil([&] { return model().toast().has_value(); }));
    EXPECT_EQ(testsupport::readFile(folder.path() / name), "an earlier picture of the same second");
}

TEST_F(ScreenshotTest, ASavedPictureIsConfirmedAndItsPillShowsTheFile) {
    showNotchIdle();
    controller->takeScreenshot();
    advance(0.45);
    ASSERT_TRUE(settleUntil([&] { return model().toast().has_value(); }));
    OverlayToast expected;
    expected.emoji = "📸";
    expected.title = "Snímek uložen";
    expected.primary = "Zobrazit";
    // Compares the whole toast, so a field filled in by mistake fails too, not only a wrong text.
    EXPECT_EQ(*model().toast(), expected);
    EXPECT_EQ(controller->toastLife(), 6.0);
    EXPECT_TRUE(model().nudgeVisible());
    const auto file = screenCapture->calls().at(0).file;
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_TRUE(fileRevealer->revealed().empty());

    model().onToastPrimary();
    EXPECT_FALSE(model().toast());
    EXPECT_FALSE(model().nudgeVisible());
    // The pill removes the toast at once but reveals the file on a detached thread, hence the
    // wait.
    ASSERT_TRUE(fileRevealer->waitForReveals(1));
    EXPECT_EQ(fileRevealer->revealed(), std::vector<std::filesystem::path>{file});
}

TEST_F(ScreenshotTest, AFailedCaptureShowsNothing) {
    struct Case {
        const char* name;
        bool writes;
        std::filesystem::path folder;
    };
    const Case cases[] = {
        {"the tool failed", false, folder.path()},
        {"a missing folder", true, folder.path() / "missing"},
    };
    std::size_t calls = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screenCapture->writes = c.writes;
        screenshotFolder = c.folder;
        make();
        showNotchIdle();
        controller->takeScreenshot();
        advance(0.45);
        // The tool is called in both cases: the controller does not check the folder beforehand
        // and learns of the failure from the capture's result.
        ASSERT_TRUE(screenCapture->waitForCalls(++calls));
        settle();
        EXPECT_FALSE(model().toast());
        EXPECT_FALSE(model().nudgeVisible());
    }
}

// The delayed task keeps the capture service and the folder function itself and holds the
// controller only weakly. The picture is therefore still written, while the posted result finds
// the weak handle expired and stops before touching the controller.
TEST_F(ScreenshotTest, ACaptureOutlivesItsControllerAndShowsNothing) {
    enum class Released { duringTheWait, whileTheToolRuns };
    for (const Released released : {Released::duringTheWait, Released::whileTheToolRuns}) {
        SCOPED_TRACE(released == Released::duringTheWait ? "during the wait" : "while the tool runs");
        const std::size_t before = screenCapture->calls().size();
        make();
        showNotchIdle();
        // Keeps the tool from finishing until release(), so the controller is certainly gone
        // before the result is posted.
        screenCapture->hold();
        controller->takeScreenshot();
        if (released == Released::duringTheWait) {
            advance(0.2);
            controller.reset();
            // 0.2 + 0.25 reaches the 0.45 s delay, so the task comes due after the controller was
            // destroyed.
            advance(0.25);
            ASSERT_TRUE(screenCapture->waitForCalls(before + 1));
        } else {
            advance(0.45);
            ASSERT_TRUE(screenCapture->waitForCalls(before + 1));
            controller.reset();
        }
        screenCapture->release();
        // The result still comes back to the main thread, where it finds no controller.
        settle();
        // An empty queue shows that the posted result was run and not merely left waiting.
        EXPECT_EQ(mainQueue.pendingCount(), 0u);
        EXPECT_TRUE(std::filesystem::exists(screenCapture->calls().back().file));
        EXPECT_TRUE(fileRevealer->revealed().empty());
    }
}

TEST_F(ScreenshotTest, WithoutAScreenNothingIsCaptured) {
    showNotchIdle();
    // Cleared after the notch is up, so the controller meets the empty list only in
    // takeScreenshot, which then returns before it schedules anything.
    screens.list.clear();
    controller->takeScreenshot();
    advance(1);
    settle();
    EXPECT_TRUE(screenCapture->calls().empty());
}

}  // namespace
}  // namespace velmar
