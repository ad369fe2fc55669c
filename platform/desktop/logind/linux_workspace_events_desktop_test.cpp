#include "platform/desktop/logind/linux_workspace_events.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/dbus/testing/session_bus_stand_in.h"
#include "platform/desktop/logind/testing/fake_logind.h"
#include "platform/desktop/x11/testing/x11_test_window.h"
#include "platform/log/capture_log_sink.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// What reached the callbacks, on the test's thread.
struct Reports {
    std::vector<std::optional<std::string>> launches;
    int sleeps = 0;
    int resigns = 0;

    void attach(WorkspaceEvents& events) {
        events.onApplicationLaunched = [this](std::optional<std::string> id) { launches.push_back(std::move(id)); };
        events.onWillSleep = [this] { ++sleeps; };
        events.onSessionResignActive = [this] { ++resigns; };
    }
};

// Drains the queue until `done` holds; the sources run in real time.
bool drainUntil(ManualMainQueue& queue, const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        queue.drain();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
}

// Sets the root's client list, as a window manager does.
void setClientList(Display* display, const std::vector<Window>& windows) {
    std::vector<unsigned long> items(windows.begin(), windows.end());
    XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_CLIENT_LIST", False), XA_WINDOW,
                    32, PropModeReplace, reinterpret_cast<const unsigned char*>(items.data()),
                    static_cast<int>(items.size()));
    XSync(display, False);
}

class LinuxWorkspaceEventsDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs with-desktop-session";
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "cannot open the X display";
    }
    void TearDown() override {
        if (!display) return;
        XDeleteProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_CLIENT_LIST", False));
        XCloseDisplay(display);
    }

    ManualMainQueue queue;
    Reports reports;
    Display* display = nullptr;
};

TEST_F(LinuxWorkspaceEventsDesktopTest, AWindowOfAProcessNotSeenBeforeIsALaunch) {
    // Every process is up before the sources' threads start: no fork after them.
    X11ChildWindow early(windowOptions([](auto& o) { o.className = "VelmarEarly"; }));
    X11ChildWindow meeting(windowOptions([](auto& o) { o.className = "VelmarMeeting"; }));
    X11ChildWindow other(windowOptions([](auto& o) { o.className = "VelmarOther"; }));
    ASSERT_TRUE(early.ready() && meeting.ready() && other.ready());
    const std::int32_t earlyPid = early.pid();
    X11TestWindowOptions secondOptions;
    secondOptions.className = "VelmarEarlySecond";
    secondOptions.pid = earlyPid;
    X11TestWindow earlysSecond(secondOptions);
    X11TestWindow own(windowOptions([](auto& o) { o.className = "VelmarOwn"; }));
    ASSERT_TRUE(earlysSecond.ready() && own.ready()) << earlysSecond.problem() << own.problem();
    setClientList(display, {early.window()});

    LinuxWorkspaceEvents events(queue, "", "unix:path=/nonexistent/velmar-no-bus");
    reports.attach(events);
    events.start();
    ASSERT_TRUE(events.waitUntilListening(5s));

    // A further window of a known process, and one of this process: no launch.
    setClientList(display, {early.window(), earlysSecond.window(), own.window()});
    setClientList(display, {early.window(), earlysSecond.window(), own.window(), meeting.window()});
    ASSERT_TRUE(drainUntil(queue, [&] { return !reports.launches.empty(); }));
    ASSERT_EQ(reports.launches, (std::vector<std::optional<std::string>>{"VelmarMeeting"}));

    // The meeting's process loses its last window and is forgotten; its next window is a launch.
    // The other launch shows when the list without the meeting has been read.
    setClientList(display, {early.window(), other.window()});
    ASSERT_TRUE(drainUntil(queue, [&] { return reports.launches.size() >= 2; }));
    setClientList(display, {early.window(), other.window(), meeting.window()});
    ASSERT_TRUE(drainUntil(queue, [&] { return reports.launches.size() >= 3; }));
    EXPECT_EQ(reports.launches,
              (std::vector<std::optional<std::string>>{"VelmarMeeting", "VelmarOther", "VelmarMeeting"}));
}

