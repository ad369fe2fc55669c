#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/foundation/core/asr_performance_metrics.h"

namespace coravox {

// One vocabulary token as the recogniser emitted it; times in seconds from the
// start of the audio.
struct TokenTiming {
    std::string token;  // as the vocabulary holds it, word-boundary marker included
    std::int64_t tokenId = 0;
    double startTime = 0;
    double endTime = 0;
    float confidence = 0;

    friend bool operator==(const TokenTiming&, const TokenTiming&) = default;
};

struct WordTiming {
    std::string word;
    double startTime = 0;
    double endTime = 0;

    friend bool operator==(const WordTiming&, const WordTiming&) = default;
};

// The outcome of one transcription.
struct ASRResult {
    std::string text;
    float confidence = 0;
    double duration = 0;        // seconds of recognised audio
    double processingTime = 0;  // seconds the recognition took
    std::optional<std::vector<TokenTiming>> tokenTimings;
    std::optional<ASRPerformanceMetrics> performanceMetrics;
    std::optional<std::vector<std::string>> ctcDetectedTerms;
    std::optional<std::vector<std::string>> ctcAppliedTerms;

    // Speed as a multiple of real time: duration / processing time in 32-bit
    // floats (infinity or NaN for a zero processing time).
    float rtfx() const;

    // A copy with the text and the two term lists replaced.
    ASRResult withRescoring(std::string newText, std::optional<std::vector<std::string>> detected,
                            std::optional<std::vector<std::string>> applied) const;

    friend bool operator==(const ASRResult&, const ASRResult&) = default;
};

// Merges sub-word tokens into words: a token starting with "▁" or a blank
// begins a word, others continue it; "<blank>", "<pad>" and empty tokens are
// skipped; words are trimmed of blanks and tabs and empty ones dropped.
std::vector<WordTiming> buildWordTimings(const std::vector<TokenTiming>& tokens);

// Keyed by the field names; the four optional fields of ASRResult are left out
// when absent and read as absent when missing or null. Decoding throws
// nlohmann::json exceptions for a missing or mistyped required key.
void to_json(nlohmann::json& json, const TokenTiming& timing);
void from_json(const nlohmann::json& json, TokenTiming& timing);
void to_json(nlohmann::json& json, const WordTiming& timing);
void from_json(const nlohmann::json& json, WordTiming& timing);
void to_json(nlohmann::json& json, const ASRResult& result);
void from_json(const nlohmann::json& json, ASRResult& result);

}  // namespace coravox
