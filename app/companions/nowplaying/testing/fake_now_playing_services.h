#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/companions/nowplaying/player_broadcasts.h"
#include "platform/desktop/player_scripting.h"

namespace velmar::testing {

// Broadcasts a test delivers by hand, on its own thread.
class FakePlayerBroadcasts final : public PlayerBroadcasts {
public:
    void observe(Observers given) override {
        ++observeCalls;
        observers = std::move(given);
    }
    void notify(const Payload& payload, const std::string& player) const {
        if (observers.notification) observers.notification(payload, player);
    }
    void quit(const std::optional<std::string>& bundleID) const {
        if (observers.terminated) observers.terminated(bundleID);
    }

    int observeCalls = 0;
    Observers observers;
};

// Players whose scripts are recorded in the order they ran; each answers with the result set
// for its text (empty data when none is set), or fails while its player is listed in `failing`.
class FakePlayerScripting final : public platform::PlayerScripting {
public:
    bool isRunning(std::string_view application) override {
        std::lock_guard lock(mutex_);
        return running_.contains(std::string(application));
    }
    std::optional<std::string> run(std::string_view source) override {
        std::lock_guard lock(mutex_);
        sources_.emplace_back(source);
        for (const auto& player : failing_) {
            if (source.find("\"" + player + "\"") != std::string_view::npos) return std::nullopt;
        }
        const auto found = results_.find(std::string(source));
        return found == results_.end() ? std::string() : found->second;
    }

    // Nothing running, failing, set or recorded.
    void reset() {
        std::lock_guard lock(mutex_);
        running_.clear();
        failing_.clear();
        results_.clear();
        sources_.clear();
    }
    void setRunning(const std::string& application, bool running) {
        std::lock_guard lock(mutex_);
        if (running) {
            running_.insert(application);
        } else {
            running_.erase(application);
        }
    }
    void setFailing(const std::string& application) {
        std::lock_guard lock(mutex_);
        failing_.insert(application);
    }
    void setResult(const std::string& source, std::optional<std::string> result) {
        std::lock_guard lock(mutex_);
        results_[source] = std::move(result);
    }
    std::vector<std::string> sources() const {
        std::lock_guard lock(mutex_);
        return sources_;
    }

private:
    mutable std::mutex mutex_;
    std::set<std::string> running_;
    std::set<std::string> failing_;
    std::map<std::string, std::optional<std::string>> results_;
    std::vector<std::string> sources_;
};

}  // namespace velmar::testing
