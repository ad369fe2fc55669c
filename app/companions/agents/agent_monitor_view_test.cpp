/*
 * Loads the agent QML views over a real monitor whose files live in a temp folder, while time,
 * windows and accessibility trust are fakes the tests drive. The tests write the files that agents
 * and scripts would leave, the monitor reads them, and the views show the result. Control also
 * runs the other way: a mouse click on a named item ends in an activated window or a written
 * decision file. A change that waits for a timer shows only after the test has advanced the
 * scheduler and let the harness settle.
 */
#include <QColor>
#include <QLocale>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "app/companions/agents/agent_monitor.h"
#include "app/companions/agents/agent_window_focus.h"
#include "app/overlay/qt/overlay_qml.h"
#include "app/support/testing/manual_animation_driver.h"
#include "app/support/testing/qml_view_harness.h"
#include "platform/concurrency/manual_clock.h"
#include "platform/concurrency/manual_scheduler.h"
#include "platform/desktop/testing/fake_accessibility_trust.h"
#include "platform/desktop/testing/fake_window_activation.h"
#include "platform/desktop/testing/fake_workspace.h"
#include "app/companions/agents/testing/file_times.h"
#include "tests/support/temp_dir.h"

namespace velmar::agents {
namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

// The notch's agent views over the real monitor and the files the agents and our scripts leave.
class AgentMonitorViewTest : public ::testing::Test {
protected:
    // Czech becomes the default locale because the tests compare shown texts and times letter by
    // letter. Of the two windows of process 20 only 202 has the project folder in its title, which
    // gives the click one right target.
    AgentMonitorViewTest() {
        QLocale::setDefault(QLocale(QLocale::Czech, QLocale::Czechia));
        platform::RunningApplication terminal;
        terminal.processIdentifier = 20;
        terminal.bundleIdentifier = "org.gnome.Terminal";
        workspace.launch(terminal);
        windows.windows[20] = {{201, "htop"}, {202, "claude — ~/src/notes"}};
    }
    // The default locale belongs to the whole process, so a changed one would leak into later
    // tests of the same program.
    ~AgentMonitorViewTest() override { QLocale::setDefault(savedLocale); }

    // The age counts back from the manual clock, not from real time. The cwd goes into the JSON
    // unescaped, so it must hold no quote or backslash.
    void claudeLog(const std::string& cwd, std::chrono::seconds age) {
        const fs::path log = paths.claudeProjects() / "-home-a-notes" / "session.jsonl";
        writeFile(log, "{\"type\":\"assistant\",\"cwd\":\"" + cwd + "\"}\n");
        testing::setModified(log, clock.wallNow() - age);
    }

    QQuickItem* load(const char* file, const QVariantMap& extra, QSize size) {
        QVariantMap properties = extra;
        // Inserted after the copy of the extra properties, so it replaces an entry of the same
        // name.
        properties.insert("monitor", QVariant::fromValue<QObject*>(&monitor));
        QQuickItem* root = harness.load(overlay::overlayComponentUrl(file), properties, size);
        harness.window()->setColor(Qt::black);
        harness.settle();
        return root;
    }
    // The ASSERT returns from this helper only: when the item is missing, the failure is recorded
    // and the calling test goes on.
    void click(const QString& name) {
        QQuickItem* target = harness.find(name);
        ASSERT_TRUE(target) << name.toStdString();
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(harness.window(), Qt::LeftButton, {}, centre.toPoint());
        harness.settle();
    }

    // Filled before the constructor body switches to Czech, so it holds the locale the destructor
    // puts back.
    const QLocale savedLocale;
    velmar::testing::OffscreenGuiApplication app;
    velmar::testing::ManualAnimationDriver animations;
    velmar::testing::QmlViewHarness harness;
    testsupport::TempDir root;
    AgentPaths paths{root.path() / "home", root.path() / "data"};
    platform::ManualClock clock{std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())};
    platform::ManualScheduler scheduler{clock};
    platform::FakeWorkspace workspace;
    platform::FakeWindowActivation windows;
    platform::FakeAccessibilityTrust trust{true};
    AgentWindowFocus focus{workspace, windows, trust};
    // Declared after the members it is given, so they are built before it and destroyed after it.
    AgentMonitor monitor{paths, clock, scheduler, &focus};
};

