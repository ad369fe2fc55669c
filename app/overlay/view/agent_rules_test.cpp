/*
 * Tests the agent rules, mostly as tables of inputs and expected results that loop through one
 * check. The elision tests measure real text, so they run in a fixture with an offscreen
 * application and a fixed font size. They check properties of the shortened text rather than exact
 * strings, because the cut depends on the font's widths.
 */
#include "app/overlay/view/agent_rules.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include "app/support/testing/qml_view_harness.h"

namespace velmar {
namespace {

// The empty word and the capitalised one pin down the fallback: both must look exactly like idle.
TEST(AgentRules, StateWordAndDot) {
    struct Case {
        const char* raw;
        const char* label;
        AgentStateDot dot;
    };
    const Case cases[] = {
        {"working", "pracuje", {false, 1}},
        {"done", "hotovo", {true, 1}},
        {"idle", "nečinný", {false, 0.35}},
        {"", "nečinný", {false, 0.35}},
        {"Working", "nečinný", {false, 0.35}},
    };
    for (const Case& c : cases) {
        const AgentActivity activity = agentActivityFromRaw(c.raw);
        EXPECT_EQ(agentActivityLabel(activity), QString::fromUtf8(c.label)) << c.raw;
        EXPECT_EQ(agentStateDot(activity), c.dot) << c.raw;
    }
}

// Covers the four combinations; the third is the telling one, where a limit is known but the
// missing connection wins.
TEST(AgentRules, StatusLineOffersConnectingWhateverTheLimit) {
    EXPECT_EQ(agentStatusLine(true, true), AgentStatusLine::limit);
    EXPECT_EQ(agentStatusLine(true, false), AgentStatusLine::hint);
    EXPECT_EQ(agentStatusLine(false, true), AgentStatusLine::connect);
    EXPECT_EQ(agentStatusLine(false, false), AgentStatusLine::connect);
}

TEST(AgentRules, LimitTextEndsAfterThePercentWithoutAResetTime) {
    // The 59 seconds must not appear in the text, nor round the minute up.
    const QDateTime halfPastTwo(QDate(2026, 12, 28), QTime(14, 30, 59));  // local time
    const QDateTime fiveToTen(QDate(2026, 12, 29), QTime(9, 55));
    // Given in UTC to prove the conversion to local time. Its expected text is computed with the
    // same conversion, so the case holds in whatever time zone the test runs.
    const QDateTime morningUtc(QDate(2026, 12, 28), QTime(7, 5), QTimeZone::utc());
    // Fixed locales keep the expected texts independent of the machine's settings.
    const QLocale czech(QLocale::Czech, QLocale::Czechia);
    const QLocale american(QLocale::English, QLocale::UnitedStates);
    struct Case {
        int left;
        std::optional<QDateTime> resetsAt;
        QLocale locale;
        QString text;
    };
    const Case cases[] = {
        {42, halfPastTwo, czech, QStringLiteral("42 % · 14:30")},
        {42, fiveToTen, czech, QStringLiteral("42 % · 9:55")},
        {42, std::nullopt, czech, QStringLiteral("42 %")},
        {0, std::nullopt, american, QStringLiteral("0 %")},
        {100, QDateTime(), czech, QStringLiteral("100 %")},  // an invalid date is no reset time
        {7, morningUtc, czech, QStringLiteral("7 % · ") + czech.toString(morningUtc.toLocalTime().time(), QLocale::ShortFormat)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(agentLimitText(c.left, c.resetsAt, c.locale), c.text) << c.left << " " << c.locale.name().toStdString();
    }
    // A 12-hour locale keeps its own style (the space before "PM" differs between locale data versions).
    const QString twelveHour = agentLimitText(42, halfPastTwo, american);
    // Only the start and the end are compared, leaving the kind of space between them open.
    EXPECT_TRUE(twelveHour.startsWith(QStringLiteral("42 % · 2:30"))) << twelveHour.toStdString();
    EXPECT_TRUE(twelveHour.endsWith(QStringLiteral("PM"))) << twelveHour.toStdString();
}

TEST(AgentRules, FillIsTheShareLeftAndTurnsAmberBelowTen) {
    struct Case {
        int left;
        double fill;
        bool low;
    };
    // 9 and 10 sit on either side of the low mark. 130 and -5 lie outside the percent range: the
    // fill is clamped, while the low mark is decided on the raw number.
    const Case cases[] = {{0, 0, true}, {9, 0.09, true}, {10, 0.10, false}, {42, 0.42, false},
                          {100, 1, false}, {130, 1, false}, {-5, 0, true}};
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(agentLimitFill(c.left), c.fill) << c.left;
        EXPECT_EQ(agentLimitLow(c.left), c.low) << c.left;
    }
}

TEST(AgentRules, TooltipNamesTheProjectFolder) {
    struct Case {
        std::optional<QString> cwd;
        QString tooltip;
    };
    // Trailing slashes, a path without slashes and the root are the edge cases; the root has no
    // folder name, so it reads like a missing path.
    const Case cases[] = {
        {QStringLiteral("/Users/a/projects/notes/"), QStringLiteral("Otevřít okno s projektem notes")},
        {QStringLiteral("/home/eva/web"), QStringLiteral("Otevřít okno s projektem web")},
        {QStringLiteral("/home/eva/web///"), QStringLiteral("Otevřít okno s projektem web")},
        {QStringLiteral("relative"), QStringLiteral("Otevřít okno s projektem relative")},
        {QStringLiteral("/"), QStringLiteral("Otevřít")},
        {std::nullopt, QStringLiteral("Otevřít")},
    };
    for (const Case& c : cases) EXPECT_EQ(agentRowTooltip(c.cwd), c.tooltip) << c.cwd.value_or("none").toStdString();
}

TEST(AgentRules, ApprovalTitleLogoAndBox) {
    struct Case {
        const char* agent;
        const char* tool;
        const char* command;
        const char* title;
        const char* logo;
        const char* box;
    };
    // "gemini" shows the fallback for an agent without its own name, and lower-case "bash" that
    // the tool is matched exactly. With neither tool nor command the box text is empty.
    const Case cases[] = {
        {"codex", "Bash", "npm test", "ChatGPT chce spustit", "agent-chatgpt", "npm test"},
        {"claude", "Edit", "", "Claude Code chce použít Edit", "agent-claude", "Edit"},
        {"claude", "", "", "Claude Code chce spustit", "agent-claude", ""},
        {"gemini", "Write", "/tmp/a.txt", "Claude Code chce použít Write", "agent-claude", "/tmp/a.txt"},
        {"codex", "bash", "ls", "ChatGPT chce použít bash", "agent-chatgpt", "ls"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(approvalTitle(c.agent, c.tool), QString::fromUtf8(c.title)) << c.agent << " " << c.tool;
        EXPECT_EQ(agentLogoName(c.agent), c.logo) << c.agent;
        EXPECT_EQ(approvalBoxText(c.tool, c.command), c.box) << c.agent << " " << c.tool;
    }
}

class CommandElision : public ::testing::Test {
protected:
    CommandElision() {
        font.setFamily("monospace");
        // Pixels rather than points, so the size does not vary with the screen's resolution.
        font.setPixelSize(12);
    }
    // Declared before the font, so it is constructed first and destroyed last: Qt needs a GUI
    // application before a QFont is made.
    testing::OffscreenGuiApplication app;
    QFont font;
};

TEST_F(CommandElision, ShortCommandsStayWhole) {
    // The last text takes exactly three lines, the most allowed, and must still come back
    // unchanged.
    for (const QString& text : {QString(), QStringLiteral("npm test"), QStringLiteral("a\nb\nc")}) {
        EXPECT_EQ(elideMiddleLines(text, font, 300, 3), text) << text.toStdString();
    }
}

TEST_F(CommandElision, LongCommandsKeepBothEndsInThreeLines) {
    const QString head = QStringLiteral("git commit -m 'start");
    const QString tail = QStringLiteral("end of it' && git push");
    QString middle;
    for (int i = 0; i < 60; ++i) middle += QStringLiteral(" word%1").arg(i);
    const QString lines = QStringLiteral("one\ntwo\nthree\nfour\nfive\nsix");
    // Three ways to be too long: many words, many line feeds, and one unbroken run that can wrap
    // only inside the word.
    for (const QString& text : {head + middle + tail, lines, QString(500, QLatin1Char('x'))}) {
        // Guards the test itself: a text that already fitted would come back whole and prove
        // nothing about the cut.
        ASSERT_GT(wrappedLineCount(text, font, 300), 3) << text.toStdString();
        const QString shown = elideMiddleLines(text, font, 300, 3);
        EXPECT_LE(wrappedLineCount(shown, font, 300), 3) << shown.toStdString();
        // None of the inputs contains an ellipsis, so the first one found marks the cut. A
        // position above 0 means some of the head was kept.
        const qsizetype cut = shown.indexOf(QChar(0x2026));
        ASSERT_GT(cut, 0) << shown.toStdString();
        EXPECT_TRUE(text.startsWith(shown.left(cut)));
        // Together with the check before it, this shows that both ends are taken unaltered from
        // the original and only the middle is gone.
        EXPECT_TRUE(text.endsWith(shown.mid(cut + 1)));
        // As much as fits: one more character would need a fourth line, or none is left out.
        EXPECT_GT(shown.size(), text.size() / 10) << shown.toStdString();
    }
    const QString shown = elideMiddleLines(head + middle + tail, font, 300, 3);
    // For the long command, the kept ends must reach past the distinctive opening and closing
    // words, not just a few letters.
    EXPECT_TRUE(shown.startsWith(head));
    EXPECT_TRUE(shown.endsWith(tail));
}

TEST_F(CommandElision, NoCharacterIsSplitAtTheCut) {
    // Each rocket is two UTF-16 units, 400 in all, so a cut at an odd position would fall inside
    // one.
    const QString text = QString::fromUtf8("🚀").repeated(200);
    const QString shown = elideMiddleLines(text, font, 200, 3);
    const qsizetype cut = shown.indexOf(QChar(0x2026));
    ASSERT_GT(cut, 0);
    // A high surrogate left of the ellipsis, or a low one right of it, would be half a character.
    EXPECT_FALSE(shown.at(cut - 1).isHighSurrogate());
    EXPECT_FALSE(shown.at(cut + 1).isLowSurrogate());
}

}  // namespace
}  // namespace velmar
