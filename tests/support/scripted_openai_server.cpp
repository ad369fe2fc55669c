/*
 * Plays the service side of a real-time transcription session for the tests. The constructor hands
 * the base class a handler, which builds one OpenAISession per connection and runs it until that
 * connection ends. The session checks the handshake, greets the client, then sends each client
 * event through onEvent to the configuration, append or commit step. A configuration is judged by
 * configurationFaults, audio is decoded and counted, and a commit becomes a turn of events. Client
 * mistakes are noted as violations and mostly do not stop the session. A scripted cue can replace
 * or precede an answer, and answering_ then decides whether more is said.
 */
#include "tests/support/scripted_openai_server.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <stop_token>
#include <string_view>

namespace testsupport {

using Json = nlohmann::ordered_json;
using platform::WebSocketMessage;

namespace {

constexpr std::string_view kPath = "/v1/realtime";
// Sent as the id of the session in both "session.created" and "session.updated", on every
// connection.
constexpr std::string_view kSessionId = "sess_C3xR7tLq0vWm2Kd9Yb4Hs";
constexpr std::int64_t kExpiresAt = 1767225600;
// The service commits no turn shorter than 100 ms.
constexpr std::size_t kMinimumCommitBytes = ScriptedOpenAIServer::sampleRate * 2 / 10;

// Standard Base64 with padding, as the service reads it; none for anything else.
std::optional<std::vector<std::uint8_t>> base64Decoded(std::string_view text) {
    // Built once, on first use. Characters outside the alphabet map to -1, and so does '=', which
    // makes padding anywhere but at the end a refusal.
    static const std::array<int, 256> values = [] {
        std::array<int, 256> table{};
        table.fill(-1);
        constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (std::size_t i = 0; i < alphabet.size(); ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
        return table;
    }();
    // Whole groups of four are required, so unpadded text is refused. Empty text passes and
    // decodes to an empty vector, which is not the same as none.
    if (text.size() % 4 != 0) return std::nullopt;
    // Counts at most two trailing '='. A third one stays in the part that is decoded and is
    // refused there, as in "A===".
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    // Collects six bits per character. Every fourth character completes 24 bits, which leave as
    // three bytes, highest first: "TWFu" gives 77, 97, 110. Clearing the bits afterwards lets the
    // tail below start from its own characters alone.
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        const int value = values[static_cast<unsigned char>(text[i])];
        if (value < 0) return std::nullopt;
        bits = bits << 6 | static_cast<std::uint32_t>(value);
        if (i % 4 == 3) {
            out.push_back(static_cast<std::uint8_t>(bits >> 16));
            out.push_back(static_cast<std::uint8_t>(bits >> 8));
            out.push_back(static_cast<std::uint8_t>(bits));
            bits = 0;
        }
    }
    // Two characters are left, 12 bits for one byte, and the four spare bits must be zero. "TQ=="
    // collects 1232, whose low four bits are clear, and gives 1232 >> 4 = 77; "TR==" collects 1233
    // and is refused.
    if (padding == 2) {
        if ((bits & 0xF) != 0) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(bits >> 4));
    } else if (padding == 1) {
        // Three characters are left, 18 bits for two bytes, with two spare bits that must be zero.
        // "TWE=" gives 77 and 97.
        if ((bits & 0x3) != 0) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(bits >> 10));
        out.push_back(static_cast<std::uint8_t>(bits >> 2));
    }
    return out;
}

// The transcript as the service streams it: each word with the spaces before it.
std::vector<std::string> deltasOf(const std::string& transcript) {
    // Cuts where a space follows a non-space, so a run of spaces stays with the word after it: "a
    // b" becomes "a" and "  b". Joined together, the deltas give the transcript back exactly.
    // Cutting at an ASCII space cannot split a multi-byte UTF-8 character.
    std::vector<std::string> deltas;
    std::size_t start = 0;
    // Starts at 1 because it looks back one character; spaces at the very start therefore stay
    // with the first word.
    for (std::size_t i = 1; i < transcript.size(); ++i) {
        if (transcript[i] == ' ' && transcript[i - 1] != ' ') {
            deltas.push_back(transcript.substr(start, i - start));
            start = i;
        }
    }
    // The last word has no space after it to trigger a cut. An empty transcript yields no delta at
    // all.
    if (start < transcript.size()) deltas.push_back(transcript.substr(start));
    return deltas;
}

