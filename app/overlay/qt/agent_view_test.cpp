/*
 * Renders the notch's agent rows, the agent logo and the approval panel in an offscreen window and
 * checks their texts, geometry and pixels, and what clicks on them do. Tests fill a scripted
 * monitor, load a component with it and read items by object name. A change made under a loaded
 * panel counts only after publish() and settle(). The alert and activation fakes sit in a
 * process-wide connection for the life of one fixture, and approval answers also need the manual
 * clock moved past a wait before a click reaches them.
 */
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QLocale>
#include <QObject>
#include <QFontMetricsF>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QTest>
#include <QVariantMap>

#include <gtest/gtest.h>

#include "app/overlay/qt/agent_qml_types.h"
#include "app/overlay/qt/overlay_qml.h"
#include "app/support/testing/manual_animation_driver.h"
#include "app/support/testing/qml_view_harness.h"
#include "app/support/testing/scripted_notch_companions.h"
#include "platform/desktop/testing/fake_application_activation.h"
#include "platform/desktop/testing/scripted_modal_alerts.h"

namespace velmar {
namespace {

using testing::QmlViewHarness;
using testing::ScriptedAgentMonitor;

// Builds a pending request for the approval panel. Without a project the key is left out rather
// than set to an empty text; the panel then hides the project label and lets the dot take its
// trailing place. The id comes back with the answer.
QVariantMap request(const QString& id, const QString& agent, const QString& tool, const QString& command,
                    std::optional<QString> project = std::nullopt) {
    QVariantMap map{{"id", id}, {"agent", agent}, {"tool", tool}, {"command", command}};
    if (project) map.insert("project", *project);
    return map;
}

// Builds one agent's status from the keys that are known. A map without fiveHourLeft says that no
// limit has been reported, which makes a connected row show its hint instead of the bar; without
// resetsAt the limit text ends after the percentage, as in "9 %".
QVariantMap agent(const char* state, std::optional<int> left = std::nullopt,
                  std::optional<QDateTime> resetsAt = std::nullopt, std::optional<QString> cwd = std::nullopt) {
    QVariantMap map{{"state", state}};
    // Tests whether a number was given, not whether it is non-zero: a limit of 0 still gets its
    // key, so the row reads "0 %" rather than falling back to the hint.
    if (left) map.insert("fiveHourLeft", *left);
    if (resetsAt) map.insert("resetsAt", *resetsAt);
    if (cwd) map.insert("cwd", *cwd);
    return map;
}

// Both the window colour set by load() and the expected pixel where a panel draws nothing.
const QColor kNotchBlack(0, 0, 0);

// Members are built in the order they are declared and destroyed in reverse, so the application
// exists before the harness makes a window and outlives it.
class AgentViewTest : public ::testing::Test {
protected:
    AgentViewTest() {
        // The reset times in the short time of a 24-hour locale.
        QLocale::setDefault(QLocale(QLocale::Czech, QLocale::Czechia));
        // The connection is shared by the whole process and gets the addresses of two members, so
        // the destructor has to take them back before the next fixture exists.
        overlay::AgentConnection::shared().setAlerts(&alerts);
        overlay::AgentConnection::shared().setActivation(&activation);
    }
    // The body runs before the members are destroyed, so the connection lets go of alerts and
    // activation while both are still alive. Restoring the locale keeps the Czech setting from
    // leaking into other tests of the same process.
    ~AgentViewTest() override {
        overlay::AgentConnection::shared().setAlerts(nullptr);
        overlay::AgentConnection::shared().setActivation(nullptr);
        QLocale::setDefault(savedLocale);
    }

