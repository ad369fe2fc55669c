#pragma once

#include <cstdlib>

#include <gtest/gtest.h>

#include <QGuiApplication>

#include "app/controller/context_engine.h"
#include "app/controller/text_insertion_manager.h"
#include "app/support/qt_main_queue.h"
#include "app/support/qt_pasteboard.h"
#include "app/support/testing/selection_clients.h"
#include "platform/concurrency/clock.h"
#include "platform/desktop/atspi/atspi_accessibility.h"
#include "platform/desktop/x11/x11_window_list.h"
#include "platform/desktop/x11/x11_workspace.h"
#include "platform/desktop/x11/xtest_key_event_poster.h"

namespace velmar::testing {

// Text insertion over the session's real desktop, composed as the application composes it: the
// AT-SPI backend, the X11 workspace and window list, the clipboard through Qt, XTest keys, the
// main queue's timers. Other clients own the user's selections through `clients`.
class InsertionDesktopRig : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs with-desktop-session";
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        ASSERT_TRUE(accessibility.isProcessTrusted()) << "the accessibility bus of the session does not answer";
    }

    static inline int argc = 1;
    static inline char name[] = "tests";
    static inline char* argv[] = {name, nullptr};
    QGuiApplication app{argc, argv};
    platform::AtspiAccessibilityApi accessibility;
    platform::X11Workspace workspace;
    platform::X11WindowList windowList;
    QtPasteboard pasteboard;
    platform::XTestKeyEventPoster keys;
    ContextEngine context{accessibility, workspace, windowList};
    QtScheduler scheduler;
    platform::SystemClock clock;
    TextInsertionManager manager{accessibility, workspace, pasteboard, keys, context, scheduler, clock};
    SelectionClients clients;
};

}  // namespace velmar::testing
