#include "app/companions/agents/agent_hooks.h"

#include <stdexcept>
#include <system_error>
#include <utility>

#include "platform/files/data_directory.h"
#include "platform/files/file_access.h"
#include "platform/files/file_error.h"
#include "platform/json/json_decoding.h"

namespace velmar::agents {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view kPermissionScriptName = "agent-permission.sh";
constexpr std::string_view kStatusLineScriptName = "claude-statusline.sh";
constexpr int kHookTimeoutSeconds = 120;
constexpr auto kScriptMode = fs::perms(0755);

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

// The object an agent file holds, its bytes copied to the backup first; an empty object when there
// is no file. Whatever keeps us from editing it safely throws before anything is written, so the
// user's settings are never replaced by a file we could not read or back up.
json readForEditing(const fs::path& file) {
    std::string bytes;
    try {
        bytes = platform::readFile(file);
    } catch (const platform::FileError& error) {
        if (error.code() == std::errc::no_such_file_or_directory) return json::object();
        throw;
    }
    json parsed;
    try {
        parsed = platform::parseBoundedJson(bytes);
    } catch (const json::exception& error) {
        throw std::runtime_error(file.string() + " is not valid JSON (" + error.what() + "); it was left unchanged");
    }
    if (!parsed.is_object())
        throw std::runtime_error(file.string() + " does not hold a JSON object; it was left unchanged");
    try {
        platform::writeFileAtomically(backupPath(file), bytes);
    } catch (const platform::FileError& error) {
        throw std::runtime_error(std::string(error.what()) + "; " + file.string() + " was left unchanged");
    }
    return parsed;
}

void writeAgentFile(const fs::path& file, const json& content) {
    std::string text;
    try {
        text = content.dump(2) + "\n";
    } catch (const json::exception& error) {
        throw std::runtime_error("cannot write " + file.string() + " as JSON (" + error.what() + ")");
    }
    platform::writeFileAtomically(file, text);
}

void writeScript(const fs::path& file, const std::string& text) {
    platform::writeFileAtomically(file, text);
    platform::setPermissions(file, kScriptMode);
}

std::optional<json> hooksOf(const json& settings) {
    const json* hooks = member(settings, "hooks");
    if (!hooks || !hooks->is_object()) return std::nullopt;
    return *hooks;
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
    if (const json* existing = member(result, "PermissionRequest"); existing && isListOfObjects(*existing)) {
        for (const auto& entry : *existing)
            if (!isPermissionHookEntry(entry)) entries.push_back(entry);
    }
    json hook = json::object();
    hook["type"] = "command";
    hook["command"] = shellQuote(permissionScript.string()) + " " + std::string(agent);
    hook["timeout"] = kHookTimeoutSeconds;
    json entry = json::object();
    entry["hooks"] = json::array({hook});
    entries.push_back(std::move(entry));
    result["PermissionRequest"] = std::move(entries);
    return result;
}

std::string statusLineScriptText(const fs::path& statusFile, const std::optional<std::string>& previousCommand) {
    const std::string q = shellQuote(statusFile.string());
    std::string text;
    text += "#!/bin/sh\n";
    text += "# Velmar: hands Claude Code's status data (limits, project) to the notch. Nothing else is read or sent.\n";
    text += "input=$(cat)\n";
    text += "printf '%s' \"$input\" > " + q + ".tmp && mv " + q + ".tmp " + q + "\n";
    if (previousCommand)
        text += "printf '%s' \"$input\" | " + *previousCommand + "\n";
    else
        text += "printf '%s' \"$input\" | sed -n 's/.*\"display_name\":\"\\([^\"]*\\)\".*/\\1/p' | head -n 1\n";
    return text;
}

void installClaudeHooks(const AgentPaths& paths) {
    platform::createDirectories(paths.appFolder);
    json settings = readForEditing(paths.claudeSettings());

    // A command of ours from an earlier connect would make the script call itself.
    std::optional<std::string> previous;
    if (const json* statusLine = member(settings, "statusLine")) {
        const auto command = textMember(*statusLine, "command");
        if (command && command->find(kStatusLineScriptName) == std::string::npos) previous = command;
    }
    writeScript(paths.statusLineScript(), statusLineScriptText(paths.statusFile(), previous));
    json statusLine = json::object();
    statusLine["type"] = "command";
    statusLine["command"] = shellQuote(paths.statusLineScript().string());
    settings["statusLine"] = std::move(statusLine);

    writePermissionScript(paths);
    settings["hooks"] = addPermissionHook(hooksOf(settings), "claude", paths.permissionScript());

    platform::createDirectories(paths.claudeSettings().parent_path());
    writeAgentFile(paths.claudeSettings(), settings);
}

void installCodexHooks(const AgentPaths& paths) {
    writePermissionScript(paths);
    json file = readForEditing(paths.codexHooks());
    file["hooks"] = addPermissionHook(hooksOf(file), "codex", paths.permissionScript());
    writeAgentFile(paths.codexHooks(), file);
}

bool claudeHookInstalled(const fs::path& script, const fs::path& settings) {
    try {
        const json parsed = platform::parseBoundedJson(platform::readFile(settings));
        const json* statusLine = member(parsed, "statusLine");
        if (!statusLine) return false;
        const auto command = textMember(*statusLine, "command");
        if (!command) return false;
        // We write the path shell-quoted; it differs from the plain path when the path has a quote.
        const std::string plain = script.string();
        return command->find(plain) != std::string::npos || command->find(shellQuote(plain)) != std::string::npos;
    } catch (const std::exception&) {
        return false;
    }
}

bool codexHookInstalled(std::string_view scriptFileName, const fs::path& hooks) {
    try {
        return platform::readFile(hooks).find(scriptFileName) != std::string::npos;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace velmar::agents
