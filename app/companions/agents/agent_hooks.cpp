/*
 * Edits an agent's JSON settings so that the agent runs scripts kept in the app's folder, and
 * tells from the same files whether it does. Both installers read the settings, merge the hook
 * entry, make the backup and write the settings last, so an earlier failure leaves them as they
 * were. No state is kept in memory between calls: what an earlier connect left is recognised by
 * the script names inside the commands, and the user's former status line is read back from the
 * generated script or the backup. Failures on the way are given a Czech sentence for the user,
 * while the two "installed" checks answer false.
 */
#include "app/companions/agents/agent_hooks.h"

#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "app/companions/agents/agent_settings_file.h"
#include "platform/files/data_directory.h"
#include "platform/files/file_access.h"
#include "platform/files/file_error.h"
#include "platform/json/json_decoding.h"

namespace velmar::agents {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// This name is also the mark by which entries of ours are found again. Under a new name, entries
// written with the old one would count as another tool's and stay beside the new one.
constexpr std::string_view kPermissionScriptName = "agent-permission.sh";
constexpr std::string_view kStatusLineScriptName = "claude-statusline.sh";
constexpr int kHookTimeoutSeconds = 120;
constexpr auto kScriptMode = fs::perms(0755);

// The suffix goes after the whole name: "a.json" becomes "a.json.velmar-backup". Callers pass the
// path the agent uses, so for a linked file the backup lies beside the link.
fs::path backupPath(const fs::path& file) {
    fs::path backup = file;
    backup += ".velmar-backup";
    return backup;
}

bool isListOfObjects(const json& value) {
    if (!value.is_array()) return false;
    for (const auto& element : value)
        if (!element.is_object()) return false;
    return true;
}

// The pointer leads into `object` and holds only while that lives unchanged. A member that is JSON
// null gives a non-null pointer, so callers that treat null as missing test for it themselves.
const json* member(const json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> textMember(const json& object, std::string_view key) {
    const json* value = member(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

// With -n and p, sed prints matching lines only, so "{}" gives an empty status line.
// commandInScript compares with this exact text: once it changes, a script written with the old
// text reads as holding a user's command.
constexpr std::string_view kDisplayNamePrinter = "sed -n 's/.*\"display_name\":\"\\([^\"]*\\)\".*/\\1/p' | head -n 1";
constexpr std::string_view kHandOn = "printf '%s' \"$input\" | ";

std::string quoted(const fs::path& path) { return "„" + path.string() + "“"; }

// Looks for the file name and not the full path, so a script of ours in another data folder counts
// too.
bool isOurStatusLineCommand(std::string_view command) {
    return command.find(kStatusLineScriptName) != std::string_view::npos;
}

std::optional<std::string> statusLineCommand(const json& settings) {
    const json* statusLine = member(settings, "statusLine");
    return statusLine ? textMember(*statusLine, "command") : std::nullopt;
}

bool holdsOurPermissionHook(const json& settings) {
    const json* hooks = member(settings, "hooks");
    const json* entries = hooks ? member(*hooks, "PermissionRequest") : nullptr;
    if (!entries || !entries->is_array()) return false;
    for (const auto& entry : *entries)
        if (isPermissionHookEntry(entry)) return true;
    return false;
}

// What a status-line script of ours hands the status data to: the user's command, or none for
// the display-name printer. False when `script` is not one of ours.
bool commandInScript(std::string_view script, std::optional<std::string>& command) {
    // Four lines of ours, then the line that hands the data on, which may span lines itself.
    std::size_t at = 0;
    // The fourth line is collected but not compared, since it holds the status file's path, which
    // may differ. A text with fewer than four complete lines is not ours.
    std::vector<std::string_view> head;
    for (int line = 0; line < 4; ++line) {
        const std::size_t end = script.find('\n', at);
        if (end == std::string_view::npos) return false;
        head.push_back(script.substr(at, end - at));
        at = end + 1;
    }
    if (head[0] != "#!/bin/sh" || !head[1].starts_with("# Velmar:") || head[2] != "input=$(cat)") return false;
    std::string_view rest = script.substr(at);
    if (!rest.starts_with(kHandOn) || !rest.ends_with('\n')) return false;
    // Cuts the prefix and the one newline statusLineScriptText adds, so newlines inside the user's
    // command survive. The prefix ends in a blank, so a text that passed both checks is longer
    // than it by at least the newline and the length cannot wrap below zero.
    rest = rest.substr(kHandOn.size(), rest.size() - kHandOn.size() - 1);
    // A command that leads to a script of ours counts as none; handed on, it would make the new
    // script call itself.
    if (rest == kDisplayNamePrinter || isOurStatusLineCommand(rest)) command.reset();
    else command = std::string(rest);
    return true;
}

// The user's own status-line command. Once the settings name our script, the user's command lives
// on in that script, or, when the script is gone (a cleared data folder), in the settings' backup.
std::optional<std::string> previousStatusLine(const json& settings, const AgentPaths& paths, const fs::path& backup) {
    const auto command = statusLineCommand(settings);
    if (!command || !isOurStatusLineCommand(*command)) return command;
    try {
        std::optional<std::string> fromScript;
        // A script of ours settles the question even when it holds no user command: the empty
        // result is returned and the backup is not asked. A script that cannot be read or is not
        // ours falls through to the backup.
        if (commandInScript(platform::readRegularFile(paths.statusLineScript()), fromScript)) return fromScript;
    } catch (const std::exception&) {
    }
    try {
        const auto saved = statusLineCommand(platform::parseBoundedJson(platform::readRegularFile(backup)));
        if (saved && !isOurStatusLineCommand(*saved)) return saved;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// The backup keeps the file as it was before we touched it: a file that holds an entry of ours is
// one we wrote already, and the backup it would replace may be the only copy of the user's own.
void backUp(const AgentSettingsFile& file, bool holdsOurs) {
    if (!file.bytes) return;
    // symlink_status does not follow links, so even a link that leads nowhere counts as a backup
    // already there. If the status cannot be read, exists() gives false and the backup is written.
    std::error_code error;
    if (holdsOurs && fs::exists(fs::symlink_status(backupPath(file.path), error))) return;
    withConnectSentence("Zálohu souboru " + quoted(file.path) + " se nepodařilo uložit, proto soubor zůstal beze změny.",
                        [&] { platform::writeFileAtomically(backupPath(file.path), *file.bytes); });
}

// The settings' "hooks" with our entry in; refused, before anything is written, when the user's
// hooks have a shape that takes no entry without losing what is there.
json mergedHooks(const AgentSettingsFile& file, std::string_view agent, const fs::path& permissionScript) {
    const json* hooks = member(file.content, "hooks");
    if (hooks && !hooks->is_null() && !hooks->is_object()) {
        throw AgentConnectError("Položka „hooks“ v souboru " + quoted(file.path) +
                                    " není objekt, takže do ní nejde přidat propojení; soubor zůstal beze změny.",
                                std::string("\"hooks\" is ") + (hooks->is_binary() ? "number" : hooks->type_name()));
    }
    try {
        // Works on a copy, so `file.content` still shows the settings as read when the installers
        // later look for an entry of ours in it. A "hooks" that is null counts as missing.
        return addPermissionHook(hooks && hooks->is_object() ? std::optional<json>(*hooks) : std::nullopt, agent,
                                 permissionScript);
    } catch (const std::invalid_argument& error) {
        throw AgentConnectError("Položka „hooks“ → „PermissionRequest“ v souboru " + quoted(file.path) +
                                    " není seznam, takže do ní nejde přidat propojení; soubor zůstal beze změny.",
                                error.what());
    }
}

void writeSettings(const AgentSettingsFile& file, const json& content, bool createFolder) {
    const std::string failed = "Soubor " + quoted(file.path) + " se nepodařilo uložit.";
    std::string text;
    // The text is made before any folder or file is touched, so a failure here changes nothing on
    // disk.
    withConnectSentence(failed, [&] { text = dumpAgentSettings(content); });
    if (createFolder) {
        // Takes the parent of `target`, not of `path`: behind a link, the two can lie in different
        // folders.
        const fs::path folder = file.target.parent_path();
        withConnectSentence("Složku " + quoted(folder) + " se nepodařilo vytvořit.",
                            [&] { platform::createDirectories(folder); });
    }
    withConnectSentence(failed, [&] { writeAgentSettings(file, text); });
}

void writeScript(const fs::path& file, const std::string& text) {
    platform::writeFileAtomically(file, text);
    // The settings name the script itself as the command, so it needs the execute bit; the mode is
    // set after the write, once the new file is in place.
    platform::setPermissions(file, kScriptMode);
}

std::string scriptsFailed(const AgentPaths& paths) {
    return "Skripty propojení se nepodařilo uložit do složky " + quoted(paths.appFolder) + ".";
}

}  // namespace

std::string shellQuote(std::string_view text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    quoted += '\'';
    return quoted;
}

bool isPermissionHookEntry(const json& entry) {
    const json* hooks = member(entry, "hooks");
    // One element that is no object makes the whole entry another tool's, so addPermissionHook
    // keeps it. An empty list passes this check and then matches nothing.
    if (!hooks || !isListOfObjects(*hooks)) return false;
    for (const auto& hook : *hooks) {
        const auto command = textMember(hook, "command");
        if (command && command->find(kPermissionScriptName) != std::string::npos) return true;
    }
    return false;
}

json addPermissionHook(std::optional<json> hooks, std::string_view agent, const fs::path& permissionScript) {
    json result = hooks && hooks->is_object() ? std::move(*hooks) : json::object();
    json entries = json::array();
    if (const json* existing = member(result, "PermissionRequest"); existing && !existing->is_null()) {
        if (!existing->is_array()) {
            throw std::invalid_argument(std::string("\"PermissionRequest\" is ") +
                                        (existing->is_binary() ? "number" : existing->type_name()) + ", not an array");
        }
        // Whatever shape another tool's entry has, it stays where it was.
        for (const auto& entry : *existing)
            if (!isPermissionHookEntry(entry)) entries.push_back(entry);
    }
    json hook = json::object();
    hook["type"] = "command";
    // The agent's name follows as a second, unquoted word, as in '/d/agent-permission.sh' claude,
    // so it must be free of blanks and shell signs.
    hook["command"] = shellQuote(permissionScript.string()) + " " + std::string(agent);
    hook["timeout"] = kHookTimeoutSeconds;
    json entry = json::object();
    entry["hooks"] = json::array({hook});
    entries.push_back(std::move(entry));
    // `existing` points at the old list inside `result`, so the list is replaced only after the
    // loop has read it.
    result["PermissionRequest"] = std::move(entries);
    return result;
}

std::string statusLineScriptText(const fs::path& statusFile, const std::optional<std::string>& previousCommand) {
    const std::string q = shellQuote(statusFile.string());
    std::string text;
    text += "#!/bin/sh\n";
    text += "# Velmar: hands Claude Code's status data (limits, project) to the notch. Nothing else is read or sent.\n";
    text += "input=$(cat)\n";
    // Writing beside the file and then renaming means a reader finds the old status or the new
    // one, not half of it; && keeps the old one when the write fails. A quoted path followed by
    // .tmp is still one shell word. commandInScript counts on exactly four lines before the
    // hand-on.
    text += "printf '%s' \"$input\" > " + q + ".tmp && mv " + q + ".tmp " + q + "\n";
    if (previousCommand)
        text += std::string(kHandOn) + *previousCommand + "\n";
    else
        text += std::string(kHandOn) + std::string(kDisplayNamePrinter) + "\n";
    return text;
}

void installClaudeHooks(const AgentPaths& paths) {
    withConnectSentence("Složku " + quoted(paths.appFolder) + " se nepodařilo vytvořit.",
                        [&] { platform::createDirectories(paths.appFolder); });
    const AgentSettingsFile file = readAgentSettings(paths.claudeSettings());
    // Merging comes before the backup and the scripts, so hooks of an unusable shape are refused
    // while only the app folder may have been created.
    json hooks = mergedHooks(file, "claude", paths.permissionScript());
    // Has to run before the status-line script is written below, because that script may hold the
    // only current copy of the user's command.
    const auto previous = previousStatusLine(file.content, paths, backupPath(file.path));
    const auto current = statusLineCommand(file.content);
    backUp(file, (current && isOurStatusLineCommand(*current)) || holdsOurPermissionHook(file.content));

    withConnectSentence(scriptsFailed(paths), [&] {
        writeScript(paths.statusLineScript(), statusLineScriptText(paths.statusFile(), previous));
    });
    json settings = file.content;
    json statusLine = json::object();
    statusLine["type"] = "command";
    statusLine["command"] = shellQuote(paths.statusLineScript().string());
    settings["statusLine"] = std::move(statusLine);

    withConnectSentence(scriptsFailed(paths), [&] { writePermissionScript(paths); });
    settings["hooks"] = std::move(hooks);
    writeSettings(file, settings, true);
}

void installCodexHooks(const AgentPaths& paths) {
    // Written before the settings are even read, so the script stays in the app folder when
    // connecting then fails.
    withConnectSentence(scriptsFailed(paths), [&] { writePermissionScript(paths); });
    const AgentSettingsFile file = readAgentSettings(paths.codexHooks());
    json hooks = mergedHooks(file, "codex", paths.permissionScript());
    backUp(file, holdsOurPermissionHook(file.content));
    json content = file.content;
    content["hooks"] = std::move(hooks);
    // The Codex folder is Codex's own: without it the write fails.
    writeSettings(file, content, false);
}

bool claudeHookInstalled(const fs::path& script, const fs::path& settings) {
    try {
        const json parsed = platform::parseBoundedJson(platform::readRegularFile(settings));
        const json* statusLine = member(parsed, "statusLine");
        if (!statusLine) return false;
        const auto command = textMember(*statusLine, "command");
        if (!command) return false;
        // We write the path shell-quoted; it differs from the plain path when the path has a quote.
        const std::string plain = script.string();
        // The full path has to appear, unlike in isOurStatusLineCommand: a script of the same name
        // in another folder does not count as connected.
        return command->find(plain) != std::string::npos || command->find(shellQuote(plain)) != std::string::npos;
    } catch (const std::exception&) {
        return false;
    }
}

bool codexHookInstalled(std::string_view scriptFileName, const fs::path& hooks) {
    try {
        // Searches the raw bytes without parsing, so the name counts in any position, even in a
        // file that is not valid JSON.
        return platform::readRegularFile(hooks).find(scriptFileName) != std::string::npos;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace velmar::agents
