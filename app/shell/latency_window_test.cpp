/*
 * Drives the latency window through AppWindows with a real QtLatencyWindow on an offscreen Qt
 * application, then hides it and asks for it again. A counter in the maker tells reuse from a
 * second construction.
 */
#include "app/shell/latency_window.h"

#include <QQuickItem>
#include <QQuickView>

#include <gtest/gtest.h>

#include "app/settings/app_settings.h"
#include "app/settings/testing/recording_defaults.h"
#include "app/shell/app_windows.h"
#include "app/stores/latency_store.h"
#include "app/support/testing/qml_view_harness.h"
#include "platform/concurrency/manual_clock.h"
#include "platform/desktop/login_item.h"
#include "platform/desktop/testing/fake_application_activation.h"

namespace velmar {
namespace {

TEST(LatencyWindowTest, TheWindowManagerOpensTheDiagnosticsOfTheStoreOnceAndBringsItForward) {
    // Declared first, so the Qt application exists before the view and is destroyed after it.
    testing::OffscreenGuiApplication app;
    platform::ManualClock clock;
    settingstest::RecordingDefaults defaults;
    platform::InMemoryLoginItem loginItem;
    AppSettings settings(defaults, loginItem);
    LatencyStore store(clock);
    platform::FakeApplicationActivation activation;
    // Declared after the store and settings, whose addresses the window's view holds, so it is
    // destroyed before them.
    AppWindows windows(activation);
    int made = 0;
    windows.setLatencyWindowMaker([&]() -> std::unique_ptr<WorkspaceWindowHost> {
        ++made;
        return std::make_unique<QtLatencyWindow>(store, settings);
    });

    windows.showLatencyWindow();
    // The cast relies on the maker above returning nothing but a QtLatencyWindow.
    auto* window = static_cast<QtLatencyWindow*>(windows.latencyWindow());
    ASSERT_NE(window, nullptr);
    QQuickView& view = window->view();
    EXPECT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    EXPECT_EQ(view.title(), "Tavrin · Latency");
    // Written as literals, so a changed kWidth or kHeight fails here.
    EXPECT_EQ(view.size(), QSize(940, 720));
    EXPECT_TRUE(view.isVisible());
    ASSERT_NE(view.rootObject(), nullptr);
    EXPECT_EQ(view.rootObject()->objectName(), "debugView");
    EXPECT_EQ(view.rootObject()->property("store").value<QObject*>(), &store);
    EXPECT_EQ(view.rootObject()->property("settings").value<QObject*>(), &settings);
    EXPECT_EQ(view.rootObject()->size(), QSizeF(940, 720));

    view.hide();
    windows.showLatencyWindow();
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(view.isVisible());
    // One request for each showLatencyWindow() call, the reused window included.
    EXPECT_EQ(activation.activationRequests(), 2);
}

}  // namespace
}  // namespace velmar