    // Colours the window on each load, because the pixel checks count on black behind translucent
    // parts: a channel at 12 % then reads as about 31 of 255. Layout is settled before returning,
    // so callers can read geometry at once.
    QQuickItem* load(const char* file, const QVariantMap& properties, QSize size) {
        QQuickItem* root = harness.load(overlay::overlayComponentUrl(file), properties, size);
        // On the notch's black, as the panels are seen.
        harness.window()->setColor(kNotchBlack);
        harness.settle();
        return root;
    }
    // The default 300 × 110 is where later numbers come from: the limit text must end at x 300,
    // and a single row must be centred at y 55.
    QQuickItem* agents(QSize size = {300, 110}) {
        return load("NotchAgents.qml", {{"monitor", QVariant::fromValue<QObject*>(&monitor)}}, size);
    }
    // The window is the panel plus an ear on each side: 518 + 2 × 9 = 536 wide, so the panel's own
    // frame starts at x 9 and ends at 527. Expected positions in the approval tests are built from
    // these defaults.
    QQuickItem* approval(double ear = 9, double width = 518) {
        return load("NotchApproval.qml",
                    {{"monitor", QVariant::fromValue<QObject*>(&monitor)}, {"ear", ear}, {"panelWidth", width}},
                    {int(width + 2 * ear), 160});
    }
    QQuickItem* item(const QString& name) const { return harness.find(name); }
    QString text(const QString& name) const { return harness.text(name); }
    // An item that is not found gives an invalid colour, so a comparison fails as an ordinary
    // expectation instead of dereferencing null.
    QColor colour(const QString& name) const { return item(name) ? item(name)->property("color").value<QColor>() : QColor(); }
    // Sends a mouse click to the window at the item's centre, so whatever takes input at that spot
    // gets it, even when the named item is hidden or waiting. The assertion on a wrong name ends
    // only this helper; the calling test runs on.
    void click(const QString& name) {
        QQuickItem* target = item(name);
        ASSERT_TRUE(target) << name.toStdString();
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(harness.window(), Qt::LeftButton, {}, centre.toPoint());
        harness.settle();
    }
    void clickAt(QPointF scene) {
        QTest::mouseClick(harness.window(), Qt::LeftButton, {}, scene.toPoint());
        harness.settle();
    }
    // Past the moment the answer buttons wait after a request appears.
    void arm() {
        // The wait ends after 380 and by 420 on the manual clock, as
        // ButtonsWaitAfterANewRequestAppears checks; 450 is past it. Without this call a click on
        // a fresh answer button is dropped.
        animations.step(450);
        harness.settle();
    }

