/*
 * Runs both installers on real files in a temporary folder, starts the generated status-line
 * script with /bin/sh, and compares settings, backups, links, modes and output with what is
 * expected. A connect leaves settings, a backup and scripts behind that steer the next one, so the
 * table-driven tests that connect clear the home folder before each case, and the app folder where
 * its leftovers matter. The last two suites check shell quoting and the recognition of hook
 * entries on plain values, without files.
 */
#include "app/companions/agents/agent_hooks.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/companions/agents/testing/script_process.h"
#include "platform/files/testing/scoped_data_home.h"
#include "tests/support/temp_dir.h"

namespace velmar::agents {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::testing::permissionsOf;
using testsupport::readFile;
using testsupport::writeFile;

// GoogleTest builds a new fixture for each test, so no test sees files of another; within one test
// the cases share the folder and must clear it themselves.
class AgentHooksTest : public ::testing::Test {
protected:
    // Has to stay declared before `paths`, which is built from it: members are initialised in the
    // order of their declaration.
    testsupport::TempDir temp;
    // A blank in the data folder, as under "Application Support", keeps the quoting honest.
    AgentPaths paths{temp.path() / "home", temp.path() / "data home"};

    // Parsed by the library directly and not by the reader under test, so numbers come back as
    // JSON numbers and compare with plain ints such as 120.
    json settingsJson() const { return json::parse(readFile(paths.claudeSettings()).value()); }
    // Spells the suffix out, so a change of the backup's name in the installers shows up here as a
    // failure.
    fs::path backupOf(const fs::path& file) const { return fs::path(file.string() + ".velmar-backup"); }
    std::string ourCommand(std::string_view agent) const {
        return shellQuote(paths.permissionScript().string()) + " " + std::string(agent);
    }
    // The commands of the "PermissionRequest" entries, in order.
    static std::vector<std::string> permissionCommands(const json& hooks) {
        std::vector<std::string> commands;
        for (const auto& entry : hooks.at("PermissionRequest")) {
            // Entries of other shapes are skipped, not reported, so tests that care about them
            // compare the whole list or its size. A hook without a "command" would make at() throw
            // below.
            if (!entry.is_object() || !entry.contains("hooks")) continue;
            for (const auto& hook : entry.at("hooks")) commands.push_back(hook.at("command").get<std::string>());
        }
        return commands;
    }
    // The two agents whose files we edit, each with its installer and its file.
    struct Agent {
        const char* name;
        void (*install)(const AgentPaths&);
        fs::path file;
    };
    std::vector<Agent> bothAgents() const {
        return {{"claude", installClaudeHooks, paths.claudeSettings()}, {"codex", installCodexHooks, paths.codexHooks()}};
    }
    // Runs the status-line script as Claude Code does and returns what it printed.
    std::string runStatusLine(const std::string& input) {
        // The script is handed to /bin/sh as an argument, which works without the execute bit; the
        // mode therefore needs its own check with permissionsOf.
        testing::ScriptProcess line({"/bin/sh", paths.statusLineScript().string()}, input, temp.path() / "line.out");
        EXPECT_EQ(line.exitStatusWithin(std::chrono::seconds(10)), 0);
        return line.output();
    }
};

TEST_F(AgentHooksTest, ConnectingClaudeKeepsTheUsersSettingsAndBacksThemUp) {
    // Holds one of each thing that must survive: plain settings, a status line whose command has
    // quotes of its own, a hook for another event, and another tool's "PermissionRequest" entry.
    const std::string original = R"({
  "model": "opus",
  "env": {"EDITOR": "vim"},
  "statusLine": {"type": "command", "command": "sed 's/^/mine:/'"},
  "hooks": {
    "PreToolUse": [{"matcher": "Bash", "hooks": [{"type": "command", "command": "audit.sh"}]}],
    "PermissionRequest": [{"hooks": [{"type": "command", "command": "other-tool.sh"}]}]
  }
})";
    writeFile(paths.claudeSettings(), original);

    installClaudeHooks(paths);

    // Compares text, not parsed JSON: the backup must have the original's line breaks and key
    // order, which a copy written out again from the parsed settings would lose.
    EXPECT_EQ(readFile(backupOf(paths.claudeSettings())), original);
    const json settings = settingsJson();
    EXPECT_EQ(settings.at("model"), "opus");
    EXPECT_EQ(settings.at("env"), json::parse(R"({"EDITOR": "vim"})"));
    EXPECT_EQ(settings.at("hooks").at("PreToolUse").at(0).at("matcher"), "Bash");
    // Comparing the whole object also shows that nothing of the user's old "statusLine" is left
    // mixed into ours.
    EXPECT_EQ(settings.at("statusLine"),
              (json{{"type", "command"}, {"command", shellQuote(paths.statusLineScript().string())}}));
    EXPECT_EQ(permissionCommands(settings.at("hooks")), (std::vector<std::string>{"other-tool.sh", ourCommand("claude")}));
    EXPECT_EQ(settings.at("hooks").at("PermissionRequest").at(1),
              (json{{"hooks", json::array({{{"type", "command"}, {"command", ourCommand("claude")}, {"timeout", 120}}})}}));

    // Sorted keys and plain slashes, as the file is meant to be read by people too.
    const std::string text = readFile(paths.claudeSettings()).value();
    EXPECT_EQ(text.find("\\/"), std::string::npos);
    // The original has "model" first and "env" after it, so this order can only come from the
    // writing.
    EXPECT_LT(text.find("\"env\""), text.find("\"hooks\""));
    EXPECT_LT(text.find("\"hooks\""), text.find("\"model\""));
    EXPECT_LT(text.find("\"model\""), text.find("\"statusLine\""));

    EXPECT_EQ(permissionsOf(paths.statusLineScript()), fs::perms(0755));
    EXPECT_EQ(permissionsOf(paths.permissionScript()), fs::perms(0755));
    EXPECT_TRUE(claudeHookInstalled(paths.statusLineScript(), paths.claudeSettings()));

    // The user's status line keeps running behind ours, byte for byte, on the same data.
    const std::string status = R"({"display_name":"Opus","workspace":{"project_dir":"/w/velmar"}})";
    // The user's sed puts "mine:" before the line it gets, so the expected output is that prefix
    // and the unchanged JSON. It shows that the command kept its quotes on the way through the
    // script.
    EXPECT_EQ(runStatusLine(status), "mine:" + status);
    EXPECT_EQ(readFile(paths.statusFile()), status);
}

