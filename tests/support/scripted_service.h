#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/net/websocket_message.h"
#include "tests/support/loopback_websocket_server.h"
#include "tests/support/recorded_http_request.h"

namespace testsupport {

// Speech a scripted recogniser "hears" in the audio: its words spread evenly over the span; a
// word is heard once the audio has passed its end.
struct ScriptedUtterance {
    std::string text{};  // words separated by single spaces, punctuated as the service would
    double start = 0;    // seconds of audio
    double duration = 0;
};

// What the record of every scripted connection holds, as far as the connection has got.
struct ScriptedConnectionRecord {
    RecordedHttpRequest handshake{};
    // The messages sent to the client, in order.
    std::vector<std::string> sentMessages{};
    bool ended = false;
    // The code of the client's close frame, once ended; none when it sent none or the server
    // closed first.
    std::optional<std::uint16_t> clientCloseCode{};
};

// One word of an utterance and the span of audio it takes, in seconds.
struct TimedWord {
    std::string text;
    double start = 0;
    double end = 0;
    bool endsUtterance = false;
};

// The words of the utterances, in the script's order, each utterance's spread evenly over it.
std::vector<TimedWord> timedWords(const std::vector<ScriptedUtterance>& utterances);

// The path and the query of a request target ("/v1/listen?model=x": "/v1/listen", "model=x").
struct SplitTarget {
    std::string path;
    std::string query;
};
SplitTarget splitTarget(std::string_view target);

// The bytes of all the chunks together.
std::size_t totalSize(const std::vector<std::vector<std::uint8_t>>& chunks);

// Hands the client's messages to `onMessage` in order until the connection ends or a stop is
// asked for; the stop is looked for at least every few tens of milliseconds.
void receiveUntilEnded(LoopbackWebSocketPeer& peer, const std::stop_token& stop,
                       const std::function<void(const platform::WebSocketMessage&)>& onMessage);

// Takes the loopback's upgraded connections in order on a thread of its own. `admit` runs on
// that thread and returns how to serve the connection, which runs there too (one connection at
// a time) or on a thread of its own. Destroying it stops taking connections, then stops what it
// serves and waits for that to end.
class ScriptedAcceptor {
public:
    enum class Serving { inTurn, concurrently };
    using Serve = std::function<void(const std::stop_token&)>;
    using Admit = std::function<Serve(std::shared_ptr<LoopbackWebSocketPeer>)>;

    ScriptedAcceptor(LoopbackWebSocketServer& loopback, Serving serving, Admit admit);
    ~ScriptedAcceptor();
    ScriptedAcceptor(const ScriptedAcceptor&) = delete;
    ScriptedAcceptor& operator=(const ScriptedAcceptor&) = delete;

private:
    // Touched by the accepting thread only, until it has been joined.
    std::vector<std::jthread> sessions_;
    std::jthread accepting_;
};

// What the scripted stand-ins of streaming services share: a loopback server whose connections
// are each served on a thread of their own, with the next queued script or else the default
// one; a record of each connection that its session fills in as it goes; and the protocol
// faults of the clients. `Script` has `binaryFrames`.
template <class Script, class Record>
class ScriptedService {
    static_assert(std::is_base_of_v<ScriptedConnectionRecord, Record>);

public:
    // One connection as its session sees it.
    class Connection {
    public:
        LoopbackWebSocketPeer& peer() const { return *peer_; }
        const Script& script() const { return script_; }

        // Changes this connection's record and wakes those waiting on the records.
        template <class Change>
        void update(Change change) const {
            service_.update(index_, change);
        }
        // Notes a protocol fault of the client as "connection <index>: <text>".
        void violation(std::string text) const { service_.violation(index_, std::move(text)); }
        // Records the message and sends it, as a binary frame holding the same bytes when the
        // script asks for those.
        void send(std::string text) const {
            update([&](Record& record) { record.sentMessages.push_back(text); });
            if (script_.binaryFrames) {
                peer_->send(platform::WebSocketMessage::binary(std::vector<std::uint8_t>(text.begin(), text.end())));
            } else {
                peer_->send(platform::WebSocketMessage::text(std::move(text)));
            }
        }

    private:
        friend class ScriptedService;
        Connection(ScriptedService& service, std::shared_ptr<LoopbackWebSocketPeer> peer, Script script,
                   std::size_t index)
            : service_(service), peer_(std::move(peer)), script_(std::move(script)), index_(index) {}

