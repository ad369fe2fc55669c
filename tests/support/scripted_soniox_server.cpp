#include "tests/support/scripted_soniox_server.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <string_view>
#include <thread>

#include "platform/text/text.h"

namespace testsupport {

using Json = nlohmann::ordered_json;
using platform::WebSocketMessage;

namespace {

// How often a serving thread looks for a stop while it waits for a client.
constexpr std::chrono::milliseconds kPoll{20};

constexpr std::string_view kPath = "/transcribe-websocket";

struct Word {
    std::string text;         // with its leading space, without trailing punctuation
    std::string punctuation;  // the trailing marks, a token of their own
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    bool endsUtterance = false;
};

std::int64_t milliseconds(double seconds) { return std::llround(seconds * 1000); }

std::vector<Word> wordsOf(const std::vector<SonioxUtterance>& utterances) {
    std::vector<Word> words;
    for (const SonioxUtterance& utterance : utterances) {
        std::vector<std::string> spaced;
        for (std::size_t at = 0; at < utterance.text.size();) {
            const std::size_t space = std::min(utterance.text.find(' ', at), utterance.text.size());
            if (space > at) spaced.push_back(utterance.text.substr(at, space - at));
            at = space + 1;
        }
        const double each = spaced.empty() ? 0 : utterance.duration / static_cast<double>(spaced.size());
        for (std::size_t i = 0; i < spaced.size(); ++i) {
            Word word;
            word.text = spaced[i];
            // Trailing marks split off, unless the word is nothing but marks.
            while (!word.text.empty() && platform::text::isPunctuation(platform::text::lastGrapheme(word.text)) &&
                   platform::text::graphemeCount(word.text) > 1) {
                const std::string mark = platform::text::lastGrapheme(word.text);
                word.punctuation.insert(0, mark);
                word.text.resize(word.text.size() - mark.size());
            }
            word.startMs = milliseconds(utterance.start + static_cast<double>(i) * each);
            word.endMs = milliseconds(utterance.start + static_cast<double>(i + 1) * each);
            word.endsUtterance = i + 1 == spaced.size();
            words.push_back(std::move(word));
        }
    }
    std::stable_sort(words.begin(), words.end(), [](const Word& a, const Word& b) { return a.endMs < b.endMs; });
    // Tokens bring their own spaces: every word but the first starts with one.
    for (std::size_t i = 1; i < words.size(); ++i) words[i].text.insert(0, " ");
    return words;
}

Json token(std::string text, std::int64_t startMs, std::int64_t endMs, bool isFinal) {
    return {{"text", std::move(text)}, {"start_ms", startMs},     {"end_ms", endMs},
            {"confidence", isFinal ? 0.97 : 0.71}, {"is_final", isFinal}, {"language", "cs"}};
}

void appendTokens(Json& tokens, const Word& word, bool isFinal) {
    tokens.push_back(token(word.text, word.startMs, word.endMs, isFinal));
    if (!word.punctuation.empty()) tokens.push_back(token(word.punctuation, word.endMs, word.endMs, isFinal));
    if (isFinal && word.endsUtterance) tokens.push_back({{"text", "<end>"}, {"is_final", true}, {"confidence", 1.0}});
}

bool isStringArray(const nlohmann::json& value) {
    return value.is_array() && std::ranges::all_of(value, [](const nlohmann::json& item) { return item.is_string(); });
}

bool isNonEmptyString(const nlohmann::json& object, std::string_view key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() && !it->get_ref<const std::string&>().empty();
}

// What in a configuration the service refuses with its 400 error; empty when it takes it.
// Members it does not know are only noted.
std::vector<std::string> configurationFaults(const nlohmann::json& config, std::vector<std::string>& notes) {
    std::vector<std::string> faults;
    if (!config.is_object()) return {"the configuration is not a JSON object"};
    for (const std::string_view key : {"api_key", "model"}) {
        if (!isNonEmptyString(config, key)) faults.push_back("missing or empty \"" + std::string(key) + "\"");
    }
    if (config.value("audio_format", nlohmann::json()) != "pcm_s16le") faults.push_back("\"audio_format\" is not \"pcm_s16le\"");
    const auto rate = config.find("sample_rate");
    if (rate == config.end() || !rate->is_number_integer() || rate->get<std::int64_t>() <= 0) {
        faults.push_back("\"sample_rate\" is not a positive integer");
    }
    const auto channels = config.find("num_channels");
    if (channels == config.end() || !channels->is_number_integer() || channels->get<std::int64_t>() != 1) {
        faults.push_back("\"num_channels\" is not 1");
    }
    for (const auto& [key, value] : config.items()) {
        if (key == "api_key" || key == "model" || key == "audio_format" || key == "sample_rate" || key == "num_channels") {
            continue;
        }
        if (key == "language_hints") {
            if (!isStringArray(value)) faults.push_back("\"language_hints\" is not an array of strings");
        } else if (key == "language_hints_strict" || key == "enable_language_identification" ||
                   key == "enable_endpoint_detection" || key == "enable_speaker_diarization") {
            if (!value.is_boolean()) faults.push_back("\"" + key + "\" is not a boolean");
        } else if (key == "context") {
            if (!value.is_object()) {
                faults.push_back("\"context\" is not an object");
                continue;
            }
            for (const auto& [part, content] : value.items()) {
                if (part == "terms") {
                    if (!isStringArray(content)) faults.push_back("\"context.terms\" is not an array of strings");
                } else if (part == "text") {
                    if (!content.is_string()) faults.push_back("\"context.text\" is not a string");
                } else if (part == "general") {
                    const bool pairs = content.is_array() && std::ranges::all_of(content, [](const nlohmann::json& item) {
                        return item.is_object() && item.size() == 2 && isNonEmptyString(item, "key") &&
                               item.contains("value") && item["value"].is_string();
                    });
                    if (!pairs) faults.push_back("\"context.general\" is not an array of key/value pairs");
                } else {
                    notes.push_back("unknown member \"context." + part + "\"");
                }
            }
        } else {
            notes.push_back("unknown member \"" + key + "\"");
        }
    }
    return faults;
}

}  // namespace

std::size_t SonioxConnectionRecord::audioByteCount() const {
    std::size_t total = 0;
    for (const auto& frame : audioFrames) total += frame.size();
    return total;
}

struct ScriptedSonioxServer::State {
    explicit State(ScriptedSonioxOptions options)
        : options(std::move(options)),
          loopback(LoopbackWebSocketOptions{.tls = this->options.tls, .refuseWith = this->options.refuseWith}) {}

