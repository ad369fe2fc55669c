#include "app/companions/agents/agent_hooks.h"

#include <chrono>
#include <string>
#include <vector>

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

class AgentHooksTest : public ::testing::Test {
protected:
    testsupport::TempDir temp;
    // A blank in the data folder, as under "Application Support", keeps the quoting honest.
    AgentPaths paths{temp.path() / "home", temp.path() / "data home"};

    json settingsJson() const { return json::parse(readFile(paths.claudeSettings()).value()); }
    fs::path backupOf(const fs::path& file) const { return fs::path(file.string() + ".velmar-backup"); }
    std::string ourCommand(std::string_view agent) const {
        return shellQuote(paths.permissionScript().string()) + " " + std::string(agent);
    }
    // The commands of the "PermissionRequest" entries, in order.
    static std::vector<std::string> permissionCommands(const json& hooks) {
        std::vector<std::string> commands;
        for (const auto& entry : hooks.at("PermissionRequest"))
            for (const auto& hook : entry.at("hooks")) commands.push_back(hook.at("command").get<std::string>());
        return commands;
    }
    // Runs the status-line script as Claude Code does and returns what it printed.
    std::string runStatusLine(const std::string& input) {
        testing::ScriptProcess line({"/bin/sh", paths.statusLineScript().string()}, input, temp.path() / "line.out");
        EXPECT_EQ(line.exitStatusWithin(std::chrono::seconds(10)), 0);
        return line.output();
    }
};

TEST_F(AgentHooksTest, ConnectingClaudeKeepsTheUsersSettingsAndBacksThemUp) {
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

    EXPECT_EQ(readFile(backupOf(paths.claudeSettings())), original);
    const json settings = settingsJson();
    EXPECT_EQ(settings.at("model"), "opus");
    EXPECT_EQ(settings.at("env"), json::parse(R"({"EDITOR": "vim"})"));
    EXPECT_EQ(settings.at("hooks").at("PreToolUse").at(0).at("matcher"), "Bash");
    EXPECT_EQ(settings.at("statusLine"),
              (json{{"type", "command"}, {"command", shellQuote(paths.statusLineScript().string())}}));
    EXPECT_EQ(permissionCommands(settings.at("hooks")), (std::vector<std::string>{"other-tool.sh", ourCommand("claude")}));
    EXPECT_EQ(settings.at("hooks").at("PermissionRequest").at(1),
              (json{{"hooks", json::array({{{"type", "command"}, {"command", ourCommand("claude")}, {"timeout", 120}}})}}));

    // Sorted keys and plain slashes, as the file is meant to be read by people too.
    const std::string text = readFile(paths.claudeSettings()).value();
    EXPECT_EQ(text.find("\\/"), std::string::npos);
    EXPECT_LT(text.find("\"env\""), text.find("\"hooks\""));
    EXPECT_LT(text.find("\"hooks\""), text.find("\"model\""));
    EXPECT_LT(text.find("\"model\""), text.find("\"statusLine\""));

    EXPECT_EQ(permissionsOf(paths.statusLineScript()), fs::perms(0755));
    EXPECT_EQ(permissionsOf(paths.permissionScript()), fs::perms(0755));
    EXPECT_TRUE(claudeHookInstalled(paths.statusLineScript(), paths.claudeSettings()));

    // The user's status line keeps running behind ours, byte for byte, on the same data.
    const std::string status = R"({"display_name":"Opus","workspace":{"project_dir":"/w/velmar"}})";
    EXPECT_EQ(runStatusLine(status), "mine:" + status);
    EXPECT_EQ(readFile(paths.statusFile()), status);
}

