/*
 * Plays the server end of a streaming speech recognition service for tests: it checks the client's
 * handshake and messages and answers audio with results made from scripted utterances. A Session
 * handles one connection on the serving thread. Binary frames advance a clock counted in audio
 * samples, and that clock decides when interim results, finals and a timed cue fall due. What a
 * Session sees and sends goes into the shared State under its mutex, and the accessors hand out
 * copies.
 */
#include "tests/support/scripted_deepgram_server.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>
#include <set>
#include <stop_token>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/text/text.h"

namespace testsupport {

using nlohmann::json;
using platform::WebSocketMessage;

namespace {

constexpr std::string_view kRequestId = "5f0b6f2e-3c1d-4a8e-9b7a-1d2c3e4f5a6b";

struct Word {
    std::string word;        // lower-cased, without punctuation
    std::string punctuated;  // as the utterance has it
    double start = 0;
    double end = 0;
    bool endsUtterance = false;
};

// The spoken form of a punctuated word: lower case, no trailing marks.
std::string spokenForm(std::string_view punctuated) {
    std::string word = platform::text::lowercased(punctuated);
    // Marks go one grapheme at a time, so a multi-byte one is cut off whole: "Really?!" gives
    // "really". A word made of marks alone ends up empty.
    while (!word.empty() && platform::text::isPunctuation(platform::text::lastGrapheme(word))) {
        word.resize(word.size() - platform::text::lastGrapheme(word).size());
    }
    return word;
}

std::vector<Word> wordsOf(const std::vector<DeepgramUtterance>& utterances) {
    std::vector<Word> words;
    for (TimedWord& timed : timedWords(utterances)) {
        // Braced initializers are evaluated left to right, so spokenForm reads the text before the
        // next one moves it out.
        words.push_back({spokenForm(timed.text), std::move(timed.text), timed.start, timed.end, timed.endsUtterance});
    }
    // heardUntil stops at the first word not yet ended, so the words must be in order of their
    // ends. The stable sort keeps words with equal ends in the order timedWords gave them.
    std::stable_sort(words.begin(), words.end(), [](const Word& a, const Word& b) { return a.end < b.end; });
    return words;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Query values as the service's HTTP stack reads them: form decoding, "+" being a space.
std::string formDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A "%" without two hex digits after it, as in "5%" or "%zz", is kept as it stands. In
        // "a%20b" the digits give 2 * 16 + 0 = 32, a space, and i skips them.
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i] == '+' ? ' ' : text[i]);
        }
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> queryItemsOf(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> items;
    for (std::size_t at = 0; at < query.size();) {
        // std::min turns npos into the end of the text, so the last item and one without "=" need
        // no case of their own: "a=1&b" gives a with "1" and b with an empty value.
        const std::size_t end = std::min(query.find('&', at), query.size());
        const std::string_view item = query.substr(at, end - at);
        const std::size_t equals = std::min(item.find('='), item.size());
        items.emplace_back(formDecoded(item.substr(0, equals)),
                           formDecoded(item.substr(std::min(equals + 1, item.size()))));
        at = end + 1;
    }
    return items;
}

// The whole text must be a number above zero: "16000" passes, while "", "16k", "0" and a value too
// large for int give none. now() divides by the rate taken from here, so zero must not get
// through.
std::optional<int> positiveInteger(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
    return value;
}

constexpr std::string_view kModelId = "1abfe86b-e047-4eed-858a-35e5625b41ee";

json modelInfo() { return {{"name", "general-nova-3"}, {"version", "2025-01-01.0"}, {"arch", "nova-3"}}; }

// The closing message, after the last result.
json metadata(double duration) {
    return {{"type", "Metadata"},
            {"transaction_key", "deprecated"},
            {"request_id", kRequestId},
            {"sha256", "3a7bd3e2360a3d29eea436fcfb7e44c735d117c42d1c1835420b6b9942dd4f1b"},
            {"created", "2025-01-01T12:00:00.000Z"},
            {"duration", duration},
            {"channels", 1},
            {"models", json::array({kModelId})},
            {"model_info", {{kModelId, modelInfo()}}}};
}

}  // namespace

struct ScriptedDeepgramServer::State {
    explicit State(ScriptedDeepgramOptions options);

    // Takes the mutex itself, which is not recursive, so a caller must not hold it already.
    void violation(std::string text) {
        std::lock_guard lock(mutex);
        violations.push_back(std::move(text));
    }

    // Stands before loopback because members are initialized in this order and loopback's options
    // are built from it. It is const and so read without the lock.
    const ScriptedDeepgramOptions options;
    LoopbackWebSocketServer loopback;