    template <class Change>
    void update(std::size_t index, Change change) {
        {
            std::lock_guard lock(mutex);
            change(records[index]);
        }
        changed.notify_all();
    }

    void violation(std::size_t index, std::string text) {
        std::lock_guard lock(mutex);
        violations.push_back("connection " + std::to_string(index) + ": " + std::move(text));
    }

    const ScriptedSonioxOptions options;
    LoopbackWebSocketServer loopback;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::deque<SonioxScript> queued;
    std::vector<SonioxConnectionRecord> records;
    std::vector<std::string> violations;

    // Last, so that they are stopped and joined before what they use goes away; `sessions` is
    // touched by the accepting thread only.
    std::vector<std::jthread> sessions;
    std::jthread accepting;
};

namespace {

// One connection, from the handshake to its end, on a thread of its own.
class SonioxSession {
public:
    SonioxSession(ScriptedSonioxServer::State& state, LoopbackWebSocketPeer& peer, SonioxScript script,
                  std::size_t index)
        : state_(state), peer_(peer), script_(std::move(script)), index_(index), words_(wordsOf(script_.utterances)),
          finalDelayMs_(milliseconds(script_.finalDelay)) {}

    void run(const std::stop_token& stop) {
        const std::string& target = peer_.handshake().target;
        if (target != kPath) violation("handshake target " + target);
        while (!stop.stop_requested()) {
            std::optional<WebSocketMessage> message = peer_.receive(kPoll);
            if (!message) {
                if (peer_.waitUntilEnded(std::chrono::milliseconds(0))) break;
                continue;
            }
            if (message->isBinary()) {
                onBinary(message->data());
            } else {
                onText(message->text());
            }
        }
        const bool ended = peer_.waitUntilEnded(std::chrono::milliseconds(0));
        const std::optional<std::uint16_t> code = peer_.clientCloseCode();
        state_.update(index_, [&](SonioxConnectionRecord& record) {
            record.ended = ended;
            record.clientCloseCode = code;
        });
    }

private:
    void onBinary(const std::vector<std::uint8_t>& frame) {
        if (!configured_) {
            configured_ = true;
            violation("a binary frame before the configuration");
            return refuse(400, "The first message must be the configuration.");
        }
        if (streamEnded_) violation("audio after the end of the stream");
        if (frame.empty()) violation("an empty audio frame");
        if (frame.size() % 2 != 0) violation("audio frame of " + std::to_string(frame.size()) + " bytes");
        state_.update(index_, [&](SonioxConnectionRecord& record) { record.audioFrames.push_back(frame); });
        ++frames_;
        samples_ += static_cast<std::int64_t>(frame.size() / 2);
        if (!answering_) return;
        advance();
        if (cueIsDue()) misbehave();
    }

