/*
 * Builds the log texts that carry run-time values, each by joining fixed wording with its
 * arguments into a new string. Nothing here logs, reads a setting or keeps state, so callers
 * decide when a line applies and at which level it goes out. Numbers pass through one helper, and
 * the folder load's config line extends the preload's.
 */
#include "engine/multilingual/multilingual_loading_lines.h"

#include "engine/asr/manager/asr_models.h"

namespace coravox::multilinguallines {

namespace {

// Takes 64 bits so that one helper serves the config fields and K alike.
std::string number(std::int64_t value) { return std::to_string(value); }

}  // namespace

std::string preloading(const std::filesystem::path& folder) {
    return "Preloading shared Nemotron multilingual models from " + folder.string() + "...";
}

// loadedConfig appends to this text, so a change of wording here alters both lines. With chunkMs
// 560, vocabSize 1000 and numPrompts 8 it ends in "560ms chunks, vocab=1000, 8 prompts".
std::string preloadedConfig(const NemotronMultilingualStreamingConfig& config) {
    return "Loaded multilingual config: " + number(config.chunkMs) + "ms chunks, vocab=" + number(config.vocabSize) +
           ", " + number(config.numPrompts) + " prompts";
}

// The view is copied into a string first because the + used here joins strings, not a string and a
// view.
std::string loadedShared(std::string_view compiledName) { return "Loaded shared " + std::string(compiledName); }

std::string compiledAndLoadedShared(std::string_view packageName) {
    return "Compiled + loaded shared " + std::string(packageName);
}

// The value is printed as passed; upper-casing it is up to the caller. The unit name comes from
// AsrModels, so it is spelled as that class spells it.
std::string computeUnitsChosen(std::string_view variable, std::string_view upperCasedValue,
                               platform::ml::ComputeUnits units) {
    return std::string(variable) + "=" + std::string(upperCasedValue) + " \u2192 MLComputeUnits." +
           AsrModels::computeUnitsName(units);
}

std::string unknownComputeUnits(std::string_view variable, std::string_view upperCasedValue) {
    return "Unknown value for " + std::string(variable) + ": " + std::string(upperCasedValue) + "; ignoring";
}

std::string loading(const std::filesystem::path& folder) {
    return "Loading Nemotron multilingual CoreML models from " + folder.string() + "...";
}

// With a defaultPromptId of 3 the preload's text gains ", default=3".
std::string loadedConfig(const NemotronMultilingualStreamingConfig& config) {
    return preloadedConfig(config) + ", default=" + number(config.defaultPromptId);
}

std::string speculativeWindow(std::int64_t k) {
    return "Smart-spec K = " + number(k) + " (from joint_noencproj_batched encoder_proj input shape)";
}

// Echoes the switch's value as given, while the variable's name is fixed in the text and must be
// kept in step with the one actually read.
std::string speculativeDisabled(std::string_view switchValue) {
    return "Smart-spec: explicitly disabled via CORAVOX_ENABLE_SMART_SPECULATIVE=" + std::string(switchValue);
}

// The list arrives already joined; an empty one would print as "()".
std::string speculativeAssetsMissing(std::string_view missingList) {
    return "Smart-spec: assets missing (" + std::string(missingList) + "); falling back to legacy inner loop";
}

std::string speculativeEnabled(std::int64_t k) {
    return "Smart-spec: enabled (default-on; assets present; K=" + number(k) + ")";
}

std::string compiling(std::string_view packageName) {
    return "Compiling " + std::string(packageName) + " to .mlmodelc (first run only)...";
}

// The reason is placed inside the parentheses unchanged.
std::string cacheFailed(std::string_view reason) {
    return "Could not cache compiled model next to .mlpackage (" + std::string(reason) + "); using temp path.";
}

std::string loaded(const NemotronMultilingualStreamingConfig& config) {
    return "Nemotron multilingual models loaded successfully (" + number(config.chunkMs) + "ms chunks).";
}

}  // namespace coravox::multilinguallines
