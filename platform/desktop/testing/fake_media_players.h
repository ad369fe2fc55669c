#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/media_players.h"

namespace platform {

// Players in memory. Each call is recorded as "<what> <player>" ("state spotify", "pause vlc"),
// so tests see exactly what was asked of whom, in order. A command changes the player's state
// as a real player would.
class FakeMediaPlayers final : public MediaPlayers {
public:
    struct Player {
        // None: the state cannot be read.
        std::optional<std::string> state;
    };

    // Starts (or replaces) a running player.
    void launch(const std::string& name, std::optional<std::string> state) { players_[name] = {std::move(state)}; }
    void quit(const std::string& name) { players_.erase(name); }

    // Players that quit right after the next listing, before anything is asked of them.
    std::set<std::string> quittingAfterListing;

    std::vector<std::string> runningPlayers() override {
        std::vector<std::string> names;
        for (const auto& [name, player] : players_) names.push_back(name);
        for (const auto& name : quittingAfterListing) quit(name);
        quittingAfterListing.clear();
        return names;
    }

    bool isRunning(std::string_view player) override { return players_.contains(std::string(player)); }

    std::optional<std::string> state(std::string_view player) override {
        calls_.push_back("state " + std::string(player));
        const auto found = players_.find(std::string(player));
        if (found == players_.end()) return std::nullopt;
        return found->second.state;
    }

    void send(std::string_view player, PlayerCommand command) override {
        calls_.push_back(std::string(rawValue(command)) + " " + std::string(player));
        const auto found = players_.find(std::string(player));
        if (found == players_.end() || !found->second.state) return;
        found->second.state = command == PlayerCommand::play ? "playing" : "paused";
    }

    const std::vector<std::string>& calls() const { return calls_; }
    void clearCalls() { calls_.clear(); }
    std::optional<std::string> currentState(const std::string& name) const {
        const auto found = players_.find(name);
        return found == players_.end() ? std::nullopt : found->second.state;
    }

private:
    std::map<std::string, Player> players_;
    std::vector<std::string> calls_;
};

}  // namespace platform