TEST_F(AgentHooksTest, ConnectingClaudeTwiceLeavesOneEntryOfOursAndAScriptThatDoesNotCallItself) {
    writeFile(paths.claudeSettings(),
              R"({"hooks": {"PermissionRequest": [{"hooks": [{"type": "command", "command": "other-tool.sh"}]}]}})");
    installClaudeHooks(paths);
    const std::string afterFirst = readFile(paths.claudeSettings()).value();
    installClaudeHooks(paths);

    EXPECT_EQ(readFile(backupOf(paths.claudeSettings())), afterFirst);
    EXPECT_EQ(permissionCommands(settingsJson().at("hooks")),
              (std::vector<std::string>{"other-tool.sh", ourCommand("claude")}));
    const std::string script = readFile(paths.statusLineScript()).value();
    EXPECT_EQ(script.find("claude-statusline.sh"), std::string::npos);
    EXPECT_EQ(runStatusLine(R"({"model":{"id":"x","display_name":"Sonnet 4"},"cost":{}})"), "Sonnet 4");
}

TEST_F(AgentHooksTest, ConnectingClaudeWithoutSettingsCreatesThemWithoutABackup) {
    installClaudeHooks(paths);

    EXPECT_FALSE(fs::exists(backupOf(paths.claudeSettings())));
    const json settings = settingsJson();
    EXPECT_EQ(settings.size(), 2u);
    EXPECT_EQ(permissionCommands(settings.at("hooks")), (std::vector<std::string>{ourCommand("claude")}));
    EXPECT_EQ(runStatusLine("{}"), "");
}

TEST_F(AgentHooksTest, ValuesOfAnUnexpectedTypeAreReplacedAndTheRestKept) {
    struct Case {
        const char* name;
        const char* settings;
        json expectedHooks;  // besides our "PermissionRequest"
    };
    const std::vector<Case> cases = {
        {"hooks a list", R"({"hooks": [1, 2], "statusLine": "plain text"})", json::object()},
        {"PermissionRequest an object", R"({"hooks": {"PermissionRequest": {"a": 1}, "Stop": []}})", json{{"Stop", json::array()}}},
        {"an entry that is no object", R"({"hooks": {"PermissionRequest": [{"hooks": []}, 3]}})", json::object()},
        {"statusLine without a command", R"({"statusLine": {"type": "command"}})", json::object()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(paths.claudeSettings(), c.settings);
        installClaudeHooks(paths);
        json hooks = settingsJson().at("hooks");
        EXPECT_EQ(permissionCommands(hooks), (std::vector<std::string>{ourCommand("claude")}));
        hooks.erase("PermissionRequest");
        EXPECT_EQ(hooks, c.expectedHooks);
        EXPECT_EQ(settingsJson().at("statusLine").at("command"), shellQuote(paths.statusLineScript().string()));
        EXPECT_EQ(runStatusLine(R"({"display_name":"Opus"})"), "Opus");
    }
}

// The user's settings are never replaced by a file we could not read as an object or back up.
TEST_F(AgentHooksTest, AFileThatCannotBeEditedSafelyIsLeftAloneAndTheReasonThrown) {
    struct Case {
        const char* name;
        const char* content;
        bool backupBlocked;
        const char* reason;  // part of what() the user reads
    };
    const std::vector<Case> cases = {
        {"a list at the top", "[1, 2]", false, "does not hold a JSON object"},
        {"a string at the top", "\"text\"", false, "does not hold a JSON object"},
        {"not JSON", "{\"model\": ", false, "is not valid JSON"},
        {"backup cannot be written", R"({"model": "opus"})", true, ".velmar-backup"},
    };
    struct Agent {
        const char* name;
        void (*install)(const AgentPaths&);
        fs::path file;
    };
    const std::vector<Agent> agents = {{"claude", installClaudeHooks, paths.claudeSettings()},
                                       {"codex", installCodexHooks, paths.codexHooks()}};
    for (const auto& agent : agents) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(agent.name) + ": " + c.name);
            fs::remove_all(temp.path() / "home");
            writeFile(agent.file, c.content);
            if (c.backupBlocked) fs::create_directories(backupOf(agent.file));  // a folder is in the way
            try {
                agent.install(paths);
                ADD_FAILURE() << "no error";
            } catch (const std::exception& error) {
                EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
                EXPECT_NE(std::string(error.what()).find(agent.file.string()), std::string::npos) << error.what();
            }
            EXPECT_EQ(readFile(agent.file), c.content);
            EXPECT_EQ(fs::is_directory(backupOf(agent.file)), c.backupBlocked);
            if (!c.backupBlocked) {
                EXPECT_FALSE(fs::exists(backupOf(agent.file)));
            }
            EXPECT_FALSE(fs::exists(paths.statusLineScript()));
            fs::remove_all(paths.appFolder);
        }
    }
}

