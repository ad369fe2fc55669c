#pragma once

// Header-only: the library glob takes every .cpp.

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "platform/concurrency/channel.h"
#include "platform/net/http_request.h"
#include "platform/net/net_error.h"
#include "speech/providers/websocket_connection.h"

namespace velmar::speechtest {

// An in-process connection whose server side the test plays: it pushes the messages (or a
// failure) the provider receives and inspects what the provider sent. For the exact ordering and
// timer cases; whole dictations run against the loopback servers.
class ScriptedConnection final : public WebSocketConnection {
public:
    explicit ScriptedConnection(std::optional<int> status = 101) : status_(status) {}

    // What the provider's next receive gets.
    void push(WebSocketMessage message) { inbox_.send(std::move(message)); }
    void pushText(std::string text) { push(WebSocketMessage::text(std::move(text))); }
    // Every receive from now on fails as a dropped connection does.
    void drop() { inbox_.finish(); }
    // Sends from now on fail.
    void failSends() {
        std::lock_guard lock(mutex_);
        failSends_ = true;
    }
    // Called with each message as the provider sends it, before it counts as sent.
    void onSend(std::function<void(const WebSocketMessage&)> hook) {
        std::lock_guard lock(mutex_);
        onSend_ = std::move(hook);
    }

    void send(const WebSocketMessage& message, std::stop_token) override {
        std::function<void(const WebSocketMessage&)> hook;
        {
            std::lock_guard lock(mutex_);
            if (closed_ || failSends_) {
                throw platform::NetError(platform::NetErrorKind::connectionLost, "send failed");
            }
            hook = onSend_;
        }
        if (hook) hook(message);
        std::lock_guard lock(mutex_);
        sent_.push_back(message);
    }
    WebSocketMessage receive(std::stop_token stop) override {
        if (auto message = inbox_.next(stop)) return std::move(*message);
        throw platform::NetError(platform::NetErrorKind::connectionLost, "connection ended");
    }
    void close() noexcept override {
        {
            std::lock_guard lock(mutex_);
            if (closed_) return;
            closed_ = true;
            ++closeCount_;
        }
        inbox_.finish();
    }
    std::optional<int> statusCode() const override { return status_; }

    std::vector<WebSocketMessage> sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    bool isClosed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }
    int closeCount() const {
        std::lock_guard lock(mutex_);
        return closeCount_;
    }

private:
    const std::optional<int> status_;
    platform::Channel<WebSocketMessage> inbox_;
    mutable std::mutex mutex_;
    std::vector<WebSocketMessage> sent_;
    std::function<void(const WebSocketMessage&)> onSend_;
    bool failSends_ = false;
    bool closed_ = false;
    int closeCount_ = 0;
};

// A connection factory that hands out prepared connections in order and records the requests;
// once they run out, each further request gets a fresh connection.
class ScriptedConnections {
public:
    std::shared_ptr<ScriptedConnection> prepare(std::optional<int> status = 101) {
        auto connection = std::make_shared<ScriptedConnection>(status);
        std::lock_guard lock(mutex_);
        prepared_.push_back(connection);
        return connection;
    }

    WebSocketConnectionFactory factory() {
        return [this](const platform::HttpRequest& request) -> std::shared_ptr<WebSocketConnection> {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            if (made_ < prepared_.size()) return prepared_[made_++];
            ++made_;
            auto connection = std::make_shared<ScriptedConnection>();
            prepared_.push_back(connection);
            return connection;
        };
    }

    std::vector<platform::HttpRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // The connection made by the n-th request.
    std::shared_ptr<ScriptedConnection> made(std::size_t index) const {
        std::lock_guard lock(mutex_);
        return index < made_ ? prepared_[index] : nullptr;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<ScriptedConnection>> prepared_;
    std::vector<platform::HttpRequest> requests_;
    std::size_t made_ = 0;
};

}  // namespace velmar::speechtest
