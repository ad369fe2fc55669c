/*
 * Plays a streaming transcription service from a script. Each connection runs a SonioxSession that
 * expects a JSON configuration, then binary audio, then an empty text frame that ends the stream.
 * What the audio holds is not looked at: the count of its samples is the clock that decides which
 * scripted words go out as tentative or final tokens. Client faults are noted on the connection,
 * and a configuration that is refused also gets an error message and a close. A scripted cue can
 * break this course after a number of audio frames or at the end of the stream.
 */
#include "tests/support/scripted_soniox_server.h"

#include <algorithm>
#include <cmath>
#include <stop_token>
#include <string_view>

#include "platform/text/text.h"

namespace testsupport {

using Json = nlohmann::ordered_json;
using platform::WebSocketMessage;

namespace {

constexpr std::string_view kPath = "/transcribe-websocket";

struct Word {
    std::string text;         // with its leading space, without trailing punctuation
    std::string punctuation;  // the trailing marks, a token of their own
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    bool endsUtterance = false;
};

// Rounds instead of cutting off, so that a product a hair below a whole millisecond does not lose
// one.
std::int64_t milliseconds(double seconds) { return std::llround(seconds * 1000); }

std::vector<Word> wordsOf(const std::vector<SonioxUtterance>& utterances) {
    std::vector<Word> words;
    for (TimedWord& timed : timedWords(utterances)) {
        Word word;
        word.text = std::move(timed.text);
        // Trailing marks split off, unless the word is nothing but marks.
        while (!word.text.empty() && platform::text::isPunctuation(platform::text::lastGrapheme(word.text)) &&
               platform::text::graphemeCount(word.text) > 1) {
            // Marks are taken from the end and put in front of those already taken, which keeps
            // their order: "no?!" leaves "no" and "?!". A mark can be several bytes long, so the
            // text is cut by the mark's size.
            const std::string mark = platform::text::lastGrapheme(word.text);
            word.punctuation.insert(0, mark);
            word.text.resize(word.text.size() - mark.size());
        }
        word.startMs = milliseconds(timed.start);
        word.endMs = milliseconds(timed.end);
        word.endsUtterance = timed.endsUtterance;
        words.push_back(std::move(word));
    }
    // The session walks the words by index and stops at the first one not yet heard, so the ends
    // must ascend even when the script's utterances overlap or come out of order. The sort comes
    // before the spaces are added, so that the word without one is the first to be sent.
    std::stable_sort(words.begin(), words.end(), [](const Word& a, const Word& b) { return a.endMs < b.endMs; });
    // Tokens bring their own spaces: every word but the first starts with one.
    for (std::size_t i = 1; i < words.size(); ++i) words[i].text.insert(0, " ");
    return words;
}

Json token(std::string text, std::int64_t startMs, std::int64_t endMs, bool isFinal) {
    // A brace list made of pairs that start with a string becomes a JSON object, and ordered_json
    // keeps the members as written. The confidence depends on finality alone, and the language is
    // the same for any text.
    return {{"text", std::move(text)}, {"start_ms", startMs},     {"end_ms", endMs},
            {"confidence", isFinal ? 0.97 : 0.71}, {"is_final", isFinal}, {"language", "cs"}};
}

void appendTokens(Json& tokens, const Word& word, bool isFinal) {
    tokens.push_back(token(word.text, word.startMs, word.endMs, isFinal));
    // The marks take no time of their own: they start and end where the word ends.
    if (!word.punctuation.empty()) tokens.push_back(token(word.punctuation, word.endMs, word.endMs, isFinal));
    // The end marker goes out with final words only, so a tentative last word does not end the
    // utterance. It carries no times.
    if (isFinal && word.endsUtterance) tokens.push_back({{"text", "<end>"}, {"is_final", true}, {"confidence", 1.0}});
}

bool isStringArray(const nlohmann::json& value) {
    // An empty array passes, since all_of holds for no items.
    return value.is_array() && std::ranges::all_of(value, [](const nlohmann::json& item) { return item.is_string(); });
}

bool isNonEmptyString(const nlohmann::json& object, std::string_view key) {
    const auto it = object.find(key);
    // The type is tested before get_ref, which throws when the value is no string.
    return it != object.end() && it->is_string() && !it->get_ref<const std::string&>().empty();
}

// What in a configuration the service refuses with its 400 error; empty when it takes it.
// Members it does not know are only noted.
std::vector<std::string> configurationFaults(const nlohmann::json& config, std::vector<std::string>& notes) {
    // All faults are gathered for the record, but the client is told the first one, so the order
    // of the checks decides the error message.
    std::vector<std::string> faults;
    // Returns at once because value() below throws on anything but an object.
    if (!config.is_object()) return {"the configuration is not a JSON object"};
    for (const std::string_view key : {"api_key", "model"}) {
        if (!isNonEmptyString(config, key)) faults.push_back("missing or empty \"" + std::string(key) + "\"");
    }
    // A missing member reads as null, which differs from the string and so counts as a fault too.
    if (config.value("audio_format", nlohmann::json()) != "pcm_s16le") faults.push_back("\"audio_format\" is not \"pcm_s16le\"");
    const auto rate = config.find("sample_rate");
    // nowMs divides by this rate, so zero has to be refused here. A number written as 16000.0 is
    // no integer and is refused as well.
    if (rate == config.end() || !rate->is_number_integer() || rate->get<std::int64_t>() <= 0) {
        faults.push_back("\"sample_rate\" is not a positive integer");
    }
    const auto channels = config.find("num_channels");
    if (channels == config.end() || !channels->is_number_integer() || channels->get<std::int64_t>() != 1) {
        faults.push_back("\"num_channels\" is not 1");
    }
    for (const auto& [key, value] : config.items()) {
        // These were judged above; without the skip they would be noted as unknown.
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
                        // Exactly two members are allowed, so an extra one is a fault. The key has
                        // to be non-empty while the value may be an empty string.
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

using SonioxConnection = ScriptedSonioxServer::Connection;

// One connection, from the handshake to its end, on a thread of its own.
class SonioxSession {
public:
    // Keeps references to the connection, its script and the key, so all of them must outlive the
    // session.
    SonioxSession(const SonioxConnection& connection, const std::optional<std::string>& apiKey)
        : connection_(connection), peer_(connection.peer()), script_(connection.script()), apiKey_(apiKey),
          words_(wordsOf(script_.utterances)), finalDelayMs_(milliseconds(script_.finalDelay)) {}

    void run(const std::stop_token& stop) {
        const std::string& target = peer_.handshake().target;
        // The whole target is compared, so a query after the right path is noted too. The
        // connection is served all the same.
        if (target != kPath) violation("handshake target " + target);
        receiveUntilEnded(peer_, stop, [this](const WebSocketMessage& message) {
            if (message.isBinary()) {
                onBinary(message.data());
            } else {
                onText(message.text());
            }
        });
    }

private:
    void onBinary(const std::vector<std::uint8_t>& frame) {
        if (!configured_) {
            // Set before refusing, so that a later frame is not taken for the first one again.
            configured_ = true;
            violation("a binary frame before the configuration");
            return refuse(400, "The first message must be the configuration.");
        }
        // These faults are noted without dropping the frame: it is still recorded and moves the
        // clock.
        if (streamEnded_) violation("audio after the end of the stream");
        if (frame.empty()) violation("an empty audio frame");
        if (frame.size() % 2 != 0) violation("audio frame of " + std::to_string(frame.size()) + " bytes");
        connection_.update([&](SonioxConnectionRecord& record) { record.audioFrames.push_back(frame); });
        ++frames_;
        // Two bytes make a sample, and an odd last byte is not counted: 641 bytes give 320
        // samples.
        samples_ += static_cast<std::int64_t>(frame.size() / 2);
        // Frames that come after the server stopped answering are still recorded and counted
        // above.
        if (!answering_) return;
        // Tokens that this frame makes due go out before the cue, so a cue after 3 frames acts
        // once the third has been answered.
        advance();
        if (cueIsDue()) misbehave();
    }

    void onText(const std::string& text) {
        if (!configured_) return onConfiguration(text);
        // An empty text frame is the end of the stream; any other text after the configuration is
        // a fault, quoted up to 80 bytes.
        if (!text.empty()) return violation("unexpected text frame " + text.substr(0, 80));
        if (streamEnded_) violation("a second end of the stream");
        streamEnded_ = true;
        connection_.update([](SonioxConnectionRecord& record) { record.endOfStream = true; });
        if (!answering_) return;
        const std::optional<SonioxCue>& cue = script_.cue;
        // A cue without a frame count acts here, in place of the normal finish. One whose frame
        // count was not reached is passed over.
        if (cue && !cue->afterAudioFrames && !cueDone_) return misbehave();
        finish();
    }

    void onConfiguration(const std::string& text) {
        configured_ = true;
        // With exceptions turned off, broken JSON comes back as a discarded value.
        nlohmann::json config = nlohmann::json::parse(text, nullptr, false);
        if (config.is_discarded()) {
            violation("the configuration is no JSON");
            return refuse(400, "Invalid JSON in the start request.");
        }
        // Recorded before it is judged, so a refused configuration can be read from the record
        // too.
        connection_.update([&](SonioxConnectionRecord& record) { record.configuration = config; });
        std::vector<std::string> notes;
        const std::vector<std::string> faults = configurationFaults(config, notes);
        for (const std::string& note : notes) violation(note);
        for (const std::string& fault : faults) violation(fault);
        if (!faults.empty()) return refuse(400, "Invalid start request: " + faults.front() + ".");

        // get_ref cannot throw here, because a configuration without a non-empty string key was
        // refused above.
        const std::string& key = config["api_key"].get_ref<const std::string&>();
        if (peer_.handshake().headers.get("Authorization") != "Bearer " + key) {
            violation("the handshake's \"Authorization\" is not \"Bearer \" and the configuration's key");
        }
        // With no key set in the options, any non-empty key is taken.
        if (apiKey_ && key != *apiKey_) return refuse(401, "Invalid API key.");
        sampleRate_ = config["sample_rate"].get<std::int64_t>();
        // A cue after 0 frames is due now, before any audio.
        if (cueIsDue()) misbehave();
    }

    // The service's answer to a request it cannot take: its error message, then a close.
    void refuse(int code, std::string message) {
        answering_ = false;
        send({{"tokens", Json::array()}, {"error_code", code}, {"error_message", std::move(message)}});
        // The close code is the normal one; the error is told by the message sent before it.
        peer_.close(1000);
    }

    // Sends the tokens that the audio so far has made final or tentative, when they changed.
    void advance() {
        // With a final delay of 500 ms, a word ending at 1000 ms goes out as tentative once 1000
        // ms of audio have come and as final at 1500 ms.
        const std::int64_t now = nowMs();
        std::size_t finalEnd = nextFinal_;
        while (finalEnd < words_.size() && words_[finalEnd].endMs + finalDelayMs_ <= now) ++finalEnd;
        const std::size_t heardEnd = heardUntil(now);
        // Stays silent when no word became final and none was newly heard, so many frames get no
        // answer.
        if (finalEnd == nextFinal_ && heardEnd == tentativeEnd_) return;
        // Until the delay has passed, the final position stays at 0: 200 ms of audio with a delay
        // of 500 ms would otherwise give -300.
        sendTokens(finalEnd, heardEnd, std::max<std::int64_t>(0, now - finalDelayMs_));
    }

    // Final tokens for [nextFinal_, finalEnd), non-final ones for [finalEnd, heardEnd).
    void sendTokens(std::size_t finalEnd, std::size_t heardEnd, std::int64_t finalMs) {
        // A final word is sent once, while the tentative tail is sent whole each time. With
        // nextFinal_ 2, finalEnd 3 and heardEnd 5, word 2 goes out as final and words 3 and 4 as
        // tentative.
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
        // Passing heardEnd twice leaves no tentative tail and skips the final delay. Words that
        // end after the received audio are not sent.
        if (heardEnd > nextFinal_) sendTokens(heardEnd, heardEnd, nowMs());
        send({{"tokens", Json::array()},
              {"final_audio_proc_ms", nowMs()},
              {"total_audio_proc_ms", nowMs()},
              {"finished", true}});
        peer_.close(1000);
    }

    std::size_t heardUntil(std::int64_t ms) const {
        // Words before nextFinal_ have been sent as final, so the walk starts there. A word counts
        // as heard when the clock reaches its end exactly.
        std::size_t end = nextFinal_;
        while (end < words_.size() && words_[end].endMs <= ms) ++end;
        return end;
    }

    bool cueIsDue() const {
        const std::optional<SonioxCue>& cue = script_.cue;
        return answering_ && cue && cue->afterAudioFrames && !cueDone_ && frames_ >= *cue->afterAudioFrames;
    }

    void misbehave() {
        // Callers have made sure that the script has a cue.
        const SonioxCue& cue = *script_.cue;
        // Marked first, so that the cue acts once even when the session goes on answering.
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
                // Nothing is sent and the connection stays open, while run goes on recording what
                // the client sends.
                break;
            case SonioxMisbehaviour::error: {
                answering_ = false;
                Json message = {{"tokens", Json::array()}, {"error_code", cue.errorCode}};
                // The type is left out of the message when the script gives none.
                if (cue.errorType) message["error_type"] = *cue.errorType;
                message["error_message"] = cue.errorMessage;
                send(message);
                peer_.close(cue.closeCode);
                break;
            }
            case SonioxMisbehaviour::finishEarly:
                // Sends the words heard so far as final and closes, even if the client is still
                // sending audio.
                finish();
                break;
            case SonioxMisbehaviour::garbage:
                // Sent raw, since dump yields only complete JSON. answering_ stays true, so later
                // frames are answered as usual.
                sendRaw(R"({"tokens":[{"text":"Dob)");
                break;
        }
    }

    // dump throws on text that is not valid UTF-8, so the script's texts must be valid.
    void send(const Json& message) { sendRaw(message.dump()); }

    void sendRaw(std::string text) { connection_.send(std::move(text)); }

    void violation(std::string text) { connection_.violation(std::move(text)); }

    // Multiplies first, since whole-number division would lose short spans: 320 samples at 16000
    // give 20 ms, but 320 / 16000 is 0. Working from the total keeps rounding from adding up over
    // frames.
    std::int64_t nowMs() const { return samples_ * 1000 / sampleRate_; }

    const SonioxConnection& connection_;
    LoopbackWebSocketPeer& peer_;
    const SonioxScript& script_;
    const std::optional<std::string>& apiKey_;
    // Built from script_, as is finalDelayMs_, so both must stay declared after it.
    const std::vector<Word> words_;
    const std::int64_t finalDelayMs_;
    // Replaced by the accepted configuration's rate before the clock is first read.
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
    : ScriptedService("Soniox", {.tls = std::move(options.tls), .refuseWith = options.refuseWith},
                      std::move(options.script),
                      [apiKey = std::move(options.apiKey)](const Connection& connection, const std::stop_token& stop) {
                          // The session lives for this call. The key it refers to is held by this
                          // lambda, which the base class keeps until its session threads are
                          // joined.
                          SonioxSession(connection, apiKey).run(stop);
                      }) {}
// Includes audio sent after the end of the stream or a refusal, but not a binary frame that came
// in place of the configuration.
std::size_t SonioxConnectionRecord::audioByteCount() const { return totalSize(audioFrames); }

}  // namespace testsupport