TEST_F(AgentHooksTest, ConnectingClaudeTwiceLeavesOneEntryOfOursAndAScriptThatDoesNotCallItself) {
    writeFile(paths.claudeSettings(),
              R"({"hooks": {"PermissionRequest": [{"hooks": [{"type": "command", "command": "other-tool.sh"}]}]}})");
    const std::string original = readFile(paths.claudeSettings()).value();
    installClaudeHooks(paths);
    // Now the settings name our script, so the user's command is looked up in the script. That one
    // ends in the display-name printer, which reads as no command, and the same script is written
    // again.
    installClaudeHooks(paths);

    EXPECT_EQ(readFile(backupOf(paths.claudeSettings())), original) << "the backup is of the file before the first connect";
    EXPECT_EQ(permissionCommands(settingsJson().at("hooks")),
              (std::vector<std::string>{"other-tool.sh", ourCommand("claude")}));
    const std::string script = readFile(paths.statusLineScript()).value();
    // A script naming itself would start itself anew on each run; its text holds the status file's
    // path but must not hold its own name.
    EXPECT_EQ(script.find("claude-statusline.sh"), std::string::npos);
    // The name sits inside "model" here: sed searches the text and does not care how deep the
    // member lies.
    EXPECT_EQ(runStatusLine(R"({"model":{"id":"x","display_name":"Sonnet 4"},"cost":{}})"), "Sonnet 4");
}

