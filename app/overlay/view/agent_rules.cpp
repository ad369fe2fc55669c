/*
 * Holds the decisions behind the coding-agent rows and the approval panel as free functions
 * without state. Raw words and numbers come in, and Czech texts, fill shares and display choices
 * come out. Long commands are shortened by measuring: elideMiddleLines() tries different amounts
 * of kept text and asks wrappedLineCount() whether each fits.
 */
#include "app/overlay/view/agent_rules.h"

#include <algorithm>

#include <QTextLayout>
#include <QTextOption>

namespace velmar {

// The comparison is exact, so "Working" with a capital reads as idle.
AgentActivity agentActivityFromRaw(const QString& raw) {
    if (raw == QLatin1String("working")) return AgentActivity::working;
    if (raw == QLatin1String("done")) return AgentActivity::done;
    return AgentActivity::idle;
}

QString agentActivityLabel(AgentActivity activity) {
    switch (activity) {
        case AgentActivity::working: return QStringLiteral("pracuje");
        case AgentActivity::done: return QStringLiteral("hotovo");
        case AgentActivity::idle: break;
    }
    return QStringLiteral("nečinný");
}

AgentStateDot agentStateDot(AgentActivity activity) {
    return {activity == AgentActivity::done, activity == AgentActivity::idle ? 0.35 : 1.0};
}

AgentStatusLine agentStatusLine(bool connected, bool limitKnown) {
    // A known limit counts only while connected; without a connection the row offers connecting,
    // whatever is known.
    if (connected && limitKnown) return AgentStatusLine::limit;
    if (!connected) return AgentStatusLine::connect;
    return AgentStatusLine::hint;
}

QString agentLimitText(int fiveHourLeft, const std::optional<QDateTime>& resetsAt, const QLocale& locale) {
    QString text = QString::number(fiveHourLeft) + QStringLiteral(" %");
    // A date that is present but invalid is treated like none, and the text ends after the percent
    // sign.
    if (resetsAt && resetsAt->isValid()) {
        text += QStringLiteral(" · ") + locale.toString(resetsAt->toLocalTime().time(), QLocale::ShortFormat);
    }
    return text;
}

// Clamped so the fill stays within its bar: 130 gives 1 and -5 gives 0.
double agentLimitFill(int fiveHourLeft) { return std::clamp(fiveHourLeft, 0, 100) / 100.0; }

bool agentLimitLow(int fiveHourLeft) { return fiveHourLeft <= 9; }

QString agentRowTooltip(const std::optional<QString>& cwd) {
    if (cwd) {
        QString path = *cwd;
        while (path.endsWith(QLatin1Char('/'))) path.chop(1);
        // Without a slash lastIndexOf() gives -1, so mid(0) takes the whole text: "relative" stays
        // "relative". The slashes chopped above make "/home/eva/web///" end in "web", while "/"
        // becomes empty and falls through to the plain text.
        const QString folder = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        if (!folder.isEmpty()) return QStringLiteral("Otevřít okno s projektem ") + folder;
    }
    return QStringLiteral("Otevřít");
}

QString approvalAgentName(const QString& agent) {
    return agent == QLatin1String("codex") ? QStringLiteral("ChatGPT") : QStringLiteral("Claude Code");
}

QString agentLogoName(const QString& agent) {
    return agent == QLatin1String("codex") ? QStringLiteral("agent-chatgpt") : QStringLiteral("agent-claude");
}

QString approvalTitle(const QString& agent, const QString& tool) {
    // Case matters: "bash" counts as another tool and is named in the title.
    const QString verb = tool.isEmpty() || tool == QLatin1String("Bash") ? QStringLiteral("spustit")
                                                                          : QStringLiteral("použít ") + tool;
    return approvalAgentName(agent) + QStringLiteral(" chce ") + verb;
}

QString approvalBoxText(const QString& tool, const QString& command) { return command.isEmpty() ? tool : command; }

int wrappedLineCount(const QString& text, const QFont& font, double width) {
    // Wrapped as a Text item wraps it: its line feeds are line separators to the layout.
    QString shown = text;
    // One character replaces one, so the length stays the same. Left as they are, line feeds would
    // not start new lines in the layout.
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(shown, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    int lines = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width decides where this line ends and so where the next createLine() starts. At
        // least 1 is used, also for a zero or negative width.
        line.setLineWidth(std::max(1.0, width));
        ++lines;
    }
    layout.endLayout();
    return lines;
}

namespace {

// Moves a cut off the middle of a surrogate pair, so no character is split.
qsizetype safeCut(const QString& text, qsizetype at) {
    // A low surrogate at the cut means its high half lies just before it; stepping back one puts
    // the whole pair after the cut.
    if (at > 0 && at < text.size() && text.at(at).isLowSurrogate()) --at;
    return at;
}

// Keeps `kept` characters, the odd one going to the head: 5 of "abcdefghij" gives "abc…ij". The
// max() keeps the tail from repeating characters already in the head.
QString keepEnds(const QString& text, qsizetype kept) {
    const qsizetype head = safeCut(text, (kept + 1) / 2);
    const qsizetype tailStart = safeCut(text, text.size() - kept / 2);
    return text.left(head) + QChar(0x2026) + text.mid(std::max(head, tailStart));
}

}  // namespace

QString elideMiddleLines(const QString& text, const QFont& font, double width, int maxLines) {
    if (maxLines < 1 || wrappedLineCount(text, font, width) <= maxLines) return text;
    // The most characters of both ends that still fit, by halving.
    qsizetype low = 0;
    // At least one character has to go, since the whole text is known not to fit.
    qsizetype high = text.size() - 1;
    while (low < high) {
        // Rounded up so that the search ends: with low 4 and high 5 it tries 5, where rounding
        // down would try 4 again and again.
        const qsizetype mid = (low + high + 1) / 2;
        if (wrappedLineCount(keepEnds(text, mid), font, width) <= maxLines) {
            low = mid;
        } else {
            high = mid - 1;
        }
    }
    // `low` is either a count measured to fit or 0, which leaves the ellipsis alone.
    return keepEnds(text, low);
}

}  // namespace velmar
