/*
 * Drives the request folder from both its ends: first with files whose age is set by hand and
 * polls given an invented time, then with the generated shell script run as a real process against
 * the real clock. The first half can thus test exact age limits without waiting, while the second
 * half has to keep the heartbeat fresh by polling, because the script gives up once it is more
 * than five seconds old. The fixtures hold one PermissionRequests object whose memory of the last
 * request handed out carries over from a poll to the answer after it, so the order of those calls
 * is part of what is tested. In the script tests an absent requests folder shows that the script
 * left before it dropped anything.
 */
#include "app/companions/agents/permission_requests.h"

#include <chrono>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/companions/agents/agent_hooks.h"
#include "app/companions/agents/testing/script_process.h"
#include "platform/files/testing/scoped_data_home.h"
#include "tests/support/temp_dir.h"

namespace velmar::agents {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;
using platform::testing::permissionsOf;
using testsupport::readFile;
using testsupport::writeFile;

const Clock::time_point t0 = std::chrono::sys_days{std::chrono::year{2026} / 12 / 28} + 10h;

// Sets access and modification time alike; poll reads a request's age, and the script the
// heartbeat's, from the modification time. The time is split because a timespec wants whole
// seconds and a remainder below one second: 2.5 s becomes 2 s and 500000000 ns. A failed ASSERT
// here leaves only this helper, not the test that called it.
void setModified(const fs::path& file, Clock::time_point when) {
    const auto since = when.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    const timespec times[2] = {
        {seconds.count(), static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count())},
        {seconds.count(), static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count())}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

// Members are built in the order they are declared: `paths` needs the temporary folder, and
// `requests` takes its paths from `paths`.
class PermissionRequestsTest : public ::testing::Test {
protected:
    testsupport::TempDir temp;
    AgentPaths paths{temp.path() / "home", temp.path() / "data"};
    PermissionRequests requests{paths};

    fs::path fileOf(const std::string& name) const { return paths.requestsFolder() / name; }
    // The time is set after the content, since writing would move it to the present.
    void put(const std::string& name, const std::string& content, Clock::time_point made) {
        writeFile(fileOf(name), content);
        setModified(fileOf(name), made);
    }
    // With the error code a folder that cannot be opened gives an empty set instead of an
    // exception. A set also makes the comparison independent of the order in which the folder
    // lists its files.
    std::set<std::string> namesLeft() const {
        std::set<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(paths.requestsFolder(), error))
            names.insert(entry.path().filename().string());
        return names;
    }
};

// Has both a command and a description, so a test that expects "rm -rf build" also checks that the
// command wins.
constexpr const char* kBash =
    R"({"tool_name": "Bash", "tool_input": {"command": "rm -rf build", "description": "Clean"}, "cwd": "/home/u/velmar"})";

TEST_F(PermissionRequestsTest, ShowsTheOldestOpenRequestAndTheNextOnceItIsAnswered) {
    // The newer request is put first, so the order of writing cannot be what brings the older one
    // up.
    put("codex-1766916000-41-aa.json", R"({"tool_name": "apply_patch", "tool_input": {"file_path": "/w/a.c"}})", t0 + 1s);
    put("claude-1766916000-40-bb.json", kBash, t0);

    const auto first = requests.poll(t0 + 2s, std::nullopt);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (Approval{"claude-1766916000-40-bb", "claude", "Bash", "rm -rf build", "velmar"}));

    ASSERT_TRUE(requests.answer(*first, "deny"));
    EXPECT_EQ(readFile(fileOf("claude-1766916000-40-bb.decision")), "deny");

    // A request with a decision beside it no longer counts as open, even though no script has
    // renamed that decision here, so the next one comes up.
    const auto second = requests.poll(t0 + 2500ms, std::nullopt);
    ASSERT_TRUE(second);
    // Without a command or description the file path is shown, and without a cwd there is no
    // project.
    EXPECT_EQ(*second, (Approval{"codex-1766916000-41-aa", "codex", "apply_patch", "/w/a.c", std::nullopt}));
}