// After a reinstall or a cleared data folder the settings name our script already; the user's
// own command lives on in the script, or in the backup once the script is gone.
TEST_F(AgentHooksTest, ConnectingAgainKeepsTheUsersStatusLineAndTheFirstBackup) {
    const std::string original = R"({"statusLine": {"type": "command", "command": "sed 's/^/mine:/'"}, "model": "opus"})";
    struct Case {
        const char* name;
        std::function<void()> between;  // what happened between the two connects
    };
    // The first case finds the user's command in the script. The other three have to take it from
    // the backup, which lies beside the settings and so outlives a cleared app folder. The edited
    // script has two lines, too few for the four that commandInScript wants, so it is not taken
    // for ours.
    const std::vector<Case> cases = {
        {"nothing", [] {}},
        {"the script removed", [&] { fs::remove(paths.statusLineScript()); }},
        {"the data folder cleared", [&] { fs::remove_all(paths.appFolder); }},
        {"the script not ours", [&] { writeFile(paths.statusLineScript(), "#!/bin/sh\necho edited\n"); }},
    };
    const std::string status = R"({"display_name":"Opus"})";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(temp.path() / "home");
        // The app folder goes too, or the script of the previous case would still be there for the
        // first connect.
        fs::remove_all(paths.appFolder);
        writeFile(paths.claudeSettings(), original);
        installClaudeHooks(paths);
        c.between();
        installClaudeHooks(paths);
        // The third connect reads the script that the second one rebuilt, so a command recovered
        // from the backup must have been written back in a form that can be found again.
        installClaudeHooks(paths);

        // From the second connect on, the settings hold entries of ours, so the existing backup
        // must be left alone; otherwise it would now name our script and the user's command would
        // be lost with it.
        EXPECT_EQ(readFile(backupOf(paths.claudeSettings())), original);
        EXPECT_EQ(settingsJson().at("statusLine").at("command"), shellQuote(paths.statusLineScript().string()));
        EXPECT_EQ(settingsJson().at("model"), "opus");
        EXPECT_EQ(runStatusLine(status), "mine:" + status);
    }
}

TEST_F(AgentHooksTest, ConnectingClaudeWithoutSettingsCreatesThemWithoutABackup) {
    installClaudeHooks(paths);

    EXPECT_FALSE(fs::exists(backupOf(paths.claudeSettings())));
    const json settings = settingsJson();
    // Exactly "statusLine" and "hooks": starting from nothing, no other key is added.
    EXPECT_EQ(settings.size(), 2u);
    EXPECT_EQ(permissionCommands(settings.at("hooks")), (std::vector<std::string>{ourCommand("claude")}));
    // "{}" has no display name, so the printer writes nothing and still ends with status 0.
    EXPECT_EQ(runStatusLine("{}"), "");
}

