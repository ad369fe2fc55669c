#include "engine/streaming/nemotron/nemotron_streaming_config.h"

#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/text/json_number.h"
#include "platform/files/file_access.h"
#include "platform/json/json_decoding.h"
#include "platform/text/text.h"

namespace coravox {

Repo repo(NemotronChunkSize chunkSize) {
    switch (chunkSize) {
    case NemotronChunkSize::ms2240: return Repo::nemotronStreaming2240;
    case NemotronChunkSize::ms1120: return Repo::nemotronStreaming1120;
    case NemotronChunkSize::ms560: return Repo::nemotronStreaming560;
    }
    return Repo::nemotronStreaming2240;
}

std::string subdirectory(NemotronChunkSize chunkSize) {
    return "nemotron_coreml_" + std::to_string(rawValue(chunkSize)) + "ms";
}

namespace {

using nlohmann::json;

// The top-level object of a metadata file, nested no deeper than the project's readers allow.
// Syntax errors stay parse_error; the JSON library's other failures (a number beyond the double
// range, the nesting bound) count as a file of the wrong format. The members are read without
// letting any JSON error out.
json readMetadataObject(const std::filesystem::path& url, const char* invalidFormatMessage) {
    const std::string text = platform::readFile(url);
    json document;
    try {
        document = platform::parseBoundedJson(text);
    } catch (const json::parse_error&) {
        throw;
    } catch (const json::exception&) {
        throw ASRError::processingFailed(invalidFormatMessage);
    }
    if (!document.is_object()) throw ASRError::processingFailed(invalidFormatMessage);
    return document;
}

// A member counts only as an integral number in the 64-bit range; anything else is no value.
std::optional<std::int64_t> integral(const json& value) {
    try {
        return requiredInteger(json::object({{"v", value}}), "v");
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

std::optional<std::int64_t> integerMember(const json& object, std::string_view key) {
    try {
        return requiredInteger(object, key);
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

std::optional<std::vector<std::int64_t>> integerArrayMember(const json& object, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_array()) return std::nullopt;
    std::vector<std::int64_t> values;
    values.reserve(it->size());
    for (const json& element : *it) {
        const auto value = integral(element);
        if (!value) return std::nullopt;
        values.push_back(*value);
    }
    return values;
}

void readInteger(const json& object, std::string_view key, std::int64_t& field) {
    if (const auto value = integerMember(object, key)) field = *value;
}

void readShape(const json& object, std::string_view key, std::vector<std::int64_t>& field) {
    if (auto value = integerArrayMember(object, key)) field = std::move(*value);
}

// The thirteen members the English and the multilingual files share; a member that is not
// usable leaves the field as it is.
template <class Config>
void readGeometry(const json& object, Config& config) {
    readInteger(object, "sample_rate", config.sampleRate);
    readInteger(object, "mel_features", config.melFeatures);
    readInteger(object, "chunk_mel_frames", config.chunkMelFrames);
    readInteger(object, "chunk_ms", config.chunkMs);
    readInteger(object, "pre_encode_cache", config.preEncodeCache);
    readInteger(object, "total_mel_frames", config.totalMelFrames);
    readInteger(object, "vocab_size", config.vocabSize);
    readInteger(object, "blank_idx", config.blankIdx);
    readInteger(object, "encoder_dim", config.encoderDim);
    readInteger(object, "decoder_hidden", config.decoderHidden);
    readInteger(object, "decoder_layers", config.decoderLayers);
    readShape(object, "cache_channel_shape", config.cacheChannelShape);
    readShape(object, "cache_time_shape", config.cacheTimeShape);
}

// The chunk's sample count, its length in ms and the encoder input length all derive from
// chunk_mel_frames; a file whose value cannot give them in 64 bits is refused.
void checkChunkMelFrames(std::int64_t chunkMelFrames) {
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / kNemotronMelHopSamples;
    if (chunkMelFrames > limit || chunkMelFrames < -limit) {
        throw ASRError::processingFailed("metadata.json chunk_mel_frames " + std::to_string(chunkMelFrames) +
                                         " is out of range");
    }
}

}  // namespace

NemotronStreamingConfig::NemotronStreamingConfig(const std::filesystem::path& metadataURL) {
    const json object = readMetadataObject(metadataURL, "Invalid metadata.json format");
    // The reader's chunk defaults are those of the 1120 ms models, unlike the built-in record.
    chunkMelFrames = 112;
    chunkMs = 1120;
    totalMelFrames = 121;
    readGeometry(object, *this);
    checkChunkMelFrames(chunkMelFrames);
}

NemotronMultilingualStreamingConfig::NemotronMultilingualStreamingConfig(const std::filesystem::path& metadataURL) {
    const json object = readMetadataObject(metadataURL, "Invalid multilingual metadata.json format");
    // Three defaults follow other members: the chunk length and the encoder input length the
    // chunk's mel frames (plus the usual 9 carried over), the blank the vocabulary size.
    readInteger(object, "chunk_mel_frames", chunkMelFrames);
    checkChunkMelFrames(chunkMelFrames);
    chunkMs = chunkMelFrames * 10;
    totalMelFrames = chunkMelFrames + 9;
    blankIdx = integerMember(object, "vocab_size").value_or(vocabSize);
    readGeometry(object, *this);
    readInteger(object, "num_prompts", numPrompts);
    readInteger(object, "default_prompt_id", defaultPromptId);

    if (const auto it = object.find("prompt_dictionary"); it != object.end() && it->is_object()) {
        std::map<std::string, std::int64_t> prompts;
        bool allIntegral = true;
        for (const auto& [key, value] : it->items()) {
            const auto id = integral(value);
            if (!id) {
                allIntegral = false;
                break;
            }
            prompts.emplace(key, *id);
        }
        if (allIntegral) promptDictionary = std::move(prompts);
    }
    if (auto ids = integerArrayMember(object, "lang_tag_token_ids")) {
        langTagTokenIds = std::set<std::int64_t>(ids->begin(), ids->end());
    }
}

namespace {

// At most two pieces, cut at the first "-" that ends a non-empty piece; empty pieces are
// dropped ("-en" gives "en", "zh-hant-tw" gives "zh" and "hant-tw").
std::vector<std::string_view> languageAndRest(std::string_view code) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i < code.size(); ++i) {
        if (code[i] != '-') continue;
        const bool nonEmpty = i > start;
        if (nonEmpty) pieces.push_back(code.substr(start, i - start));
        start = i + 1;
        if (nonEmpty) break;
    }
    if (start < code.size()) pieces.push_back(code.substr(start));
    return pieces;
}

}  // namespace

std::int64_t NemotronMultilingualStreamingConfig::promptId(std::optional<std::string_view> forLanguage) const {
    if (!forLanguage || forLanguage->empty()) return defaultPromptId;
    auto lookup = [this](const std::string& key) -> std::optional<std::int64_t> {
        const auto it = promptDictionary.find(key);
        if (it == promptDictionary.end()) return std::nullopt;
        return it->second;
    };
    const std::string asGiven(*forLanguage);
    if (auto id = lookup(asGiven)) return *id;
    std::string dashed = asGiven;
    for (char& c : dashed) {
        if (c == '_') c = '-';
    }
    if (auto id = lookup(dashed)) return *id;
    const std::vector<std::string_view> pieces = languageAndRest(dashed);
    if (pieces.size() == 2) {
        if (auto id = lookup(platform::text::lowercased(pieces[0]) + "-" + platform::text::uppercased(pieces[1]))) {
            return *id;
        }
    }
    if (!pieces.empty()) {
        if (auto id = lookup(platform::text::lowercased(pieces[0]))) return *id;
    }
    return defaultPromptId;
}

}  // namespace coravox