// Decides which transcription keys configurationFaults takes. The first name matches as a prefix,
// so suffixed variants count too; the second must match exactly.
bool isLiveFamily(std::string_view model) {
    return model.starts_with("gpt-live-transcribe") || model == "gpt-transcribe";
}

// One reason to refuse a configuration. The fields become "code", "message" and "param" of the
// "error" event, and the message also serves as the violation text.
struct Fault {
    std::string code;
    std::string message;
    std::string param;
};

// What in a "session.update" the service refuses with an "error" event; empty when it takes
// it. What it takes but the client should not have sent is only noted.
std::vector<Fault> configurationFaults(const nlohmann::json& event, std::vector<std::string>& notes) {
    // The presence check has to come first, because operator[] on a const JSON object must not be
    // used with a missing key.
    const nlohmann::json* session = event.contains("session") ? &event["session"] : nullptr;
    if (!session || !session->is_object()) return {{"missing_required_parameter", "Missing required parameter: 'session'.", "session"}};
    // A missing "type" reads as null here and is refused like a wrong one.
    if (session->value("type", nlohmann::json()) != "transcription") {
        return {{"invalid_value", "Invalid value for 'session.type': expected 'transcription'.", "session.type"}};
    }
    std::vector<Fault> faults;
    // From here on faults are collected instead of returned at once, so one update can report
    // several. Their order matters, since the client is told about the first.
    for (const auto& [key, value] : session->items()) {
        if (key != "type" && key != "audio" && key != "include") {
            faults.push_back({"unknown_parameter", "Unknown parameter: 'session." + key + "'.", "session." + key});
        }
    }
    // A missing "audio" is treated as an empty object, so it ends in the same fault as a missing
    // "input".
    const nlohmann::json input = session->value("audio", nlohmann::json::object()).value("input", nlohmann::json());
    if (!input.is_object()) {
        faults.push_back({"missing_required_parameter", "Missing required parameter: 'session.audio.input'.",
                          "session.audio.input"});
        return faults;
    }
    // Compares the whole object: another rate, a missing key or an extra key is a fault, while the
    // order of the keys does not matter.
    if (input.value("format", nlohmann::json()) != nlohmann::json{{"type", "audio/pcm"}, {"rate", ScriptedOpenAIServer::sampleRate}}) {
        faults.push_back({"invalid_value", "Invalid value for 'session.audio.input.format'.", "session.audio.input.format"});
    }
    // Leaving the key out counts the same as a value other than null. This goes to the notes, so
    // the configuration can still be accepted.
    if (!input.contains("turn_detection") || !input["turn_detection"].is_null()) {
        notes.push_back("\"turn_detection\" is not null: the service would commit turns on its own");
    }
    const nlohmann::json transcription = input.value("transcription", nlohmann::json());
    const std::string prefix = "session.audio.input.transcription";
    // The type is tested before get_ref, which throws on a value that is no string. Without a
    // model the family is unknown and the remaining keys cannot be judged, hence the early return.
    if (!transcription.is_object() || !transcription.contains("model") || !transcription["model"].is_string() ||
        transcription["model"].get_ref<const std::string&>().empty()) {
        faults.push_back({"missing_required_parameter", "Missing required parameter: '" + prefix + ".model'.", prefix + ".model"});
        return faults;
    }
    const bool live = isLiveFamily(transcription["model"].get_ref<const std::string&>());
    for (const auto& [key, value] : transcription.items()) {
        const std::string param = prefix + "." + key;
        bool typed = true;
        if (key == "model") continue;
        // Both families take "prompt". "language" belongs to the other models, "delay",
        // "languages" and "keywords" to the live family; a key of the wrong family is reported as
        // unknown.
        if (key == "prompt" || (!live && key == "language") || (live && key == "delay")) {
            typed = value.is_string();
        } else if (live && (key == "languages" || key == "keywords")) {
            // An empty array passes, as all_of holds for no items.
            typed = value.is_array() && std::ranges::all_of(value, [](const nlohmann::json& item) { return item.is_string(); });
        } else {
            faults.push_back({"unknown_parameter", "Unknown parameter: '" + param + "'.", param});
            continue;
        }
        if (!typed) faults.push_back({"invalid_type", "Invalid type for '" + param + "'.", param});
    }
    for (const auto& [key, value] : input.items()) {
        if (key != "format" && key != "transcription" && key != "turn_detection" && key != "noise_reduction") {
            faults.push_back({"unknown_parameter", "Unknown parameter: 'session.audio.input." + key + "'.",
                              "session.audio.input." + key});
        }
    }
    return faults;
}