// Whatever another tool keeps under "PermissionRequest" stays; a status line that is no command
// of the user's is ours to replace (the backup keeps it).
TEST_F(AgentHooksTest, OtherToolsEntriesOfAnyShapeStayAndAStatusLineOfAnotherTypeIsReplaced) {
    struct Case {
        const char* name;
        const char* settings;
        json expectedHooks;  // with our entry last under "PermissionRequest"
    };
    // The library turns a braced list of pairs that start with a string into an object, so real
    // lists are spelled json::array here and in the cases.
    const json ours = {{"hooks", json::array({{{"type", "command"}, {"command", ourCommand("claude")}, {"timeout", 120}}})}};
    const std::vector<Case> cases = {
        {"entries that are no objects", R"({"hooks": {"PermissionRequest": [{"hooks": []}, 3, "text", null, [1]]}})",
         {{"PermissionRequest", json::array({{{"hooks", json::array()}}, 3, "text", nullptr, json::array({1}), ours})}}},
        {"an entry of ours among them", R"({"hooks": {"PermissionRequest": [7, {"hooks": [{"command": "/old/agent-permission.sh claude"}]}, {"matcher": "x"}]}})",
         {{"PermissionRequest", json::array({7, {{"matcher", "x"}}, ours})}}},
        {"PermissionRequest null", R"({"hooks": {"PermissionRequest": null, "Stop": []}})",
         {{"PermissionRequest", json::array({ours})}, {"Stop", json::array()}}},
        {"hooks null", R"({"hooks": null})", {{"PermissionRequest", json::array({ours})}}},
        {"statusLine plain text", R"({"statusLine": "plain text"})", {{"PermissionRequest", json::array({ours})}}},
        {"statusLine without a command", R"({"statusLine": {"type": "command"}})", {{"PermissionRequest", json::array({ours})}}},
        {"a command that is a number", R"({"statusLine": {"type": "command", "command": 2.5}})", {{"PermissionRequest", json::array({ours})}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The app folder stays, with the script of the case before. That does no harm to the next
        // case: its settings name no script of ours, so the old script is not read for a user
        // command.
        fs::remove_all(temp.path() / "home");
        writeFile(paths.claudeSettings(), c.settings);
        installClaudeHooks(paths);
        // Compares the whole "hooks" object, which covers the order of the entries, values such as
        // 3 or null among them, and events beside "PermissionRequest".
        EXPECT_EQ(settingsJson().at("hooks"), c.expectedHooks);
        EXPECT_EQ(settingsJson().at("statusLine").at("command"), shellQuote(paths.statusLineScript().string()));
        EXPECT_EQ(runStatusLine(R"({"display_name":"Opus"})"), "Opus");
        // The case with an old entry of ours gets a backup too: such an entry only protects a
        // backup that exists, and here there is none yet.
        EXPECT_EQ(readFile(backupOf(paths.claudeSettings())), c.settings);
    }
}

// The user's settings are never replaced by a file we could not read as an object, back up or
// merge our entry into; the alert says why in Czech before the system's words.
TEST_F(AgentHooksTest, AFileThatCannotBeEditedSafelyIsLeftAloneAndTheReasonThrown) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;  // puts the case at the agent's path
        const char* reason;                          // the Czech sentence's gist
    };
    // Returns a function that writes the given text when it is called. It keeps only the pointer,
    // which is enough for string literals, as they live as long as the program.
    const auto content = [](const char* text) { return [text](const fs::path& file) { writeFile(file, text); }; };
    const std::vector<Case> cases = {
        {"a list at the top", content("[1, 2]"), "neobsahuje objekt JSON"},
        {"a string at the top", content("\"text\""), "neobsahuje objekt JSON"},
        {"a number at the top", content("1.50"), "neobsahuje objekt JSON"},
        {"not JSON", content("{\"model\": "), "není platný JSON"},
        {"backup cannot be written",
         [](const fs::path& file) {
             writeFile(file, R"({"model": "opus"})");
             fs::create_directories(fs::path(file.string() + ".velmar-backup"));  // a folder is in the way
         },
         "Zálohu souboru"},
        {"hooks a list", content(R"({"hooks": [1, 2]})"), "Položka „hooks“ v souboru"},
        {"hooks a text", content(R"({"hooks": "mine"})"), "není objekt, takže do ní nejde přidat propojení"},
        {"PermissionRequest an object", content(R"({"hooks": {"PermissionRequest": {"a": 1}}})"), "„PermissionRequest“ v souboru"},
        {"PermissionRequest a number", content(R"({"hooks": {"PermissionRequest": 3}})"), "není seznam"},
        {"a FIFO", [](const fs::path& file) {
             fs::create_directories(file.parent_path());
             // An ASSERT returns from the function it stands in, here only the lambda, and needs
             // that function to return void.
             ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
         }, "není obyčejný soubor"},
        {"a folder", [](const fs::path& file) { fs::create_directories(file); }, "není obyčejný soubor"},
        {"a link that leads nowhere", [](const fs::path& file) {
             fs::create_directories(file.parent_path());
             fs::create_symlink(file.parent_path() / "gone.json", file);
         }, "je odkaz na soubor, který nejde otevřít"},
    };
    const std::vector<Agent> agents = bothAgents();
    // What is at the path, to see that it was not touched.
    const auto snapshot = [](const fs::path& file) {
        // Looks at the path itself without following links, and reads content only from regular
        // files: opening a FIFO with no writer would block the test.
        const auto status = fs::symlink_status(file);
        std::string kind = std::to_string(static_cast<int>(status.type()));
        if (fs::is_regular_file(status)) kind += ":" + readFile(file).value();
        if (fs::is_symlink(status)) kind += ":" + fs::read_symlink(file).string();
        return kind;
    };
    for (const auto& agent : agents) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(agent.name) + ": " + c.name);
            fs::remove_all(temp.path() / "home");
            c.make(agent.file);
            const std::string before = snapshot(agent.file);
            // Noted before the install, because afterwards a folder at the backup's path could not
            // be told from one that the installer made.
            const bool backupBlocked = fs::is_directory(backupOf(agent.file));
            try {
                agent.install(paths);
                // ADD_FAILURE records the failure and goes on, so the checks below still tell
                // whether the file was touched.
                ADD_FAILURE() << "no error";
            } catch (const AgentConnectError& error) {
                const std::string what = error.what();
                EXPECT_NE(error.sentence().find(c.reason), std::string::npos) << what;
                EXPECT_NE(error.sentence().find(agent.file.string()), std::string::npos) << what;
                // The message starts with the sentence for the user, and the technical part
                // follows after a blank line.
                EXPECT_TRUE(what.starts_with(error.sentence())) << what;
                EXPECT_NE(what.find("\n\nTechnické podrobnosti: "), std::string::npos) << what;
            }
            EXPECT_EQ(snapshot(agent.file), before);
            EXPECT_EQ(fs::is_directory(backupOf(agent.file)), backupBlocked);
            if (!backupBlocked) {
                EXPECT_FALSE(fs::exists(backupOf(agent.file)));
            }
            // Holds for both agents: Claude's installer refuses before it writes this script, and
            // Codex's does not write it at all. The permission script is left out of the check, as
            // Codex's installer writes it before reading the settings.
            EXPECT_FALSE(fs::exists(paths.statusLineScript()));
            fs::remove_all(paths.appFolder);
        }
    }
}

