/*
 * Checks the log and status readers against real files in a temp folder, with a fixed `kNow` in
 * place of the current time. Most tests run a table of cases through one reader, rewriting the
 * same file for each case and naming the case when it fails. File ages are set by hand after
 * writing, so the newest-file tests do not depend on how fast they run. The tests at the read
 * bounds build files whose length is worked out to the byte from the reader's own constants.
 */
#include "app/companions/agents/agent_session_status.h"

#include <gtest/gtest.h>

#include <string>

#include "app/companions/agents/testing/file_times.h"
#include "tests/support/temp_dir.h"

namespace velmar::agents {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::setModified;
using testsupport::writeFile;

// 2026-12-28T10:00:00Z: late enough in the day that yesterday is one day folder back in UTC.
const TimePoint kNow{std::chrono::seconds(1798452000)};

// The time has to be set after the write, because writing gives the file the current time.
void writeLog(const fs::path& file, std::string_view content, TimePoint modified) {
    writeFile(file, content);
    setModified(file, modified);
}

// `start` then filler, so that a two-byte character straddles the end of the first 16 KiB.
std::string cutAtHeadBound(const std::string& start) {
    return start + std::string(codexHeadBytes - start.size() - 1, 'q') + "\xC5\xBE";
}

// The temp folder is a member, and gtest builds a new fixture for each test, so no files pass from
// one test to the next.
class AgentSessionStatusTest : public ::testing::Test {
protected:
    fs::path path(const std::string& relative) const { return home.path() / relative; }
    testsupport::TempDir home;
};

TEST(AgentActivityStateTest, TheLogsAgeGivesTheState) {
    // The ages sit on both sides of each bound: 7.9 s is still working and exactly 8 s is done,
    // 3,599.9 s is done and exactly an hour is idle.
    struct Case {
        std::optional<std::chrono::milliseconds> age;
        AgentState state;
    } cases[] = {
        {std::nullopt, AgentState::idle},
        {7900ms, AgentState::working},
        {8000ms, AgentState::done},
        {3'599'900ms, AgentState::done},
        {3'600'000ms, AgentState::idle},
        {-5000ms, AgentState::working},  // a clock set back: as fresh as can be
    };
    for (const auto& c : cases) {
        std::optional<NewestFile> newest;
        // The file need not exist, since only its time is looked at. A negative age puts that time
        // after `kNow`.
        if (c.age) newest = NewestFile{"a.jsonl", kNow - *c.age};
        EXPECT_EQ(activityState(newest, kNow), c.state) << (c.age ? c.age->count() : -1);
    }
}

TEST(AgentPercentLeftTest, TheUsedShareIsRoundedHalfAwayAndClamped) {
    // 87.5 tells the rounding rules apart: 12.5 left becomes 13, where rounding half to even would
    // give 12. The values of ±1e300 would not fit an int, so they show that the clamp comes before
    // the conversion.
    const std::pair<double, int> cases[] = {{12.5, 88}, {87.5, 13}, {130, 0}, {0, 100}, {100, 0},
                                            {-20, 100}, {33.4, 67}, {1e300, 0}, {-1e300, 100}};
    for (const auto& [used, left] : cases) EXPECT_EQ(percentLeft(used), left) << used;
}

TEST(AgentUtf8Test, OnlyTheCutEdgesAreForgiven) {
    const std::string e = "\xC3\xA9";       // é
    const std::string euro = "\xE2\x82\xAC";  // €
    // One literal is written in two pieces, "a\xFF" "b", because b is a hex digit and would
    // otherwise be read as part of the escape.
    struct Case {
        std::string bytes;
        bool cutAtStart;
        std::optional<std::string> text;
    } cases[] = {
        {"plain", false, "plain"},
        {e.substr(1) + "ab", true, "ab"},
        {euro.substr(1) + "ab", true, "ab"},
        {e.substr(1) + "ab", false, std::nullopt},  // no cut there: ill-formed
        {"ab" + euro.substr(0, 2), false, "ab"},
        {"ab" + euro.substr(0, 1), true, "ab"},
        {"a\xFF" "b", false, std::nullopt},
        {"a" + e.substr(0, 1) + "b", false, std::nullopt},  // cut in the middle is no cut
        {"\xC0\xAF", false, std::nullopt},                   // overlong
        {"\xED\xA0\x80", false, std::nullopt},               // surrogate
        {e + euro, true, e + euro},
    };
    // A case with broken bytes expects no text at all, not the part before the broken byte.
    for (const auto& c : cases) EXPECT_EQ(decodeCutUtf8(c.bytes, c.cutAtStart), c.text) << c.bytes;
}

TEST_F(AgentSessionStatusTest, TheNewestLogIsFoundUpToTwoLevelsDown) {
    const fs::path projects = path(".claude/projects");
    // Each deeper log is newer than the one above it, so the depth limit alone decides which one
    // wins.
    writeLog(projects / "top.jsonl", "{}", kNow - 50s);
    writeLog(projects / "a/one.jsonl", "{}", kNow - 40s);
    writeLog(projects / "a/b/two.jsonl", "{}", kNow - 30s);
    writeLog(projects / "a/b/c/three.jsonl", "{}", kNow - 1s);
    // three.jsonl is the newest of all, but lies three levels down and stays out of reach until
    // the depth is 3.
    EXPECT_EQ(newestFile(projects, 2, "jsonl"), (NewestFile{projects / "a/b/two.jsonl", kNow - 30s}));
    EXPECT_EQ(newestFile(projects, 1, "jsonl"), (NewestFile{projects / "a/one.jsonl", kNow - 40s}));
    EXPECT_EQ(newestFile(projects, 0, "jsonl"), (NewestFile{projects / "top.jsonl", kNow - 50s}));
    EXPECT_EQ(newestFile(projects, 3, "jsonl")->file, projects / "a/b/c/three.jsonl");
}

TEST_F(AgentSessionStatusTest, HiddenEntriesAndOtherExtensionsDoNotCount) {
    const fs::path folder = path("logs");
    // The only file that counts is also the oldest; each decoy log is 99 s newer and would win if
    // it were let in.
    writeLog(folder / "old.jsonl", "{}", kNow - 100s);
    writeLog(folder / ".hidden.jsonl", "{}", kNow - 1s);
    writeLog(folder / ".cache/inside.jsonl", "{}", kNow - 1s);
    writeLog(folder / "notes.json", "{}", kNow - 1s);
    writeLog(folder / "loud.JSONL", "{}", kNow - 1s);
    writeLog(folder / "copy.jsonl.bak", "{}", kNow - 1s);
    // A folder whose name ends in the right extension is searched, not returned.
    fs::create_directories(folder / "folder.jsonl");
    EXPECT_EQ(newestFile(folder, 2, "jsonl"), (NewestFile{folder / "old.jsonl", kNow - 100s}));
    EXPECT_EQ(newestFile(path("missing"), 2, "jsonl"), std::nullopt);
    // Opening a file as a folder fails, and that gives none just as a missing folder does.
    EXPECT_EQ(newestFile(folder / "old.jsonl", 2, "jsonl"), std::nullopt);  // not a folder
}

TEST_F(AgentSessionStatusTest, ATieKeepsTheFileFoundFirst) {
    const fs::path folder = path("logs");
    // The deeper file is written first, so the expected result follows from the level order of the
    // search and not from the order of writing.
    writeLog(folder / "deep/later.jsonl", "{}", kNow - 10s);
    writeLog(folder / "shallow.jsonl", "{}", kNow - 10s);
    EXPECT_EQ(newestFile(folder, 2, "jsonl")->file, folder / "shallow.jsonl");
}

TEST_F(AgentSessionStatusTest, ClaudesWorkingFolderIsTheLastOneInTheLog) {
    const fs::path log = path("log.jsonl");
    // The cases pin down that the search is textual: escapes come back as written, text that is no
    // JSON still matches, and a value without a closing quote does not.
    struct Case {
        const char* name;
        std::string content;
        std::optional<std::string> cwd;
    } cases[] = {
        {"the last of several", "{\"cwd\":\"/home/a/first\",\"type\":\"user\"}\n{\"cwd\":\"/srv/second\"}\n{\"x\":1}\n",
         "/srv/second"},
        {"escapes stay", "{\"cwd\":\"/home/a/caf\\u00e9\"}\n", "/home/a/caf\\u00e9"},
        // The pattern stops at the first quote, escaped or not.
        {"an escaped quote ends it", "{\"cwd\":\"/home/a/say \\\"hi\\\"\"}\n", "/home/a/say \\"},
        {"an empty entry does not match", "{\"cwd\":\"/srv/real\"}\n{\"cwd\":\"\"}\n", "/srv/real"},
        {"not JSON at all", "text \"cwd\":\"/opt/x\" text", "/opt/x"},
        {"none", "{\"type\":\"user\"}\n", std::nullopt},
        {"unclosed", "{\"cwd\":\"/home/a", std::nullopt},
    };
    for (const auto& c : cases) {
        writeFile(log, c.content);
        EXPECT_EQ(claudeCwd(log), c.cwd) << c.name;
    }
    EXPECT_EQ(claudeCwd(path("missing.jsonl")), std::nullopt);
}

TEST_F(AgentSessionStatusTest, OnlyTheLast64KiBOfAClaudeLogAreRead) {
    const fs::path log = path("log.jsonl");
    // As long as the whole tail, so any line written before it lies just outside the read.
    const std::string filler(claudeTailBytes, 'x');
    writeFile(log, "{\"cwd\":\"/home/a/early\"}\n" + filler);
    EXPECT_EQ(claudeCwd(log), std::nullopt);
    // The first line has 24 bytes and the filler now 65,436, together 65,460: less than the bound,
    // so the file is read from its start.
    writeFile(log, "{\"cwd\":\"/home/a/early\"}\n" + filler.substr(100));
    EXPECT_EQ(claudeCwd(log), "/home/a/early");
}

TEST_F(AgentSessionStatusTest, ACharacterCutByTheBoundOrHalfWrittenKeepsTheLogReadable) {
    const fs::path log = path("log.jsonl");
    const std::string line = "{\"cwd\":\"/home/a/čaj\"}\n";
    // "ž" (two bytes) straddles the start of the last 64 KiB.
    const std::string tail(claudeTailBytes - line.size() - 2, 'y');
    writeFile(log, std::string(10, 'a') + "\xC5\xBE" + tail + "\n" + line);
    // Confirms the sum: ten letters and the first byte of the character lie before the tail, which
    // therefore begins with a lone continuation byte.
    ASSERT_EQ(fs::file_size(log) - claudeTailBytes, 11u);
    EXPECT_EQ(claudeCwd(log), "/home/a/čaj");

    // The agent is still writing the last line, and its last character is half there.
    writeFile(log, line + "{\"text\":\"\xE2\x82");
    EXPECT_EQ(claudeCwd(log), "/home/a/čaj");

    // A broken byte elsewhere is no cut.
    writeFile(log, line + "\xFF\n");
    EXPECT_EQ(claudeCwd(log), std::nullopt);
}

TEST_F(AgentSessionStatusTest, TheStatusFileSetsTheLimitAndTheProjectEachOnItsOwn) {
    const fs::path status = path("Velmar/claude-status.json");
    // The folder is already set and both limit fields are empty, so a case shows what was written
    // as well as what was left alone.
    const AgentStatus start{AgentState::working, "/from/log", std::nullopt, std::nullopt};
    struct Case {
        const char* name;
        std::optional<std::string> content;
        AgentStatus expected;
    } cases[] = {
        {"everything",
         R"({"display_name":"Opus","rate_limits":{"five_hour":{"used_percentage":12.5,"resets_at":1798459200}},
             "workspace":{"project_dir":"/home/a/notes"}})",
         {AgentState::working, "/home/a/notes", 88, TimePoint(std::chrono::seconds(1798459200))}},
        {"workspace only", R"({"workspace":{"project_dir":"/home/a/web"}})",
         {AgentState::working, "/home/a/web", std::nullopt, std::nullopt}},
        {"limit without reset", R"({"rate_limits":{"five_hour":{"used_percentage":87.5}}})",
         {AgentState::working, "/from/log", 13, std::nullopt}},
        {"reset without share", R"({"rate_limits":{"five_hour":{"resets_at":1798459200.5}}})",
         {AgentState::working, "/from/log", std::nullopt, TimePoint(std::chrono::milliseconds(1798459200500))}},
        {"wrong types", R"({"rate_limits":{"five_hour":{"used_percentage":"12","resets_at":true}},
                            "workspace":{"project_dir":7}})",
         start},
        {"five_hour not an object", R"({"rate_limits":{"five_hour":[1]},"workspace":[]})", start},
        {"not an object", "[1,2]", start},
        {"not JSON", "{\"rate_limits\":", start},
        {"missing", std::nullopt, start},
    };
    for (const auto& c : cases) {
        // Without the removal, the case that has no file would still find the one from the case
        // before.
        fs::remove(status);
        if (c.content) writeFile(status, *c.content);
        // A new copy for each case, since the call changes the value in place.
        AgentStatus value = start;
        applyStatusFile(status, value);
        EXPECT_EQ(value, c.expected) << c.name;
    }
}