using OpenAIConnection = ScriptedOpenAIServer::Connection;

// One connection, from the handshake to its end, on a thread of its own.
class OpenAISession {
public:
    // Keeps references only, so the connection, its script and the authorization must outlive the
    // session.
    OpenAISession(const OpenAIConnection& connection, const std::optional<std::string>& authorization)
        : connection_(connection), peer_(connection.peer()), script_(connection.script()),
          authorization_(authorization) {}

    // Blocks until the connection ends or a stop is requested. The greeting goes out before the
    // first read, so the client need not speak first.
    void run(const std::stop_token& stop) {
        checkHandshake();
        // The empty format makes session() fill in the default one. The turn detection shown here
        // is server VAD, which a client has to switch off in its own configuration.
        send({{"type", "session.created"},
              {"event_id", nextEventId()},
              {"session", session(Json::object(), nullptr,
                                  {{"type", "server_vad"}, {"threshold", 0.5}, {"prefix_padding_ms", 300},
                                   {"silence_duration_ms", 200}})}});
        receiveUntilEnded(peer_, stop, [this](const WebSocketMessage& message) {
            // A binary frame is noted but still handled as if its bytes had come as text, so the
            // session goes on.
            if (message.isBinary()) {
                violation("a binary frame");
                const auto& data = message.data();
                onEvent(std::string(data.begin(), data.end()));
            } else {
                onEvent(message.text());
            }
        });
    }

private:
    // Faults found here are only noted; the handshake is already done and the session is served
    // all the same.
    void checkHandshake() {
        const RecordedHttpRequest& handshake = peer_.handshake();
        const auto [path, query] = splitTarget(handshake.target);
        if (path != kPath) violation("handshake path " + path);
        if (query != "intent=transcription") violation("handshake query \"" + query + "\"");
        const std::string authorization = handshake.headers.get("Authorization").value_or("");
        // Without an expected value any bearer credential will do, provided something follows the
        // seven characters of "Bearer ".
        const bool accepted = authorization_ ? authorization == *authorization_
                                             : authorization.starts_with("Bearer ") && authorization.size() > 7;
        if (!accepted) violation("\"Authorization\" header missing or wrong");
    }

    void onEvent(const std::string& text) {
        // With exceptions turned off, bad JSON gives a discarded value that is no object. It ends
        // up with an empty type, just like an event whose "type" is missing or no string.
        const nlohmann::json event = nlohmann::json::parse(text, nullptr, false);
        const std::string type = event.is_object() && event.contains("type") && event["type"].is_string()
                                     ? event["type"].get<std::string>()
                                     : std::string();
        // Recorded before anything is judged, so refused and unknown events appear in the list
        // too.
        connection_.update([&](OpenAIConnectionRecord& record) { record.eventTypes.push_back(type); });
        if (type.empty()) {
            violation("a frame that is no event: " + text.substr(0, 80));
            return error("invalid_request_error", "invalid_json", "The event could not be parsed as JSON.", nullptr);
        }
        if (type == "session.update") return onConfiguration(event);
        if (type == "input_audio_buffer.append") return onAppend(event);
        if (type == "input_audio_buffer.commit") return onCommit(text);
        violation("unexpected event " + type);
        error("invalid_request_error", "invalid_value", "Invalid value: '" + type + "'.", "type");
    }