TEST_F(PermissionRequestsTest, APendingRequestThatStaysIsKeptWithoutReadingItAgain) {
    put("claude-1-2-cc.json", kBash, t0);
    // The text differs on purpose from the command in the file. Reading the file again would give
    // "rm -rf build", so equality below proves that poll handed back `current` itself.
    const Approval shown{"claude-1-2-cc", "claude", "Bash", "what the notch shows", "velmar"};
    EXPECT_EQ(requests.poll(t0 + 1s, shown), shown);
    // Works because poll also remembers the id when it returns `current`; otherwise a request
    // could not be answered after a second poll.
    EXPECT_TRUE(requests.answer(shown, "allow"));
}

TEST_F(PermissionRequestsTest, AnsweredAndStaleRequestsAreRemoved) {
    // The .done file alone condemns this pair, though both are far younger than 115 s.
    put("claude-1-1-done.json", kBash, t0);
    put("claude-1-1-done.done", "allow", t0 + 1s);
    // Polled at t0 the limit is t0 - 115s. This request is one second past it and takes its
    // decision along, which at 100 s would not be stale by itself.
    put("claude-1-2-old.json", kBash, t0 - 116s);
    put("claude-1-2-old.decision", "deny", t0 - 100s);
    put("claude-1-3-aged.json", kBash, t0 - 115s);  // exactly at the limit: still open
    // Poll removes only the .json, .decision and .done of an id, so this file stays whatever its
    // age.
    put("claude-1-4-killed.tmp", "{", t0 - 200s);   // a script killed while copying
    // Answered but not yet fetched by a script: it is not shown, yet both files must stay, or the
    // script would never find its answer.
    put("claude-1-5-answered.json", kBash, t0 - 10s);
    put("claude-1-5-answered.decision", "ask", t0 - 5s);

    const auto pending = requests.poll(t0, std::nullopt);
    ASSERT_TRUE(pending);
    // The comparison is strict: made at exactly t0 - 115s is not before the limit.
    EXPECT_EQ(pending->id, "claude-1-3-aged");
    EXPECT_EQ(namesLeft(), (std::set<std::string>{"claude-1-3-aged.json", "claude-1-4-killed.tmp",
                                                  "claude-1-5-answered.json", "claude-1-5-answered.decision"}));

    // A second later the shown request is stale too: out of the notch, its file gone.
    EXPECT_EQ(requests.poll(t0 + 1s, pending), std::nullopt);
    EXPECT_EQ(namesLeft().count("claude-1-3-aged.json"), 0u);
    // The poll that found nothing also forgot the id, so a late click cannot write a decision for
    // a request that is gone.
    EXPECT_FALSE(requests.answer(*pending, "allow"));
}

TEST_F(PermissionRequestsTest, NoFolderMeansNoRequest) {
    // A `current` passed in is kept only while its file is among the open ones; it does not
    // survive on its own.
    EXPECT_EQ(requests.poll(t0, Approval{"claude-1-2-x", "claude", "", "", std::nullopt}), std::nullopt);
}

// A request that cannot be shown would otherwise keep every newer one out of the notch.
TEST_F(PermissionRequestsTest, ARequestThatCannotBeReadIsPassedOver) {
    // The first fails in the parser; the other two are valid JSON but not objects, which poll
    // checks separately.
    const std::vector<std::pair<const char*, const char*>> broken = {
        {"not JSON", "{\"tool_name\": "}, {"a list", "[1, 2]"}, {"a string", "\"Bash\""}};
    for (const auto& [name, content] : broken) {
        SCOPED_TRACE(name);
        fs::remove_all(paths.requestsFolder());
        put("claude-1-1-broken.json", content, t0);
        put("claude-1-2-fine.json", kBash, t0 + 1s);
        const auto pending = requests.poll(t0 + 2s, std::nullopt);
        ASSERT_TRUE(pending);
        EXPECT_EQ(pending->id, "claude-1-2-fine");
        // Passing over is not removing: the file stays until it is stale like any other.
        EXPECT_TRUE(fs::exists(fileOf("claude-1-1-broken.json")));
    }
    fs::remove(fileOf("claude-1-2-fine.json"));
    // With only the unreadable request left, poll gives nothing rather than an approval with blank
    // fields.
    EXPECT_EQ(requests.poll(t0 + 3s, std::nullopt), std::nullopt);
}

