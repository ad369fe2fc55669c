#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/core/engine_enums.h"
#include "tests/support/loopback_model_hub.h"

// Supertonic-3 files for tests, on disk or on a loopback hub, laid out as the model repository
// holds them: the bundles "TextEncoder.mlmodelc", "DurationPredictor.mlmodelc", "Vocoder.mlmodelc",
// "VectorEstimator.mlmodelc" and those of "VectorEstimatorVariants/", each a folder holding
// "coremldata.bin" with the text "synthetic" (loads are served by synthetic models registered at
// the bundle paths); "tts.json" with the four configuration numbers; "unicode_indexer.json", an
// identity array (entry k is k); and "voice_styles/<voice>.json", whose "style_ttl" (50 × 256)
// and "style_dp" (8 × 16) numbers come from supertonic3ToyTtlValues / supertonic3ToyDpValues,
// different for every voice and the same on every run.
namespace coravox::supertonic3test {

inline constexpr std::string_view kSupertonic3Repository = "Quarnel/supertonic-3-coreml";
inline constexpr std::string_view kSupertonic3Folder = "supertonic-3";
inline constexpr std::string_view kSupertonic3BundleDataFile = "coremldata.bin";
inline constexpr std::string_view kSupertonic3VoiceFolder = "voice_styles";
// Covers the whole Basic Multilingual Plane, so text in every supported language indexes.
inline constexpr std::int64_t kSupertonic3ToyIndexerSize = 65536;

// What the generated files say; the defaults are the family's compile-time configuration.
struct Supertonic3ToyContent {
    std::int64_t sampleRate = 44100;
    std::int64_t baseChunkSize = 512;
    std::int64_t chunkCompressFactor = 6;
    std::int64_t latentDim = 24;
    std::int64_t indexerSize = kSupertonic3ToyIndexerSize;
    // Written as the "dims" of the voice files; "data" is always 1 × 50 × 256 and 1 × 8 × 16.
    std::vector<std::int64_t> ttlDims{1, 50, 256};
    std::vector<std::int64_t> dpDims{1, 8, 16};
};

// The repository-relative files a variant needs (as the registry names them): the three shared
// bundles, the variant's vector-estimator bundles, "tts.json" and "unicode_indexer.json".
std::vector<std::string> supertonic3ModelItems(const std::optional<std::string>& veVariant);
// The vector-estimator bundles alone of a variant.
std::vector<std::string> supertonic3EstimatorItems(const std::optional<std::string>& veVariant);
// Every model item of the repository: the shared ones, the plain estimator, and the dynamic and
// bucketed estimators of int8, int6 and int4.
std::vector<std::string> supertonic3AllModelItems();
// "voice_styles/<raw value>.json".
std::string supertonic3VoiceItem(Supertonic3Voice voice);

// The generated style numbers of a voice, row-major: 50 × 256 and 8 × 16. Every value is a
// multiple of 1/256 in [−0.78125, 0.78125], so it is exact as a 32-bit float and in decimal.
std::vector<float> supertonic3ToyTtlValues(Supertonic3Voice voice);
std::vector<float> supertonic3ToyDpValues(Supertonic3Voice voice);

// The file texts.
std::string supertonic3ToyConfigJson(const Supertonic3ToyContent& content = {});
std::string supertonic3ToyIndexerJson(std::int64_t size = kSupertonic3ToyIndexerSize);
std::string supertonic3ToyVoiceStyleJson(Supertonic3Voice voice, const Supertonic3ToyContent& content = {});

// modelsDirectory/"supertonic-3".
std::filesystem::path supertonic3RepositoryFolder(const std::filesystem::path& modelsDirectory);

// Writes each item (a ".mlmodelc" name as a bundle folder, a voice item as that voice's style,
// "tts.json" and "unicode_indexer.json" as generated) into `repositoryFolder`; returns it.
std::filesystem::path writeSupertonic3Items(const std::filesystem::path& repositoryFolder,
                                            const std::vector<std::string>& items,
                                            const Supertonic3ToyContent& content = {});
// The items of a variant into modelsDirectory/"supertonic-3"; returns that folder.
std::filesystem::path writeSupertonic3Models(const std::filesystem::path& modelsDirectory,
                                             const std::optional<std::string>& veVariant,
                                             const Supertonic3ToyContent& content = {});
// One voice's style file below modelsDirectory/"supertonic-3"; returns the file.
std::filesystem::path writeSupertonic3Voice(const std::filesystem::path& modelsDirectory, Supertonic3Voice voice,
                                            const Supertonic3ToyContent& content = {});

// The hub path of an item: "<item>/coremldata.bin" for a bundle, the item itself otherwise.
std::string supertonic3HubPath(std::string_view item);

// Publish at revision "main"; each returns the hub paths it added.
std::vector<std::string> publishSupertonic3Items(testsupport::LoopbackModelHub& hub,
                                                 const std::vector<std::string>& items,
                                                 const Supertonic3ToyContent& content = {});
// Every model item of the repository.
std::vector<std::string> publishSupertonic3Models(testsupport::LoopbackModelHub& hub,
                                                  const Supertonic3ToyContent& content = {});
// The ten voices, F1 to F5 then M1 to M5.
std::vector<Supertonic3Voice> supertonic3ToyVoices();
// The style files of `voices`.
std::vector<std::string> publishSupertonic3Voices(testsupport::LoopbackModelHub& hub,
                                                  const std::vector<Supertonic3Voice>& voices = supertonic3ToyVoices(),
                                                  const Supertonic3ToyContent& content = {});

}  // namespace coravox::supertonic3test