    // A default-constructed locale copies the current default. Member initialisers run before the
    // constructor's body, so this holds the value from before the change to Czech.
    const QLocale savedLocale;  // the default before the test
    testing::OffscreenGuiApplication app;
    testing::ManualAnimationDriver animations;
    QmlViewHarness harness;
    // Fields are written directly. A load picks up what they hold at that moment; under a panel
    // already loaded, publish() has to announce the change.
    ScriptedAgentMonitor monitor;
    // answers holds button indexes, with nullopt for an alert closed without a choice; shown
    // collects the alerts of the whole test, so its size grows from step to step.
    platform::ScriptedModalAlerts alerts;
    platform::FakeApplicationActivation activation;
};

// MARK: agents panel

TEST_F(AgentViewTest, ClaudeOnlyRowShowsStateAndLimit) {
    monitor.claudeConnected = true;
    // The path ends in a slash, yet the row's help text must name the last folder, notes.
    monitor.claude = agent("working", 42, QDateTime(QDate(2026, 12, 28), QTime(14, 30)), "/Users/a/projects/notes/");
    ASSERT_TRUE(agents());
    EXPECT_TRUE(harness.shown("claudeRow"));
    EXPECT_FALSE(harness.shown("codexRow"));
    EXPECT_EQ(text("claudeTitle"), "Claude Code");
    EXPECT_EQ(text("claudeState"), "pracuje");
    EXPECT_EQ(colour("claudeDot"), QColor(Qt::white));
    EXPECT_EQ(item("claudeDot")->opacity(), 1);
    EXPECT_TRUE(harness.shown("claudeLimit"));
    EXPECT_FALSE(harness.shown("claudeConnect"));
    EXPECT_FALSE(harness.shown("claudeHint"));
    // Limit and reset time joined: 42 left, and 14:30 in the Czech short format set by the
    // fixture.
    EXPECT_EQ(text("claudeLimitText"), "42 % · 14:30");
    EXPECT_EQ(item("claudeRowArea")->property("help").toString(), "Otevřít okno s projektem notes");

    // The bar takes what the text leaves, 8 apart; the fill is its share.
    const QRectF bar = harness.geometry("claudeLimitBar");
    const QRectF limitText = harness.geometry("claudeLimitText");
    EXPECT_NEAR(limitText.left() - bar.right(), 8, 1e-6);
    EXPECT_NEAR(limitText.right(), 300, 1e-6);
    EXPECT_EQ(bar.height(), 4);
    EXPECT_NEAR(harness.geometry("claudeLimitFill").width(), bar.width() * 0.42, 1e-6);
    EXPECT_EQ(colour("claudeLimitFill"), QColor(Qt::white));
    // Logo, then the texts 10 to its right; the rows centred in the frame.
    EXPECT_EQ(harness.geometry("claudeLogo").size(), QSizeF(18, 18));
    EXPECT_NEAR(harness.geometry("claudeRow").center().y(), 55, 0.5);

    const QImage image = harness.grab("overlay-agents-claude");
    const QPointF fill = harness.geometry("claudeLimitFill").center();
    EXPECT_EQ(image.pixelColor(fill.toPoint()), QColor(Qt::white));

    // The figures keep their places as they count down: every digit is as wide as the others.
    const QFontMetricsF digits(item("claudeLimitText")->property("font").value<QFont>());
    // Comparing 1 to 9 with 0 covers all ten digits. In a font with proportional figures the 1 is
    // usually narrower, and the text would shift as the numbers change.
    for (QChar digit : QStringLiteral("123456789")) {
        EXPECT_EQ(digits.horizontalAdvance(digit), digits.horizontalAdvance(QLatin1Char('0'))) << digit.toLatin1();
    }

    // Codex installed later: its row comes with the next change of the monitor.
    monitor.codexInstalled = true;
    monitor.publish();
    harness.settle();
    EXPECT_TRUE(harness.shown("codexRow"));
}

TEST_F(AgentViewTest, BothRowsWithCodexLackingItsHook) {
    monitor.claudeConnected = true;
    monitor.claude = agent("idle", 64);
    monitor.codexInstalled = true;
    // A morning hour shows that the format has no leading zero: 9:05, not 09:05.
    monitor.codex = agent("done", 9, QDateTime(QDate(2026, 12, 28), QTime(9, 5)));
    ASSERT_TRUE(agents());
    EXPECT_TRUE(harness.shown("codexRow"));
    EXPECT_EQ(text("codexTitle"), "ChatGPT");
    EXPECT_EQ(text("claudeState"), "nečinný");
    // An idle agent's dot is dimmed by opacity, while a finished one changes colour and stays
    // opaque.
    EXPECT_NEAR(item("claudeDot")->opacity(), 0.35, 1e-6);
    EXPECT_EQ(text("codexState"), "hotovo");
    EXPECT_EQ(colour("codexDot"), QColor(95, 164, 106));
    EXPECT_EQ(item("codexDot")->opacity(), 1);
    // codexConnected has not been set, so the row offers its permission button; being installed is
    // enough for the rest of the row, limit included.
    EXPECT_TRUE(harness.shown("codexPermission"));
    EXPECT_FALSE(harness.shown("claudePermission"));
    EXPECT_FALSE(harness.shown("codexConnect")) << "Codex counts as connected";
    EXPECT_EQ(text("codexLimitText"), "9 % · 9:05");
    EXPECT_EQ(item("codexRowArea")->property("help").toString(), "Otevřít");
    // Ten apart, in this order.
    EXPECT_NEAR(harness.geometry("codexRow").top() - harness.geometry("claudeRow").bottom(), 10, 1e-6);
    harness.grab("overlay-agents-both");

    monitor.codexConnected = true;
    monitor.publish();
    harness.settle();
    EXPECT_FALSE(harness.shown("codexPermission"));
}

TEST_F(AgentViewTest, NotConnectedClaudeOffersToConnectWhateverItsLimit) {
    // claudeConnected stays unset, so even a known limit of 80 must not bring up the bar: the
    // connect button takes its place.
    monitor.claude = agent("working", 80);
    monitor.codexInstalled = true;
    monitor.codexConnected = true;
    // No limit in the map, so the connected row has only its hint to show.
    monitor.codex = agent("working");
    ASSERT_TRUE(agents());
    EXPECT_TRUE(harness.shown("claudeConnect"));
    EXPECT_FALSE(harness.shown("claudeLimit"));
    EXPECT_EQ(harness.geometry("claudeConnect").height(), 18);
    EXPECT_FALSE(harness.shown("codexConnect"));
    EXPECT_TRUE(harness.shown("codexHint"));
    EXPECT_EQ(text("codexHint"), "limit se ukáže po první odpovědi");
    harness.grab("overlay-agents-not-connected");
}

TEST_F(AgentViewTest, LimitFillTurnsAmberBelowTenAndSpansTheBar) {
    // QColor compares its stored 16-bit channels, so the expected amber is made from fractions;
    // one built from rounded bytes could differ in the low bits.
    const QColor amber = QColor::fromRgbF(0.91f, 0.71f, 0.30f);
    // One limit to draw. share is left divided by 100, the part of the bar the fill must cover; an
    // invalid fill colour marks the case with no visible fill.
    struct Case {
        int left;
        double share;
        QColor fill;
    };
    // 9 and 10 sit on the two sides of the threshold: amber is for limits strictly below ten. 0
    // and 100 are the ends, a bare track and a fill as wide as the bar.
    const Case cases[] = {{9, 0.09, amber}, {10, 0.10, Qt::white}, {0, 0, QColor()}, {100, 1, Qt::white}};
    for (const Case& c : cases) {
        monitor.claudeConnected = true;
        monitor.claude = agent("working", c.left);
        // Each case loads the panel anew, so the monitor's new values need no publish().
        ASSERT_TRUE(agents());
        const QRectF bar = harness.geometry("claudeLimitBar");
        const QRectF fill = harness.geometry("claudeLimitFill");
        EXPECT_NEAR(fill.width(), bar.width() * c.share, 1e-6) << c.left;
        EXPECT_EQ(text("claudeLimitText"), QString("%1 %").arg(c.left));
        const QImage image = harness.grab(c.left == 9 ? std::string("overlay-agents-low-limit")
                                                        : "overlay-agents-limit-" + std::to_string(c.left));
        // Left end of the bar: the fill's colour, or the faint track alone.
        const QPoint start = (bar.topLeft() + QPointF(1, 2)).toPoint();
        // The sampled pixel lies 1 in from the left and 2 down, half of the bar's height of 4,
        // where even the 9 % fill has to reach. The tolerance of 2 absorbs rounding and blending
        // at the edge.
        if (c.fill.isValid()) {
            EXPECT_EQ(colour("claudeLimitFill"), c.fill) << c.left;
            EXPECT_NEAR(image.pixelColor(start).red(), c.fill.red(), 2) << c.left;
            EXPECT_NEAR(image.pixelColor(start).blue(), c.fill.blue(), 2) << c.left;
        } else {
            EXPECT_FALSE(harness.shown("claudeLimitFill"));
            // 0.12 × 255 = 30.6, the track's 12 % over the black window.
            EXPECT_NEAR(image.pixelColor(start).red(), 0.12 * 255, 2) << "the track";
        }
    }
}

TEST_F(AgentViewTest, ClickingARowFocusesItsAgentAndButtonsOnlyRunTheirOwnAction) {
    monitor.claudeConnected = true;
    monitor.claude = agent("working", 50);
    monitor.codexInstalled = true;
    ASSERT_TRUE(agents());
    // Anywhere in the row, also between its parts.
    const QRectF claude = harness.geometry("claudeRow");
    // The logo is 18 wide and the texts begin 10 after it, at 28, so x 23 falls in the empty gap
    // between them and must still count as a click on the row.
    clickAt(harness.find("claudeRow")->mapToScene(QPointF(23, claude.height() / 2)));
    click("codexTitle");
    EXPECT_EQ(monitor.focused, QStringList({"claude", "codex"}));

    alerts.answers = {1};
    click("codexPermission");
    EXPECT_EQ(monitor.focused, QStringList({"claude", "codex"})) << "the button's click is its own";
    EXPECT_EQ(alerts.shown.size(), 1u);
}

TEST_F(AgentViewTest, ConnectingClaudeAsksFirstAndReportsAFailure) {
    ASSERT_TRUE(agents());
    alerts.answers = {1};  // "Zrušit"
    click("claudeConnect");
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].message, "Propojit Velmar s Claude Code?");
    EXPECT_TRUE(alerts.shown[0].informativeText.starts_with("Velmar přidá do Claude Code (~/.claude/settings.json"));
    EXPECT_EQ(alerts.shown[0].buttons, (std::vector<std::string>{"Propojit", "Zrušit"}));
    EXPECT_EQ(activation.activationRequests(), 1);
    EXPECT_EQ(monitor.claudeInstalls, 0) << "cancelled: nothing written";
    EXPECT_TRUE(harness.shown("claudeConnect"));