TEST_F(AgentSessionStatusTest, CodexSessionsAreLookedForInTodaysAndYesterdaysFolderOnly) {
    const fs::path sessions = path(".codex/sessions");
    // The newest log so far, but in a folder two days back: the folder's date decides whether a
    // log is looked at, not its age.
    writeLog(sessions / "2026/12/26/two-days.jsonl", "{}", kNow - 1s);
    EXPECT_EQ(newestCodexSession(sessions, kNow, "UTC"), std::nullopt);

    writeLog(sessions / "2026/12/27/yesterday.jsonl", "{}", kNow - 20s);
    EXPECT_EQ(newestCodexSession(sessions, kNow, "UTC"),
              (NewestFile{sessions / "2026/12/27/yesterday.jsonl", kNow - 20s}));

    writeLog(sessions / "2026/12/28/today.jsonl", "{}", kNow - 30s);
    // Today's log is 30 s old and yesterday's 20 s, so the newer one wins although today's folder
    // has a log.
    EXPECT_EQ(newestCodexSession(sessions, kNow, "UTC")->file, sessions / "2026/12/27/yesterday.jsonl");
    // Now both are 20 s old, and the tie goes to today's folder.
    setModified(sessions / "2026/12/28/today.jsonl", kNow - 20s);
    EXPECT_EQ(newestCodexSession(sessions, kNow, "UTC")->file, sessions / "2026/12/28/today.jsonl");

    // Only the day folder itself: no deeper files.
    writeLog(sessions / "2026/12/28/sub/deeper.jsonl", "{}", kNow);
    EXPECT_EQ(newestCodexSession(sessions, kNow, "UTC")->file, sessions / "2026/12/28/today.jsonl");

    // The days of the given zone: at 10:00 UTC it is midnight of the 29th on Kiritimati.
    writeLog(sessions / "2026/12/29/kiritimati.jsonl", "{}", kNow - 5s);
    // In UTC the 29th is tomorrow and is not searched. Kiritimati is 14 hours ahead, so there the
    // 29th is today, and its log of 5 s beats the 20 s one from the 28th.
    EXPECT_EQ(newestCodexSession(sessions, kNow, "UTC")->file, sessions / "2026/12/28/today.jsonl");
    EXPECT_EQ(newestCodexSession(sessions, kNow, "Pacific/Kiritimati")->file, sessions / "2026/12/29/kiritimati.jsonl");
}