        ScriptedService& service_;
        std::shared_ptr<LoopbackWebSocketPeer> peer_;
        Script script_;
        std::size_t index_;
    };
    // Serves one connection until it ends or a stop is asked for.
    using Session = std::function<void(const Connection&, const std::stop_token&)>;

    ScriptedService(const ScriptedService&) = delete;
    ScriptedService& operator=(const ScriptedService&) = delete;

    // "127.0.0.1:<port>", the host setting that aims a provider here.
    std::string host() const { return "127.0.0.1:" + std::to_string(loopback_.port()); }
    // The server underneath, to aim a client at and to see refused handshakes.
    const LoopbackWebSocketServer& loopback() const { return loopback_; }

    // Scripts for the next connections, one each in order, replacing those not yet used; to be
    // set before the connections arrive.
    void script(std::vector<Script> scripts) {
        std::lock_guard lock(mutex_);
        queued_.assign(std::make_move_iterator(scripts.begin()), std::make_move_iterator(scripts.end()));
    }

    // Connections upgraded so far.
    std::size_t connectionCount() const {
        std::lock_guard lock(mutex_);
        return records_.size();
    }
    bool waitForConnections(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5)) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return records_.size() >= count; });
    }
    // Waits until the connection of this index has ended; false when the limit passed first.
    bool waitUntilEnded(std::size_t index, std::chrono::milliseconds limit = std::chrono::seconds(5)) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return index < records_.size() && records_[index].ended; });
    }
    std::vector<Record> connections() const {
        std::lock_guard lock(mutex_);
        return records_;
    }
    // Throws std::out_of_range for a connection that has not come.
    Record connection(std::size_t index) const {
        std::lock_guard lock(mutex_);
        if (index >= records_.size()) {
            throw std::out_of_range("no " + name_ + " connection " + std::to_string(index) + " has come");
        }
        return records_[index];
    }

    // Protocol faults of the clients, one line each.
    std::vector<std::string> violations() const {
        std::lock_guard lock(mutex_);
        return violations_;
    }

protected:
    // `name` is the service's, for messages.
    ScriptedService(std::string name, LoopbackWebSocketOptions options, Script fallback, Session session)
        : name_(std::move(name)), loopback_(std::move(options)), fallback_(std::move(fallback)),
          session_(std::move(session)),
          acceptor_(loopback_, ScriptedAcceptor::Serving::concurrently,
                    [this](std::shared_ptr<LoopbackWebSocketPeer> peer) { return admit(std::move(peer)); }) {}
    ~ScriptedService() = default;

private:
    // On the accepting thread: the connection's script and record, and how to serve it.
    ScriptedAcceptor::Serve admit(std::shared_ptr<LoopbackWebSocketPeer> peer) {
        Script script;
        std::size_t index = 0;
        {
            std::lock_guard lock(mutex_);
            if (queued_.empty()) {
                script = fallback_;
            } else {
                script = std::move(queued_.front());
                queued_.pop_front();
            }
            index = records_.size();
            records_.emplace_back().handshake = peer->handshake();
        }
        changed_.notify_all();
        return [this, connection = std::make_shared<Connection>(Connection(*this, std::move(peer), std::move(script),
                                                                           index))](const std::stop_token& stop) {
            session_(*connection, stop);
            LoopbackWebSocketPeer& peer = connection->peer();
            const bool ended = peer.waitUntilEnded(std::chrono::milliseconds(0));
            const std::optional<std::uint16_t> code = peer.clientCloseCode();
            connection->update([&](Record& record) {
                record.ended = ended;
                record.clientCloseCode = code;
            });
        };
    }

    template <class Change>
    void update(std::size_t index, Change change) {
        {
            std::lock_guard lock(mutex_);
            change(records_[index]);
        }
        changed_.notify_all();
    }

    void violation(std::size_t index, std::string text) {
        std::lock_guard lock(mutex_);
        violations_.push_back("connection " + std::to_string(index) + ": " + std::move(text));
    }

    const std::string name_;
    LoopbackWebSocketServer loopback_;
    const Script fallback_;
    const Session session_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<Script> queued_;
    std::vector<Record> records_;
    std::vector<std::string> violations_;

    // Last, so that the sessions are stopped and joined before what they use goes away.
    ScriptedAcceptor acceptor_;
};

}  // namespace testsupport