    // Notes and faults both become violations, but only faults refuse the configuration. After a
    // refusal configured_ stays as it was and the record keeps no configuration from this event.
    void onConfiguration(const nlohmann::json& event) {
        std::vector<std::string> notes;
        const std::vector<Fault> faults = configurationFaults(event, notes);
        for (const std::string& note : notes) violation(note);
        for (const Fault& fault : faults) violation(fault.message);
        // The client hears of the first fault only; the rest are found in the violations.
        if (!faults.empty()) return error("invalid_request_error", faults.front().code, faults.front().message, faults.front().param);
        configured_ = true;
        connection_.update([&](OpenAIConnectionRecord& record) { record.configuration = event; });
        // A cue set for 0 append events is due here, as frames_ is still 0. It runs before the
        // confirmation and replaces it, unless misbehave() returns true as for garbage.
        if (cueIsDue() && !misbehave()) return;
        if (!answering_) return;
        const nlohmann::json& input = event["session"]["audio"]["input"];
        // Echoes the client's own format, transcription and turn detection, which
        // configurationFaults has already checked to be reachable.
        send({{"type", "session.updated"},
              {"event_id", nextEventId()},
              {"session", session(input["format"], input["transcription"], input.value("turn_detection", nlohmann::json()))}});
    }

    void onAppend(const nlohmann::json& event) {
        // Audio out of turn is noted but still decoded, recorded and counted.
        if (!configured_) violation("audio before the configuration");
        if (committed_) violation("audio after the commit");
        const nlohmann::json audio = event.value("audio", nlohmann::json());
        std::optional<std::vector<std::uint8_t>> chunk;
        if (audio.is_string()) chunk = base64Decoded(audio.get_ref<const std::string&>());
        // A chunk that cannot be decoded is neither recorded nor counted, so it does not bring a
        // cue closer.
        if (!chunk) {
            violation("an append event whose \"audio\" is no Base64");
            return error("invalid_request_error", "invalid_value", "Invalid 'audio'. Expected base64-encoded audio.", "audio");
        }
        if (chunk->empty()) violation("an empty append event");
        // Samples are 16 bits wide, so an odd byte count means a sample was cut in two.
        if (chunk->size() % 2 != 0) violation("audio chunk of " + std::to_string(chunk->size()) + " bytes");
        // The size must be taken before the chunk is moved into the record on the next line.
        buffered_ += chunk->size();
        connection_.update([&](OpenAIConnectionRecord& record) { record.audioChunks.push_back(std::move(*chunk)); });
        // Counted before the cue is checked, so a cue after 2 frames acts on the second append.
        // Nothing follows in this method, so the result of misbehave() does not matter.
        ++frames_;
        if (cueIsDue()) misbehave();
    }

    void onCommit(const std::string& text) {
        // A second commit is noted and then handled like the first. Recording comes before the
        // answering_ check, so a commit sent to a stalled server is still in the record.
        if (committed_) violation("a second commit");
        committed_ = true;
        connection_.update([&](OpenAIConnectionRecord& record) { record.commit = text; });
        if (!answering_) return;
        const std::optional<OpenAICue>& cue = script_.cue;
        // A cue without a frame count is due at the commit. It comes before the length check, so a
        // scripted failure works with any amount of audio.
        if (cue && !cue->afterAudioFrames && !cueDone_ && !misbehave()) return;
        // The limit is 24000 * 2 / 10 = 4800 bytes. A buffer of 2400 bytes is refused and reported
        // as 2400 * 1000 / 2 / 24000 = 50.00 ms; it is not cleared.
        if (buffered_ < kMinimumCommitBytes) {
            char message[160];
            std::snprintf(message, sizeof message,
                          "Error committing input audio buffer: buffer too small. Expected at least 100ms of "
                          "audio, but buffer only has %.2fms of audio.",
                          static_cast<double>(buffered_) * 1000 / 2 / ScriptedOpenAIServer::sampleRate);
            return error("invalid_request_error", "input_audio_buffer_commit_empty", message, nullptr);
        }
        turn(false);
    }

