#pragma once

#include <optional>

#include <QDateTime>
#include <QFont>
#include <QLocale>
#include <QString>

namespace velmar {

// What the notch's coding-agent views decide: the rows' texts and colours, the approval panel's
// title and command box.

enum class AgentActivity { working, done, idle };
// "working" | "done" | "idle"; anything else reads as idle, as a monitor without news is.
AgentActivity agentActivityFromRaw(const QString& raw);

// The state word beside an agent's title.
QString agentActivityLabel(AgentActivity activity);

// The state dot: green when done, else white; faint while idle.
struct AgentStateDot {
    bool green = false;
    double opacity = 1;
    bool operator==(const AgentStateDot&) const = default;
};
AgentStateDot agentStateDot(AgentActivity activity);

// What the second line of an agent's row shows.
enum class AgentStatusLine { limit, connect, hint };
AgentStatusLine agentStatusLine(bool connected, bool limitKnown);

// "42 %", or "42 % · 14:30" with the local time the window resets at, in the locale's short time
// format (no date).
QString agentLimitText(int fiveHourLeft, const std::optional<QDateTime>& resetsAt, const QLocale& locale = QLocale());
// The share of the bar the fill takes, 0 to 1.
double agentLimitFill(int fiveHourLeft);
// Below 10 % left the fill turns agent amber.
bool agentLimitLow(int fiveHourLeft);

// The row's tooltip, naming the project folder (the last component of `cwd`) when there is one.
QString agentRowTooltip(const std::optional<QString>& cwd);

// The approval panel: "codex" is ChatGPT, every other agent Claude Code.
QString approvalAgentName(const QString& agent);
QString agentLogoName(const QString& agent);
// "<agent> chce spustit" for Bash or no tool, else "<agent> chce použít <tool>".
QString approvalTitle(const QString& agent, const QString& tool);
// The command, or the tool when there is no command.
QString approvalBoxText(const QString& tool, const QString& command);

// The answer buttons stay disabled this long after a new request appears, so a click meant for
// what was there before cannot answer it.
inline constexpr int kApprovalArmMilliseconds = 400;

// `text` as wrapped into `width` in `font` (at word boundaries, else anywhere): unchanged when it
// takes at most `maxLines` lines, else with its middle replaced by "…" so that it does.
QString elideMiddleLines(const QString& text, const QFont& font, double width, int maxLines);
// The number of lines `text` wraps into in that width.
int wrappedLineCount(const QString& text, const QFont& font, double width);

}  // namespace velmar
