/*
 * Declares the wording of multilingual model loading in one place, apart from the code that loads.
 * Texts without values are compile-time constants; those with values are functions returning a
 * string the caller owns. The groups follow the stages that use them, and the two config lines
 * share their beginning.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/streaming/nemotron/nemotron_streaming_config.h"
#include "platform/ml/model_configuration.h"

// The texts of the log lines of the multilingual preload, folder load and manager.
namespace coravox::multilinguallines {

// The preload.
std::string preloading(const std::filesystem::path& folder);
std::string preloadedConfig(const NemotronMultilingualStreamingConfig& config);
// Views of string literals, which live as long as the program, so they can be kept without
// copying. Being inline, each constant is one object across all sources that include this header.
inline constexpr std::string_view kEncoderHasState =
    "Encoder has MLState \u2014 per-stream state will be allocated on consumer init";
std::string loadedShared(std::string_view compiledName);
std::string compiledAndLoadedShared(std::string_view packageName);
inline constexpr std::string_view kLeanShip = "Lean B1 ship: bare decoder/joint omitted; using fused decode path only.";
inline constexpr std::string_view kPreloadComplete = "Shared models preload complete \u2014 ready for N consumers";

// Compute-unit overrides.
std::string computeUnitsChosen(std::string_view variable, std::string_view upperCasedValue,
                               platform::ml::ComputeUnits units);
// The counterpart of computeUnitsChosen for a value that names no known unit; the text promises
// that the value is ignored.
std::string unknownComputeUnits(std::string_view variable, std::string_view upperCasedValue);

// The folder load.
std::string loading(const std::filesystem::path& folder);
std::string loadedConfig(const NemotronMultilingualStreamingConfig& config);
inline constexpr std::string_view kStatefulEncoder =
    "Loaded stateful encoder (MLState cache) \u2014 using ANE-resident cache path";
// This and the next two lines each name a different inner-loop path, so the log shows which
// decoder was picked.
inline constexpr std::string_view kLoadedArgmax = "Loaded decoder_joint_argmax \u2014 using triple-fusion inner-loop path";
inline constexpr std::string_view kLoadedNoEncProj = "Loaded decoder_joint_noencproj \u2014 using B3+B1 inner-loop path";
inline constexpr std::string_view kLoadedMerged = "Loaded decoder_joint \u2014 using merged inner-loop path";
inline constexpr std::string_view kLoadedBatched =
    "Loaded joint_noencproj_batched \u2014 smart speculative-blank path available";
// K is reported together with its source, an input shape of the batched joint model, so pass the
// value read from there.
std::string speculativeWindow(std::int64_t k);
// This line and the next give different reasons for the speculative path being off: the switch, or
// files that are absent.
std::string speculativeDisabled(std::string_view switchValue);
std::string speculativeAssetsMissing(std::string_view missingList);
std::string speculativeEnabled(std::int64_t k);
std::string compiling(std::string_view packageName);
std::string cacheFailed(std::string_view reason);
inline constexpr std::string_view kWarmUpComplete = "Model warm-up complete";
std::string loaded(const NemotronMultilingualStreamingConfig& config);

}  // namespace coravox::multilinguallines