TEST_F(AgentSessionStatusTest, CodexsWorkingFolderComesFromTheFirstLine) {
    const fs::path log = path("rollout.jsonl");
    // In the overlong case the padding alone is as long as the read bound, so the line's closing
    // brace is never read and the JSON stays incomplete.
    struct Case {
        const char* name;
        std::string content;
        std::optional<std::string> cwd;
    } cases[] = {
        {"first line", "{\"type\":\"session_meta\",\"payload\":{\"cwd\":\"/home/a/app\"}}\n{\"payload\":{\"cwd\":\"/x\"}}\n",
         "/home/a/app"},
        {"empty lines before it", "\n\n{\"payload\":{\"cwd\":\"/home/a/app\"}}", "/home/a/app"},
        {"only a later line has it", "{\"type\":\"x\"}\n{\"payload\":{\"cwd\":\"/x\"}}\n", std::nullopt},
        {"cwd at the top", "{\"cwd\":\"/home/a/app\"}\n", std::nullopt},
        {"cwd not text", "{\"payload\":{\"cwd\":1}}\n", std::nullopt},
        {"not JSON", "{\"payload\":\n", std::nullopt},
        {"empty", "", std::nullopt},
        {"first line too long",
         "{\"payload\":{\"cwd\":\"/home/a/app\"},\"pad\":\"" + std::string(codexHeadBytes, 'p') + "\"}\n", std::nullopt},
        // A character cut by the 16 KiB bound does not spoil the first line.
        {"cut character", cutAtHeadBound("{\"payload\":{\"cwd\":\"/home/a/app\"}}\n"), "/home/a/app"},
    };
    for (const auto& c : cases) {
        writeFile(log, c.content);
        EXPECT_EQ(codexCwd(log), c.cwd) << c.name;
    }
    EXPECT_EQ(codexCwd(path("missing.jsonl")), std::nullopt);
}