    void onText(const std::string& text) {
        if (!configured_) return onConfiguration(text);
        if (!text.empty()) return violation("unexpected text frame " + text.substr(0, 80));
        if (streamEnded_) violation("a second end of the stream");
        streamEnded_ = true;
        state_.update(index_, [](SonioxConnectionRecord& record) { record.endOfStream = true; });
        if (!answering_) return;
        const std::optional<SonioxCue>& cue = script_.cue;
        if (cue && !cue->afterAudioFrames && !cueDone_) return misbehave();
        finish();
    }

    void onConfiguration(const std::string& text) {
        configured_ = true;
        nlohmann::json config = nlohmann::json::parse(text, nullptr, false);
        if (config.is_discarded()) {
            violation("the configuration is no JSON");
            return refuse(400, "Invalid JSON in the start request.");
        }
        state_.update(index_, [&](SonioxConnectionRecord& record) { record.configuration = config; });
        std::vector<std::string> notes;
        const std::vector<std::string> faults = configurationFaults(config, notes);
        for (const std::string& note : notes) violation(note);
        for (const std::string& fault : faults) violation(fault);
        if (!faults.empty()) return refuse(400, "Invalid start request: " + faults.front() + ".");

        const std::string& key = config["api_key"].get_ref<const std::string&>();
        if (peer_.handshake().headers.get("Authorization") != "Bearer " + key) {
            violation("the handshake's \"Authorization\" is not \"Bearer \" and the configuration's key");
        }
        if (state_.options.apiKey && key != *state_.options.apiKey) return refuse(401, "Invalid API key.");
        sampleRate_ = config["sample_rate"].get<std::int64_t>();
        if (cueIsDue()) misbehave();
    }

    // The service's answer to a request it cannot take: its error message, then a close.
    void refuse(int code, std::string message) {
        answering_ = false;
        send({{"tokens", Json::array()}, {"error_code", code}, {"error_message", std::move(message)}});
        peer_.close(1000);
    }

    // Sends the tokens that the audio so far has made final or tentative, when they changed.
    void advance() {
        const std::int64_t now = nowMs();
        std::size_t finalEnd = nextFinal_;
        while (finalEnd < words_.size() && words_[finalEnd].endMs + finalDelayMs_ <= now) ++finalEnd;
        const std::size_t heardEnd = heardUntil(now);
        if (finalEnd == nextFinal_ && heardEnd == tentativeEnd_) return;
        sendTokens(finalEnd, heardEnd, std::max<std::int64_t>(0, now - finalDelayMs_));
    }

    // Final tokens for [nextFinal_, finalEnd), non-final ones for [finalEnd, heardEnd).
    void sendTokens(std::size_t finalEnd, std::size_t heardEnd, std::int64_t finalMs) {
        Json tokens = Json::array();
        for (std::size_t i = nextFinal_; i < finalEnd; ++i) appendTokens(tokens, words_[i], true);
        for (std::size_t i = finalEnd; i < heardEnd; ++i) appendTokens(tokens, words_[i], false);
        send({{"tokens", std::move(tokens)}, {"final_audio_proc_ms", finalMs}, {"total_audio_proc_ms", nowMs()}});
        nextFinal_ = finalEnd;
        tentativeEnd_ = heardEnd;
    }

    // Every heard word made final, the finished message and a normal close.
    void finish() {
        answering_ = false;
        const std::size_t heardEnd = heardUntil(nowMs());
        if (heardEnd > nextFinal_) sendTokens(heardEnd, heardEnd, nowMs());
        send({{"tokens", Json::array()},
              {"final_audio_proc_ms", nowMs()},
              {"total_audio_proc_ms", nowMs()},
              {"finished", true}});
        peer_.close(1000);
    }

    std::size_t heardUntil(std::int64_t ms) const {
        std::size_t end = nextFinal_;
        while (end < words_.size() && words_[end].endMs <= ms) ++end;
        return end;
    }

    bool cueIsDue() const {
        const std::optional<SonioxCue>& cue = script_.cue;
        return answering_ && cue && cue->afterAudioFrames && !cueDone_ && frames_ >= *cue->afterAudioFrames;
    }

