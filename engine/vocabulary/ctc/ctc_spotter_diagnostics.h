#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The keyword spotter's diagnostic lines, written at debug level while its debugMode is on. The
// unified log hides their text, so they are made here, where they can be checked as text.
namespace coravox::CtcSpotterDiagnostics {

std::string skippedTerm(std::string_view text, std::int64_t characters, std::int64_t minTermLength);

// The valid samples of one chunk: their count, largest magnitude and mean, then up to five
// samples from the middle on.
std::vector<std::string> audioInput(std::span<const float> validSamples, std::int64_t maxModelSamples);
std::string melFeatures(const std::vector<std::int64_t>& shape, std::optional<std::int64_t> melLength);
std::string ctcOutputsAvailable(bool raw, bool head);
std::string ctcOutputShape(const std::vector<std::int64_t>& shape);
std::string usingOutput(bool raw);
std::vector<std::string> trimming(std::int64_t totalFrames, std::int64_t sampleCount, std::int64_t maxModelSamples,
                                  double samplesPerFrame, std::int64_t validFrames, std::int64_t clampedFrames);
std::string logProbs(std::int64_t keptFrames, std::int64_t totalFrames, std::size_t vocabularySize);

std::vector<std::string> chunkedHeader(std::int64_t totalSamples, std::int64_t sampleRate, std::int64_t chunkSamples,
                                       std::int64_t overlapSamples, std::size_t chunkCount);
// `index` counts from 1.
std::string chunk(std::size_t index, std::size_t count, std::int64_t start, std::int64_t end, std::int64_t sampleRate);
std::string chunkResult(std::size_t frames, double frameDuration);
std::vector<std::string> merged(std::size_t frames, std::int64_t overlapFrames);

}  // namespace coravox::CtcSpotterDiagnostics