    mutable std::mutex mutex;
    std::vector<std::string> violations;
    std::vector<std::pair<std::string, std::string>> queryItems;
    std::vector<std::string> controlMessages;
    std::size_t audioBytes = 0;
    std::vector<std::string> sentMessages;
    std::size_t connections = 0;
    std::size_t endedConnections = 0;
    std::optional<std::uint16_t> clientCloseCode;

    // Last: stopped and joined before what it uses goes away.
    ScriptedAcceptor serving;
};

namespace {

// One connection, from the handshake to its end, on the serving thread.
class Session {
public:
    Session(ScriptedDeepgramServer::State& state, LoopbackWebSocketPeer& peer)
        : state_(state), peer_(peer), words_(wordsOf(state.options.utterances)) {}

    void run(const std::stop_token& stop) {
        // The handshake check comes first because it sets the sample rate that now() divides by. A
        // cue at 0 seconds is then due before any audio has come.
        checkHandshake();
        nextInterim_ = state_.options.interimInterval;
        if (cueIsDue()) misbehave();
        receiveUntilEnded(peer_, stop, [this](const WebSocketMessage& message) {
            if (message.isBinary()) {
                onAudio(message.data().size());
            } else {
                onText(message.text());
            }
        });
    }

private:
    void checkHandshake() {
        const RecordedHttpRequest& handshake = peer_.handshake();
        const auto [path, query] = splitTarget(handshake.target);
        if (path != "/v1/listen") state_.violation("handshake path " + path);
        const auto items = queryItemsOf(query);
        {
            std::lock_guard lock(state_.mutex);
            state_.queryItems = items;
        }
        static const std::map<std::string, std::string, std::less<>> fixed = {
            {"encoding", "linear16"}, {"channels", "1"},   {"interim_results", "true"}, {"punctuate", "true"},
            {"smart_format", "true"}, {"endpointing", "300"}, {"mip_opt_out", "true"},
        };
        std::set<std::string, std::less<>> seen;
        for (const auto& [key, value] : items) {
            // keyterm is left out of seen, so it may come many times; any other key is reported
            // when it repeats, and its value is still checked.
            if (key == "keyterm") {
                if (value.empty()) state_.violation("empty keyterm");
                continue;
            }
            if (!seen.insert(key).second) state_.violation("query item " + key + " repeated");
            if (const auto expected = fixed.find(key); expected != fixed.end()) {
                if (value != expected->second) state_.violation("query item " + key + "=" + value);
            } else if (key == "sample_rate") {
                if (const auto rate = positiveInteger(value)) {
                    sampleRate_ = *rate;
                } else {
                    state_.violation("query item sample_rate=" + value);
                }
            } else if (key == "model" || key == "language") {
                if (value.empty()) state_.violation("empty query item " + key);
            } else {
                state_.violation("unknown query item " + key);
            }
        }
        for (const std::string_view required : {"model", "language", "sample_rate"}) {
            if (!seen.contains(required)) state_.violation("missing query item " + std::string(required));
        }
        for (const auto& [key, value] : fixed) {
            if (!seen.contains(key)) state_.violation("missing query item " + key);
        }
        const std::string authorization = handshake.headers.get("Authorization").value_or("");
        // With an expected header in the options the match is exact; otherwise either scheme's
        // prefix is enough. A missing header has become an empty text here, which fails the prefix
        // test.
        if (state_.options.authorization ? authorization != *state_.options.authorization
                                         : !(authorization.starts_with("Token ") || authorization.starts_with("Bearer "))) {
            state_.violation("Authorization header \"" + authorization + "\"");
        }
    }

    void onAudio(std::size_t bytes) {
        {
            std::lock_guard lock(state_.mutex);
            state_.audioBytes += bytes;
        }
        // The service still takes an empty frame for the end of the stream.
        if (bytes == 0) return onText(R"({"type":"CloseStream"})", false);
        if (streamClosed_) state_.violation("audio after CloseStream");
        if (bytes % 2 != 0) state_.violation("audio frame of " + std::to_string(bytes) + " bytes");
        // Samples are two bytes, on one channel: 3200 bytes add 1600 samples, which is 0.1 s at
        // 16000 per second. The count goes on even when nothing is answered any more.
        samples_ += static_cast<std::int64_t>(bytes / 2);
        if (!answering_) return;
        // Results due by now go out before the cue is tried, so a cue that ends the stream does
        // not swallow them.
        advanceTo(now());
        if (cueIsDue()) misbehave();
    }