    void misbehave() {
        const SonioxCue& cue = *script_.cue;
        cueDone_ = true;
        switch (cue.what) {
            case SonioxMisbehaviour::close:
                answering_ = false;
                peer_.close(cue.closeCode);
                break;
            case SonioxMisbehaviour::drop:
                answering_ = false;
                peer_.drop();
                break;
            case SonioxMisbehaviour::stall:
                answering_ = false;
                break;
            case SonioxMisbehaviour::error: {
                answering_ = false;
                Json message = {{"tokens", Json::array()}, {"error_code", cue.errorCode}};
                if (cue.errorType) message["error_type"] = *cue.errorType;
                message["error_message"] = cue.errorMessage;
                send(message);
                peer_.close(cue.closeCode);
                break;
            }
            case SonioxMisbehaviour::finishEarly:
                finish();
                break;
            case SonioxMisbehaviour::garbage:
                sendRaw(R"({"tokens":[{"text":"Dob)");
                break;
        }
    }

    void send(const Json& message) { sendRaw(message.dump()); }

    void sendRaw(std::string text) {
        state_.update(index_, [&](SonioxConnectionRecord& record) { record.sentMessages.push_back(text); });
        if (script_.binaryFrames) {
            peer_.send(WebSocketMessage::binary(std::vector<std::uint8_t>(text.begin(), text.end())));
        } else {
            peer_.send(WebSocketMessage::text(std::move(text)));
        }
    }

    void violation(std::string text) { state_.violation(index_, std::move(text)); }

    std::int64_t nowMs() const { return samples_ * 1000 / sampleRate_; }

    ScriptedSonioxServer::State& state_;
    LoopbackWebSocketPeer& peer_;
    const SonioxScript script_;
    const std::size_t index_;
    const std::vector<Word> words_;
    const std::int64_t finalDelayMs_;
    std::int64_t sampleRate_ = 16000;
    std::int64_t samples_ = 0;
    std::size_t frames_ = 0;
    std::size_t nextFinal_ = 0;     // the first word not yet sent as final
    std::size_t tentativeEnd_ = 0;  // after the last word of the latest non-final tail
    bool configured_ = false;       // the first frame has come
    bool answering_ = true;         // false once the server has ended the stream, refused or stalls
    bool streamEnded_ = false;      // the client has ended the stream
    bool cueDone_ = false;
};

}  // namespace

ScriptedSonioxServer::ScriptedSonioxServer(ScriptedSonioxOptions options)
    : state_(std::make_unique<State>(std::move(options))) {
    state_->accepting = std::jthread([state = state_.get()](const std::stop_token& stop) {
        while (!stop.stop_requested()) {
            std::shared_ptr<LoopbackWebSocketPeer> peer = state->loopback.nextPeer(kPoll);
            if (!peer) continue;
            SonioxScript script;
            std::size_t index = 0;
            {
                std::lock_guard lock(state->mutex);
                if (state->queued.empty()) {
                    script = state->options.script;
                } else {
                    script = std::move(state->queued.front());
                    state->queued.pop_front();
                }
                index = state->records.size();
                state->records.push_back({.handshake = peer->handshake()});
            }
            state->changed.notify_all();
            state->sessions.emplace_back(
                [state, peer = std::move(peer), script = std::move(script), index](const std::stop_token& stop) {
                    SonioxSession(*state, *peer, script, index).run(stop);
                });
        }
    });
}

ScriptedSonioxServer::~ScriptedSonioxServer() {
    state_->accepting = {};
    for (std::jthread& session : state_->sessions) session.request_stop();
}

std::string ScriptedSonioxServer::host() const { return "127.0.0.1:" + std::to_string(state_->loopback.port()); }

const LoopbackWebSocketServer& ScriptedSonioxServer::loopback() const { return state_->loopback; }

void ScriptedSonioxServer::script(std::vector<SonioxScript> scripts) {
    std::lock_guard lock(state_->mutex);
    state_->queued.assign(std::make_move_iterator(scripts.begin()), std::make_move_iterator(scripts.end()));
}

std::size_t ScriptedSonioxServer::connectionCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->records.size();
}

bool ScriptedSonioxServer::waitForConnections(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, limit, [&] { return state_->records.size() >= count; });
}

bool ScriptedSonioxServer::waitUntilEnded(std::size_t index, std::chrono::milliseconds limit) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, limit,
                                    [&] { return index < state_->records.size() && state_->records[index].ended; });
}

std::vector<SonioxConnectionRecord> ScriptedSonioxServer::connections() const {
    std::lock_guard lock(state_->mutex);
    return state_->records;
}

SonioxConnectionRecord ScriptedSonioxServer::connection(std::size_t index) const {
    std::lock_guard lock(state_->mutex);
    if (index >= state_->records.size()) {
        throw std::out_of_range("no Soniox connection " + std::to_string(index) + " has come");
    }
    return state_->records[index];
}

std::vector<std::string> ScriptedSonioxServer::violations() const {
    std::lock_guard lock(state_->mutex);
    return state_->violations;
}

}  // namespace testsupport