TEST_F(AgentMonitorViewTest, TheAgentRowsShowWhatTheFilesSay) {
    // Two seconds is under the 8 s bound, so the state starts as working; ten seconds later the
    // same log is 12 s old and counts as done.
    claudeLog("/home/a/src/notes", std::chrono::seconds(2));
    fs::create_directories(paths.codexFolder());
    monitor.start();
    ASSERT_TRUE(load("NotchAgents.qml", {}, {300, 110}));
    // Not connected yet: Claude offers the connection, Codex its permission hook.
    EXPECT_EQ(harness.text("claudeState"), "pracuje");
    EXPECT_TRUE(harness.shown("claudeConnect"));
    EXPECT_TRUE(harness.shown("codexRow"));
    EXPECT_TRUE(harness.shown("codexPermission"));
    EXPECT_EQ(harness.text("codexState"), "nečinný");

    ASSERT_EQ(monitor.installClaudeHooks(), QString());
    // What the status-line script saves when Claude Code runs it.
    const auto resets = QDateTime(QDate(2026, 12, 28), QTime(14, 30));
    writeFile(paths.statusFile(), R"({"rate_limits":{"five_hour":{"used_percentage":57.6,"resets_at":)" +
                                      std::to_string(resets.toSecsSinceEpoch()) + R"(}},"workspace":{"project_dir":"/home/a/src/notes"}})");
    ASSERT_EQ(monitor.installCodexHooks(), QString());
    // The scheduler has not been advanced since the first checks, so these changes have to reach
    // the view without a timed refresh.
    harness.settle();
    EXPECT_FALSE(harness.shown("claudeConnect"));
    EXPECT_TRUE(harness.shown("claudeLimit"));
    // 100 − 57.6 = 42.4, which rounds to 42.
    EXPECT_EQ(harness.text("claudeLimitText"), "42 % · 14:30");
    EXPECT_FALSE(harness.shown("codexPermission"));
    EXPECT_TRUE(harness.shown("codexHint"));
    EXPECT_EQ(harness.find("claudeRowArea")->property("help").toString(), "Otevřít okno s projektem notes");
    harness.grab("agent-monitor-rows");

    // Ten seconds on, the next refresh finds Claude done.
    scheduler.advance(std::chrono::seconds(10));
    harness.settle();
    EXPECT_EQ(harness.text("claudeState"), "hotovo");

    click("claudeRowArea");
    EXPECT_EQ(windows.activatedWindows, (std::vector<std::uint64_t>{202}));
}

TEST_F(AgentMonitorViewTest, ARequestIsShownAndItsAnswerWrittenForIt) {
    writeFile(paths.requestsFolder() / "claude-1798452000-4242-9a8b.json",
              R"({"tool_name":"Bash","tool_input":{"command":"git push --force","description":"Push"},"cwd":"/home/a/src/web"})");
    monitor.start();
    QQuickItem* panel = load("NotchApproval.qml", {{"ear", 9}, {"panelWidth", 518}}, {536, 160});
    ASSERT_TRUE(panel);
    // The request file was there before start(), yet the panel has no height until the first 500
    // ms have passed.
    EXPECT_EQ(panel->implicitHeight(), 0);
    scheduler.advance(std::chrono::milliseconds(500));
    harness.settle();
    EXPECT_EQ(harness.text("approvalTitle"), "Claude Code chce spustit");
    EXPECT_EQ(harness.text("approvalCommand"), "git push --force");
    EXPECT_EQ(harness.text("approvalProject"), "web");
    // Moves the animations on before the picture is taken; the text checks above do not depend on
    // them.
    animations.step(450);
    harness.settle();
    harness.grab("agent-monitor-approval");

    click("approvalDeny");
    // The answer takes the request's file name with another extension, which is how the two are
    // matched.
    EXPECT_EQ(readFile(paths.requestsFolder() / "claude-1798452000-4242-9a8b.decision"), "deny");
    EXPECT_FALSE(harness.shown("approvalFrame"));
    EXPECT_EQ(panel->implicitHeight(), 0);
    // The script has taken it: the poll clears the files away.
    fs::rename(paths.requestsFolder() / "claude-1798452000-4242-9a8b.decision",
               paths.requestsFolder() / "claude-1798452000-4242-9a8b.done");
    scheduler.advance(std::chrono::milliseconds(500));
    EXPECT_TRUE(fs::is_empty(paths.requestsFolder()));
    EXPECT_FALSE(monitor.pendingApproval());
}

}  // namespace
}  // namespace velmar::agents