    // One committed turn: the buffered audio becomes an item and is transcribed, or fails to be.
    void turn(bool fails) {
        // Item ids count up from 1000 within a connection.
        const std::string item = "item_C3xR8uMr1wXn3Le" + std::to_string(1000 + turns_++);
        // Copied before previousItem_ moves on to the new item, because the closing
        // "conversation.item.done" needs the old value again. It is null for the first turn.
        const Json previous = previousItem_ ? Json(*previousItem_) : Json(nullptr);
        // The next turn starts from nothing. After an early completion, a commit is measured by
        // the audio that came since.
        buffered_ = 0;
        send({{"type", "input_audio_buffer.committed"},
              {"event_id", nextEventId()},
              {"previous_item_id", previous},
              {"item_id", item}});
        send({{"type", "conversation.item.added"},
              {"event_id", nextEventId()},
              {"previous_item_id", previous},
              {"item", userItem(item, nullptr)}});
        previousItem_ = item;
        // The commit is confirmed above in either case; a failed turn then ends without deltas,
        // "completed" or "done".
        if (fails) {
            send({{"type", "conversation.item.input_audio_transcription.failed"},
                  {"event_id", nextEventId()},
                  {"item_id", item},
                  {"content_index", 0},
                  {"error",
                   {{"type", "transcription_error"},
                    {"code", "audio_unintelligible"},
                    {"message", "Audio could not be transcribed."},
                    {"param", nullptr}}}});
            return;
        }
        const std::vector<std::string> deltas = deltasOf(script_.transcript);
        for (const std::string& delta : deltas) {
            send({{"type", "conversation.item.input_audio_transcription.delta"},
                  {"event_id", nextEventId()},
                  {"item_id", item},
                  {"content_index", 0},
                  {"delta", delta}});
        }
        // Usage is made up: one output token per delta and a fixed 12 input tokens, so four words
        // give a total of 16.
        const auto outputTokens = static_cast<std::int64_t>(deltas.size());
        send({{"type", "conversation.item.input_audio_transcription.completed"},
              {"event_id", nextEventId()},
              {"item_id", item},
              {"content_index", 0},
              {"transcript", script_.transcript},
              {"usage",
               {{"type", "tokens"},
                {"total_tokens", 12 + outputTokens},
                {"input_tokens", 12},
                {"input_token_details", {{"text_tokens", 0}, {"audio_tokens", 12}}},
                {"output_tokens", outputTokens}}}});
        send({{"type", "conversation.item.done"},
              {"event_id", nextEventId()},
              {"previous_item_id", previous},
              {"item", userItem(item, script_.transcript)}});
    }

    // Covers cues with a frame count; those without one are left to onCommit. cueDone_ keeps the
    // >= test from firing again on later frames.
    bool cueIsDue() const {
        const std::optional<OpenAICue>& cue = script_.cue;
        return answering_ && cue && cue->afterAudioFrames && !cueDone_ && frames_ >= *cue->afterAudioFrames;
    }

    // Acts out the cue; true when the server carries on as usual afterwards.
    bool misbehave() {
        // Callers must have made sure that a cue is set. It is marked done first, so it acts once
        // per connection.
        const OpenAICue& cue = *script_.cue;
        cueDone_ = true;
        switch (cue.what) {
            case OpenAIMisbehaviour::close:
                answering_ = false;
                peer_.close(cue.closeCode);
                return false;
            case OpenAIMisbehaviour::drop:
                answering_ = false;
                peer_.drop();
                return false;
            case OpenAIMisbehaviour::stall:
                answering_ = false;
                return false;
            case OpenAIMisbehaviour::error:
                // The event has to go out before answering_ is cleared, because error() sends
                // nothing afterwards.
                error(cue.errorType, cue.errorCode, cue.errorMessage, nullptr);
                answering_ = false;
                return false;
            case OpenAIMisbehaviour::transcriptionFailed:
                // Returns false so that the caller does not add a regular turn, yet answering_
                // stays true and later events are still answered.
                turn(true);
                return false;
            case OpenAIMisbehaviour::completeEarly:
                turn(false);
                return false;
            case OpenAIMisbehaviour::garbage:
                // Cut off in the middle of a string, so it cannot be parsed. It skips the JSON
                // building in send(), and the regular answer still follows.
                sendRaw(R"({"type":"conversation.item.input_audio_transcription.delta","delta":"Dob)");
                return true;
        }
        return false;
    }

