#include "engine/multilingual/multilingual_rms_gate.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/foundation/text/tokenizer.h"

namespace coravox {

namespace {

constexpr std::int64_t kDefaultHangoverChunks = 2;

struct VadGateSettings {
    float rmsThreshold = 0;
    std::int64_t hangoverChunks = kDefaultHangoverChunks;
};

// Read together on first use; the reader is replaced only by the test hook.
struct VadGateState {
    std::mutex mutex;
    Environment environment = processEnvironment();
    std::optional<VadGateSettings> settings;
};

VadGateState& vadGateState() {
    static VadGateState state;
    return state;
}

VadGateSettings vadGateSettings() {
    VadGateState& state = vadGateState();
    std::lock_guard lock(state.mutex);
    if (!state.settings) {
        state.settings = VadGateSettings{vadRmsThresholdFrom(state.environment),
                                         vadHangoverChunksFrom(state.environment)};
    }
    return *state.settings;
}

// The whole text as a float: an optional sign, then a decimal ("0.02", "2e-2") or "0x"
// hexadecimal number; none when anything is left over. Independent of the process locale, which
// a desktop host sets from the user's and which may spell the decimal point as a comma.
std::optional<float> wholeFloat(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    auto format = std::chars_format::general;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        format = std::chars_format::hex;
        text.remove_prefix(2);
    }
    // from_chars takes no sign of its own after the one above ("+-1" is not a number).
    if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
    float value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, format);
    // A value beyond float's range is no usable threshold either.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return negative ? -value : value;
}

}  // namespace

float rmsLevel(std::span<const float> samples) {
    if (samples.empty()) return 0;
    double sumOfSquares = 0;
    for (float sample : samples) sumOfSquares += static_cast<double>(sample) * sample;
    // Rounded to float as the vector routine returns it, so equal levels compare equal.
    return static_cast<float>(std::sqrt(sumOfSquares / static_cast<double>(samples.size())));
}

bool isLowRmsChunk(std::span<const float> samples, float threshold) {
    if (samples.empty()) return true;
    return threshold > rmsLevel(samples);
}

FiniteChunk::FiniteChunk(std::span<const float> chunk, std::optional<std::span<const float>> nextChunk)
    : samples(chunk), nextSamples(nextChunk) {
    if (!allSamplesFinite(samples)) samples = finiteCopy(samples, mended_);
    if (nextSamples && !allSamplesFinite(*nextSamples)) nextSamples = finiteCopy(*nextSamples, mendedNext_);
}

float vadRmsThresholdFrom(const Environment& environment) {
    const std::optional<std::string> text = environment("CORAVOX_VAD_RMS_THRESHOLD");
    if (!text) return 0;
    const std::optional<float> value = wholeFloat(*text);
    if (!value || !(*value > 0.0f && *value < 1.0f)) return 0;
    return *value;
}

std::int64_t vadHangoverChunksFrom(const Environment& environment) {
    const std::optional<std::string> text = environment("CORAVOX_VAD_HANGOVER_CHUNKS");
    if (!text) return kDefaultHangoverChunks;
    const std::optional<std::int64_t> value = Tokenizer::parseTokenId(*text);
    if (!value || *value <= 0) return kDefaultHangoverChunks;
    return *value;
}

float vadRmsThreshold() { return vadGateSettings().rmsThreshold; }

std::int64_t vadHangoverChunks() { return vadGateSettings().hangoverChunks; }

void resetVadGateForTesting(Environment environment) {
    VadGateState& state = vadGateState();
    std::lock_guard lock(state.mutex);
    state.environment = std::move(environment);
    state.settings.reset();
}

bool rmsGateSkipsChunk(std::span<const float> samples, RmsGateCounters counters, float threshold,
                       std::int64_t hangover) {
    if (!(threshold > 0)) return false;
    if (!isLowRmsChunk(samples, threshold)) {
        counters.vadConsecutiveLowChunks = 0;
        return false;
    }
    counters.vadConsecutiveLowChunks += 1;
    if (counters.vadConsecutiveLowChunks < hangover) return false;
    counters.vadSkipCount += 1;
    counters.absoluteFrameBase += static_cast<std::int64_t>(samples.size()) / kRmsGateSamplesPerFrame;
    return true;
}

}  // namespace coravox