    // An alert closed without a choice counts as a refusal, just like the cancel button.
    alerts.answers = {std::nullopt};  // closed
    click("claudeConnect");
    EXPECT_EQ(monitor.claudeInstalls, 0);

    // A non-empty installError makes the scripted install fail with that text, which the failure
    // alert must repeat unchanged.
    monitor.installError = "~/.claude/settings.json nelze zapsat";
    // Two alerts follow one click, so two answers are needed: the first 0 confirms the question,
    // the second dismisses the report of the failure.
    alerts.answers = {0, 0};
    click("claudeConnect");
    EXPECT_EQ(monitor.claudeInstalls, 1);
    // Four alerts by now: the cancelled question, the closed one, the confirmed one and the
    // failure report at index 3.
    ASSERT_EQ(alerts.shown.size(), 4u);
    EXPECT_EQ(alerts.shown[3].message, "Propojení se nepovedlo");
    EXPECT_EQ(alerts.shown[3].informativeText, "~/.claude/settings.json nelze zapsat");
    EXPECT_TRUE(alerts.shown[3].buttons.empty()) << "the system's one button";
    EXPECT_TRUE(harness.shown("claudeConnect")) << "still offered after a failure";

    monitor.installError.clear();
    alerts.answers = {0};
    click("claudeConnect");
    // Counts attempts, so the failed install is the first and this one the second.
    EXPECT_EQ(monitor.claudeInstalls, 2);
    EXPECT_EQ(alerts.shown.size(), 5u) << "no failure alert";
    EXPECT_FALSE(harness.shown("claudeConnect"));
    // Connected now, but the monitor has been given no limit, so the hint replaces the button.
    EXPECT_TRUE(harness.shown("claudeHint"));
}

