#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "awake/awake_helper_connection.h"

namespace velmar::awake {

// The helper's side in memory, for the application's tests: every connection made through
// `factory()` and every request on them is recorded, and the test answers the requests (from
// its own thread, standing in for the connection's).
class FakeAwakeHelper {
public:
    struct Request {
        std::size_t connection;
        bool disabled;
        double maxSeconds;
        AwakeHelperConnection::SleepReply reply;
        AwakeHelperConnection::ErrorHandler onError;
        bool answered = false;
    };
    struct Connection {
        std::function<void()> invalidationHandler;
        bool resumed = false;
        bool invalidated = false;
        bool destroyed = false;
    };

    // With a text, later requests fail at once, on the caller's thread, with that description.
    void setUnreachable(std::optional<std::string> description) { state_->unreachable = std::move(description); }

    std::function<std::unique_ptr<AwakeHelperConnection>()> factory() {
        return [state = state_] { return std::unique_ptr<AwakeHelperConnection>(new Link(state)); };
    }

    // Forgets everything; connections made before keep recording into the old state.
    void reset() { state_ = std::make_shared<State>(); }

    std::vector<Request>& requests() { return state_->requests; }
    std::vector<Connection>& connections() { return state_->connections; }

    // Answers request `index`: no text is success.
    void reply(std::size_t index, std::optional<std::string> errorText = std::nullopt) {
        auto& request = answer(index);
        request.reply(std::move(errorText));
    }
    void fail(std::size_t index, std::string description) {
        auto& request = answer(index);
        request.onError(std::move(description));
    }
    // The connection ends from the far side: unanswered requests fail, then the handler runs.
    void invalidate(std::size_t connection) { state_->invalidate(connection); }

private:
    struct State {
        std::vector<Request> requests;
        std::vector<Connection> connections;
        std::optional<std::string> unreachable;

        void invalidate(std::size_t connection) {
            auto& record = connections.at(connection);
            if (record.invalidated) return;
            record.invalidated = true;
            for (auto& request : requests) {
                if (request.connection == connection && !request.answered) {
                    request.answered = true;
                    request.onError("connection invalidated");
                }
            }
            if (auto handler = std::exchange(record.invalidationHandler, nullptr)) handler();
        }
    };

    class Link final : public AwakeHelperConnection {
    public:
        explicit Link(std::shared_ptr<State> state) : state_(std::move(state)), index_(state_->connections.size()) {
            state_->connections.emplace_back();
        }
        ~Link() override { state_->connections[index_].destroyed = true; }

        void setInvalidationHandler(std::function<void()> handler) override {
            state_->connections[index_].invalidationHandler = std::move(handler);
        }
        void resume() override { state_->connections[index_].resumed = true; }
        void setSleepDisabled(bool disabled, double maxSeconds, SleepReply reply, ErrorHandler onError) override {
            const bool fails = state_->unreachable.has_value();
            state_->requests.push_back({index_, disabled, maxSeconds, std::move(reply), std::move(onError), fails});
            if (fails) state_->requests.back().onError(*state_->unreachable);
        }
        void version(VersionReply reply, ErrorHandler) override { reply(1); }
        void invalidate() override { state_->invalidate(index_); }

    private:
        std::shared_ptr<State> state_;
        std::size_t index_;
    };

    Request& answer(std::size_t index) {
        auto& request = state_->requests.at(index);
        if (request.answered) throw std::logic_error("request answered twice");
        request.answered = true;
        return request;
    }

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace velmar::awake