TEST_F(PermissionRequestsTest, OnlyTheRequestLastShownIsAnswered) {
    put("claude-1-1-aa.json", kBash, t0);
    put("claude-1-2-bb.json", kBash, t0 + 1s);
    // Equal to what poll would build for this request, so only the remembered id can make the
    // answers below fail.
    const Approval notShown = approvalFromRequest("claude-1-2-bb", nlohmann::json::parse(kBash));
    EXPECT_FALSE(requests.answer(notShown, "allow"));  // nothing shown yet

    const auto shown = requests.poll(t0 + 2s, std::nullopt);
    ASSERT_TRUE(shown);
    EXPECT_FALSE(requests.answer(notShown, "allow"));
    EXPECT_FALSE(fs::exists(fileOf("claude-1-2-bb.decision")));

    // An answer that cannot be written leaves the request open for another try.
    fs::rename(paths.requestsFolder(), temp.path() / "moved");
    // The failed write returns before the id is forgotten, which is why the same request can be
    // answered once the folder is back.
    EXPECT_FALSE(requests.answer(*shown, "deny"));
    fs::rename(temp.path() / "moved", paths.requestsFolder());
    EXPECT_TRUE(requests.answer(*shown, "deny"));
    // A successful answer clears the id, so a second click cannot overwrite "deny" with "allow".
    EXPECT_FALSE(requests.answer(*shown, "allow"));  // answered once
    EXPECT_EQ(readFile(fileOf("claude-1-1-aa.decision")), "deny");
}

TEST(ApprovalFromRequestTest, TakesWhatTheNotchShowsFromTheHookInput) {
    struct Case {
        const char* id;
        const char* input;
        Approval expected;
    };
    // Values of the wrong type count as absent: the command 3 gives way to the description, and a
    // tool_input that is plain text yields no command. The trailing slash of "/home/u/my project/"
    // is dropped before the last component is taken, while "/" stays as it is. The agent is told
    // by prefix alone, so "codexy" is codex too.
    const std::vector<Case> cases = {
        {"claude-1-2-x", "{}", {"claude-1-2-x", "claude", "", "", std::nullopt}},
        {"codex-1-2-x", R"({"tool_name": "shell", "tool_input": "ls"})", {"codex-1-2-x", "codex", "shell", "", std::nullopt}},
        {"claude-1-2-x", R"({"tool_input": {"command": "make", "file_path": "/a"}})", {"claude-1-2-x", "claude", "", "make", std::nullopt}},
        {"claude-1-2-x", R"({"tool_input": {"command": 3, "description": "Fetch", "file_path": "/a"}})", {"claude-1-2-x", "claude", "", "Fetch", std::nullopt}},
        {"claude-1-2-x", R"({"tool_name": "Edit", "tool_input": {"file_path": "/w/a.c"}})", {"claude-1-2-x", "claude", "Edit", "/w/a.c", std::nullopt}},
        {"claude-1-2-x", R"({"tool_name": 5, "cwd": "/home/u/my project/"})", {"claude-1-2-x", "claude", "", "", "my project"}},
        {"claude-1-2-x", R"({"cwd": "/"})", {"claude-1-2-x", "claude", "", "", "/"}},
        {"claude-1-2-x", R"({"cwd": 1})", {"claude-1-2-x", "claude", "", "", std::nullopt}},
        {"codexy-1-2-x", "{}", {"codexy-1-2-x", "codex", "", "", std::nullopt}},
    };
    for (const auto& c : cases) EXPECT_EQ(approvalFromRequest(c.id, nlohmann::json::parse(c.input)), c.expected) << c.input;
}

TEST_F(PermissionRequestsTest, EveryPollTouchesTheHeartbeat) {
    // Creating the heartbeat fails without its folder, and poll ignores that.
    requests.poll(t0, std::nullopt);
    EXPECT_FALSE(fs::exists(paths.appFolder)) << "before the first connect nothing is made";

    fs::create_directories(paths.appFolder);
    requests.poll(t0, std::nullopt);
    ASSERT_TRUE(fs::is_regular_file(paths.pollHeartbeat()));
    EXPECT_EQ(permissionsOf(paths.pollHeartbeat()), fs::perms(0600));
    // Set back an hour so that a recent time afterwards can only come from the next poll, which
    // now finds the file and merely updates its time.
    setModified(paths.pollHeartbeat(), Clock::now() - 1h);
    requests.poll(t0, std::nullopt);
    const auto touched = fs::last_write_time(paths.pollHeartbeat());
    // Both times are taken from the file clock, whose epoch may differ from the system clock's.
    const auto age = fs::file_time_type::clock::now() - touched;
    EXPECT_LT(std::chrono::abs(age), 10s) << "the file system's time, whatever the poll's clock says";
}