TEST_F(AgentHooksTest, ConnectingCodexEditsItsHooksFileOnly) {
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
    EXPECT_EQ(json::parse(readFile(backupOf(paths.codexHooks())).value()), file);
    EXPECT_EQ(permissionsOf(paths.permissionScript()), fs::perms(0755));
    EXPECT_FALSE(fs::exists(paths.claudeSettings()));
    EXPECT_FALSE(fs::exists(paths.statusLineScript()));
    EXPECT_TRUE(codexHookInstalled("agent-permission.sh", paths.codexHooks()));
}

TEST_F(AgentHooksTest, ConnectingCodexWithoutItsFolderThrowsAfterWritingThePermissionScript) {
    EXPECT_THROW(installCodexHooks(paths), std::system_error);
    EXPECT_TRUE(fs::exists(paths.permissionScript()));
    EXPECT_FALSE(fs::exists(paths.codexFolder()));
}

TEST_F(AgentHooksTest, ClaudeCountsAsConnectedWhenItsStatusLineNamesOurScript) {
    const fs::path script = "/home/u/.local/share/Velmar/claude-statusline.sh";
    struct Case {
        const char* name;
        std::optional<std::string> settings;
        bool connected;
    };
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
        const fs::path settings = temp.path() / (std::string(c.name) + ".json");
        if (c.settings) writeFile(settings, *c.settings);
        EXPECT_EQ(claudeHookInstalled(script, settings), c.connected);
    }
}

// The quoted form of a path with a single quote no longer holds the plain path.
TEST_F(AgentHooksTest, AHomeWithASingleQuoteStillReadsAsConnected) {
    const AgentPaths quoted{temp.path() / "o'brien", temp.path() / "o'brien" / ".local" / "share"};
    installClaudeHooks(quoted);

    const std::string command = json::parse(readFile(quoted.claudeSettings()).value()).at("statusLine").at("command");
    EXPECT_NE(command.find("o'\\''brien"), std::string::npos);
    EXPECT_TRUE(claudeHookInstalled(quoted.statusLineScript(), quoted.claudeSettings()));
    EXPECT_FALSE(claudeHookInstalled(quoted.statusLineScript().string() + "x", quoted.claudeSettings()));

    // The quoted paths hold up in the shell: the status data lands in our folder.
    testing::ScriptProcess line({"/bin/sh", quoted.statusLineScript().string()}, R"({"display_name":"Opus"})",
                                temp.path() / "line.out");
    EXPECT_EQ(line.exitStatusWithin(std::chrono::seconds(10)), 0);
    EXPECT_EQ(line.output(), "Opus");
    EXPECT_EQ(readFile(quoted.statusFile()), R"({"display_name":"Opus"})");
}

TEST_F(AgentHooksTest, CodexCountsAsConnectedWhenItsHooksFileNamesTheScriptAnywhere) {
    writeFile(paths.codexHooks(), R"({"note": "see agent-permission.sh", "hooks": {}})");
    EXPECT_TRUE(codexHookInstalled("agent-permission.sh", paths.codexHooks()));
    writeFile(paths.codexHooks(), R"({"hooks": {"PermissionRequest": []}})");
    EXPECT_FALSE(codexHookInstalled("agent-permission.sh", paths.codexHooks()));
    EXPECT_FALSE(codexHookInstalled("agent-permission.sh", paths.codexFolder() / "missing.json"));
}

TEST(ShellQuoteTest, KeepsAnyTextOneShellWord) {
    EXPECT_EQ(shellQuote("/a/Application Support/x.sh"), "'/a/Application Support/x.sh'");
    EXPECT_EQ(shellQuote("it's"), "'it'\\''s'");
    EXPECT_EQ(shellQuote(""), "''");
}

TEST(PermissionHookEntryTest, IsOursWhenOneOfItsHooksRunsThePermissionScript) {
    struct Case {
        const char* entry;
        bool ours;
    };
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
