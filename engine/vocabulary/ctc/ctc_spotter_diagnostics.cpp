/*
 * Turns numbers the caller has already worked out into finished lines of text and returns them,
 * one string or a vector in printing order. Whole numbers and names are joined as strings, while
 * floating-point values pass through one small printf-style helper that fixes their decimals. The
 * functions share no state, so they can be called in any order. Apart from the audio statistics,
 * the stride and the times in seconds, values are printed as given and not checked against each
 * other.
 */
#include "engine/vocabulary/ctc/ctc_spotter_diagnostics.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "platform/ml/multi_array.h"

namespace coravox::CtcSpotterDiagnostics {

namespace {

// Declared apart from its definition because GCC rejects this attribute on a definition; it has
// the compiler check the arguments against the format.
std::string printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string printed(const char* format, ...) {
    char buffer[256];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    // vsnprintf returns the length the full text would need, or a negative number on failure. The
    // clamp turns 300 into 255, the bytes really stored, and -1 into an empty string.
    return std::string(buffer, static_cast<std::size_t>(std::clamp(length, 0, static_cast<int>(sizeof buffer) - 1)));
}

std::string seconds(std::int64_t samples, std::int64_t sampleRate) {
    return printed("%.2f", static_cast<double>(samples) / static_cast<double>(sampleRate));
}

}  // namespace

// The count comes from the caller because text.size() would give bytes: "né" has 2 characters but
// 3 bytes in UTF-8.
std::string skippedTerm(std::string_view text, std::int64_t characters, std::int64_t minTermLength) {
    return "  Skipping '" + std::string(text) + "': too short (" + std::to_string(characters) + " < " +
           std::to_string(minTermLength) + " chars)";
}

std::vector<std::string> audioInput(std::span<const float> validSamples, std::int64_t maxModelSamples) {
    float absMax = 0;
    double sum = 0;
    for (const float sample : validSamples) {
        // A NaN sample fails the comparison inside std::max and leaves absMax as it was; it shows
        // up in the mean instead.
        absMax = std::max(absMax, std::fabs(sample));
        sum += sample;
    }
    const std::size_t count = validSamples.size();
    const double mean = count > 0 ? sum / static_cast<double>(count) : 0.0;
    std::string middle = "  mid_5=[";
    // Starts at count / 2 and stops at the end of short input: 16000 samples give indices 8000 to
    // 8004, 3 samples give 1 and 2, and none give "[]".
    for (std::size_t i = count / 2; i < std::min(count, count / 2 + 5); ++i) {
        if (i > count / 2) middle += ", ";
        middle += printed("%.4f", static_cast<double>(validSamples[i]));
    }
    return {printed("  Audio input: count=%zu/%lld, abs_max=%.4f, mean=%.6f", count,
                    static_cast<long long>(maxModelSamples), static_cast<double>(absMax), mean),
            middle + "]"};
}

std::string melFeatures(const std::vector<std::int64_t>& shape, std::optional<std::int64_t> melLength) {
    return "Mel features shape: " + platform::ml::describeShape(shape) +
           ", mel_length: " + (melLength ? std::to_string(*melLength) : std::string("nil"));
}

std::string ctcOutputsAvailable(bool raw, bool head) {
    // One operand must be a std::string, since two C strings cannot be added.
    return std::string("CTC outputs available: ctc_head_raw_output=") + (raw ? "true" : "false") +
           ", ctc_head_output=" + (head ? "true" : "false");
}

std::string ctcOutputShape(const std::vector<std::int64_t>& shape) {
    return "CTC raw output shape: " + platform::ml::describeShape(shape);
}

std::string usingOutput(bool raw) {
    return std::string("Using output: ") + (raw ? "ctc_head_raw_output (raw logits)" : "ctc_head_output (post-softmax)");
}

std::vector<std::string> trimming(std::int64_t totalFrames, std::int64_t sampleCount, std::int64_t maxModelSamples,
                                  double samplesPerFrame, std::int64_t validFrames, std::int64_t clampedFrames) {
    return {"[DEBUG] Trimming CTC frames:",
            "[DEBUG]   totalFrames=" + std::to_string(totalFrames) + ", sampleCount=" + std::to_string(sampleCount) +
                ", maxModelSamples=" + std::to_string(maxModelSamples),
            printed("[DEBUG]   samplesPerFrame=%.2f", samplesPerFrame) + ", validFrames=" + std::to_string(validFrames) +
                ", clampedFrames=" + std::to_string(clampedFrames)};
}

std::string logProbs(std::int64_t keptFrames, std::int64_t totalFrames, std::size_t vocabularySize) {
    return "Log-probs: " + std::to_string(keptFrames) + " frames (total: " + std::to_string(totalFrames) +
           "), vocab size: " + std::to_string(vocabularySize);
}

std::vector<std::string> chunkedHeader(std::int64_t totalSamples, std::int64_t sampleRate, std::int64_t chunkSamples,
                                       std::int64_t overlapSamples, std::size_t chunkCount) {
    return {"=== Chunked CTC Processing ===",
            "Total samples: " + std::to_string(totalSamples) + " (" + seconds(totalSamples, sampleRate) + "s)",
            "Chunk size: " + std::to_string(chunkSamples) + ", overlap: " + std::to_string(overlapSamples) +
                ", stride: " + std::to_string(chunkSamples - overlapSamples),
            "Number of chunks: " + std::to_string(chunkCount)};
}

std::string chunk(std::size_t index, std::size_t count, std::int64_t start, std::int64_t end, std::int64_t sampleRate) {
    // Sample bounds stay exact while seconds are rounded, so an end of 240001 at 16000 Hz still
    // reads 15.00.
    return "  Chunk " + std::to_string(index) + "/" + std::to_string(count) + ": samples [" + std::to_string(start) + "-" +
           std::to_string(end) + "] = [" + seconds(start, sampleRate) + "-" + seconds(end, sampleRate) + "s]";
}

std::string chunkResult(std::size_t frames, double frameDuration) {
    return "    -> " + std::to_string(frames) + " frames" + printed(", frameDuration=%.4fs", frameDuration);
}

std::vector<std::string> merged(std::size_t frames, std::int64_t overlapFrames) {
    return {"Concatenated: " + std::to_string(frames) + " total frames",
            "Overlap frames averaged: " + std::to_string(overlapFrames) + " per boundary",
            std::string(30, '=')};
}

}  // namespace coravox::CtcSpotterDiagnostics
