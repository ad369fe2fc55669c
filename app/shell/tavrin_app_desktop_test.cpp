// The built program in the desktop session: it keeps running, a second start hands its link over
// and exits, SIGTERM ends it cleanly, and so does Ctrl+Q in its window.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <signal.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include "app/shell/testing/program_folders.h"
#include "app/support/testing/real_applications.h"
#include "platform/desktop/x11/testing/x11_test_keyboard.h"
#include "tests/support/temp_dir.h"

#include <X11/keysym.h>

namespace velmar {
namespace {

// Runs the built program as a separate process and judges it by its log on stderr, its state and
// its exit status. All stderr text of the first process is gathered in output, which the checks
// search as a whole.
class TavrinAppDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef VELMAR_TAVRIN_EXECUTABLE
        // A build without the program fails the tests instead of skipping them, so its absence
        // cannot pass unnoticed.
        FAIL() << "the Tavrin program is not built (it needs the controller's implementation)";
#else
        ASSERT_TRUE(std::getenv("DISPLAY")) << "needs with-desktop-session";
        ASSERT_TRUE(std::filesystem::exists(VELMAR_TAVRIN_EXECUTABLE)) << VELMAR_TAVRIN_EXECUTABLE;
        environment = testing::ownFolders(root.path());
#endif
    }
    void TearDown() override {
        // A failed ASSERT leaves the test body early with the program still running; it is killed
        // here before its folders are removed.
        if (first.state() != QProcess::NotRunning) {
            first.kill();
            first.waitForFinished(5000);
        }
    }

    void start([[maybe_unused]] QProcess& process, [[maybe_unused]] const QStringList& arguments) {
#ifdef VELMAR_TAVRIN_EXECUTABLE
        // Both starts get the same environment and therefore the same folders, which is how the
        // second one finds the first.
        process.setProcessEnvironment(environment);
        process.start(VELMAR_TAVRIN_EXECUTABLE, arguments);
#endif
    }

    // Reads what the program has written so far; true once `text` is among it.
    bool waitForOutput(const std::string& text, int milliseconds = 8000) {
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < milliseconds) {
            // Waits on standard output, the default read channel, while the log comes on stderr.
            // The 100 ms limit makes sure that stderr is looked at regularly.
            first.waitForReadyRead(100);
            output += first.readAllStandardError().toStdString();
            if (output.find(text) != std::string::npos) return true;
            // A program that has ended will write nothing more; the read after the loop picks up
            // its last lines.
            if (first.state() == QProcess::NotRunning) break;
        }
        output += first.readAllStandardError().toStdString();
        // Searches everything gathered so far, so text from an earlier wait counts too.
        return output.find(text) != std::string::npos;
    }

    // Looks just at what has been gathered, so callers append the remaining stderr first. The
    // second text is what the C++ runtime prints for an uncaught exception.
    void expectNothingFatal() {
        EXPECT_EQ(output.find(" fault "), std::string::npos) << output;
        EXPECT_EQ(output.find("terminate called"), std::string::npos) << output;
    }

    // Declared first and so destroyed last, after the process that uses the folders.
    testsupport::TempDir root;
    QProcessEnvironment environment;
    QProcess first;
    std::string output;
};

TEST_F(TavrinAppDesktopTest, RunsHandsOverASecondStartAndQuitsOnSigterm) {
    start(first, {});
    ASSERT_TRUE(first.waitForStarted(5000)) << first.errorString().toStdString();
    // This line is logged from inside the event loop, by which time the delegate is set and the
    // signal handlers are installed. Link and SIGTERM can follow without a race.
    ASSERT_TRUE(waitForOutput("[shell] launch finished")) << "no start-up log on stderr:\n" << output;
    // A check that nothing happens, so it takes the full two seconds when all is well. The text
    // matches any shell line that begins with quit.
    EXPECT_FALSE(waitForOutput("[shell] quit", 2000)) << "the program ended by itself:\n" << output;
    ASSERT_EQ(first.state(), QProcess::Running) << output;

    QProcess second;
    // Merged so that the message of a failed exit check shows its stderr as well.
    second.setProcessChannelMode(QProcess::MergedChannels);
    start(second, {"velmar://auth/callback?code=one-time-77"});
    ASSERT_TRUE(second.waitForFinished(10000)) << "the second start did not end";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();
    // The first one got the link (and logged only that it came).
    ASSERT_TRUE(waitForOutput("second start handed over 1 link(s)")) << output;
    // The link's code must not show up in the log, which may mention just the number of links.
    EXPECT_EQ(output.find("one-time-77"), std::string::npos) << output;
    ASSERT_EQ(first.state(), QProcess::Running);

    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(10000)) << "SIGTERM did not end the program";
    output += first.readAllStandardError().toStdString();
    // An unhandled SIGTERM would count as a crash exit, so NormalExit shows that the signal went
    // through the event loop.
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(first.exitCode(), 0) << output;
    expectNothingFatal();
}

TEST_F(TavrinAppDesktopTest, CtrlQInItsWindowQuitsAsTheTrayRowDoes) {
    // Sends real key events to the X session, which go to whichever window has the focus; hence
    // the wait for focus below.
    platform::X11TestKeyboard keyboard;
    ASSERT_TRUE(keyboard.ready()) << keyboard.problem();
    start(first, {});
    ASSERT_TRUE(first.waitForStarted(5000)) << first.errorString().toStdString();
    ASSERT_TRUE(waitForOutput("[shell] launch finished")) << output;
    // An ordinary start shows the workspace window; the session has no window manager to focus it.
    const auto pid = static_cast<std::int32_t>(first.processId());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Focusing is repeated every 100 ms because the window may not be there yet at the first try;
    // after ten seconds the check below fails.
    while (testing::focusedWindowPid() != pid && std::chrono::steady_clock::now() < until) {
        testing::focusWindowOf(pid);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(testing::focusedWindowPid(), pid) << "the workspace window never took the keyboard";

    // Another Ctrl shortcut leaves it running.
    ASSERT_TRUE(keyboard.press(XK_Control_L) && keyboard.press(XK_w) && keyboard.release(XK_w));
    ASSERT_TRUE(keyboard.release(XK_Control_L));
    // Waits 1.5 seconds for a quit that must not come. The window is not focused again afterwards,
    // so Ctrl+Q relies on it still having the keyboard.
    EXPECT_FALSE(waitForOutput("[shell] quit", 1500)) << output;
    ASSERT_EQ(first.state(), QProcess::Running) << output;

    ASSERT_TRUE(keyboard.press(XK_Control_L) && keyboard.press(XK_q) && keyboard.release(XK_q));
    ASSERT_TRUE(keyboard.release(XK_Control_L));
    ASSERT_TRUE(first.waitForFinished(10000)) << "Ctrl+Q did not end the program:\n" << output;
    output += first.readAllStandardError().toStdString();
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(first.exitCode(), 0) << output;
    // No signal is sent in this test, so the line shows that the program left through its own quit
    // path.
    EXPECT_NE(output.find("[shell] quit"), std::string::npos) << output;
    expectNothingFatal();
}

}  // namespace
}  // namespace velmar