// The settings are the user's: numbers come back as they were written, not as the library's
// doubles, and a command that is no text is never run.
TEST_F(AgentHooksTest, NumbersKeepTheTextTheyWereWrittenWith) {
    // Each number would change on its way through a double or a 64-bit integer, or is a plain one
    // for comparison: 18446744073709551616 is 2^64, one more than an unsigned 64-bit integer
    // holds, and 0.10 would come back as 0.1. One number sits in a list and one in another tool's
    // entry, so nested values and the merge are covered.
    const std::string original = R"({
  "big": 123456789012345678901234567890,
  "beyond64": 18446744073709551616,
  "ratio": 0.10,
  "exponent": 1E+3,
  "small": -2.50e-7,
  "count": 42,
  "negative": -7,
  "list": [1.0, 2.000, {"deep": 3.14159265358979323846}],
  "hooks": {"PermissionRequest": [{"weight": 1.5e0}]}
})";
    struct Agent {
        const char* name;
        void (*install)(const AgentPaths&);
        fs::path file;
    };
    fs::create_directories(paths.codexFolder());
    for (const Agent& agent : {Agent{"claude", installClaudeHooks, paths.claudeSettings()},
                               Agent{"codex", installCodexHooks, paths.codexHooks()}}) {
        SCOPED_TRACE(agent.name);
        writeFile(agent.file, original);
        agent.install(paths);
        // The second connect reads what the first one wrote, so the numbers have to survive two
        // rounds of reading and writing.
        agent.install(paths);

        const std::string text = readFile(agent.file).value();
        for (const char* written : {"123456789012345678901234567890", "18446744073709551616", "0.10", "1E+3",
                                    "-2.50e-7", "42", "-7", "1.0", "2.000", "3.14159265358979323846", "1.5e0"}) {
            EXPECT_NE(text.find(written), std::string::npos) << written << " in\n" << text;
        }
        EXPECT_EQ(text.find("\"velmar"), std::string::npos) << "no marker is left behind:\n" << text;
        const json file = json::parse(text);
        // The library reads a number here, so the original text was not kept by turning it into a
        // JSON string.
        EXPECT_EQ(file.at("count"), 42);
        // The other tool's entry and one of ours: the second connect replaced our entry and did
        // not add another.
        EXPECT_EQ(file.at("hooks").at("PermissionRequest").size(), 2u);
        EXPECT_EQ(readFile(backupOf(agent.file)), original);
    }
}

