#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/companions/agents/agent_types.h"

namespace velmar::agents {

// The agents' permission hook and the folder of request files it shares with the application.
// The script drops ID.json, the application writes ID.decision, the script renames it to ID.done
// and prints the agent's answer object.

// A request older than this is abandoned: the script waits about 108 s, the agents allow 120 s.
inline constexpr std::chrono::seconds kStaleRequestAge{115};
// The script waits for an answer only while the poll's heartbeat is at most this old: an
// application that runs but does not look for requests (its overlay without the notch) leaves
// the decision to the agent at once.
inline constexpr std::chrono::seconds kHeartbeatAge{5};

// The text of "agent-permission.sh", which drops its requests into `requestsFolder` while this
// user's application runs and `heartbeat` is fresh.
std::string permissionScriptText(const std::filesystem::path& requestsFolder, const std::filesystem::path& heartbeat);

// Creates the app folder, writes the permission script (0755) and the requests folder (0700).
// Throws platform::FileError.
void writePermissionScript(const AgentPaths& paths);

// What the notch shows of the request `id` whose hook input is `input`.
Approval approvalFromRequest(const std::string& id, const nlohmann::json& input);

// The application's side of the request folder: which request is pending, and its answer. An
// answer is written only for the request this object last handed out.
class PermissionRequests {
public:
    explicit PermissionRequests(AgentPaths paths);

    // The pending value after one poll at `now`: `current` itself when it stays. Removes the files
    // of answered and stale requests on the way, and touches the heartbeat.
    std::optional<Approval> poll(std::chrono::system_clock::time_point now, const std::optional<Approval>& current);

    // Writes ID.decision for the request `shown` (the monitor's pending one); false when it could
    // not be written or `shown` is not the request the last poll gave.
    bool answer(const Approval& shown, const std::string& decision);

private:
    AgentPaths paths_;
    std::optional<std::string> shownId_;
};

}  // namespace velmar::agents