TEST_F(LinuxWorkspaceEventsDesktopTest, ASourceThatCannotBeReachedIsLoggedAndLeftOut) {
    X11ChildWindow meeting(windowOptions([](auto& o) { o.className = "VelmarMeeting"; }));
    ASSERT_TRUE(meeting.ready());
    X11TestWindow own;
    ASSERT_TRUE(own.ready()) << own.problem();
    setClientList(display, {});

    ScopedLogCapture capture;
    LinuxWorkspaceEvents events(queue, "", "unix:path=/nonexistent/velmar-no-bus");
    reports.attach(events);
    events.start();
    ASSERT_TRUE(events.waitUntilListening(5s));
    bool logged = false;
    for (const auto& message : capture.messages())
        logged = logged || message.find("cannot reach the system bus") != std::string::npos;
    EXPECT_TRUE(logged);

    setClientList(display, {meeting.window()});
    ASSERT_TRUE(drainUntil(queue, [&] { return !reports.launches.empty(); }));
    EXPECT_EQ(reports.launches.front(), "VelmarMeeting");
}

class LinuxWorkspaceEventsLogindTest : public LinuxWorkspaceEventsDesktopTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(LinuxWorkspaceEventsDesktopTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(readSessionBusAddress(busAddress));
        std::string problem;
        auto started = FakeLogind::start(problem);
        ASSERT_TRUE(started) << problem;
        logind.emplace(std::move(*started));
        unsetenv("XDG_SESSION_ID");
    }

    std::string busAddress;
    std::optional<FakeLogind> logind;
};

TEST_F(LinuxWorkspaceEventsLogindTest, PrepareForSleepIsTheWillSleepNotice) {
    ASSERT_TRUE(logind->command("session-pid " + std::to_string(getpid())));
    LinuxWorkspaceEvents events(queue, "", busAddress);
    reports.attach(events);
    events.start();
    ASSERT_TRUE(events.waitUntilListening(5s));

    // Waking up is no notice; the signals keep their order, so the one report is that of going.
    ASSERT_TRUE(logind->command("sleep false"));
    ASSERT_TRUE(logind->command("sleep true"));
    ASSERT_TRUE(drainUntil(queue, [&] { return reports.sleeps > 0; }));
    EXPECT_EQ(reports.sleeps, 1);
    EXPECT_EQ(reports.resigns, 0);
}

TEST_F(LinuxWorkspaceEventsLogindTest, AReportPostedBeforeDestructionIsDropped) {
    ASSERT_TRUE(logind->command("session-pid " + std::to_string(getpid())));
    auto events = std::make_unique<LinuxWorkspaceEvents>(queue, "", busAddress);
    reports.attach(*events);
    events->start();
    ASSERT_TRUE(events->waitUntilListening(5s));
    ASSERT_TRUE(logind->command("sleep true"));
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (queue.pendingCount() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    ASSERT_GT(queue.pendingCount(), 0u);
    events.reset();
    queue.drain();
    EXPECT_EQ(reports.sleeps, 0);
}

struct SessionCase {
    std::string name;
    std::optional<std::string> environmentId;
    std::string fakeId;
    bool pidKnown;
};

class SessionResignTest : public LinuxWorkspaceEventsLogindTest,
                          public ::testing::WithParamInterface<SessionCase> {};

TEST_P(SessionResignTest, TheSessionTurningInactiveIsAResign) {
    const auto& row = GetParam();
    if (row.environmentId) setenv("XDG_SESSION_ID", row.environmentId->c_str(), 1);
    ASSERT_TRUE(logind->command("session-id " + row.fakeId));
    ASSERT_TRUE(logind->command(row.pidKnown ? "session-pid " + std::to_string(getpid()) : "session-pid none"));
    LinuxWorkspaceEvents events(queue, "", busAddress);
    reports.attach(events);
    events.start();
    ASSERT_TRUE(events.waitUntilListening(5s));
    unsetenv("XDG_SESSION_ID");

    // Staying active is nothing; turning inactive is, whether the value comes along or not.
    ASSERT_TRUE(logind->command("session-active true"));
    ASSERT_TRUE(logind->command("session-active false"));
    ASSERT_TRUE(logind->command("session-active false"));
    ASSERT_TRUE(logind->command("session-active true"));
    ASSERT_TRUE(logind->command("session-active false invalidate"));
    ASSERT_TRUE(drainUntil(queue, [&] { return reports.resigns >= 2; }));
    EXPECT_EQ(reports.resigns, 2);
    EXPECT_EQ(reports.sleeps, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, SessionResignTest,
    ::testing::Values(SessionCase{"ByTheEnvironmentsSessionId", "c7", "c7", false},
                      SessionCase{"ByThisProcess", std::nullopt, "c1", true},
                      SessionCase{"ByThisProcessWhenTheIdIsUnknown", "c9", "c1", true}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace platform
