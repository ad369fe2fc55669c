/*
 * Runs the monitor against real files in a temporary folder, with a manual clock and scheduler and
 * fake windows. The fixture's helpers write the logs, settings, status file and requests that the
 * agents would leave, and date the logs and requests relative to the manual clock. Tests then
 * either call refresh and pollRequests directly or start the monitor and advance the scheduler.
 * Results are read from the monitor's getters, from signal spies and observers, from the decision
 * files and from the windows the fakes recorded.
 */
#include "app/companions/agents/agent_monitor.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <QDateTime>
#include <QSignalSpy>

#include "app/companions/agents/agent_hooks.h"
#include "app/companions/agents/agent_window_focus.h"
#include "platform/concurrency/manual_clock.h"
#include "platform/concurrency/manual_scheduler.h"
#include "platform/desktop/testing/fake_accessibility_trust.h"
#include "platform/desktop/testing/fake_window_activation.h"
#include "platform/desktop/testing/fake_workspace.h"
#include "platform/text/gregorian_calendar.h"
#include "app/companions/agents/testing/file_times.h"
#include "tests/support/temp_dir.h"

namespace velmar::agents {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::readFile;
using testing::setModified;
using testsupport::writeFile;

// Dropping the fraction keeps the ages given to files exact even where file times are stored in
// whole seconds.
std::chrono::system_clock::time_point wholeSecondNow() {
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

// A home with the agents' folders and an Application Support folder, both empty, and a monitor
// over them on a manual clock. The time is today's, as the agents' files carry real dates.
class AgentMonitorTest : public ::testing::Test {
protected:
    // One terminal, process 20, owns both windows. Their titles contain "notes" and "web", so the
    // window id that gets activated, 201 or 202, shows which project was looked for.
    AgentMonitorTest() {
        workspace.launch(terminal(20, "XTerm"));
        windows.windows[20] = {{201, "zsh — ~/src/notes"}, {202, "claude: web"}};
    }

    static platform::RunningApplication terminal(std::int32_t pid, const char* identity) {
        platform::RunningApplication application;
        application.processIdentifier = pid;
        application.bundleIdentifier = identity;
        return application;
    }

    std::chrono::system_clock::time_point ago(std::chrono::seconds age) const { return clock.wallNow() - age; }

    // The relative path needs one folder and a .jsonl name, since refresh searches two levels deep
    // for that extension. The folder goes into the JSON unescaped, so it must hold no quotes or
    // backslashes.
    void claudeLog(const std::string& relative, const std::string& cwd, std::chrono::seconds age) {
        const fs::path log = paths.claudeProjects() / relative;
        writeFile(log, "{\"type\":\"user\",\"cwd\":\"" + cwd + "\"}\n");
        // After the write, which would itself set the time to the present.
        setModified(log, ago(age));
    }

    // The log goes into the folder of the clock's current day, whatever its age; the seventh of
    // March ends in 03/07. The file name is fixed, so a second call on the same day overwrites the
    // first log.
    fs::path codexLog(const std::string& content, std::chrono::seconds age) {
        const auto day = platform::GregorianCalendar().day(clock.wallNow());
        char folder[32];
        std::snprintf(folder, sizeof folder, "%04d/%02d/%02d", day.year, day.month, day.day);
        const fs::path log = paths.codexSessions() / folder / "rollout.jsonl";
        writeFile(log, content);
        setModified(log, ago(age));
        return log;
    }

    // What a connect leaves: the status-line script and the settings naming it.
    void connectClaude() {
        writeFile(paths.statusLineScript(), "#!/bin/sh\n");
        // The path is quoted twice: shellQuote makes it one word for the shell, and dump makes
        // that a JSON string, so special characters in the temporary path survive both readings.
        writeFile(paths.claudeSettings(),
                  R"({"statusLine":{"type":"command","command":)" + nlohmann::json(shellQuote(paths.statusLineScript().string())).dump() + "}}");
    }

    void statusFile(const std::string& content) { writeFile(paths.statusFile(), content); }

    // The id doubles as the file name, and its part before the first dash names the agent:
    // "codex-1-9f" belongs to "codex". It is returned so that a test can answer the request and
    // find its decision file.
    std::string request(const std::string& id, const std::string& input, std::chrono::seconds age = 0s) {
        const fs::path file = paths.requestsFolder() / (id + ".json");
        writeFile(file, input);
        setModified(file, ago(age));
        return id;
    }

    // The order matters: members are destroyed in reverse, so the monitor goes first and cancels
    // its timers while the scheduler still exists, and the folder goes last.
    testsupport::TempDir root;
    AgentPaths paths{root.path() / "home", root.path() / "data"};
    platform::ManualClock clock{wholeSecondNow()};
    platform::ManualScheduler scheduler{clock};
    platform::FakeWorkspace workspace;
    platform::FakeWindowActivation windows;
    platform::FakeAccessibilityTrust trust{true};
    AgentWindowFocus focus{workspace, windows, trust};
    AgentMonitor monitor{paths, clock, scheduler, &focus};
};

TEST_F(AgentMonitorTest, StartRefreshesAtOnceAndASecondStartChangesNothing) {
    // This flag is announced on each refresh, changed or not, so its signal count is the number of
    // refreshes.
    QSignalSpy refreshes(&monitor, &AgentMonitor::claudeConnectedChanged);
    monitor.start();
    EXPECT_EQ(refreshes.count(), 1);
    // One timer for refreshing and one for requests; a second start that armed its own would make
    // four.
    EXPECT_EQ(scheduler.pendingCount(), 2u);
    monitor.start();
    EXPECT_EQ(refreshes.count(), 1);
    EXPECT_EQ(scheduler.pendingCount(), 2u);

    scheduler.advance(1999ms);
    EXPECT_EQ(refreshes.count(), 1);
    scheduler.advance(1ms);
    EXPECT_EQ(refreshes.count(), 2);
    // Two seconds have passed, so these four bring the refreshes due at 4 s and 6 s: 2 + 2 = 4.
    // The request timer ran many times meanwhile, yet each run leaves just one successor.
    scheduler.advance(4s);
    EXPECT_EQ(refreshes.count(), 4);
    EXPECT_EQ(scheduler.pendingCount(), 2u);
}

TEST_F(AgentMonitorTest, AWaitingRequestIsPendingWithinHalfASecond) {
    monitor.start();
    // Written after start, which refreshes at once but does not poll; the first look at the folder
    // comes at 500 ms.
    const auto id = request("claude-1-ab12", R"({"tool_name":"Bash","tool_input":{"command":"ls"},"cwd":"/home/a/notes"})");
    EXPECT_FALSE(monitor.pendingApproval());
    scheduler.advance(499ms);
    EXPECT_FALSE(monitor.pendingApproval());
    scheduler.advance(1ms);
    ASSERT_TRUE(monitor.pendingApproval());
    // The project is the last part of the request's own "cwd", not of any log.
    EXPECT_EQ(monitor.pendingMap(), (QVariantMap{{"id", QString::fromStdString(id)},
                                                 {"agent", "claude"},
                                                 {"tool", "Bash"},
                                                 {"command", "ls"},
                                                 {"project", "notes"}}));
    // Gone from the folder: gone from the notch at the next poll.
    fs::remove(paths.requestsFolder() / (id + ".json"));
    scheduler.advance(500ms);
    EXPECT_FALSE(monitor.pendingApproval());
    EXPECT_TRUE(monitor.pendingMap().isEmpty());
}

// With no files at all the statuses keep their defaults, and the maps carry the state alone,
// without keys for what is unknown.
TEST_F(AgentMonitorTest, WithoutAnyLogBothAgentsAreIdleAndUnknown) {
    monitor.refresh();
    EXPECT_EQ(monitor.claudeStatus(), AgentStatus{});
    EXPECT_EQ(monitor.claudeMap(), (QVariantMap{{"state", "idle"}}));
    EXPECT_EQ(monitor.codexMap(), (QVariantMap{{"state", "idle"}}));
    EXPECT_FALSE(monitor.claudeConnected());
    EXPECT_FALSE(monitor.codexInstalled());
    EXPECT_FALSE(monitor.codexConnected());
}

TEST_F(AgentMonitorTest, ClaudeIsReadFromItsNewestLogAndOnceConnectedFromItsStatusFile) {
    // The logs are 30 s and 3 s old. The newer one decides both the state and the folder, so
    // "/home/a/web" must not show up.
    claudeLog("-home-a-web/old.jsonl", "/home/a/web", 30s);
    claudeLog("-home-a-notes/new.jsonl", "/home/a/notes", 3s);
    statusFile(R"({"rate_limits":{"five_hour":{"used_percentage":12.5,"resets_at":1798459200}},
                   "workspace":{"project_dir":"/home/a/status"}})");
    monitor.refresh();
    // Not connected: the status file is not ours to trust yet.
    EXPECT_EQ(monitor.claudeStatus(), (AgentStatus{AgentState::working, "/home/a/notes", std::nullopt, std::nullopt}));

    connectClaude();
    monitor.refresh();
    EXPECT_TRUE(monitor.claudeConnected());
    // 100 - 12.5 leaves 87.5, which is shown as 88. The folder now comes from the status file,
    // while the state still comes from the log.
    EXPECT_EQ(monitor.claudeMap(), (QVariantMap{{"state", "working"},
                                                {"cwd", "/home/a/status"},
                                                {"fiveHourLeft", 88},
                                                {"resetsAt", QDateTime::fromSecsSinceEpoch(1798459200)}}));

    // Without limits the status file still names the project.
    statusFile(R"({"workspace":{"project_dir":"/home/a/other"}})");
    // The log is now 3 + 10 = 13 s old, which turns working into done. The limits vanish because
    // each refresh starts from an empty status.
    clock.advance(10s);
    monitor.refresh();
    EXPECT_EQ(monitor.claudeStatus(), (AgentStatus{AgentState::done, "/home/a/other", std::nullopt, std::nullopt}));
}

TEST_F(AgentMonitorTest, DeletingTheStatusLineScriptDisconnectsClaude) {
    claudeLog("p/log.jsonl", "/home/a/notes", 100s);
    // No reset time is given here, and the percentage is still taken: 100 - 40 = 60.
    statusFile(R"({"rate_limits":{"five_hour":{"used_percentage":40}}})");
    connectClaude();
    monitor.refresh();
    ASSERT_TRUE(monitor.claudeConnected());
    EXPECT_EQ(monitor.claudeStatus().fiveHourLeft, 60);

    // The settings still name the script and the status file is still there; the missing script
    // alone must be enough to disconnect.
    fs::remove(paths.statusLineScript());
    monitor.refresh();
    EXPECT_FALSE(monitor.claudeConnected());
    // The folder comes from the log again, and the 60 percent read earlier is not carried over.
    EXPECT_EQ(monitor.claudeStatus(), (AgentStatus{AgentState::done, "/home/a/notes", std::nullopt, std::nullopt}));
}

TEST_F(AgentMonitorTest, CodexKeepsItsLastValueOnceItsFolderIsGone) {
    // The folder and the limits stand on separate lines of the log, and both must be found.
    codexLog("{\"payload\":{\"cwd\":\"/home/a/api\"}}\n"
             "{\"payload\":{\"rate_limits\":{\"primary\":{\"used_percent\":87.5,\"resets_at\":1798459200}}}}\n",
             20s);
    // The hook names a script in /x, outside this test's folders, and still counts as connected
    // because only the file name is compared.
    writeFile(paths.codexHooks(), R"({"hooks":{"PermissionRequest":[{"hooks":[{"command":"'/x/agent-permission.sh' codex"}]}]}})");
    monitor.refresh();
    EXPECT_TRUE(monitor.codexInstalled());
    EXPECT_TRUE(monitor.codexConnected());
    // 100 - 87.5 leaves 12.5, shown as 13; a log 20 s old means done.
    const AgentStatus seen{AgentState::done, "/home/a/api", 13, std::chrono::system_clock::time_point(1798459200s)};
    EXPECT_EQ(monitor.codexStatus(), seen);

    // Attached after the first refresh, so that it counts only what the folder's removal causes.
    QSignalSpy codexChanges(&monitor, &AgentMonitor::codexChanged);
    // The hooks go with the folder, so the connection flag falls as well, while refresh returns
    // before it touches the status.
    fs::remove_all(paths.codexFolder());
    monitor.refresh();
    EXPECT_FALSE(monitor.codexInstalled());
    EXPECT_FALSE(monitor.codexConnected());
    EXPECT_EQ(monitor.codexStatus(), seen);
    EXPECT_EQ(codexChanges.count(), 0);
}

TEST_F(AgentMonitorTest, OnlyARealChangeReassignsAnAgentWhileTheFlagsAreAnnouncedEachTime) {
    claudeLog("p/log.jsonl", "/home/a/notes", 2s);
    codexLog("{\"payload\":{\"cwd\":\"/home/a/api\"}}\n", 100s);
    QSignalSpy claude(&monitor, &AgentMonitor::claudeChanged);
    QSignalSpy codex(&monitor, &AgentMonitor::codexChanged);
    QSignalSpy connected(&monitor, &AgentMonitor::claudeConnectedChanged);
    QSignalSpy installed(&monitor, &AgentMonitor::codexInstalledChanged);
    QSignalSpy codexConnected(&monitor, &AgentMonitor::codexConnectedChanged);
    monitor.refresh();
    monitor.refresh();
    // The first refresh replaced the empty defaults; the second built equal values and announced
    // neither agent.
    EXPECT_EQ(claude.count(), 1);
    EXPECT_EQ(codex.count(), 1);
    EXPECT_EQ(connected.count(), 2);
    EXPECT_EQ(installed.count(), 2);
    EXPECT_EQ(codexConnected.count(), 2);

    // Claude's log ages past working.
    clock.advance(6s);
    monitor.refresh();
    EXPECT_EQ(monitor.claudeStatus().state, AgentState::done);
    EXPECT_EQ(claude.count(), 2);
    EXPECT_EQ(codex.count(), 1);
}

TEST_F(AgentMonitorTest, AnAnswerReachesOnlyTheRequestItWasDrawnFor) {
    std::vector<bool> presence;
    // Registering already reports false, which is why the recorded list starts with it.
    const auto watch = monitor.observePendingPresent([&](bool present) { presence.push_back(present); });
    const auto id = request("codex-1-9f", R"({"tool_name":"Bash","tool_input":{"command":"npm test"}})");
    monitor.pollRequests();
    ASSERT_TRUE(monitor.pendingApproval());
    EXPECT_EQ(monitor.pendingApproval()->agent, "codex");

    // Drawn for another request: ignored, nothing written.
    EXPECT_TRUE(monitor.respond("codex-0-00", "allow"));
    EXPECT_TRUE(monitor.pendingApproval());
    EXPECT_FALSE(fs::exists(paths.requestsFolder() / "codex-0-00.decision"));

    QSignalSpy changes(&monitor, &AgentMonitor::pendingChanged);
    EXPECT_TRUE(monitor.respond(QString::fromStdString(id), "deny"));
    EXPECT_EQ(readFile(paths.requestsFolder() / (id + ".decision")), "deny");
    EXPECT_FALSE(monitor.pendingApproval());
    EXPECT_EQ(changes.count(), 1);
    // False on registering, true from the poll, false once answered.
    EXPECT_EQ(presence, (std::vector<bool>{false, true, false}));
    // Only "ask" brings a window forward; a "deny" must leave the desktop as it is.
    EXPECT_TRUE(windows.activatedApplications.empty() && windows.activatedWindows.empty());

    // Answered: not shown again while the agent takes the answer.
    monitor.pollRequests();
    EXPECT_FALSE(monitor.pendingApproval());
    // Nothing is pending any more, so this late answer is dropped and the decision on disk stays
    // "deny".
    EXPECT_TRUE(monitor.respond(QString::fromStdString(id), "allow"));
    EXPECT_EQ(readFile(paths.requestsFolder() / (id + ".decision")), "deny");
}

TEST_F(AgentMonitorTest, AnObservationEndedMeanwhileHearsNothingMore) {
    std::vector<std::string> heard;
    // Declared before the first observer, whose callback captures it by reference, and filled in
    // only afterwards. That callback's first call reports false, so it does not end the token
    // while it is still empty.
    platform::ObservationToken second;
    auto first = monitor.observePendingPresent([&](bool present) {
        heard.push_back(present ? "first: yes" : "first: no");
        if (present) second.end();
    });
    second = monitor.observePendingPresent([&](bool present) { heard.push_back(present ? "second: yes" : "second: no"); });
    request("claude-1-1", R"({"tool_name":"Bash"})");
    // Both observers are registered when the round begins, and they are called in order of
    // registration. The first ends the second, whose key is then no longer found, so "second: yes"
    // is never heard.
    monitor.pollRequests();
    EXPECT_EQ(heard, (std::vector<std::string>{"first: no", "second: no", "first: yes"}));
    first.end();
    // With the folder gone the request disappears and setPending announces it, but no observer is
    // left: the list stays at three entries.
    fs::remove_all(paths.requestsFolder());
    monitor.pollRequests();
    EXPECT_FALSE(monitor.pendingApproval());
    EXPECT_EQ(heard.size(), 3u);
}

TEST_F(AgentMonitorTest, AnAnswerThatCannotBeWrittenLeavesTheRequestWaiting) {
    int undelivered = 0;
    const auto watch = monitor.observeUndeliveredAnswers([&] { ++undelivered; });
    const auto id = request("claude-1-77", R"({"tool_name":"Edit","tool_input":{"file_path":"/a/b.txt"}})");
    monitor.pollRequests();
    ASSERT_TRUE(monitor.pendingApproval());
    // A folder where the answer goes cannot be replaced by a file.
    fs::create_directory(paths.requestsFolder() / (id + ".decision"));
    // The failure shows in three ways: false is returned, the observer is called, and the request
    // stays pending so that it can be answered again.
    EXPECT_FALSE(monitor.respond(QString::fromStdString(id), "allow"));
    EXPECT_EQ(undelivered, 1);
    ASSERT_TRUE(monitor.pendingApproval());
    // For a tool that edits a file, the path stands where a shell tool has its command.
    EXPECT_EQ(monitor.pendingApproval()->command, "/a/b.txt");

    fs::remove(paths.requestsFolder() / (id + ".decision"));
    EXPECT_TRUE(monitor.respond(QString::fromStdString(id), "allow"));
    EXPECT_EQ(readFile(paths.requestsFolder() / (id + ".decision")), "allow");
    // Still one, as an answer that was written must not reach this observer.
    EXPECT_EQ(undelivered, 1);
}

TEST_F(AgentMonitorTest, AskingTheAgentBringsItsWindowForward) {
    // The trailing slash is deliberate: the project must still come out as "notes", not as an
    // empty name.
    claudeLog("p/log.jsonl", "/home/a/notes/", 100s);
    // Needed before the answer, because focusing uses the folder stored by the last refresh.
    monitor.refresh();
    const auto id = request("claude-5-5", R"({"tool_name":"Bash","tool_input":{"command":"rm -rf build"}})");
    monitor.pollRequests();
    EXPECT_TRUE(monitor.respond(QString::fromStdString(id), "ask"));
    EXPECT_EQ(readFile(paths.requestsFolder() / (id + ".decision")), "ask");
    // The window named after Claude's project folder, not the request's.
    EXPECT_EQ(windows.activatedWindows, (std::vector<std::uint64_t>{201}));
}

TEST_F(AgentMonitorTest, FocusingAnAgentLooksForItsOwnProjectFolder) {
    claudeLog("p/log.jsonl", "/home/a/notes", 100s);
    codexLog("{\"payload\":{\"cwd\":\"/home/a/web\"}}\n", 100s);
    monitor.refresh();
    monitor.focus("codex");
    monitor.focus("claude");
    // Codex's folder is "web" and leads to window 202, though that title begins with "claude"; the
    // project decides, not the agent's name. Then "notes" leads to 201.
    EXPECT_EQ(windows.activatedWindows, (std::vector<std::uint64_t>{202, 201}));
    // Without logs the refresh clears the folder, so there is no project to look for and the
    // terminal itself, process 20, is activated instead. It is the only entry, so the two window
    // matches before it added none.
    fs::remove_all(paths.claudeProjects());
    monitor.refresh();
    monitor.focus("claude");
    EXPECT_EQ(windows.activatedApplications, (std::vector<std::int32_t>{20}));
}

TEST_F(AgentMonitorTest, ConnectingGivesTheErrorTextOrRefreshes) {
    // Settings that cannot be parsed make the install throw, and the monitor must hand the text
    // back instead of letting the exception out.
    writeFile(paths.claudeSettings(), "{ not json");
    const QString error = monitor.installClaudeHooks();
    // Czech first, for the alert; the parser's own words after it.
    EXPECT_TRUE(error.startsWith(QString::fromStdString("Soubor „" + paths.claudeSettings().string() +
                                                        "“ není platný JSON, proto zůstal beze změny.")))
        << error.toStdString();
    EXPECT_TRUE(error.contains("parse error")) << error.toStdString();
    EXPECT_FALSE(monitor.claudeConnected());

    fs::remove(paths.claudeSettings());
    QSignalSpy refreshes(&monitor, &AgentMonitor::claudeConnectedChanged);
    EXPECT_EQ(monitor.installClaudeHooks(), QString());
    // Exactly one refresh, made by the install itself, as this monitor was never started and no
    // timer runs.
    EXPECT_EQ(refreshes.count(), 1);
    EXPECT_TRUE(monitor.claudeConnected());

    // Codex's folder is never made for it.
    EXPECT_FALSE(monitor.installCodexHooks().isEmpty());
    EXPECT_FALSE(monitor.codexConnected());
    fs::create_directories(paths.codexFolder());
    // The same call succeeds once the folder exists, and its refresh updates both flags checked
    // below.
    EXPECT_EQ(monitor.installCodexHooks(), QString());
    EXPECT_TRUE(monitor.codexConnected());
    EXPECT_TRUE(monitor.codexInstalled());
}

}  // namespace
}  // namespace velmar::agents
