/*
 * Checks QtApplicationActivation against a real X11 session, where the window manager decides who
 * gets the focus. Focus changes arrive as events some time after the request, so each test acts on
 * the fixture's window and then spins the event loop until the expected state shows or the limit
 * passes.
 */
#include "app/support/qt_application_activation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QWindow>

namespace velmar {
namespace {

class QtApplicationActivationDesktopTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs with-desktop-session"; }
    // Qt's accessibility bridge opens its bus connection in the background; an application torn
    // down while that is under way leaves the connection's objects behind.
    ~QtApplicationActivationDesktopTest() override {
        // A destructor body runs before the members are destroyed, so the application still exists
        // while these 300 ms of events are handled.
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    // Runs the event loop until `done` or a generous limit; returns `done()`.
    static bool spinUntil(const std::function<bool()>& done) {
        QElapsedTimer elapsed;
        elapsed.start();
        while (!done() && elapsed.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }

    void activate() {
        window.show();
        window.requestActivate();
    }

    // QGuiApplication keeps referring to argc and argv for its whole life; static storage outlives
    // every fixture.
    static inline int argc = 1;
    static inline char name[] = "tests";
    static inline char* argv[] = {name, nullptr};
    // Declared before the window: members are destroyed in reverse order, and a QWindow must go
    // before its application.
    QGuiApplication app{argc, argv};
    QWindow window;
    QtApplicationActivation activation;
};

TEST_F(QtApplicationActivationDesktopTest, ActivatingAWindowOfTheApplicationCallsBack) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    int calls = 0;
    auto token = activation.observe([&] { ++calls; });
    activate();
    ASSERT_TRUE(spinUntil([&] { return calls > 0; })) << "no activation on " << std::getenv("DISPLAY");
    EXPECT_EQ(QGuiApplication::applicationState(), Qt::ApplicationActive);
    EXPECT_EQ(calls, 1);
}

TEST_F(QtApplicationActivationDesktopTest, AnEndedObservationIsNotCalledAgain) {
    int ended = 0;
    int live = 0;
    auto endedToken = activation.observe([&] { ++ended; });
    auto liveToken = activation.observe([&] { ++live; });
    activate();
    ASSERT_TRUE(spinUntil([&] { return ended == 1 && live == 1; }));
    endedToken.end();

    // The callback needs a change of state, so the application must first stop being active before
    // a second activation can be seen.
    window.hide();
    ASSERT_TRUE(spinUntil([] { return QGuiApplication::applicationState() != Qt::ApplicationActive; }))
        << "hiding the only window did not deactivate the application";
    activate();
    ASSERT_TRUE(spinUntil([&] { return live == 2; }));
    // The live observer reaching 2 proves that the second activation was delivered, so 1 here
    // means the ended one was left out.
    EXPECT_EQ(ended, 1);
}

TEST_F(QtApplicationActivationDesktopTest, ActivatingBringsAShownWindowToTheFocus) {
    window.show();
    ASSERT_TRUE(spinUntil([&] { return window.isExposed(); }));
    // Without this check the wait below could pass although the call did nothing.
    ASSERT_NE(QGuiApplication::applicationState(), Qt::ApplicationActive) << "showing alone took the focus";
    activation.activateIgnoringOtherApps();
    ASSERT_TRUE(spinUntil([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }));
    EXPECT_EQ(QGuiApplication::focusWindow(), &window);
}

TEST_F(QtApplicationActivationDesktopTest, APanelThatRefusesTheFocusIsNotActivated) {
    window.setFlags(Qt::Tool | Qt::WindowDoesNotAcceptFocus);
    window.show();
    ASSERT_TRUE(spinUntil([&] { return window.isExposed(); }));
    activation.activateIgnoringOtherApps();
    // Success here means nothing happens, so this wait runs its full five seconds.
    EXPECT_FALSE(spinUntil([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }));
}

}  // namespace
}  // namespace velmar