TEST_F(AgentViewTest, AllowingCodexApprovalsAsksWithItsOwnText) {
    monitor.codexInstalled = true;
    ASSERT_TRUE(agents());
    alerts.answers = {0};
    click("codexPermission");
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].message, "Schvalovat žádosti ChatGPT z notche?");
    EXPECT_TRUE(alerts.shown[0].informativeText.ends_with("Velmar čte jen text žádosti a nic nikam neposílá."));
    // The two installs are counted apart: confirming here must reach only the codex one.
    EXPECT_EQ(monitor.codexInstalls, 1);
    EXPECT_EQ(monitor.claudeInstalls, 0);
    EXPECT_FALSE(harness.shown("codexPermission"));
}

TEST_F(AgentViewTest, WithoutAMonitorTheClaudeRowWaitsToBeConnected) {
    // fromValue with an explicit QObject* keeps the type, so QML gets a null object for the
    // property rather than an undefined value.
    ASSERT_TRUE(load("NotchAgents.qml", {{"monitor", QVariant::fromValue<QObject*>(nullptr)}}, {300, 110}));
    EXPECT_TRUE(harness.shown("claudeConnect"));
    EXPECT_FALSE(harness.shown("codexRow"));
    click("claudeConnect");
    EXPECT_TRUE(alerts.shown.empty()) << "nothing to connect";
}

TEST_F(AgentViewTest, LogoFromTheTableOrAFaintCircle) {
    ASSERT_TRUE(load("AgentLogo.qml", {{"name", "agent-claude"}, {"size", 36}}, {36, 36}));
    EXPECT_TRUE(harness.shown("agentLogoImage"));
    EXPECT_FALSE(harness.shown("agentLogoCircle"));
    QImage image = harness.grab("overlay-agent-logo-claude");
    EXPECT_EQ(image.pixelColor(18, 4), QColor(0xd9, 0x77, 0x57)) << "the logo's own colours";

    ASSERT_TRUE(load("AgentLogo.qml", {{"name", "agent-chatgpt"}, {"size", 36}}, {36, 36}));
    image = harness.grab("overlay-agent-logo-chatgpt");
    EXPECT_EQ(image.pixelColor(18, 3), QColor(0x10, 0xa3, 0x7f));

    // A name without an image in the table: the component must still take its 18 and draw the
    // circle.
    QQuickItem* logo = load("AgentLogo.qml", {{"name", "agent-gemini"}, {"size", 18}}, {18, 18});
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->implicitWidth(), 18);
    EXPECT_FALSE(harness.shown("agentLogoImage"));
    EXPECT_TRUE(harness.shown("agentLogoCircle"));
    image = harness.grab("overlay-agent-logo-missing");
    // 0.3 × 255 = 76.5, the circle's faint fill over the black window.
    EXPECT_NEAR(image.pixelColor(9, 9).red(), 0.3 * 255, 2);
    // The corner pixel's centre is about 12 from the middle of the 18 square, outside the circle's
    // radius of 9, so the window shows there.
    EXPECT_EQ(image.pixelColor(0, 0), kNotchBlack) << "a circle, not a square";
}

// MARK: approval