// Dotfile managers keep the settings as a link: the link stays, the file it leads to is rewritten
// (through a temporary file beside it), and the backup lies beside the link.
TEST_F(AgentHooksTest, ALinkedSettingsFileStaysALinkAndTheFileBehindItIsRewritten) {
    const fs::path dotfiles = temp.path() / "dotfiles";
    struct Case {
        const char* name;
        fs::path linkTarget;  // as the link holds it
    };
    // A relative target is resolved from the link's own folder, so two steps up lead from the
    // agent's folder out of "home" to the temporary folder that holds "dotfiles".
    const std::vector<Case> cases = {{"absolute", dotfiles / "agent.json"}, {"relative", "../../dotfiles/agent.json"}};
    struct Agent {
        const char* name;
        void (*install)(const AgentPaths&);
        fs::path file;
        // The two checks take different arguments, so each is wrapped in a function without any.
        std::function<bool()> connected;
    };
    const std::vector<Agent> agents = {
        {"claude", installClaudeHooks, paths.claudeSettings(),
         [&] { return claudeHookInstalled(paths.statusLineScript(), paths.claudeSettings()); }},
        {"codex", installCodexHooks, paths.codexHooks(),
         [&] { return codexHookInstalled("agent-permission.sh", paths.codexHooks()); }},
    };
    const std::string original = R"({"model": "opus"})";
    for (const auto& agent : agents) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(agent.name) + ": " + c.name);
            fs::remove_all(temp.path() / "home");
            fs::remove_all(dotfiles);
            writeFile(dotfiles / "agent.json", original);
            fs::create_directories(agent.file.parent_path());
            fs::create_symlink(c.linkTarget, agent.file);

            agent.install(paths);

            // ASSERT, because read_symlink on the next line throws for anything but a link.
            ASSERT_TRUE(fs::is_symlink(agent.file));
            // The link must hold the same text as before; a relative target made absolute would
            // fail here.
            EXPECT_EQ(fs::read_symlink(agent.file), c.linkTarget);
            const json edited = json::parse(readFile(dotfiles / "agent.json").value());
            EXPECT_EQ(edited.at("model"), "opus");
            EXPECT_EQ(permissionCommands(edited.at("hooks")), (std::vector<std::string>{ourCommand(agent.name)}));
            EXPECT_TRUE(agent.connected());
            EXPECT_EQ(readFile(backupOf(agent.file)), original);
            // The backup has to be a file of its own: a link to the same target would change
            // together with the settings.
            EXPECT_FALSE(fs::is_symlink(backupOf(agent.file)));
            std::vector<std::string> names;
            for (const auto& entry : fs::directory_iterator(dotfiles)) names.push_back(entry.path().filename().string());
            // The order of a directory listing is not defined; comparing with a list works because
            // one name is expected.
            EXPECT_EQ(names, (std::vector<std::string>{"agent.json"})) << "no temporary file left";
        }
    }
}

// The settings are the user's file: rewritten, it keeps the mode they gave it, also behind a link.
TEST_F(AgentHooksTest, ARewrittenSettingsFileKeepsItsMode) {
    const std::vector<Agent> agents = bothAgents();
    for (const auto& agent : agents) {
        for (const fs::perms mode : {fs::perms(0600), fs::perms(0640), fs::perms(0644)}) {
            for (const bool linked : {false, true}) {
                SCOPED_TRACE(std::string(agent.name) + " " + std::to_string(static_cast<int>(mode)) +
                             (linked ? " linked" : ""));
                fs::remove_all(temp.path() / "home");
                // The file behind the link lies outside "home", so it needs clearing of its own.
                fs::remove_all(temp.path() / "dotfiles");
                const fs::path file = linked ? temp.path() / "dotfiles" / "agent.json" : agent.file;
                writeFile(file, R"({"model": "opus"})");
                // Set after the file is written, since the mode of a new file depends on the
                // umask; fs::permissions sets exactly the given bits.
                fs::permissions(file, mode);
                if (linked) {
                    fs::create_directories(agent.file.parent_path());
                    fs::create_symlink(file, agent.file);
                }

                agent.install(paths);

                EXPECT_EQ(json::parse(readFile(file).value()).at("model"), "opus");
                // Shows that the file was really rewritten; without this, an installer that did
                // nothing would pass the mode check below.
                EXPECT_TRUE(json::parse(readFile(file).value()).contains("hooks"));
                // For the linked round `file` is the file behind the link, whose mode is the one
                // that counts.
                EXPECT_EQ(permissionsOf(file), mode);
            }
        }
    }
}