TEST_F(PermissionRequestsTest, ThePermissionScriptIsExecutableAndItsFolderPrivate) {
    fs::create_directories(paths.requestsFolder());
    // A folder that already exists with wider rights shows that the mode is set afterwards too,
    // not just on creation.
    fs::permissions(paths.requestsFolder(), fs::perms(0755));
    writePermissionScript(paths);
    EXPECT_EQ(permissionsOf(paths.permissionScript()), fs::perms(0755));
    EXPECT_EQ(permissionsOf(paths.requestsFolder()), fs::perms(0700));
}

// The script as an agent runs it: the hook input on standard input, the answer on standard output.
class PermissionScriptTest : public ::testing::Test {
protected:
    testsupport::TempDir temp;
    // Blanks and a quote in the path, as the shell must see them as one folder.
    AgentPaths paths{temp.path() / "home", temp.path() / "Application Support" / "o'q"};
    PermissionRequests requests{paths};

    // The order matters: writing the script makes the app folder, without which the poll could not
    // create the heartbeat. Polling does not bring the requests folder back, so if it exists
    // later, the script made it.
    void SetUp() override {
        writePermissionScript(paths);
        fs::remove_all(paths.requestsFolder());  // the script makes it itself
        requests.poll(Clock::now(), std::nullopt);  // the application looks for requests
    }
    // The argument becomes the prefix of the request id, from which approvalFromRequest tells the
    // agent.
    std::vector<std::string> agent(const char* argument) const {
        return {"/bin/sh", paths.permissionScript().string(), argument};
    }
    // Polls as the monitor does until a request is pending.
    std::optional<Approval> waitForRequest() {
        std::optional<Approval> pending;
        for (const auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
            // Polls with the real time, because the script's files carry real times. Each round
            // also refreshes the heartbeat, which keeps a waiting script from giving up.
            pending = requests.poll(Clock::now(), pending);
            if (pending) return pending;
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }
};

TEST_F(PermissionScriptTest, TheAnswerGivenInTheNotchReachesTheAgent) {
    struct Case {
        const char* decision;
        const char* printed;
    };
    // "ask" matches no branch of the script's case, so it prints nothing and still exits with 0.
    // The script prints without a final newline, hence the exact comparison.
    const std::vector<Case> cases = {
        {"deny", R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"deny","message":"Zamítnuto ve Velmaru."}}})"},
        {"allow", R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow"}}})"},
        {"ask", ""},
    };
    // The script exits before dropping a request unless pgrep finds a Tavrin process of this user.
    testing::RunningApplication application(temp.path() / "bin");
    ASSERT_TRUE(application.started());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.decision);
        testing::ScriptProcess script(agent("claude"), kBash, temp.path() / "agent.out");
        ASSERT_TRUE(script.started());

        const auto pending = waitForRequest();
        ASSERT_TRUE(pending);
        // Agent, seconds, process id and eight random bytes, which od writes as 16 hex digits once
        // blanks and newlines are removed.
        EXPECT_TRUE(std::regex_match(pending->id, std::regex("claude-[0-9]+-[0-9]+-[0-9a-f]{16}"))) << pending->id;
        EXPECT_EQ(*pending, (Approval{pending->id, "claude", "Bash", "rm -rf build", "velmar"}));
        EXPECT_EQ(readFile(paths.requestsFolder() / (pending->id + ".json")), kBash);
        EXPECT_EQ(permissionsOf(paths.requestsFolder()), fs::perms(0700));

        ASSERT_TRUE(requests.answer(*pending, c.decision));
        EXPECT_EQ(script.exitStatusWithin(10s), 0);
        EXPECT_EQ(script.output(), c.printed);
        // The script renames the decision before it prints, so after its exit the answer is found
        // under .done.
        EXPECT_EQ(readFile(paths.requestsFolder() / (pending->id + ".done")), c.decision);

        // This poll sees the .done file and clears the request away, so the next round starts with
        // an empty folder.
        EXPECT_EQ(requests.poll(Clock::now(), std::nullopt), std::nullopt);
        std::error_code error;
        EXPECT_TRUE(fs::is_empty(paths.requestsFolder(), error));
    }
}