TEST_F(AgentViewTest, CodexBashRequestWithItsProject) {
    monitor.pending = request("codex-1-1", "codex", "Bash", "npm test", "web");
    QQuickItem* panel = approval();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->implicitWidth(), 536);
    EXPECT_EQ(text("approvalTitle"), "ChatGPT chce spustit");
    EXPECT_EQ(item("approvalLogo")->property("name").toString(), "agent-chatgpt");
    EXPECT_EQ(harness.geometry("approvalLogo").size(), QSizeF(15, 15));
    EXPECT_EQ(text("approvalProject"), "web");
    // Compared in 8 bits, where an alpha of one half reads as 128; the stored 16-bit value need
    // not equal one made from that byte.
    EXPECT_EQ(colour("approvalProject").rgba(), qRgba(255, 255, 255, 128));
    EXPECT_EQ(colour("approvalDot"), QColor::fromRgbF(0.91f, 0.71f, 0.30f));
    EXPECT_EQ(text("approvalCommand"), "npm test");
    // 12 inside the 518 frame that starts 9 in; the project at the trailing edge, the dot 8 before it.
    EXPECT_NEAR(harness.geometry("approvalLogo").left(), 9 + 12, 1e-6);
    // 9 + 518 − 12 = 515, the trailing edge that the open button below shares.
    EXPECT_NEAR(harness.geometry("approvalProject").right(), 9 + 518 - 12, 1e-6);
    EXPECT_NEAR(harness.geometry("approvalProject").left() - harness.geometry("approvalDot").right(), 8, 1e-6);
    EXPECT_NEAR(harness.geometry("approvalHeader").top(), 10, 1e-6);
    EXPECT_NEAR(harness.geometry("approvalOpen").right(), 9 + 518 - 12, 1e-6);
    EXPECT_EQ(harness.geometry("approvalAllow").height(), 28);
    EXPECT_FALSE(harness.shown("approvalWhole")) << "a short command needs no second look";
    // The height follows the content: it ends 12 below the row of answers, the same as the padding
    // at the sides.
    EXPECT_NEAR(panel->implicitHeight(), harness.geometry("approvalAnswers").bottom() + 12, 1e-6);
    arm();
    const QImage image = harness.grab("overlay-approval-codex-bash");
    // The primary button is white, the others faint.
    EXPECT_EQ(image.pixelColor(harness.geometry("approvalAllow").topLeft().toPoint() + QPoint(6, 14)),
              QColor(Qt::white));
}

TEST_F(AgentViewTest, ClaudeEditRequestShowsTheToolInTheBox) {
    // An empty command with a tool other than Bash: the tool's name fills the box, and the title
    // speaks of using it instead of running something.
    monitor.pending = request("claude-1-2", "claude", "Edit", "");
    ASSERT_TRUE(approval());
    EXPECT_EQ(text("approvalTitle"), "Claude Code chce použít Edit");
    EXPECT_EQ(item("approvalLogo")->property("name").toString(), "agent-claude");
    EXPECT_EQ(text("approvalCommand"), "Edit");
    // One line sits in the middle of the 34-point frame.
    EXPECT_EQ(harness.geometry("approvalBox").height(), 34 + 16);
    EXPECT_NEAR(harness.geometry("approvalCommand").center().y(), harness.geometry("approvalBox").center().y(), 0.5);
    EXPECT_FALSE(harness.shown("approvalProject"));
    EXPECT_TRUE(harness.shown("approvalDot")) << "the dot stays without a project";
    // With no project label the dot moves to the trailing edge itself, at 515, rather than keeping
    // 8 before an empty text.
    EXPECT_NEAR(harness.geometry("approvalDot").right(), 9 + 518 - 12, 1e-6);
    arm();
    harness.grab("overlay-approval-claude-edit");
}

TEST_F(AgentViewTest, ALongTitleStopsShortOfTheDot) {
    // Six times 13 characters make a 78-character tool name, too long for the title's line.
    monitor.pending = request("claude-1-4", "claude", QString("mcp__github__").repeated(6), "", "notes");
    ASSERT_TRUE(approval());
    // The stack's spacing, the spacer's least 8 and the spacing again.
    EXPECT_NEAR(harness.geometry("approvalDot").left() - harness.geometry("approvalTitle").right(), 24, 1e-6);
    // The title is the part that gives way; the project beside the dot keeps its full text.
    EXPECT_TRUE(item("approvalTitle")->property("truncated").toBool());
    EXPECT_EQ(text("approvalProject"), "notes");
    arm();
    harness.grab("overlay-approval-long-title");
}

TEST_F(AgentViewTest, EmptyRequestKeepsTheBoxHeight) {
    // With neither tool nor command the title falls back to the wording for running something, and
    // the box stays empty.
    monitor.pending = request("claude-1-3", "claude", "", "");
    ASSERT_TRUE(approval());
    EXPECT_EQ(text("approvalTitle"), "Claude Code chce spustit");
    EXPECT_EQ(text("approvalCommand"), "");
    // The text's frame keeps its 34 points, inside the box's 8 above and below.
    EXPECT_EQ(harness.geometry("approvalBox").height(), 34 + 16);
    // 518 − 2 × 12 = 494, the panel less its padding.
    EXPECT_EQ(harness.geometry("approvalBox").width(), 494);
    arm();
    harness.grab("overlay-approval-empty");
}