    void onText(const std::string& text, bool received = true) {
        if (received) {
            std::lock_guard lock(state_.mutex);
            state_.controlMessages.push_back(text);
        }
        // With exceptions off, bad JSON gives a discarded value that is no object; its type stays
        // empty and it is reported as unknown.
        const json message = json::parse(text, nullptr, false);
        const std::string type =
            message.is_object() && message.contains("type") && message["type"].is_string() ? message["type"].get<std::string>() : "";
        if (type != "Finalize" && type != "CloseStream" && type != "KeepAlive") {
            state_.violation("unknown message " + text);
            return;
        }
        if (streamClosed_) state_.violation("message after CloseStream: " + text);
        if (type == "KeepAlive") return;
        if (type == "CloseStream") streamClosed_ = true;
        if (!answering_) return;
        if (type == "Finalize") return flush(true);
        const std::optional<DeepgramCue>& cue = state_.options.cue;
        // A cue without a time fires here, in place of the closing steps below.
        if (cue && !cue->afterSeconds && !cueDone_) return misbehave();
        flush(false);
        send(metadata(now()));
        answering_ = false;
        peer_.close(1000);
    }

    // Interim results at every interval and a final result at every utterance's end, in the
    // order of their times; a final wins over an interim due at the same moment.
    void advanceTo(double time) {
        // Each turn sends the earliest result that is due, until nothing is due by time. With a
        // 0.5 s interval, an utterance ending at 1.2 and time 1.5, interims go out at 0.5 and 1.0,
        // the final at 1.2 and an interim at 1.5. The interval must be above zero, as adding it is
        // what moves the loop on.
        while (true) {
            std::optional<std::size_t> utteranceEnd;
            for (std::size_t i = nextWord_; i < words_.size(); ++i) {
                if (words_[i].endsUtterance) {
                    utteranceEnd = i;
                    break;
                }
            }
            // With no utterance left, time + 1 stands for a final that does not come: it lies
            // beyond time, so an interim that is due wins and utteranceEnd is not read while
            // empty.
            const double finalAt = utteranceEnd ? words_[*utteranceEnd].end : time + 1;
            if (std::min(finalAt, nextInterim_) > time) return;
            if (finalAt <= nextInterim_) {
                result(*utteranceEnd + 1, finalAt, true, true, false);
                if (finalAt == nextInterim_) nextInterim_ += state_.options.interimInterval;
            } else {
                result(heardUntil(nextInterim_), nextInterim_, false, false, false);
                nextInterim_ += state_.options.interimInterval;
            }
        }
    }

    // A final result of what has been heard since the last one, when any audio came since.
    void flush(bool fromFinalize) {
        // Nothing is sent when a final closed the window at this very moment, for instance right
        // at an utterance's end. A word still being spoken is left for a later result.
        if (now() > windowStart_) result(heardUntil(now()), now(), true, false, fromFinalize);
    }

    // The index after the last word heard by `time`.
    std::size_t heardUntil(double time) const {
        std::size_t end = nextWord_;
        while (end < words_.size() && words_[end].end <= time) ++end;
        return end;
    }

    // One "Results" message for the window from the last final result to `until`, with the
    // words from the next unsent one up to `endWord`; a final one closes the window.
    void result(std::size_t endWord, double until, bool isFinal, bool speechFinal, bool fromFinalize) {
        std::string transcript;
        json words = json::array();
        // An interim leaves nextWord_ alone, so the next result repeats its words and may add
        // more. After a final at 1.2 s, an interim at 1.5 s has start 1.2 and duration 0.3.
        for (std::size_t i = nextWord_; i < endWord; ++i) {
            if (!transcript.empty()) transcript += ' ';
            transcript += words_[i].punctuated;
            words.push_back(json{{"word", words_[i].word},
                             {"start", words_[i].start},
                             {"end", words_[i].end},
                             {"confidence", 0.98},
                             {"punctuated_word", words_[i].punctuated}});
        }
        send({{"type", "Results"},
              {"channel_index", json::array({0, 1})},
              {"duration", until - windowStart_},
              {"start", windowStart_},
              {"is_final", isFinal},
              {"speech_final", speechFinal},
              {"from_finalize", fromFinalize},
              {"channel", {{"alternatives", json::array({json{{"transcript", transcript}, {"confidence", 0.98}, {"words", words}}})}}},
              {"metadata", {{"request_id", kRequestId}, {"model_info", modelInfo()}, {"model_uuid", kModelId}}}});
        if (isFinal) {
            windowStart_ = until;
            nextWord_ = endWord;
        }
    }

    bool cueIsDue() const {
        const std::optional<DeepgramCue>& cue = state_.options.cue;
        return answering_ && cue && cue->afterSeconds && !cueDone_ && now() >= *cue->afterSeconds;
    }