TEST_F(AgentSessionStatusTest, CodexsLimitIsTheLatestReadablePrimaryLimit) {
    const fs::path log = path("rollout.jsonl");
    // The two good lines give different readings, 12.5 used making 88 left and 87.5 making 13, so
    // the result shows which line was taken.
    const std::string inPayload =
        R"({"type":"event_msg","payload":{"type":"token_count","rate_limits":{"primary":{"used_percent":12.5,"resets_at":1798459200}}}})";
    const std::string atTop = R"({"rate_limits":{"primary":{"used_percent":87.5}}})";
    // Contains the text the reader filters by, but no primary limit, so it is parsed and then
    // passed over.
    const std::string noPrimary = R"({"payload":{"rate_limits":{"secondary":{"used_percent":5}}}})";
    // Also passes the text filter, but breaks off before its object is closed.
    const std::string broken = R"({"rate_limits":{"primary":)";
    // In the cut-character case the file is one byte longer than the bound: 2 for the character,
    // the line, a newline, the spaces and a last newline. The tail thus begins with the
    // character's second byte, which must be dropped before the line can be read.
    struct Case {
        const char* name;
        std::string content;
        std::optional<LimitReading> limit;
    } cases[] = {
        {"inside payload", inPayload + "\n{\"type\":\"other\"}\n", LimitReading{88, TimePoint(std::chrono::seconds(1798459200))}},
        {"at the top", atTop + "\n", LimitReading{13, std::nullopt}},
        {"the last one wins", inPayload + "\n" + atTop + "\n", LimitReading{13, std::nullopt}},
        {"unusable later lines are passed over", inPayload + "\n" + noPrimary + "\n" + broken + "\n",
         LimitReading{88, TimePoint(std::chrono::seconds(1798459200))}},
        // A payload without limits hides those at the top of the same line.
        {"payload wins over the top", R"({"payload":{"x":1},"rate_limits":{"primary":{"used_percent":1}}})", std::nullopt},
        {"used share not a number", R"({"rate_limits":{"primary":{"used_percent":"9"}}})", std::nullopt},
        {"none", "{\"type\":\"x\"}\n", std::nullopt},
        {"beyond the last 256 KiB", inPayload + "\n" + std::string(codexTailBytes, ' ') + "\n", std::nullopt},
        {"a character cut at the start of the tail",
         "\xC5\xBE" + inPayload + "\n" + std::string(codexTailBytes - inPayload.size() - 3, ' ') + "\n",
         LimitReading{88, TimePoint(std::chrono::seconds(1798459200))}},
    };
    // The long runs of spaces form a line of their own that is not empty but never mentions a
    // limit, so the search goes past it.
    for (const auto& c : cases) {
        writeFile(log, c.content);
        EXPECT_EQ(codexLimits(log), c.limit) << c.name;
    }
    EXPECT_EQ(codexLimits(path("missing.jsonl")), std::nullopt);
}

}  // namespace
}  // namespace velmar::agents
