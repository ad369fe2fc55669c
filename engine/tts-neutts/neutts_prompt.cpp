/*
 * Turns text, a speaker's reference codes and an emotion into the language model's prompt ids, and
 * turns generated ids back into speech codes. A reference is read from JSON under the repository
 * folder, with the speaker name checked before a path is formed and the codes checked while
 * decoding. build then normalizes both texts, resolves the special tokens, estimates a lower bound
 * on the length, and only then encodes and assembles. speechCodes undoes the code-to-token shift
 * that build applies, so both must use the same tokenizer. Failures of the prompt rules are thrown
 * as PromptError, while JSON and file errors pass through unchanged.
 */
#include "engine/tts-neutts/neutts_prompt.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "engine/tts-frontend/byte_level_bpe_tokenizer.h"
#include "engine/tts-neutts/neutts_constants.h"
#include "platform/files/file_access.h"
#include "platform/json/json_decoding.h"
#include "platform/text/text.h"

namespace coravox::NeuTtsPrompt {

namespace {

// Only the fields that belong to the kind are used: length and limit for promptTooLong, value for
// the other three.
std::string neuTtsDescription(PromptError::Kind kind, const std::string& value, std::int64_t length,
                              std::int64_t limit) {
    switch (kind) {
        case PromptError::Kind::unknownSpeaker:
            return "Unknown speaker '" + value + "'. Available: " + NeuTtsConstants::speakerList();
        case PromptError::Kind::unknownEmotion:
            return "Unknown emotion '" + value + "'. Available: " + NeuTtsConstants::emotionList();
        case PromptError::Kind::missingSpecialToken:
            return "Special token " + value + " missing from tokenizer vocabulary";
        case PromptError::Kind::promptTooLong:
            return "Prompt is " + std::to_string(length) + " tokens; prefill window is " + std::to_string(limit) +
                   ". Use shorter text.";
    }
    // Reached only if kind holds a value outside the four enumerators, since each case above
    // returns.
    return {};
}

// Turns an absent id into an exception, so build and speechCodes can do arithmetic on the result
// without testing it.
std::int64_t neuTtsRequiredToken(const ByteLevelBpeTokenizer& tokenizer, std::string_view token) {
    std::optional<std::int64_t> id = tokenizer.tokenId(token);
    if (!id) throw PromptError::missingSpecialToken(std::string(token));
    return *id;
}

// The two vectors must be different objects, because inserting a vector's own range into itself is
// undefined.
void neuTtsAppend(std::vector<std::int64_t>& ids, const std::vector<std::int64_t>& more) {
    ids.insert(ids.end(), more.begin(), more.end());
}

// Uppercases ASCII letters only, independent of the locale: "happy" gives "<|HAPPY|>".
std::string neuTtsEmotionMarker(std::string_view emotion) {
    std::string marker = "<|";
    for (char c : emotion) marker += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    marker += "|>";
    return marker;
}

}  // namespace

void to_json(nlohmann::json& json, const SpeakerReference& reference) {
    // Members are kept sorted by name, which puts "codes" before "text" as the files have it.
    json = nlohmann::json::object();
    json["codes"] = reference.codes;
    json["text"] = reference.text;
}

// Requires both members and checks codes one by one.
void from_json(const nlohmann::json& json, SpeakerReference& reference) {
    const auto codes = platform::requiredValue<nlohmann::json>(json, "codes");
    // Needed before the loop: a json object iterates over its values and null over nothing, so
    // {"0": 1} would otherwise pass as the codes [1] and null as an empty list.
    if (!codes.is_array()) platform::json_detail::throwWrongType("codes", "an array", codes);
    // Filled separately and moved into the output at the end, so a throw halfway leaves the
    // caller's reference as it was.
    SpeakerReference decoded;
    decoded.codes.reserve(codes.size());
    for (const nlohmann::json& element : codes) {
        const auto code = platform::json_detail::decode<std::int64_t>(element, "codes");
        // A code outside the codebook would land on a text token's id in the prompt.
        if (code < 0 || code >= NeuTtsConstants::codebookSize)
            throw nlohmann::json::type_error::create(
                302, "\"codes\" must hold codes from 0 to " + std::to_string(NeuTtsConstants::codebookSize - 1) +
                         ", but holds " + std::to_string(code),
                &element);
        decoded.codes.push_back(code);
    }
    decoded.text = platform::requiredValue<std::string>(json, "text");
    reference = std::move(decoded);
}

SpeakerReference decodeSpeakerReference(std::string_view jsonText) {
    // get() finds from_json through the type's namespace, so both functions must stay in
    // NeuTtsPrompt.
    return platform::parseBoundedJson(jsonText).get<SpeakerReference>();
}

std::string encodeSpeakerReference(const SpeakerReference& reference) {
    // dump() writes compact JSON without spaces and throws type_error if the text is not valid
    // UTF-8.
    return nlohmann::json(reference).dump();
}

// description_ is built from the members, as the value parameter has already been moved from. This
// relies on description_ being declared last in the class, because members are initialized in
// declaration order.
PromptError::PromptError(Kind kind, std::string value, std::int64_t length, std::int64_t limit)
    : kind_(kind), value_(std::move(value)), length_(length), limit_(limit),
      description_(neuTtsDescription(kind_, value_, length_, limit_)) {}

PromptError PromptError::unknownSpeaker(std::string speaker) {
    return {Kind::unknownSpeaker, std::move(speaker), 0, 0};
}

PromptError PromptError::unknownEmotion(std::string emotion) {
    return {Kind::unknownEmotion, std::move(emotion), 0, 0};
}

PromptError PromptError::missingSpecialToken(std::string token) {
    return {Kind::missingSpecialToken, std::move(token), 0, 0};
}

PromptError PromptError::promptTooLong(std::int64_t length, std::int64_t limit) {
    return {Kind::promptTooLong, std::string(), length, limit};
}

void requireKnownSpeaker(std::string_view speaker) {
    if (!NeuTtsConstants::isSpeaker(speaker)) throw PromptError::unknownSpeaker(std::string(speaker));
}

std::filesystem::path speakerReferenceRelativePath(std::string_view speaker) {
    requireKnownSpeaker(speaker);
    return std::filesystem::path("samples") / (std::string(speaker) + ".json");
}

SpeakerReference loadSpeakerReference(const std::filesystem::path& repoDir, std::string_view speaker) {
    const std::filesystem::path file = repoDir / speakerReferenceRelativePath(speaker);
    return decodeSpeakerReference(platform::readRegularFile(file));
}

// The quotes are replaced by hand because NFKC has no mapping for these four characters and would
// leave them curly.
std::string normalizeText(std::string_view text) {
    std::string result(text);
    result = platform::text::replacingAll(std::move(result), "\u2018", "'");
    result = platform::text::replacingAll(std::move(result), "\u2019", "'");
    result = platform::text::replacingAll(std::move(result), "\u201C", "\"");
    result = platform::text::replacingAll(std::move(result), "\u201D", "\"");
    return platform::text::normalizedNFKC(result);
}

std::vector<std::int64_t> build(const ByteLevelBpeTokenizer& tokenizer, std::string_view text,
                                const std::vector<std::int64_t>& referenceCodes, std::string_view referenceText,
                                std::string_view emotion) {
    return build(tokenizer, text, referenceCodes, referenceText, emotion, NeuTtsConstants::prefillLength);
}

std::vector<std::int64_t> build(const ByteLevelBpeTokenizer& tokenizer, std::string_view text,
                                const std::vector<std::int64_t>& referenceCodes, std::string_view referenceText,
                                std::string_view emotion, std::int64_t limit) {
    // Has to come before the marker lookup: neuTtsEmotionMarker would turn "Happy" into the valid
    // "<|HAPPY|>" and hide the wrong case.
    if (!NeuTtsConstants::isEmotion(emotion)) throw PromptError::unknownEmotion(std::string(emotion));

    const std::string transcript = normalizeText(referenceText);
    const std::string normalized = normalizeText(text);

    const bool neutral = emotion == "neutral";
    // The 0 for neutral is a filler that never reaches the prompt, as only the other branch pushes
    // marker.
    const std::int64_t marker = neutral ? 0 : neuTtsRequiredToken(tokenizer, neuTtsEmotionMarker(emotion));
    const std::int64_t speechZero = neuTtsRequiredToken(tokenizer, speechZeroToken);
    const std::int64_t textStart = neuTtsRequiredToken(tokenizer, textPromptStartToken);
    const std::int64_t textEnd = neuTtsRequiredToken(tokenizer, textPromptEndToken);
    const std::int64_t speechStart = neuTtsRequiredToken(tokenizer, speechGenerationStartToken);

    // A prompt certainly over the limit is refused before the merge loop, which a long run of
    // letters makes slow, gets to it.
    const std::int64_t framing = 3 + static_cast<std::int64_t>(referenceCodes.size());
    // Mirrors the two ways of encoding below, so the floor is taken over the same strings; the
    // extra 1 is the marker. A change to one must be made in the other, or prompts that fit could
    // be refused.
    const std::int64_t fewest =
        neutral ? tokenizer.minimumTokenCount(transcript + " " + normalized) + framing
                : tokenizer.minimumTokenCount(transcript) + 1 + tokenizer.minimumTokenCount(normalized) + framing;
    // The length reported here is the floor, which can be lower than the real count.
    if (fewest > limit) throw PromptError::promptTooLong(fewest, limit);

    std::vector<std::int64_t> textIds;
    if (neutral) {
        // Encoding one string lets the tokenizer merge the joining space into the text's first
        // word.
        textIds = tokenizer.encode(transcript + " " + normalized);
    } else {
        // Encoded apart, the text starts without a leading space and no merge can cross the
        // marker.
        textIds = tokenizer.encode(transcript);
        textIds.push_back(marker);
        neuTtsAppend(textIds, tokenizer.encode(normalized));
    }

    std::vector<std::int64_t> prompt;
    prompt.reserve(textIds.size() + referenceCodes.size() + 3);
    prompt.push_back(textStart);
    neuTtsAppend(prompt, textIds);
    prompt.push_back(textEnd);
    prompt.push_back(speechStart);
    // The codes are not range-checked here; from_json does that for loaded references.
    for (std::int64_t code : referenceCodes) prompt.push_back(speechZero + code);

    const auto length = static_cast<std::int64_t>(prompt.size());
    // Still needed after the floor check. With the test tokenizer, "hello", "world", happy and one
    // code have a floor of 7 but really take 9 ids, so a limit of 8 is caught only here.
    if (length > limit) throw PromptError::promptTooLong(length, limit);
    return prompt;
}

std::vector<std::int64_t> speechCodes(const ByteLevelBpeTokenizer& tokenizer, const std::vector<std::int64_t>& generated) {
    const std::int64_t speechZero = neuTtsRequiredToken(tokenizer, speechZeroToken);
    std::vector<std::int64_t> codes;
    codes.reserve(generated.size());
    for (std::int64_t token : generated) {
        // Drops smaller ids first, so the unsigned difference below cannot wrap around to a wrong
        // code.
        if (token < speechZero) continue;
        // Unsigned, so that no id, however far off, overflows the difference.
        const std::uint64_t code = static_cast<std::uint64_t>(token) - static_cast<std::uint64_t>(speechZero);
        // With 65536 codes, speechZero + 65535 is kept as 65535 and speechZero + 65536 is dropped.
        if (code < static_cast<std::uint64_t>(NeuTtsConstants::codebookSize))
            codes.push_back(static_cast<std::int64_t>(code));
    }
    return codes;
}

}  // namespace coravox::NeuTtsPrompt
