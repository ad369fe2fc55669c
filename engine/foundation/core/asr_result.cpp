/*
 * Merges timed tokens into timed words and converts tokens, words and whole results to and from
 * JSON. buildWordTimings walks the tokens once with a single open word, which it closes when
 * another token starts a word or the list ends. The JSON overloads nest: nlohmann finds the
 * TokenTiming and metrics overloads by argument type when an ASRResult is encoded or decoded.
 */
#include "engine/foundation/core/asr_result.h"

#include "engine/foundation/text/json_number.h"
#include "platform/text/text.h"

namespace coravox {

namespace {

// Three bytes in UTF-8, so it is compared as a string prefix and removed by its size, whereas a
// blank is a single byte.
constexpr std::string_view kWordBoundary = "\u2581";

bool startsWord(const std::string& token) { return token.starts_with(kWordBoundary) || token.starts_with(' '); }

std::vector<std::string> stringList(const nlohmann::json& json, std::string_view key) {
    const nlohmann::json& list = json.at(key);
    // Without this check a lone string would pass as a list of one, since nlohmann iterates over a
    // scalar as a single element.
    if (!list.is_array()) {
        throw nlohmann::json::type_error::create(302, "'" + std::string(key) + "' must be an array", &list);
    }
    std::vector<std::string> values;
    for (const auto& item : list) values.push_back(item.get<std::string>());
    return values;
}

}  // namespace

float ASRResult::rtfx() const { return static_cast<float>(duration) / static_cast<float>(processingTime); }

// Passing nullopt clears a term list instead of keeping the old one. Everything else is carried
// over, so tokenTimings still belong to the earlier text.
ASRResult ASRResult::withRescoring(std::string newText, std::optional<std::vector<std::string>> detected,
                                   std::optional<std::vector<std::string>> applied) const {
    ASRResult copy = *this;
    copy.text = std::move(newText);
    copy.ctcDetectedTerms = std::move(detected);
    copy.ctcAppliedTerms = std::move(applied);
    return copy;
}

std::vector<WordTiming> buildWordTimings(const std::vector<TokenTiming>& tokens) {
    std::vector<WordTiming> words;
    std::string current;
    double wordStart = 0;
    double lastEnd = 0;
    // Closes the open word at the end time of the last token added. current is cleared even when
    // the word trims to nothing, so a dropped word leaves nothing behind for the next.
    auto finish = [&] {
        std::string trimmed = platform::text::trimmingWhitespace(current);
        if (!trimmed.empty()) words.push_back({std::move(trimmed), wordStart, lastEnd});
        current.clear();
    };
    for (const TokenTiming& token : tokens) {
        // Skipping comes before any state changes, so a skipped token moves neither start nor end:
        // "▁a" at 0.0–0.1, "<blank>", then "b" at 0.5–0.6 gives "ab" at 0.0–0.6.
        if (token.token.empty() || token.token == "<blank>" || token.token == "<pad>") continue;
        const bool boundary = startsWord(token.token);
        // An empty current also opens a word. That keeps a first token without a marker, and after
        // a lone marker it lets the next token set the start: "▁" at 0.0 and "x" at 0.1 give "x"
        // from 0.1.
        if (boundary || current.empty()) {
            if (!current.empty()) finish();
            // Drop the marker or the blank: one character, whatever its byte length.
            current = boundary ? token.token.substr(token.token.front() == ' ' ? 1 : kWordBoundary.size())
                               : token.token;
            wordStart = token.startTime;
        } else {
            current += token.token;
        }
        lastEnd = token.endTime;
    }
    // No later boundary closes the last word. With no tokens current is empty and nothing is
    // added.
    finish();
    return words;
}

void to_json(nlohmann::json& json, const TokenTiming& timing) {
    json = nlohmann::json{{"token", timing.token},
                          {"tokenId", timing.tokenId},
                          {"startTime", timing.startTime},
                          {"endTime", timing.endTime},
                          {"confidence", floatToJson(timing.confidence)}};
}

void from_json(const nlohmann::json& json, TokenTiming& timing) {
    // The temporary is complete before it is assigned, so a key that throws leaves timing as it
    // was.
    timing = TokenTiming{requiredString(json, "token"), requiredInteger(json, "tokenId"),
                         requiredNumber(json, "startTime"), requiredNumber(json, "endTime"),
                         requiredFloat(json, "confidence")};
}

void to_json(nlohmann::json& json, const WordTiming& timing) {
    json = nlohmann::json{{"word", timing.word}, {"startTime", timing.startTime}, {"endTime", timing.endTime}};
}

void from_json(const nlohmann::json& json, WordTiming& timing) {
    timing = WordTiming{requiredString(json, "word"), requiredNumber(json, "startTime"), requiredNumber(json, "endTime")};
}

void to_json(nlohmann::json& json, const ASRResult& result) {
    json = nlohmann::json::object();
    json["text"] = result.text;
    json["confidence"] = floatToJson(result.confidence);
    json["duration"] = result.duration;
    json["processingTime"] = result.processingTime;
    // An optional that holds an empty list is still written, as [], and reads back as present;
    // only nullopt leaves the key out.
    if (result.tokenTimings) json["tokenTimings"] = *result.tokenTimings;
    if (result.performanceMetrics) json["performanceMetrics"] = *result.performanceMetrics;
    if (result.ctcDetectedTerms) json["ctcDetectedTerms"] = *result.ctcDetectedTerms;
    if (result.ctcAppliedTerms) json["ctcAppliedTerms"] = *result.ctcAppliedTerms;
}

void from_json(const nlohmann::json& json, ASRResult& result) {
    // Filled completely before it replaces result, so a failure in any field, nested ones
    // included, leaves the caller's value unchanged.
    ASRResult decoded;
    decoded.text = requiredString(json, "text");
    decoded.confidence = requiredFloat(json, "confidence");
    decoded.duration = requiredNumber(json, "duration");
    decoded.processingTime = requiredNumber(json, "processingTime");
    if (!isAbsent(json, "tokenTimings")) {
        const auto& list = json.at("tokenTimings");
        // get<std::vector<TokenTiming>>() would refuse a non-array as well, but this message names
        // the key.
        if (!list.is_array()) throw nlohmann::json::type_error::create(302, "'tokenTimings' must be an array", &list);
        decoded.tokenTimings = list.get<std::vector<TokenTiming>>();
    }
    if (!isAbsent(json, "performanceMetrics")) {
        decoded.performanceMetrics = json.at("performanceMetrics").get<ASRPerformanceMetrics>();
    }
    if (!isAbsent(json, "ctcDetectedTerms")) decoded.ctcDetectedTerms = stringList(json, "ctcDetectedTerms");
    if (!isAbsent(json, "ctcAppliedTerms")) decoded.ctcAppliedTerms = stringList(json, "ctcAppliedTerms");
    result = std::move(decoded);
}

}  // namespace coravox