TEST_F(PermissionScriptTest, TwoAgentsWaitingAreShownOneAfterTheOther) {
    testing::RunningApplication application(temp.path() / "bin");
    ASSERT_TRUE(application.started());
    testing::ScriptProcess claude(agent("claude"), kBash, temp.path() / "claude.out");
    // The second agent starts only once the first request is pending, which settles which of the
    // two is older.
    const auto first = waitForRequest();
    ASSERT_TRUE(first);
    testing::ScriptProcess codex(agent("codex"), R"({"tool_name": "shell", "tool_input": {"command": "ls"}})",
                                 temp.path() / "codex.out");
    ASSERT_TRUE(codex.started());
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(requests.poll(Clock::now(), first), first);

    ASSERT_TRUE(requests.answer(*first, "allow"));
    // Starts with nothing pending; the first request is passed over because its decision or .done
    // file is there. These polls also keep the heartbeat fresh for the second script.
    const auto second = waitForRequest();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->agent, "codex");
    EXPECT_EQ(second->command, "ls");
    ASSERT_TRUE(requests.answer(*second, "deny"));
    EXPECT_EQ(claude.exitStatusWithin(10s), 0);
    EXPECT_EQ(codex.exitStatusWithin(10s), 0);
    // Each output is checked for its own answer, so swapped answers would show.
    EXPECT_NE(claude.output().find("\"allow\""), std::string::npos);
    EXPECT_NE(codex.output().find("\"deny\""), std::string::npos);
}