    void misbehave() {
        const DeepgramCue& cue = *state_.options.cue;
        // Garbage leaves the session answering; without this mark a timed cue would be due again
        // at each later frame.
        cueDone_ = true;
        switch (cue.what) {
            case DeepgramMisbehaviour::endStream:
                answering_ = false;
                send(metadata(now()));
                peer_.close(1000);
                break;
            case DeepgramMisbehaviour::close:
                answering_ = false;
                peer_.close(cue.closeCode);
                break;
            case DeepgramMisbehaviour::drop:
                answering_ = false;
                peer_.drop();
                break;
            case DeepgramMisbehaviour::stall:
                // The connection stays open and is read on, but audio, Finalize and CloseStream
                // get no reply.
                answering_ = false;
                break;
            case DeepgramMisbehaviour::error:
                answering_ = false;
                send({{"type", "Error"},
                      {"description", "Failed to process audio"},
                      {"message", "The audio could not be decoded."},
                      {"variant", "DATA-0000"}});
                peer_.close(cue.closeCode);
                break;
            case DeepgramMisbehaviour::garbage:
                sendText("<html><body>502 Bad Gateway</body></html>");
                break;
        }
    }

    void send(const json& message) { sendText(message.dump()); }

    void sendText(std::string text) {
        {
            // Noted before it is sent, so a client that has the message finds it in
            // sentMessages(). The lock ends before the send and is not held during it.
            std::lock_guard lock(state_.mutex);
            state_.sentMessages.push_back(text);
        }
        peer_.send(WebSocketMessage::text(std::move(text)));
    }

    // Seconds of audio received, not of real time, so results depend on what was sent and not on
    // how fast: 24000 samples at 16000 are 1.5 s.
    double now() const { return static_cast<double>(samples_) / sampleRate_; }

    ScriptedDeepgramServer::State& state_;
    LoopbackWebSocketPeer& peer_;
    const std::vector<Word> words_;
    int sampleRate_ = 16000;
    std::int64_t samples_ = 0;
    std::size_t nextWord_ = 0;    // the first word not yet in a final result
    double windowStart_ = 0;      // where the next result's window starts
    double nextInterim_ = 0;
    bool answering_ = true;       // false once the server has ended the stream or stalls
    bool streamClosed_ = false;   // the client has asked to close the stream
    bool cueDone_ = false;
};

}  // namespace

ScriptedDeepgramServer::State::State(ScriptedDeepgramOptions options)
    : options(std::move(options)), loopback(LoopbackWebSocketOptions{.refuseWith = this->options.refuseWith}),
      serving(loopback, ScriptedAcceptor::Serving::inTurn, [this](std::shared_ptr<LoopbackWebSocketPeer> peer) {
          {
              std::lock_guard lock(mutex);
              ++connections;
          }
          return [this, peer = std::move(peer)](const std::stop_token& stop) {
              // The session locks the mutex itself, so it has to finish before the lock below is
              // taken.
              Session(*this, *peer).run(stop);
              std::lock_guard lock(mutex);
              // Count and code change under one lock, so a test that sees the count rise finds
              // that connection's code or a later one's.
              ++endedConnections;
              clientCloseCode = peer->clientCloseCode();
          };
      }) {}

ScriptedDeepgramServer::ScriptedDeepgramServer(ScriptedDeepgramOptions options)
    : state_(std::make_unique<State>(std::move(options))) {}

ScriptedDeepgramServer::~ScriptedDeepgramServer() = default;

const LoopbackWebSocketServer& ScriptedDeepgramServer::loopback() const { return state_->loopback; }

namespace {

// A copy of one of the state's members, taken under its lock.
template <class T>
T locked(const ScriptedDeepgramServer::State& state, T ScriptedDeepgramServer::State::*member) {
    // The copy is made before the lock is released. Each accessor locks on its own, so two calls
    // in a row may straddle a change.
    std::lock_guard lock(state.mutex);
    return state.*member;
}

}  // namespace

std::vector<std::string> ScriptedDeepgramServer::violations() const { return locked(*state_, &State::violations); }
std::vector<std::pair<std::string, std::string>> ScriptedDeepgramServer::queryItems() const {
    return locked(*state_, &State::queryItems);
}
std::vector<std::string> ScriptedDeepgramServer::controlMessages() const { return locked(*state_, &State::controlMessages); }
std::size_t ScriptedDeepgramServer::audioBytes() const { return locked(*state_, &State::audioBytes); }
std::vector<std::string> ScriptedDeepgramServer::sentMessages() const { return locked(*state_, &State::sentMessages); }
std::size_t ScriptedDeepgramServer::connections() const { return locked(*state_, &State::connections); }
std::size_t ScriptedDeepgramServer::endedConnections() const { return locked(*state_, &State::endedConnections); }
std::optional<std::uint16_t> ScriptedDeepgramServer::clientCloseCode() const {
    return locked(*state_, &State::clientCloseCode);
}

}  // namespace testsupport
