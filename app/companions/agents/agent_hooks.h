#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/companions/agents/agent_settings_file.h"
#include "app/companions/agents/agent_types.h"
#include "app/companions/agents/permission_requests.h"

namespace velmar::agents {

// Connecting an agent edits its own settings so that it runs our scripts: Claude Code gets the
// status-line command and the permission hook, Codex the permission hook only. The file edited is
// copied to "<file>.velmar-backup" first, unless it holds an entry of ours already: the backup
// then keeps the file as it was before the first connect.

// Connects Claude Code. Throws AgentConnectError, whose what() is the description the user sees;
// the settings are left as they were when they cannot be read, are not a JSON object, hold hooks
// that take no entry of ours, or their backup cannot be written.
void installClaudeHooks(const AgentPaths& paths);
// Connects Codex; throws as installClaudeHooks. The Codex folder is never created.
void installCodexHooks(const AgentPaths& paths);

// Whether Claude's settings run `script` as the status line. Never throws.
bool claudeHookInstalled(const std::filesystem::path& script, const std::filesystem::path& settings);
// Whether the Codex hooks file names `scriptFileName` anywhere. Never throws.
bool codexHookInstalled(std::string_view scriptFileName, const std::filesystem::path& hooks);

// One shell word: the text in single quotes, each single quote written as '\''.
std::string shellQuote(std::string_view text);

// Whether a "PermissionRequest" entry runs our permission script.
bool isPermissionHookEntry(const nlohmann::json& entry);

// `hooks` (or an empty object) with our entry for `agent` last in "PermissionRequest", every
// earlier entry of ours removed and the other tools' entries, whatever their shape, kept in their
// order. Throws std::invalid_argument when "PermissionRequest" is there but no list.
nlohmann::json addPermissionHook(std::optional<nlohmann::json> hooks, std::string_view agent,
                                 const std::filesystem::path& permissionScript);

// The text of "claude-statusline.sh": saves the status data to `statusFile`, then hands it to the
// user's own status-line command, or prints the first "display_name" without one.
std::string statusLineScriptText(const std::filesystem::path& statusFile,
                                 const std::optional<std::string>& previousCommand);

}  // namespace velmar::agents