// The notch is not shown with every overlay style: then the application runs but nobody looks for
// requests, and the agent must not wait two minutes for an answer that never comes.
TEST_F(PermissionScriptTest, AnApplicationThatDoesNotPollLeavesTheDecisionToTheAgentAtOnce) {
    testing::RunningApplication application(temp.path() / "bin");
    ASSERT_TRUE(application.started());
    struct Case {
        const char* name;
        std::function<void()> heartbeat;
    };
    const std::vector<Case> cases = {
        {"never polled", [&] { fs::remove(paths.pollHeartbeat()); }},
        {"last polled ten seconds ago", [&] { setModified(paths.pollHeartbeat(), Clock::now() - 10s); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Makes a fresh heartbeat for each round to spoil; the first round deletes the file that
        // the second one needs.
        requests.poll(Clock::now(), std::nullopt);
        c.heartbeat();
        const auto started = std::chrono::steady_clock::now();
        testing::ScriptProcess script(agent("claude"), kBash, temp.path() / "agent.out");
        ASSERT_TRUE(script.started());
        EXPECT_EQ(script.exitStatusWithin(10s), 0);
        // Far below the roughly 108 s (360 rounds of 0.3 s) of a script that waits to the end.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
        EXPECT_EQ(script.output(), "");
        EXPECT_FALSE(fs::exists(paths.requestsFolder()));
    }
}

TEST_F(PermissionScriptTest, WhenThePollsStopAWaitingScriptTakesItsRequestBack) {
    testing::RunningApplication application(temp.path() / "bin");
    ASSERT_TRUE(application.started());
    testing::ScriptProcess script(agent("codex"), kBash, temp.path() / "agent.out");
    const auto pending = waitForRequest();
    ASSERT_TRUE(pending);
    // The last poll is only a second or so old here, within the five seconds allowed, so the
    // script must still be running.
    EXPECT_EQ(script.exitStatusWithin(1s), std::nullopt) << "it waits while the polls go on";

    setModified(paths.pollHeartbeat(), Clock::now() - 10s);  // the application stopped looking
    // The script looks at the heartbeat in every round, about 0.3 s apart, so it notices quickly.
    EXPECT_EQ(script.exitStatusWithin(3s), 0);
    EXPECT_EQ(script.output(), "");
    // No poll was made since, so it was the script that removed the file.
    EXPECT_FALSE(fs::exists(paths.requestsFolder() / (pending->id + ".json")));
}

// Another user's application cannot answer, and its requests folder is not this one.
TEST_F(PermissionScriptTest, AnotherUsersApplicationDoesNotCount) {
    // Lets a process of another user pass through the temporary folder to reach the program below.
    fs::permissions(temp.path(), fs::perms::owner_all | fs::perms::others_exec);
    const fs::path other = temp.path() / "other";
    fs::create_directories(other);
    // A process is named after the path it was started by, so sleep run through this link is a
    // Tavrin to pgrep.
    fs::create_symlink("/bin/sleep", other / "Tavrin");
    // With a fresh heartbeat only the check of the user can turn the script away.
    requests.poll(Clock::now(), std::nullopt);
    // In a process namespace of its own, so that no other Tavrin on this machine counts either;
    // the script starts once the application is there.
    const auto run = [&](const std::vector<std::string>& namespaceArguments, const std::string& wrapper) {
        std::vector<std::string> argv = namespaceArguments;
        // pgrep reads /proc, so the new process namespace needs a /proc of its own. The fork is
        // needed because unshare itself stays outside that namespace and only its children are in
        // it.
        for (const char* argument : {"--pid", "--fork", "--mount-proc", "/bin/sh", "-c"}) argv.push_back(argument);
        argv.push_back(wrapper);
        testing::ScriptProcess script(argv, kBash, temp.path() / "agent.out");
        ASSERT_TRUE(script.started());
        EXPECT_EQ(script.exitStatusWithin(5s), 0);
        EXPECT_EQ(script.output(), "");
        EXPECT_FALSE(fs::exists(paths.requestsFolder()));
    };
    // Through exec the script takes the place of the shell that is the namespace's first process.
    // When it ends, the kernel ends the rest, so the 300 s sleep does not linger.
    const std::string script = "exec /bin/sh " + shellQuote(paths.permissionScript().string()) + " claude";
    {
        SCOPED_TRACE("the script asks who it is, and is told another uid than the application's");
        // The application runs as this user; the script's own uid, as `id` tells it, is another.
        const fs::path bin = temp.path() / "bin-other-uid";
        fs::create_directories(bin);
        // Placed first in PATH, this answers the script's `id -u` with 4242, a user for whom pgrep
        // finds no Tavrin.
        writeFile(bin / "id", "#!/bin/sh\necho 4242\n");
        fs::permissions(bin / "id", fs::perms::owner_all);
        // Waits for the application by name alone. Without the wait the script could leave merely
        // because nothing had started yet, and the test would prove nothing.
        const std::string wrapper = shellQuote((other / "Tavrin").string()) +
                                    " 300 & until pgrep -x Tavrin >/dev/null; do sleep 0.05; done; PATH=" +
                                    shellQuote(bin.string()) + ":\"$PATH\" " + script;
        // The user namespace lets an ordinary user create the process namespace as well.
        run({"unshare", "--user", "--map-root-user"}, wrapper);
    }
    // Only root may start a process as another user, so this part is left out otherwise.
    if (::geteuid() == 0) {
        SCOPED_TRACE("as root: the application started as another user");
        // Here the wait includes the user id, so the script starts only after the application has
        // really changed user.
        const std::string wrapper = "setpriv --reuid=65534 --regid=65534 --clear-groups " +
                                    shellQuote((other / "Tavrin").string()) +
                                    " 300 & until pgrep -x -u 65534 Tavrin >/dev/null; do sleep 0.05; done; " + script;
        run({"unshare"}, wrapper);
    }
}

// In a process namespace of its own the script sees no application, whatever else runs here.
TEST_F(PermissionScriptTest, WithoutTheApplicationTheScriptLeavesTheDecisionToTheAgent) {
    // The heartbeat from SetUp is still fresh, so the absent process alone decides.
    std::vector<std::string> alone = {"unshare", "--user", "--map-root-user", "--pid", "--fork", "--mount-proc"};
    for (auto& argument : agent("claude")) alone.push_back(argument);
    testing::ScriptProcess script(alone, kBash, temp.path() / "agent.out");
    ASSERT_TRUE(script.started());
    EXPECT_EQ(script.exitStatusWithin(5s), 0);
    EXPECT_EQ(script.output(), "");
    EXPECT_FALSE(fs::exists(paths.requestsFolder()));
}

}  // namespace
}  // namespace velmar::agents
