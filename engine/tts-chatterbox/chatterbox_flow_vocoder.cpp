/*
 * Turns speech tokens into audio samples with two model calls that the caller chains: runFlow
 * packs tokens, voice data and noise into fixed-size arrays and returns the mel, and runVocoder
 * takes that mel, leaves out the prompt's frames and returns trimmed, faded-in samples. Both
 * advance the caller's one random state, so the order of the draws (flow noise, phases, vocoder
 * noise) decides the values. In both functions the size checks come before the first draw, so an
 * input that doesn't fit throws with the state unmoved and the model not called.
 */
#include "engine/tts-chatterbox/chatterbox_flow_vocoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "engine/foundation/core/split_mix64.h"
#include "engine/foundation/ml/finite_model_output.h"
#include "engine/tts-chatterbox/chatterbox_constants.h"
#include "engine/tts-chatterbox/chatterbox_coreml_support.h"
#include "platform/ml/feature_provider.h"

namespace coravox::ChatterboxStages {

using platform::ml::DictionaryFeatureProvider;
using platform::ml::FeatureMap;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

namespace {

constexpr std::int64_t chatterboxMelChannels = 80;
constexpr std::int64_t chatterboxSpeakerValues = 192;
constexpr std::int64_t chatterboxPhaseCount = 8;
constexpr std::int64_t chatterboxFadeLength = 480;
// One unit below the float nearest to π (0x40490FDA): the phases and the fade use it as given.
constexpr float chatterboxPi = 3.1415925f;
constexpr double chatterboxTwoPi = 2.0 * 3.141592653589793;

inline float chatterboxNormal(std::uint64_t& state) {
    // A draw of exactly 0 would make the logarithm minus infinity. The floor bounds the result's
    // magnitude at sqrt(-2 ln 1e-12), about 7.43. Separate statements fix which draw is u1 and
    // which is u2.
    const double u1 = std::max(splitMix64NextDouble(state), 1e-12);
    const double u2 = splitMix64NextDouble(state);
    return static_cast<float>(std::sqrt(-2.0 * std::log(u1)) * std::cos(chatterboxTwoPi * u2));
}

// Below this many values one thread is quicker than starting others.
constexpr std::int64_t chatterboxParallelNoise = std::int64_t{1} << 17;

// The state comes by value, so each thread steps its own copy and shares nothing with the others.
void chatterboxFillNormalRange(float* destination, std::int64_t count, std::uint64_t state) {
    for (std::int64_t i = 0; i < count; ++i) destination[i] = chatterboxNormal(state);
}

// `count` normals in draw order. SplitMix64 only adds a constant to its state, so value i starts
// from rng + 2i increments: the vocoder noise is cut into slices filled on several threads, with
// the same values in the same places as one sequential run.
void chatterboxFillNormal(float* destination, std::int64_t count, std::uint64_t& rng) {
    const std::uint64_t start = rng;
    // The caller's state jumps past all 2 × count draws at once; the slices work from `start`.
    // Unsigned wrap-around is intended, and a count of 0 leaves the state as it was.
    rng = start + 2 * static_cast<std::uint64_t>(count) * splitMix64Increment;
    // One thread per full 131,072 values, at least one, at most eight or what the hardware reports
    // (which may be 0, hence the inner max). 4,320,000 values allow 32 and are capped at 8; a flow
    // channel of 2,000 values stays on the calling thread.
    const auto threads = std::min<std::int64_t>(
        {std::int64_t{8}, std::max<std::int64_t>(std::thread::hardware_concurrency(), 1),
         std::max<std::int64_t>(count / chatterboxParallelNoise, 1)});
    if (threads <= 1) {
        chatterboxFillNormalRange(destination, count, start);
        return;
    }
    // Rounded up so that the slices together cover `count`; the min calls below shorten the last
    // one when the division leaves a remainder.
    const std::int64_t slice = (count + threads - 1) / threads;
    std::vector<std::thread> workers;
    workers.reserve(static_cast<std::size_t>(threads - 1));
    for (std::int64_t t = 1; t < threads; ++t) {
        const std::int64_t begin = std::min(count, t * slice);
        const std::int64_t length = std::min(count, begin + slice) - begin;
        // With slices of 540,000 values, slice 1 starts 1,080,000 increments after `start`,
        // exactly where a sequential run would be.
        const std::uint64_t state = start + 2 * static_cast<std::uint64_t>(begin) * splitMix64Increment;
        try {
            workers.emplace_back(chatterboxFillNormalRange, destination + begin, length, state);
        } catch (const std::system_error&) {
            // No thread to be had: this slice is filled here, with the same values.
            chatterboxFillNormalRange(destination + begin, length, state);
        }
    }
    // The calling thread takes slice 0 itself, which is why the loop starts at 1 and only threads
    // - 1 workers are reserved.
    chatterboxFillNormalRange(destination, std::min(count, slice), start);
    // The workers write into the caller's array, so they must finish before the return; destroying
    // a joinable std::thread would also terminate the program.
    for (std::thread& worker : workers) worker.join();
}

MultiArray chatterboxScalarInt(std::int64_t value) {
    MultiArray array({1}, MultiArrayDataType::int32);
    array.dataAs<std::int32_t>()[0] = static_cast<std::int32_t>(value);
    return array;
}

// Filling past a bucket would write outside the array: a caller breaking its guarantee gets an
// error instead.
void chatterboxRequireFit(std::int64_t count, std::int64_t capacity, const char* what) {
    // A count equal to the capacity passes: a bucket may be filled to its last place.
    if (count > capacity) {
        throw ChatterboxError::processingFailed(std::string(what) + " number " + std::to_string(count) +
                                                ", the model takes " + std::to_string(capacity));
    }
}

}  // namespace

float standardNormal(std::uint64_t& rng) { return chatterboxNormal(rng); }

MultiArray runFlow(const platform::ml::Model& flow, const ChatterboxTables::Voice& voice,
                   std::span<const std::int64_t> tokens, std::int64_t tokenBucket, std::int64_t melFrames,
                   std::uint64_t& rng) {
    const auto promptCount = static_cast<std::int64_t>(voice.promptTokens.size());
    const auto tokenCount = static_cast<std::int64_t>(tokens.size());
    const std::int64_t total = promptCount + tokenCount;
    // The error carries the token count and the room the prompt leaves: 16 tokens after a 5-token
    // prompt in a bucket of 20 report 16 and 15.
    if (total > tokenBucket) throw ChatterboxError::generationTooLong(tokenCount, tokenBucket - promptCount);
    // Each token, prompt or speech, stands for two mel frames.
    const std::int64_t noiseFrames = 2 * total;
    chatterboxRequireFit(noiseFrames, melFrames, "prompt and speech frames");

    MultiArray tokenArray({1, tokenBucket}, MultiArrayDataType::int32);
    std::int32_t* tokenData = tokenArray.dataAs<std::int32_t>();
    std::copy(voice.promptTokens.begin(), voice.promptTokens.end(), tokenData);
    for (std::int64_t i = 0; i < tokenCount; ++i) {
        tokenData[promptCount + i] = static_cast<std::int32_t>(tokens[static_cast<std::size_t>(i)]);
    }

    // This input is laid out frame by frame, unlike the noise and the mel, which go channel by
    // channel. The voice's values therefore fill the leading frames as one flat copy.
    MultiArray promptFeat({1, melFrames, chatterboxMelChannels}, MultiArrayDataType::float32);
    chatterboxRequireFit(static_cast<std::int64_t>(voice.promptFeat.values.size()),
                         melFrames * chatterboxMelChannels, "prompt feature values");
    std::copy(voice.promptFeat.values.begin(), voice.promptFeat.values.end(), promptFeat.dataAs<float>());

    MultiArray embedding({1, chatterboxSpeakerValues}, MultiArrayDataType::float32);
    chatterboxRequireFit(static_cast<std::int64_t>(voice.embedding.size()), chatterboxSpeakerValues,
                         "speaker embedding values");
    std::copy(voice.embedding.begin(), voice.embedding.end(), embedding.dataAs<float>());

    // Channel by channel, so the draws follow the channel-major order whatever the bucket.
    MultiArray noise({1, chatterboxMelChannels, melFrames}, MultiArrayDataType::float32);
    float* noiseData = noise.dataAs<float>();
    // The stride is melFrames but only noiseFrames values are drawn per channel. With 8 tokens and
    // 40 mel frames, channel 1 starts at index 40 yet takes normals 16 to 31, so a larger bucket
    // gives the same noise at the same channel and frame.
    for (std::int64_t c = 0; c < chatterboxMelChannels; ++c) {
        chatterboxFillNormal(noiseData + c * melFrames, noiseFrames, rng);
    }

    const auto output = flow.prediction(DictionaryFeatureProvider(FeatureMap{
        {"tokens", tokenArray},
        {"token_len", chatterboxScalarInt(total)},
        {"prompt_len", chatterboxScalarInt(promptCount)},
        {"prompt_feat", promptFeat},
        {"embedding", embedding},
        {"z", noise},
    }));
    std::optional<MultiArray> mel = output->multiArrayValue("mel");
    if (!mel) throw ChatterboxError::processingFailed("flow output missing");
    // The mel goes back whole, prompt frames and padding included; runVocoder does the cutting.
    return *mel;
}

std::vector<float> runVocoder(const platform::ml::Model& vocoder, const MultiArray& mel,
                              std::int64_t promptTokens, std::int64_t frameCount, std::int64_t melFrames,
                              std::uint64_t& rng) {
    const std::vector<float> flowMel = ChatterboxCoreMLSupport::floats(mel);
    const std::int64_t firstFrame = 2 * promptTokens;
    chatterboxRequireFit(firstFrame + frameCount, melFrames, "prompt and speech frames");
    // The copies below index flowMel by channel and frame, so it must hold the whole bucket. With
    // no frames to copy its size doesn't matter.
    if (frameCount > 0 && static_cast<std::int64_t>(flowMel.size()) < chatterboxMelChannels * melFrames) {
        throw ChatterboxError::processingFailed("flow mel holds " + std::to_string(flowMel.size()) +
                                                " values, expected " +
                                                std::to_string(chatterboxMelChannels * melFrames));
    }

    MultiArray vocoderMel({1, chatterboxMelChannels, melFrames}, MultiArrayDataType::float32);
    float* melData = vocoderMel.dataAs<float>();
    if (frameCount > 0) {
        for (std::int64_t c = 0; c < chatterboxMelChannels; ++c) {
            // For a 3-token prompt, 10 frames and a bucket of 40, channel 1 copies flow values 46
            // to 55 to places 40 to 49, moving the speech to the front.
            const float* source = flowMel.data() + c * melFrames + firstFrame;
            std::copy(source, source + frameCount, melData + c * melFrames);
        }
    }

    MultiArray phases({1, ChatterboxConstants::hiftHarmonics, 1}, MultiArrayDataType::float32);
    float* phaseData = phases.dataAs<float>();
    // Starts at 1 because element 0 keeps its zero. Each phase costs one draw, not two, and is
    // mapped to -π … π: u = 0.25 gives -π/2.
    for (std::int64_t i = 1; i <= chatterboxPhaseCount; ++i) {
        // Single precision throughout, in the given order; volatile keeps the compiler from
        // fusing the multiply and the subtraction.
        const auto u = static_cast<float>(splitMix64NextDouble(rng));
        volatile float scaled = (u + u) * chatterboxPi;
        phaseData[i] = scaled - chatterboxPi;
    }

    // Noise covers the whole bucket whatever frameCount is. The draws run on from one harmonic to
    // the next, so melFrames affects both the values of later harmonics and how far the state
    // moves.
    const std::int64_t noiseCount =
        ChatterboxConstants::hiftHarmonics * melFrames * ChatterboxConstants::samplesPerMelFrame;
    MultiArray noise({1, ChatterboxConstants::hiftHarmonics, melFrames * ChatterboxConstants::samplesPerMelFrame},
                     MultiArrayDataType::float32);
    chatterboxFillNormal(noise.dataAs<float>(), noiseCount, rng);

    const auto output = vocoder.prediction(DictionaryFeatureProvider(FeatureMap{
        {"mel", vocoderMel},
        {"phase_vec", phases},
        {"noise", noise},
    }));
    std::optional<MultiArray> audio = output->multiArrayValue("audio");
    if (!audio) throw ChatterboxError::processingFailed("vocoder output missing");
    std::vector<float> samples = ChatterboxCoreMLSupport::floats(*audio);

    // The max keeps a negative frameCount from turning into a huge unsigned size. Output shorter
    // than `keep` is returned at its own length.
    const auto keep = static_cast<std::size_t>(std::max<std::int64_t>(frameCount, 0) *
                                               ChatterboxConstants::samplesPerMelFrame);
    if (samples.size() > keep) samples.resize(keep);
    // Must come before the silence and fade, which would overwrite bad leading samples. Samples
    // already trimmed away are not checked.
    requireFiniteOutput("Chatterbox vocoder", "audio", samples);
    const std::size_t silent = std::min<std::size_t>(chatterboxFadeLength, samples.size());
    std::fill(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(silent), 0.0f);
    for (std::int64_t i = 0; i < chatterboxFadeLength; ++i) {
        const auto index = static_cast<std::size_t>(chatterboxFadeLength + i);
        if (index >= samples.size()) break;
        // The divisor is chatterboxFadeLength - 1 and has to change with it: i = 0 gives gain 0
        // and i = 479 gives gain 1, so sample 960 follows without a step.
        const float angle = static_cast<float>(i) * chatterboxPi / -479.0f;
        const float gain = (std::cos(angle + chatterboxPi) + 1.0f) * 0.5f;
        samples[index] *= gain;
    }
    return samples;
}

}  // namespace coravox::ChatterboxStages