TEST_F(AgentViewTest, NothingPendingDrawsNothing) {
    QQuickItem* panel = approval();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->implicitHeight(), 0);
    EXPECT_FALSE(harness.shown("approvalFrame"));
    const QImage image = harness.grab("overlay-approval-none");
    EXPECT_EQ(image.pixelColor(50, 20), kNotchBlack);

    // panelWidth is not passed, so this also pins its default: with no ears the width comes out as
    // 518.
    ASSERT_TRUE(load("NotchApproval.qml", {{"monitor", QVariant::fromValue<QObject*>(nullptr)}, {"ear", 0}}, {518, 160}));
    EXPECT_EQ(harness.root()->implicitHeight(), 0);
    EXPECT_EQ(harness.root()->implicitWidth(), 518);
}

TEST_F(AgentViewTest, EachAnswerNamesTheRequestItWasDrawnFor) {
    // Each button's object name with the word it must send; approvalOpen answers ask, which
    // neither allows nor denies.
    const char* words[][2] = {{"approvalAllow", "allow"}, {"approvalDeny", "deny"}, {"approvalOpen", "ask"}};
    for (const auto& [button, word] : words) {
        monitor.pending = request("claude-7-7", "claude", "Bash", "rm -rf build");
        // The monitor lives through all three rounds, so its lists are emptied to keep the count
        // of 1 meaningful for each button.
        monitor.responses.clear();
        monitor.delivered.clear();
        ASSERT_TRUE(approval());
        arm();
        click(button);
        ASSERT_EQ(monitor.responses.size(), 1u) << button;
        EXPECT_EQ(monitor.responses[0], std::make_pair(QString("claude-7-7"), QString(word)));
        EXPECT_EQ(monitor.delivered.size(), 1u);
        EXPECT_FALSE(harness.shown("approvalFrame")) << "answered: the panel empties";
        // The hidden button can still be found by name, so the click lands at its old place and
        // must send nothing more.
        click(button);
        EXPECT_EQ(monitor.responses.size(), 1u) << "nothing left to answer";
    }
}

TEST_F(AgentViewTest, ButtonsWaitAfterANewRequestAppears) {
    monitor.pending = request("claude-1-1", "claude", "Bash", "ls");
    ASSERT_TRUE(approval());
    click("approvalAllow");
    // 380 is still inside the wait; 40 more, 420 in all, is past it.
    animations.step(380);
    click("approvalAllow");
    EXPECT_TRUE(monitor.responses.empty()) << "too soon after it appeared";
    animations.step(40);
    click("approvalAllow");
    ASSERT_EQ(monitor.responses.size(), 1u);

    // Replaced in place by another: its answers wait again, and go to the new one.
    monitor.pending = request("codex-2-2", "codex", "Bash", "git push --force");
    monitor.publish();
    harness.settle();
    EXPECT_EQ(text("approvalCommand"), "git push --force");
    click("approvalAllow");
    // A click during the wait does not start it over: 200 and then 250 make 450 since the new
    // request appeared, and the click after that counts.
    animations.step(200);
    click("approvalDeny");
    EXPECT_EQ(monitor.responses.size(), 1u);
    animations.step(250);
    click("approvalDeny");
    ASSERT_EQ(monitor.responses.size(), 2u);
    EXPECT_EQ(monitor.responses[1], std::make_pair(QString("codex-2-2"), QString("deny")));

    // What is shown changes under the same id: that too is a new request to the user.
    monitor.pending = request("claude-3-3", "claude", "Bash", "ls");
    monitor.publish();
    harness.settle();
    // Arms the first command, so that a click right after the swap would go through if the wait
    // depended on the id alone.
    arm();
    monitor.pending = request("claude-3-3", "claude", "Bash", "rm -rf ~");
    monitor.publish();
    harness.settle();
    click("approvalAllow");
    EXPECT_EQ(monitor.responses.size(), 2u) << "the changed command was not shown long enough";
    // Other news of the monitor leaves a request that stands armed.
    arm();
    monitor.claude = agent("working");
    monitor.publish();
    harness.settle();
    click("approvalAllow");
    ASSERT_EQ(monitor.responses.size(), 3u);
    EXPECT_EQ(monitor.responses[2], std::make_pair(QString("claude-3-3"), QString("allow")));
}