TEST_F(AgentHooksTest, ConnectingCodexEditsItsHooksFileOnly) {
    // The first entry is ours from another folder, known by its script name alone. Connecting
    // drops it and puts the current one last, so "other-tool.sh" moves to the front.
    const std::string original =
        R"({"hooks": {"PermissionRequest": [{"hooks": [{"type": "command", "command": "'/old/agent-permission.sh' codex"}]},
                                            {"hooks": [{"type": "command", "command": "other-tool.sh"}]}]},
            "version": 2})";
    writeFile(paths.codexHooks(), original);

    installCodexHooks(paths);
    installCodexHooks(paths);

    const json file = json::parse(readFile(paths.codexHooks()).value());
    EXPECT_EQ(file.at("version"), 2);
    EXPECT_EQ(permissionCommands(file.at("hooks")), (std::vector<std::string>{"other-tool.sh", ourCommand("codex")}));
    // The original already holds an entry of ours, yet the first connect makes a backup because
    // none exists. The second finds that backup and leaves it.
    EXPECT_EQ(readFile(backupOf(paths.codexHooks())), original) << "the backup is of the file before we connected";
    EXPECT_EQ(permissionsOf(paths.permissionScript()), fs::perms(0755));
    // Connecting one agent leaves no trace of the other: neither Claude's settings nor its
    // status-line script appear.
    EXPECT_FALSE(fs::exists(paths.claudeSettings()));
    EXPECT_FALSE(fs::exists(paths.statusLineScript()));
    EXPECT_TRUE(codexHookInstalled("agent-permission.sh", paths.codexHooks()));
}

TEST_F(AgentHooksTest, ConnectingCodexWithoutItsFolderThrowsAfterWritingThePermissionScript) {
    try {
        // With no settings there is nothing to refuse or back up, so the first step to fail is the
        // write into the folder that is not there.
        installCodexHooks(paths);
        ADD_FAILURE() << "no error";
    } catch (const AgentConnectError& error) {
        EXPECT_TRUE(error.sentence().starts_with("Soubor „" + paths.codexHooks().string() + "“ se nepodařilo uložit."))
            << error.what();
        // The system's own words for the failure must reach the message, behind the Czech
        // sentence.
        EXPECT_NE(std::string(error.what()).find("No such file or directory"), std::string::npos) << error.what();
    }
    EXPECT_TRUE(fs::exists(paths.permissionScript()));
    EXPECT_FALSE(fs::exists(paths.codexFolder()));
}

