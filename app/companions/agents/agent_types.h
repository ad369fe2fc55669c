#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace velmar::agents {

// What the coding-agent monitor publishes for each agent and for a waiting permission request.

enum class AgentState { working, done, idle };

struct AgentStatus {
    AgentState state = AgentState::idle;
    std::optional<std::string> cwd;
    std::optional<int> fiveHourLeft;  // percent, 0…100
    std::optional<std::chrono::system_clock::time_point> resetsAt;
    bool operator==(const AgentStatus&) const = default;
};

struct Approval {
    std::string id;  // the request file's name without extension
    std::string agent;  // "claude" or "codex"
    std::string tool;
    std::string command;
    std::optional<std::string> project;
    bool operator==(const Approval&) const = default;
};

// Where the monitor and the agents keep their files, from the home folder and the Application
// Support folder ($XDG_DATA_HOME here). The app folder is "Velmar" in every build.
struct AgentPaths {
    std::filesystem::path home;
    std::filesystem::path appFolder;

    AgentPaths(std::filesystem::path homeFolder, const std::filesystem::path& applicationSupport)
        : home(std::move(homeFolder)), appFolder(applicationSupport / "Velmar") {}

    std::filesystem::path statusFile() const { return appFolder / "claude-status.json"; }
    std::filesystem::path statusLineScript() const { return appFolder / "claude-statusline.sh"; }
    std::filesystem::path permissionScript() const { return appFolder / "agent-permission.sh"; }
    std::filesystem::path requestsFolder() const { return appFolder / "requests"; }
    // Touched by every poll of the requests folder: the script waits for an answer only while it
    // is fresh.
    std::filesystem::path pollHeartbeat() const { return appFolder / "requests-polled"; }
    std::filesystem::path claudeSettings() const { return home / ".claude" / "settings.json"; }
    std::filesystem::path claudeProjects() const { return home / ".claude" / "projects"; }
    std::filesystem::path codexFolder() const { return home / ".codex"; }
    std::filesystem::path codexHooks() const { return home / ".codex" / "hooks.json"; }
    std::filesystem::path codexSessions() const { return codexFolder() / "sessions"; }
};

}  // namespace velmar::agents
