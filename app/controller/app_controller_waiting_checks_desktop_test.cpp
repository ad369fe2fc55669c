#include "app/controller/app_controller.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <X11/keysym.h>

#include "app/controller/context_engine.h"
#include "app/controller/testing/app_controller_harness.h"
#include "platform/concurrency/thread_scheduler.h"
#include "platform/desktop/atspi/atspi_accessibility.h"
#include "platform/desktop/atspi/testing/desktop_app_accessibility.h"
#include "platform/desktop/testing/desktop_app_process.h"
#include "platform/desktop/x11/testing/x11_test_keyboard.h"
#include "platform/desktop/x11/x11_key_event_source.h"
#include "platform/desktop/x11/x11_window_list.h"
#include "platform/desktop/x11/x11_workspace.h"
#include "platform/log/capture_log_sink.h"

namespace velmar::controllertest {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool logged(const platform::ScopedLogCapture& capture, std::string_view text) {
    const auto messages = capture.messages();
    return std::any_of(messages.begin(), messages.end(),
                       [&](const std::string& message) { return message.find(text) != std::string::npos; });
}

long long ms(Clock::duration duration) { return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count(); }

// A dictation whose target program stops answering between the press and the release: the
// release attempts, the field capture and the route checks each wait on it for the messaging
// time-out. The hotkey comes through XTest and our X11 listener; the field checks go to the
// program over the real accessibility bus.
class WaitingChecksDesktopTest : public AppControllerHarness {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs with-desktop-session";
        ASSERT_TRUE(accessibility.isProcessTrusted()) << "the accessibility bus of the session does not answer";
        std::string problem;
        auto started = platform::DesktopAppProcess::start(VELMAR_QT_TEXT_TARGET, problem);
        ASSERT_TRUE(started) << problem;
        program.emplace(std::move(*started));
        const auto application = platform::awaitAccessibleApplication(accessibility, program->pid(), 2);
        ASSERT_TRUE(application) << "the text program never showed its windows on the accessibility bus";
        ASSERT_EQ(program->command("focus line"), "ok");
        ASSERT_TRUE(waitFor([&] {
            try {
                return desktopContext.captureTarget(false).pid == program->pid();
            } catch (const std::exception&) {
                return false;
            }
        })) << "the program's line never became the focused field in front";
        contextOverride = &desktopContext;
        workspaceOverride = &desktopWorkspace;
    }
    void TearDown() override {
        if (program) program->resume();
    }

    // Runs the main queue, as the event loop would, and moves manual time with real time until
    // `done` or the limit. Notes the longest turn of the queue.
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
        const auto end = Clock::now() + limit;
        auto last = Clock::now();
        while (Clock::now() < end) {
            const auto turn = Clock::now();
            queue.drain();
            longestTurn = std::max(longestTurn, Clock::now() - turn);
            if (done()) return true;
            std::this_thread::sleep_for(2ms);
            const auto now = Clock::now();
            clock.advance(now - last);
            scheduler.advance(0ns);
            last = now;
        }
        return done();
    }

    platform::AtspiAccessibilityApi accessibility;
    platform::X11Workspace desktopWorkspace;
    platform::X11WindowList windowList;
    ContextEngine desktopContext{accessibility, desktopWorkspace, windowList};
    std::optional<platform::DesktopAppProcess> program;
    Clock::duration longestTurn{};
};

TEST_F(WaitingChecksDesktopTest, TheMainThreadGoesOnWhileTheChecksWaitForAStoppedProgram) {
    platform::ScopedLogCapture capture;
    platform::X11TestKeyboard keyboard;
    ASSERT_TRUE(keyboard.ready()) << keyboard.problem();
    platform::X11KeyEventSource keySource(queue);
    hotkeys = std::make_unique<HotkeyManager>(keySource, queue, clock);
    settings->setHotkey(HotkeyChoice::rightOption);
    // Another listener on the same source: when its keys come in tells when the main thread ran.
    std::vector<Clock::time_point> keysSeen;
    auto tap = keySource.createTap(platform::eventMaskBit(platform::KeyEventType::keyDown),
                                   [&](const platform::KeyEvent&) { keysSeen.push_back(Clock::now()); });
    ASSERT_TRUE(tap);
    make().start();
    ASSERT_TRUE(waitFor([&] { return controller->hotkeyActive(); }, 2s));

    ASSERT_TRUE(keyboard.press(XK_Alt_R));
    ASSERT_TRUE(waitFor([&] { return controller->capturing(); }, 3s));
    ASSERT_TRUE(controller->pressTarget()) << "the press field was read while the program answered";
    for (int i = 0; i < 3; ++i) {
        sendChunk();
        waitFor([] { return false; }, 100ms);
    }

    // Timer ticks from another thread, each posted to the main queue: how late each one ran.
    std::mutex tickMutex;
    std::vector<Clock::duration> tickDelays;
    std::atomic<bool> ticking{true};
    auto timers = std::make_unique<platform::ThreadScheduler>();
    std::function<void()> tick = [&] {
        if (!ticking) return;
        const auto posted = Clock::now();
        queue.post([&, posted] {
            std::lock_guard lock(tickMutex);
            tickDelays.push_back(Clock::now() - posted);
        });
        timers->schedule(20ms, tick);
    };

    program->pause();
    longestTurn = {};
    const auto released = Clock::now();
    ASSERT_TRUE(keyboard.release(XK_Alt_R));
    timers->schedule(0ms, tick);
    // The checks are under way: a key typed now comes through at once.
    ASSERT_TRUE(waitFor([&] { return logged(capture, "release target capture (immediate) failed"); }, 3s));
    const auto typed = Clock::now();
    ASSERT_TRUE(keyboard.press(XK_x));
    ASSERT_TRUE(keyboard.release(XK_x));
    ASSERT_TRUE(waitFor([&] { return !keysSeen.empty(); }, 2s));
    const auto keyDelay = keysSeen.back() - typed;
    const bool keyBeforeInsertion = insertion.operations.empty();

    ASSERT_TRUE(waitFor([&] { return !controller->activeID(); }, 10s)) << controller->lastError().value_or("");
    const auto checksTook = Clock::now() - released;
    ticking = false;
    timers.reset();
    queue.drain();
    program->resume();

    // Nothing answered: the release field and the field before the insertion stayed unknown, and
    // the program in front got the text by a blind paste.
    EXPECT_FALSE(controller->releaseTarget());
    EXPECT_EQ(insertion.operations, std::vector<std::string>{"blind " + std::to_string(program->pid())});
    EXPECT_EQ(historyOutcomes(), std::vector<std::string>{"success"});
    // The checks waited on the program for several time-outs...
    EXPECT_GE(checksTook, 450ms) << ms(checksTook);
    // ...while the main thread never stood still for one of them (each is 150 ms).
    EXPECT_LT(longestTurn, 100ms) << ms(longestTurn);
    EXPECT_TRUE(keyBeforeInsertion) << "the key came in only after the checks";
    EXPECT_LT(keyDelay, 100ms) << ms(keyDelay);
    if (HasFailure()) {
        for (const auto& message : capture.messages()) std::cerr << message << "\n";
    }
    std::lock_guard lock(tickMutex);
    ASSERT_GE(tickDelays.size(), 10u);
    EXPECT_LT(*std::max_element(tickDelays.begin(), tickDelays.end()), 100ms)
        << ms(*std::max_element(tickDelays.begin(), tickDelays.end()));
}

}  // namespace
}  // namespace velmar::controllertest
