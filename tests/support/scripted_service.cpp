/*
 * Turns scripted speech into timed words and runs the threads that take and serve loopback
 * connections. An acceptor polls for the next peer, passes it to the admit callback and runs the
 * returned function in turn or on a thread of its own. Such a function can use the receive loop,
 * which hands messages on until the peer ends or a stop comes. The loops wait in short polls, so a
 * stop is noticed without any client activity.
 */
#include "tests/support/scripted_service.h"

#include <algorithm>
#include <optional>

#include "platform/net/parsed_url.h"

namespace testsupport {

namespace {

// How often a serving thread looks for a stop while it waits for a client.
constexpr std::chrono::milliseconds kPoll{20};

}  // namespace

std::vector<TimedWord> timedWords(const std::vector<ScriptedUtterance>& utterances) {
    std::vector<TimedWord> words;
    for (const ScriptedUtterance& utterance : utterances) {
        std::vector<std::string> spaced;
        for (std::size_t at = 0; at < utterance.text.size();) {
            // With no space left, find returns npos and min turns that into the end of the text.
            // Two spaces in a row give an empty piece, which is skipped.
            const std::size_t space = std::min(utterance.text.find(' ', at), utterance.text.size());
            if (space > at) spaced.push_back(utterance.text.substr(at, space - at));
            at = space + 1;
        }
        // "a b" from second 1 for 2 seconds gives a 1 to 2 and b 2 to 3.
        const double each = spaced.empty() ? 0 : utterance.duration / static_cast<double>(spaced.size());
        for (std::size_t i = 0; i < spaced.size(); ++i) {
            words.push_back({std::move(spaced[i]), utterance.start + static_cast<double>(i) * each,
                             utterance.start + static_cast<double>(i + 1) * each, i + 1 == spaced.size()});
        }
    }
    return words;
}

SplitTarget splitTarget(std::string_view target) {
    // A target that is no URL reference keeps its whole text as the path, which no script expects.
    const std::optional<platform::ParsedURL> url = platform::ParsedURL::parse(target);
    if (!url) return {std::string(target), {}};
    return {url->path, url->query.value_or("")};
}

std::size_t totalSize(const std::vector<std::vector<std::uint8_t>>& chunks) {
    std::size_t total = 0;
    for (const auto& chunk : chunks) total += chunk.size();
    return total;
}

void receiveUntilEnded(LoopbackWebSocketPeer& peer, const std::stop_token& stop,
                       const std::function<void(const platform::WebSocketMessage&)>& onMessage) {
    while (!stop.stop_requested()) {
        const std::optional<platform::WebSocketMessage> message = peer.receive(kPoll);
        if (!message) {
            // An empty receive can mean a quiet client or an ended connection, so the zero wait
            // tells them apart.
            if (peer.waitUntilEnded(std::chrono::milliseconds(0))) break;
            continue;
        }
        onMessage(*message);
    }
}

ScriptedAcceptor::ScriptedAcceptor(LoopbackWebSocketServer& loopback, Serving serving, Admit admit)
    : accepting_([this, &loopback, serving, admit = std::move(admit)](const std::stop_token& stop) {
          while (!stop.stop_requested()) {
              std::shared_ptr<LoopbackWebSocketPeer> peer = loopback.nextPeer(kPoll);
              if (!peer) continue;
              Serve serve = admit(std::move(peer));
              if (serving == Serving::inTurn) {
                  serve(stop);
              } else {
                  // The jthread passes its own stop token to serve.
                  sessions_.emplace_back(std::move(serve));
              }
          }
      }) {}

ScriptedAcceptor::~ScriptedAcceptor() {
    // Assigning an empty jthread stops and joins the accepting thread, so sessions_ can no longer
    // grow below.
    accepting_ = {};
    // All are asked to stop first and are joined when sessions_ is destroyed, so they wind down
    // side by side.
    for (std::jthread& session : sessions_) session.request_stop();
}

}  // namespace testsupport
