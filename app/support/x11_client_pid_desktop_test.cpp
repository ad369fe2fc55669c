/*
 * Checks x11ClientPid() against a running X server for a window of this process, a window of
 * another program, a window whose client has disconnected, and no window at all. The process ids
 * expected come from getpid() and from the helper that started the clipboard's owner.
 */
#include "app/support/x11_client_pid.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include <QCoreApplication>

#include <X11/Xlib.h>

#include "app/support/testing/selection_clients.h"

namespace velmar {
namespace {

TEST(X11ClientPidDesktopTest, TellsTheProcessBehindAWindow) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs with-desktop-session";
    int argc = 1;
    char name[] = "tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const Window own = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSync(display, False);
    EXPECT_EQ(x11ClientPid(display, own), std::int32_t(::getpid()));

    // Another program's window: the one xclip owns the clipboard with.
    testing::SelectionClients clients;
    ASSERT_NO_FATAL_FAILURE(clients.own("clipboard", "obsah", "UTF8_STRING"));
    const Window owner = XGetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False));
    ASSERT_NE(owner, Window(None));
    EXPECT_EQ(x11ClientPid(display, owner), std::int32_t(clients.lastOwnerPid()));

    // A client that has gone.
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const Window left = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 1, 1, 0, 0, 0);
    // The query travels over the other connection, so the window must have reached the server
    // first; without the sync its creation could still sit in this connection's buffer.
    XSync(other, False);
    ASSERT_EQ(x11ClientPid(display, left), std::int32_t(::getpid()));
    XCloseDisplay(other);
    // The server notices the closed connection in its own time, so the absence is waited for and
    // not expected at once.
    EXPECT_TRUE(testing::spinUntil([&] { return !x11ClientPid(display, left); }));
    EXPECT_EQ(x11ClientPid(display, None), std::nullopt);
    XCloseDisplay(display);
}

}  // namespace
}  // namespace velmar