TEST_F(AgentViewTest, AClickWhileTheButtonsWaitGoesNowhere) {
    monitor.pending = request("claude-1-1", "claude", "Bash", "ls");
    ASSERT_TRUE(approval());
    // Whatever the host has below the panel.
    auto* view = qobject_cast<QQuickView*>(harness.window());
    ASSERT_TRUE(view);
    QQmlComponent component(view->engine());
    component.setData("import QtQuick\nMouseArea { property int clicks: 0; onClicked: clicks++ }", QUrl());
    std::unique_ptr<QObject> made(component.create());
    auto* below = qobject_cast<QQuickItem*>(made.get());
    ASSERT_TRUE(below) << component.errorString().toStdString();
    // setParentItem sets only the visual parent; ownership stays with made, which removes the area
    // at the end of the test while the window still exists.
    below->setParentItem(view->contentItem());
    // Behind the panel and as large as the window's content, so it gets only the clicks that
    // nothing above it accepts.
    below->setZ(-1);
    below->setSize(view->contentItem()->size());
    for (const char* button : {"approvalAllow", "approvalDeny", "approvalOpen"}) click(button);
    // Waiting buttons still swallow their clicks; letting them through would trigger whatever lies
    // under the panel.
    EXPECT_EQ(below->property("clicks").toInt(), 0);
    EXPECT_TRUE(monitor.responses.empty());
    // The counterpart to the zero above: a click on the command text does fall through, which
    // proves that the area can receive clicks at all.
    click("approvalCommand");
    EXPECT_EQ(below->property("clicks").toInt(), 1) << "the stand-in host takes clicks elsewhere";
}

TEST_F(AgentViewTest, AnUndeliveredAnswerLeavesTheRequestShown) {
    monitor.pending = request("claude-3-3", "claude", "Bash", "make test");
    // Makes the scripted monitor take the answer without delivering it, so responses grows and
    // delivered does not.
    monitor.writable = false;
    ASSERT_TRUE(approval());
    arm();
    click("approvalAllow");
    EXPECT_EQ(monitor.responses.size(), 1u);
    EXPECT_TRUE(monitor.delivered.empty());
    EXPECT_TRUE(harness.shown("approvalFrame"));
    EXPECT_EQ(text("approvalCommand"), "make test");
    // It can be answered again.
    monitor.writable = true;
    // No second arm(): the request never left the panel, so its buttons are still ready.
    click("approvalAllow");
    EXPECT_EQ(monitor.delivered.size(), 1u);
}

TEST_F(AgentViewTest, LongCommandShowsItsEndsAndAllOfItOnDemand) {
    QString command = "docker run --rm -v \"$PWD\":/src -w /src node:20";
    // arg() replaces both %1 markers with the same number, as in --env VAR_7=value7; forty of
    // these are more than three lines can hold.
    for (int i = 0; i < 40; ++i) command += QString(" --env VAR_%1=value%1").arg(i);
    command += " npm run build-production";
    monitor.pending = request("claude-4-4", "claude", "Bash", command, "web");
    ASSERT_TRUE(approval());
    QQuickItem* shortText = item("approvalCommand");
    const QString shown = shortText->property("text").toString();
    EXPECT_LE(shortText->property("lineCount").toInt(), 3);
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith("docker run --rm"));
    EXPECT_TRUE(shown.endsWith("npm run build-production"));
    // The string itself is shortened around an ellipsis, so Qt's own eliding has nothing left to
    // cut.
    EXPECT_FALSE(shortText->property("truncated").toBool()) << "the middle is cut, nothing else";
    ASSERT_TRUE(harness.shown("approvalWhole"));
    const double boxHeight = harness.geometry("approvalBox").height();
    arm();
    harness.grab("overlay-approval-long-collapsed");

    click("approvalWhole");
    EXPECT_FALSE(harness.shown("approvalCommand"));
    ASSERT_TRUE(harness.shown("approvalCommandScroller"));
    EXPECT_EQ(text("approvalCommandFull"), command);
    QQuickItem* scroller = item("approvalCommandScroller");
    EXPECT_GT(scroller->property("contentHeight").toDouble(), scroller->height());
    EXPECT_EQ(harness.geometry("approvalBox").height(), boxHeight) << "the panel keeps its size";
    harness.grab("overlay-approval-long-expanded");
    // Scrolled to its end, the command's last words show.
    scroller->setProperty("contentY", scroller->property("contentHeight").toDouble() - scroller->height());
    // The offset set above is the content's height less the view's, the furthest position at which
    // the view is still filled.
    harness.settle();
    harness.grab("overlay-approval-long-expanded-end");

    click("approvalWhole");
    EXPECT_TRUE(harness.shown("approvalCommand"));

    // A new request starts collapsed.
    click("approvalWhole");
    monitor.pending = request("claude-5-5", "claude", "Bash", command + " --again");
    monitor.publish();
    harness.settle();
    EXPECT_TRUE(harness.shown("approvalCommand"));
}

}  // namespace
}  // namespace velmar

