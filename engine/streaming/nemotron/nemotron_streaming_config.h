#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/core/engine_enums.h"
#include "engine/foundation/core/repo.h"

namespace coravox {

// NemotronChunkSize (raw values 2240, 1120 and 560 ms) is declared with the engine's enumerations.

// The model repository of the chunk size.
Repo repo(NemotronChunkSize chunkSize);
// "nemotron_coreml_<ms>ms", the folder of the chunk size inside the hub repository.
std::string subdirectory(NemotronChunkSize chunkSize);

// Samples of one mel frame (10 ms at 16 kHz).
inline constexpr std::int64_t kNemotronMelHopSamples = 160;

// Geometry of the English streaming models. The built-in values describe the 2240 ms models; a
// model folder's "metadata.json" replaces them.
struct NemotronStreamingConfig {
    std::int64_t sampleRate = 16000;
    std::int64_t melFeatures = 128;
    std::int64_t chunkMelFrames = 224;
    std::int64_t chunkMs = 2240;  // reported only
    std::int64_t preEncodeCache = 9;
    std::int64_t totalMelFrames = 233;
    std::int64_t vocabSize = 1024;
    std::int64_t blankIdx = 1024;
    std::int64_t encoderDim = 1024;
    std::int64_t decoderHidden = 640;
    std::int64_t decoderLayers = 2;
    std::vector<std::int64_t> cacheChannelShape{1, 24, 70, 1024};
    std::vector<std::int64_t> cacheTimeShape{1, 24, 1024, 8};

    NemotronStreamingConfig() = default;
    // Reads a metadata file. The file's read error (platform::FileError) and syntax error
    // (nlohmann::json::parse_error) pass through; a top level that is not an object, a number
    // beyond the double range or nesting deeper than platform::maxJsonDepth fails with
    // ASRError::processingFailed("Invalid metadata.json format"). Nothing else escapes. A member
    // that is missing or not an integral number takes its default, which for the chunk fields is
    // the 1120 ms geometry.
    explicit NemotronStreamingConfig(const std::filesystem::path& metadataURL);

    std::int64_t chunkSamples() const { return chunkMelFrames * kNemotronMelHopSamples; }

    friend bool operator==(const NemotronStreamingConfig&, const NemotronStreamingConfig&) = default;
};

// Geometry and prompts of the multilingual streaming models; built-in values for the 1120 ms ones.
struct NemotronMultilingualStreamingConfig {
    std::int64_t sampleRate = 16000;
    std::int64_t melFeatures = 128;
    std::int64_t chunkMelFrames = 112;
    std::int64_t chunkMs = 1120;
    std::int64_t preEncodeCache = 9;
    std::int64_t totalMelFrames = 121;
    std::int64_t vocabSize = 13087;
    std::int64_t blankIdx = 13087;
    std::int64_t encoderDim = 1024;
    std::int64_t decoderHidden = 640;
    std::int64_t decoderLayers = 2;
    std::vector<std::int64_t> cacheChannelShape{1, 24, 56, 1024};
    std::vector<std::int64_t> cacheTimeShape{1, 24, 1024, 8};
    std::int64_t numPrompts = 128;
    std::int64_t defaultPromptId = 101;
    std::map<std::string, std::int64_t> promptDictionary{{"auto", 101}};
    std::set<std::int64_t> langTagTokenIds;

    NemotronMultilingualStreamingConfig() = default;
    // As the English reader, with the error text "Invalid multilingual metadata.json format";
    // the chunk length and the encoder input length default from "chunk_mel_frames", the blank
    // from "vocab_size".
    explicit NemotronMultilingualStreamingConfig(const std::filesystem::path& metadataURL);

    std::int64_t chunkSamples() const { return chunkMelFrames * kNemotronMelHopSamples; }

    // The prompt of a language code, first match wins: the code as given; with "_" made "-";
    // its first two "-" pieces as language-REGION (pt_br finds pt-BR); its first piece
    // lower-cased (EN_us finds en); else, and for an absent or empty code, `defaultPromptId`.
    std::int64_t promptId(std::optional<std::string_view> forLanguage) const;

    friend bool operator==(const NemotronMultilingualStreamingConfig&,
                           const NemotronMultilingualStreamingConfig&) = default;
};

}  // namespace coravox