TEST_F(AgentHooksTest, ClaudeCountsAsConnectedWhenItsStatusLineNamesOurScript) {
    // Nothing has to exist at this path: the check only looks for its text in the settings.
    const fs::path script = "/home/u/.local/share/Velmar/claude-statusline.sh";
    struct Case {
        const char* name;
        std::optional<std::string> settings;
        bool connected;
    };
    // Only the text at "statusLine" → "command" of a top-level object counts. The same path inside
    // a list, as the "statusLine" itself or in a permission hook gives false, and so does a file
    // that is missing or broken.
    const std::vector<Case> cases = {
        {"no file", std::nullopt, false},
        {"not JSON", "{", false},
        {"a list", R"([{"statusLine": {"command": "/home/u/.local/share/Velmar/claude-statusline.sh"}}])", false},
        {"quoted path", R"({"statusLine": {"type": "command", "command": "'/home/u/.local/share/Velmar/claude-statusline.sh'"}})", true},
        {"another command", R"({"statusLine": {"type": "command", "command": "my-line.sh"}})", false},
        {"statusLine a string", R"({"statusLine": "/home/u/.local/share/Velmar/claude-statusline.sh"})", false},
        {"command a number", R"({"statusLine": {"command": 7}})", false},
        {"only the permission hook", R"({"hooks": {"PermissionRequest": [{"hooks": [{"command": "/home/u/.local/share/Velmar/claude-statusline.sh"}]}]}})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A file of its own for each case, so the one without settings really finds no file.
        const fs::path settings = temp.path() / (std::string(c.name) + ".json");
        if (c.settings) writeFile(settings, *c.settings);
        EXPECT_EQ(claudeHookInstalled(script, settings), c.connected);
    }
}

// The refresh reads both files every two seconds on the main thread: what is no regular file
// there counts as not connected, and is never waited on.
TEST_F(AgentHooksTest, AFifoOrAFolderAtAnAgentsPathReadsAsNotConnected) {
    fs::create_directories(paths.codexFolder());
    fs::create_directories(paths.claudeSettings().parent_path());
    // Opening a FIFO for reading waits until someone opens it for writing, and here nobody does: a
    // check that simply opened the path would hang.
    ASSERT_EQ(::mkfifo(paths.claudeSettings().c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(paths.codexHooks().c_str(), 0600), 0);
    EXPECT_FALSE(claudeHookInstalled(paths.statusLineScript(), paths.claudeSettings()));
    EXPECT_FALSE(codexHookInstalled("agent-permission.sh", paths.codexHooks()));
    fs::remove(paths.codexHooks());
    // The folder even holds an item with the script's name, but only the content of a regular file
    // can make the answer true.
    fs::create_directories(paths.codexHooks() / "agent-permission.sh");
    EXPECT_FALSE(codexHookInstalled("agent-permission.sh", paths.codexHooks()));
}

// The quoted form of a path with a single quote no longer holds the plain path.
TEST_F(AgentHooksTest, AHomeWithASingleQuoteStillReadsAsConnected) {
    // The quote is in both the home and the data folder, so it ends up in the script's path and in
    // the status file's path.
    const AgentPaths quoted{temp.path() / "o'brien", temp.path() / "o'brien" / ".local" / "share"};
    installClaudeHooks(quoted);

    const std::string command = json::parse(readFile(quoted.claudeSettings()).value()).at("statusLine").at("command");
    EXPECT_NE(command.find("o'\\''brien"), std::string::npos);
    EXPECT_TRUE(claudeHookInstalled(quoted.statusLineScript(), quoted.claudeSettings()));
    // One more character at the end and the path is no longer found, so the true answer above
    // comes from the whole path.
    EXPECT_FALSE(claudeHookInstalled(quoted.statusLineScript().string() + "x", quoted.claudeSettings()));

    // The quoted paths hold up in the shell: the status data lands in our folder.
    testing::ScriptProcess line({"/bin/sh", quoted.statusLineScript().string()}, R"({"display_name":"Opus"})",
                                temp.path() / "line.out");
    EXPECT_EQ(line.exitStatusWithin(std::chrono::seconds(10)), 0);
    EXPECT_EQ(line.output(), "Opus");
    // Covers the redirect and the rename in the script, where .tmp is joined to a quoted path that
    // has an escaped quote inside.
    EXPECT_EQ(readFile(quoted.statusFile()), R"({"display_name":"Opus"})");
}

TEST_F(AgentHooksTest, CodexCountsAsConnectedWhenItsHooksFileNamesTheScriptAnywhere) {
    // There is no hook at all here; the name in a note is enough, because the file is searched as
    // text.
    writeFile(paths.codexHooks(), R"({"note": "see agent-permission.sh", "hooks": {}})");
    EXPECT_TRUE(codexHookInstalled("agent-permission.sh", paths.codexHooks()));
    writeFile(paths.codexHooks(), R"({"hooks": {"PermissionRequest": []}})");
    EXPECT_FALSE(codexHookInstalled("agent-permission.sh", paths.codexHooks()));
    EXPECT_FALSE(codexHookInstalled("agent-permission.sh", paths.codexFolder() / "missing.json"));
}

TEST(ShellQuoteTest, KeepsAnyTextOneShellWord) {
    EXPECT_EQ(shellQuote("/a/Application Support/x.sh"), "'/a/Application Support/x.sh'");
    // The quote closes the word, an escaped quote follows, and a new quoted part opens: 'it', \'
    // and 's' join into the one word it's.
    EXPECT_EQ(shellQuote("it's"), "'it'\\''s'");
    // Without the empty pair of quotes an empty text would vanish from the command line and shift
    // the words after it.
    EXPECT_EQ(shellQuote(""), "''");
}

TEST(PermissionHookEntryTest, IsOursWhenOneOfItsHooksRunsThePermissionScript) {
    struct Case {
        const char* entry;
        bool ours;
    };
    // One matching hook in second place is enough. The rest name the script where it is not run as
    // a command: in an object instead of a list, in a command that is a list, in "matcher", or as
    // a bare string; or they name another script.
    const std::vector<Case> cases = {
        {R"({"hooks": [{"command": "other.sh"}, {"command": "'/x/agent-permission.sh' codex"}]})", true},
        {R"({"hooks": [{"command": "other.sh"}]})", false},
        {R"({"hooks": {"command": "agent-permission.sh"}})", false},
        {R"({"hooks": [{"command": ["agent-permission.sh"]}]})", false},
        {R"({"matcher": "agent-permission.sh"})", false},
        {R"("agent-permission.sh")", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isPermissionHookEntry(json::parse(c.entry)), c.ours) << c.entry;
}

}  // namespace
}  // namespace velmar::agents