    void error(const std::string& type, const std::string& code, const std::string& message, const Json& param) {
        // Keeps a server that has stalled, closed or failed silent, even when the client goes on
        // sending bad events.
        if (!answering_) return;
        send({{"type", "error"},
              {"event_id", nextEventId()},
              {"error", {{"type", type}, {"code", code}, {"message", message}, {"param", param}, {"event_id", nullptr}}}});
    }

    static Json session(const Json& format, const Json& transcription, const Json& turnDetection) {
        // An empty object or null as format stands for the default, PCM at the server's sample
        // rate.
        Json input = {{"format", format.empty() ? Json{{"type", "audio/pcm"}, {"rate", ScriptedOpenAIServer::sampleRate}} : format},
                      {"noise_reduction", nullptr},
                      {"transcription", transcription},
                      {"turn_detection", turnDetection}};
        return {{"type", "transcription"},
                {"object", "realtime.transcription_session"},
                {"id", kSessionId},
                {"expires_at", kExpiresAt},
                {"audio", {{"input", std::move(input)}}},
                {"include", nullptr}};
    }

    // The transcript is null while the item is being added and holds the text once it is done.
    static Json userItem(const std::string& id, const Json& transcript) {
        return {{"id", id},
                {"type", "message"},
                {"status", "completed"},
                {"role", "user"},
                {"content", Json::array({Json{{"type", "input_audio"}, {"transcript", transcript}}})}};
    }

    // Numbers the events of a connection from 1, padded to twelve digits: the first id ends in
    // 000000000001.
    std::string nextEventId() {
        char id[32];
        std::snprintf(id, sizeof id, "event_C3xR%012zu", ++events_);
        return id;
    }

    // dump() throws on text that is not valid UTF-8, so a scripted transcript has to be valid.
    void send(const Json& event) { sendRaw(event.dump()); }

    void sendRaw(std::string text) { connection_.send(std::move(text)); }

    void violation(std::string text) { connection_.violation(std::move(text)); }

    const OpenAIConnection& connection_;
    LoopbackWebSocketPeer& peer_;
    const OpenAIScript& script_;
    // Refers to the copy held by the handler in the constructor below; empty means any bearer
    // credential.
    const std::optional<std::string>& authorization_;
    // Append events decoded so far, over the whole connection; unlike buffered_, a turn does not
    // reset it.
    std::size_t frames_ = 0;
    std::size_t buffered_ = 0;  // bytes appended since the last turn
    std::size_t events_ = 0;
    int turns_ = 0;
    std::optional<std::string> previousItem_;
    // Set by the first accepted configuration and not cleared by a later refusal.
    bool configured_ = false;
    bool committed_ = false;
    bool answering_ = true;  // false once the server has closed, failed or stalls
    bool cueDone_ = false;
};

}  // namespace

// The handler owns the expected authorization, so the reference each session takes stays valid
// while run() blocks. A new session per call gives every connection its own counters, flags and
// cue state.
ScriptedOpenAIServer::ScriptedOpenAIServer(ScriptedOpenAIOptions options)
    : ScriptedService("OpenAI", {.tls = std::move(options.tls), .refuseWith = options.refuseWith},
                      std::move(options.script),
                      [authorization = std::move(options.authorization)](const Connection& connection,
                                                                          const std::stop_token& stop) {
                          OpenAISession(connection, authorization).run(stop);
                      }) {}
std::size_t OpenAIConnectionRecord::audioByteCount() const { return totalSize(audioChunks); }

}  // namespace testsupport
