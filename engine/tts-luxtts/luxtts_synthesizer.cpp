/*
 * Runs one pass from prompt audio and tokens to 48 kHz samples by feeding three models in a fixed
 * order. The checks come first and settle the counts that size everything later: P prompt frames,
 * N tokens, L frames in all, G = L − P generated frames and the vocoder length B. The encoder's
 * rows are then spread over the L frames, the decoder moves a noise state along a time grid under
 * those conditions, and the vocoder renders the frames after the prompt. Work arrays are local to
 * the pass, and each model is fetched from the store just before its use.
 */
#include "engine/tts-luxtts/luxtts_synthesizer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <utility>

#include "engine/foundation/core/box_muller_noise.h"
#include "engine/foundation/ml/finite_model_output.h"
#include "engine/foundation/ml/ml_multi_array_extensions.h"
#include "engine/foundation/text/number_text.h"
#include "engine/tts-luxtts/luxtts_constants.h"
#include "engine/tts-luxtts/luxtts_mel_extractor.h"
#include "engine/tts-luxtts/luxtts_model_store.h"
#include "engine/tts-luxtts/luxtts_solver.h"
#include "platform/ml/model.h"

namespace coravox {

using platform::ml::FeatureMap;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

namespace {

constexpr std::int64_t luxTtsRowWidth = LuxTtsConstants::featDim;
constexpr std::uint64_t luxTtsFixedSeed = 0xDEADBEEFCAFEBABEULL;

// Writes {1, 256, 100} as "[1, 256, 100]" and an empty list as "[]". The text ends up in layout
// errors that the tests compare character by character.
std::string luxTtsIntegerList(const std::vector<std::int64_t>& values) {
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(values[i]);
    }
    return text + "]";
}

// Mean square in single precision over eight running lanes, as a vector unit sums.
float luxTtsMeanSquare(const float* values, std::size_t count) {
    // The order of the additions decides the rounding, so another lane count can move the measured
    // level, and with it the prompt's gain, in its last bits.
    std::array<float, 8> lanes{};
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        for (std::size_t lane = 0; lane < 8; ++lane) lanes[lane] += values[i + lane] * values[i + lane];
    }
    float total = 0.0f;
    for (float lane : lanes) total += lane;
    // With 11 values the lanes take the first 8, and the last 3 are added one by one after the
    // lanes are joined.
    for (; i < count; ++i) total += values[i] * values[i];
    // A count of 0 would give 0/0 here; synthesize refuses empty audio before it measures.
    return total / static_cast<float>(count);
}

void luxTtsScale(std::vector<float>& values, float factor) {
    for (float& value : values) value *= factor;
}

}  // namespace

std::vector<float> luxTtsStartingNoise(std::uint64_t seed, std::int64_t count) {
    BoxMullerNoise noise(seed == 0 ? luxTtsFixedSeed : seed);
    // The clamp comes before the cast because −1 as an unsigned size would ask for an enormous
    // draw.
    return noise.next(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
}

LuxTtsSynthesizer::LuxTtsSynthesizer(AppLogger logger, std::shared_ptr<LuxTtsModelStore> store)
    : logger_(std::move(logger)), store_(std::move(store)) {}

MultiArray LuxTtsSynthesizer::makeArray(const MultiArray::Shape& shape, MultiArrayDataType dataType) {
    try {
        MultiArray array(shape, dataType);
        // Callers write only the live part of an array and count on this zero for the rest: token
        // ids past N, mask entries of live slots, condition and state rows past L.
        fill(array, 0.0);
        return array;
    } catch (const std::exception& error) {
        throw LuxTtsError::inferenceFailed("allocation", error.what());
    }
}

std::shared_ptr<platform::ml::FeatureProvider> LuxTtsSynthesizer::predict(std::string_view stage,
                                                                         const platform::ml::Model& model,
                                                                         FeatureMap inputs) {
    // Declared outside the first try so that the provider is still alive when the prediction
    // borrows it. Both blocks report the same stage, so bad inputs and a failed run look alike to
    // the caller.
    std::unique_ptr<platform::ml::DictionaryFeatureProvider> provider;
    try {
        provider = std::make_unique<platform::ml::DictionaryFeatureProvider>(std::move(inputs));
    } catch (const std::exception& error) {
        throw LuxTtsError::inferenceFailed(std::string(stage), error.what());
    }
    try {
        return model.prediction(*provider, platform::ml::PredictionOptions{});
    } catch (const std::exception& error) {
        throw LuxTtsError::inferenceFailed(std::string(stage), error.what());
    }
}

void LuxTtsSynthesizer::readRows(const MultiArray& output, std::span<float> destination, std::int64_t rows,
                                 std::int64_t columns, std::string_view stage) {
    const MultiArray::Shape& shape = output.shape();
    const MultiArray::Shape& strides = output.strides();
    const std::size_t axes = shape.size();
    // The axis count is tested before the last two axes are indexed, since axes - 2 would wrap
    // around for fewer than two. The output may be larger than the read; axes before the last two
    // are read at index 0.
    const bool readable = output.dataType() == MultiArrayDataType::float32 && axes >= 2 && strides[axes - 1] == 1 &&
                          shape[axes - 1] >= columns && shape[axes - 2] >= rows;
    if (!readable) {
        throw LuxTtsError::inferenceFailed(
            std::string(stage), "unexpected output layout: shape " + luxTtsIntegerList(shape) + " strides " +
                                    luxTtsIntegerList(strides) + " dtype " +
                                    std::to_string(platform::ml::rawValue(output.dataType())) + " for " +
                                    std::to_string(rows) + "\u00D7" + std::to_string(columns) + " read");
    }
    // A negative count passes the layout test above, so it is caught here, before the product is
    // cast to an unsigned size. This is a mistake of the calling code and therefore not a
    // LuxTtsError.
    if (rows < 0 || columns < 0 || destination.size() < static_cast<std::size_t>(rows * columns)) {
        throw std::invalid_argument("LuxTTS readRows needs room for " + std::to_string(rows) + "\u00D7" +
                                    std::to_string(columns) + " values");
    }
    const float* base = output.dataAs<float>();
    // The step between source rows comes from the array, because rows may carry padding. With a
    // row stride of 128 and 100 columns, row 2 is read from offset 256 and written at offset 200.
    const std::int64_t rowStride = strides[axes - 2];
    for (std::int64_t r = 0; r < rows; ++r) {
        std::copy_n(base + r * rowStride, columns, destination.begin() + r * columns);
    }
}

LuxTtsSynthesisResult LuxTtsSynthesizer::synthesize(const std::vector<std::int64_t>& promptTokens,
                                                    const std::vector<std::int64_t>& textTokens,
                                                    const std::vector<float>& promptAudio, std::uint64_t seed,
                                                    float speed) const {
    using namespace LuxTtsConstants;
    if (promptTokens.empty()) throw LuxTtsError::tokenizerFailed("prompt produced no tokens");
    if (textTokens.empty()) throw LuxTtsError::tokenizerFailed("text produced no tokens");
    if (promptAudio.empty()) throw LuxTtsError::invalidPromptAudio("no samples");
    // Written as a negation so that NaN, which fails every comparison, is refused together with
    // zero and negative speeds.
    if (!(speed > 0.0f)) {
        throw LuxTtsError::invalidPromptAudio("speed must be > 0 (got " + floatTextWithPoint(speed) + ")");
    }

    // Prompt level: a quiet prompt enters the features at the target level; step 11 undoes it.
    const std::size_t sliceCount = std::min<std::size_t>(promptAudio.size(), maxPromptSamples);
    std::vector<float> slice(promptAudio.begin(), promptAudio.begin() + static_cast<std::ptrdiff_t>(sliceCount));
    const float meanSquare = luxTtsMeanSquare(slice.data(), slice.size());
    // The negation also stops a NaN mean square, and a zero level never reaches the division
    // below.
    if (!(meanSquare > 0.0f)) throw LuxTtsError::invalidPromptAudio("prompt audio is silent");
    const float level = std::sqrt(meanSquare);
    // Only quiet prompts are changed; a louder one keeps its level. With a target of 0.1, a level
    // of 0.05 doubles the slice here and halves the output at the end.
    const bool raised = level < targetRms;
    if (raised) luxTtsScale(slice, targetRms / level);

    std::vector<std::vector<float>> promptFeatures;
    {
        LuxTtsMelExtractor extractor;
        promptFeatures = extractor.extract(slice);
    }
    const auto P = static_cast<std::int64_t>(promptFeatures.size());
    if (P == 0) throw LuxTtsError::invalidPromptAudio("prompt too short for one mel frame");

    std::vector<std::int64_t> tokens;
    tokens.reserve(promptTokens.size() + textTokens.size());
    tokens.insert(tokens.end(), promptTokens.begin(), promptTokens.end());
    tokens.insert(tokens.end(), textTokens.begin(), textTokens.end());
    const auto N = static_cast<std::int64_t>(tokens.size());
    // One of the maxTokens slots stays free because row N of the encoder's output is read as the
    // pad row. With 256 slots, 255 tokens pass and 256 do not.
    if (N > maxTokens - 1) {
        throw LuxTtsError::inputTooLong("prompt + text tokens " + std::to_string(N) + " + pad slot > " +
                                        std::to_string(maxTokens));
    }

    const auto Q = static_cast<std::int64_t>(promptTokens.size());
    const auto T = static_cast<std::int64_t>(textTokens.size());
    const std::string tooLongTail = " > " + std::to_string(maxFrames) + " frames (shorter text or shorter prompt required)";
    // This start value stays only for an infinite speed; G is then 0 and the pass ends below as
    // too short.
    std::int64_t L = P;
    // An infinite speed adds no frame; an estimate past 64 bits is too long whatever it is.
    if (std::isfinite(speed)) {
        try {
            L = LuxTtsSolver::featuresLength(P, Q, T, static_cast<double>(speed));
        } catch (const std::invalid_argument&) {
            // The text gets the prompt's frames per token, divided by the speed and rounded up. P
            // = 30, Q = 10, T = 21 at speed 2 gives 30 + ⌈31.5⌉ = 62. Computed in double, the
            // figure can still be printed when it does not fit an integer.
            const double estimate = static_cast<double>(P) +
                                    std::ceil(static_cast<double>(T) * (static_cast<double>(P) / static_cast<double>(Q)) /
                                              static_cast<double>(speed));
            // "%.0f" writes every digit, and the largest double has 309 of them, so 400 characters
            // hold any estimate.
            std::array<char, 400> text{};
            std::snprintf(text.data(), text.size(), "%.0f", estimate);
            throw LuxTtsError::inputTooLong("features length " + std::string(text.data()) + tooLongTail);
        }
    }
    if (L > maxFrames) throw LuxTtsError::inputTooLong("features length " + std::to_string(L) + tooLongTail);
    const std::int64_t G = L - P;
    // The output is (G − 1) hops long, so a single generated frame would leave no samples at all.
    if (G < 2) {
        throw LuxTtsError::tokenizerFailed("estimated only " + std::to_string(G) +
                                           " generated frames \u2014 text too short");
    }
    // Takes the first bucket that holds G, which is the smallest one only while vocoderBuckets
    // stays in ascending order; the error text relies on the same order for its largest bucket.
    // With buckets 282 and 555, G = 283 takes 555.
    const auto bucketFound =
        std::find_if(vocoderBuckets.begin(), vocoderBuckets.end(), [G](std::int64_t bucket) { return bucket >= G; });
    if (bucketFound == vocoderBuckets.end()) {
        throw LuxTtsError::inputTooLong("generated frames " + std::to_string(G) +
                                        " exceed the largest vocoder bucket (" + std::to_string(vocoderBuckets.back()) +
                                        ")");
    }
    const std::int64_t B = *bucketFound;

    // Text encoder: the pass's tokens and one row past them, the pad slot.
    std::vector<float> embeddings(static_cast<std::size_t>((N + 1) * luxTtsRowWidth));
    {
        MultiArray tokenArray = makeArray({1, maxTokens}, MultiArrayDataType::int32);
        MultiArray tokenMask = makeArray({1, maxTokens}, MultiArrayDataType::float32);
        std::int32_t* ids = tokenArray.dataAs<std::int32_t>();
        for (std::int64_t i = 0; i < N; ++i) ids[i] = static_cast<std::int32_t>(tokens[static_cast<std::size_t>(i)]);
        // In both masks 0 marks a live slot and 1 a padded one, so only the tail has to be
        // written.
        std::fill(tokenMask.dataAs<float>() + N, tokenMask.dataAs<float>() + maxTokens, 1.0f);
        const auto model = store_->textEncoder();
        const auto outputs =
            predict("TextEncoder", *model, FeatureMap{{"tokens", tokenArray}, {"padding_mask", tokenMask}});
        const std::optional<MultiArray> embeds = outputs->multiArrayValue("token_embeds");
        if (!embeds) throw LuxTtsError::inferenceFailed("TextEncoder", "no token_embeds");
        readRows(*embeds, embeddings, N + 1, luxTtsRowWidth, "TextEncoder");
    }

    const std::size_t stateCount = static_cast<std::size_t>(L * luxTtsRowWidth);
    MultiArray textCondition = makeArray({1, maxFrames, luxTtsRowWidth}, MultiArrayDataType::float32);
    MultiArray speechCondition = makeArray({1, maxFrames, luxTtsRowWidth}, MultiArrayDataType::float32);
    MultiArray frameMask = makeArray({1, maxFrames}, MultiArrayDataType::float32);
    // Each entry is a row of embeddings from 0 to N, where N is the pad row. The call throws when
    // there are more tokens than frames, so that case is refused only after the encoder has run.
    const std::vector<std::int64_t> frameTokens = LuxTtsSolver::tokensIndex(N, L);
    {
        float* text = textCondition.dataAs<float>();
        for (std::int64_t f = 0; f < L; ++f) {
            std::copy_n(embeddings.begin() + frameTokens[static_cast<std::size_t>(f)] * luxTtsRowWidth, luxTtsRowWidth,
                        text + f * luxTtsRowWidth);
        }
        float* speech = speechCondition.dataAs<float>();
        // Only the prompt's rows get features. Rows P to L − 1 stay zero yet count as live in the
        // frame mask: they are the frames to generate.
        for (std::int64_t f = 0; f < P; ++f) {
            const std::vector<float>& row = promptFeatures[static_cast<std::size_t>(f)];
            for (std::int64_t d = 0; d < luxTtsRowWidth; ++d) {
                speech[f * luxTtsRowWidth + d] = row[static_cast<std::size_t>(d)] * featScale;
            }
        }
        std::fill(frameMask.dataAs<float>() + L, frameMask.dataAs<float>() + maxFrames, 1.0f);
    }

    // Exactly L rows are drawn, so x has the size of the other three buffers and can be swapped
    // with clean at the end.
    std::vector<float> x = luxTtsStartingNoise(seed, L * luxTtsRowWidth);
    std::vector<float> v(stateCount);
    std::vector<float> clean(stateCount);
    std::vector<float> noiseEstimate(stateCount);

    MultiArray state = makeArray({1, maxFrames, luxTtsRowWidth}, MultiArrayDataType::float32);
    MultiArray time = makeArray({1}, MultiArrayDataType::float32);
    MultiArray guidance = makeArray({1}, MultiArrayDataType::float32);
    guidance.dataAs<float>()[0] = guidanceScale;
    // The loop reads entry k + 1, so the grid needs numSteps + 1 entries.
    const std::vector<double> grid = LuxTtsSolver::timeSteps(numSteps, tShift);
    {
        const auto decoder = store_->fmDecoder();
        for (std::int64_t k = 0; k < numSteps; ++k) {
            const auto tCur = static_cast<float>(grid[static_cast<std::size_t>(k)]);
            const auto tNext = static_cast<float>(grid[static_cast<std::size_t>(k + 1)]);
            time.dataAs<float>()[0] = tCur;
            // Only the first L rows are rewritten at each step; the padding rows of state keep
            // their zeros.
            std::copy(x.begin(), x.end(), state.dataAs<float>());
            const std::string stage = "FmDecoder step " + std::to_string(k);
            const auto outputs = predict(stage, *decoder,
                                         FeatureMap{{"t", time},
                                                    {"x", state},
                                                    {"text_condition", textCondition},
                                                    {"speech_condition", speechCondition},
                                                    {"guidance_scale", guidance},
                                                    {"padding_mask", frameMask}});
            const std::optional<MultiArray> velocity = outputs->multiArrayValue("v");
            if (!velocity) throw LuxTtsError::inferenceFailed(stage, "no v output");
            readRows(*velocity, v, L, luxTtsRowWidth, stage);

            // The state is taken as a mix of noise and clean signal with weights 1 − t and t, and
            // the velocity as clean minus noise. Both ends then follow from x and v. At t = 0 with
            // x = 0.5 and v = 2, clean is 2.5 and the noise is x itself.
            const float toClean = 1.0f - tCur;
            const float toNoise = -tCur;
            for (std::size_t i = 0; i < stateCount; ++i) clean[i] = x[i] + toClean * v[i];
            // The last step keeps its clean estimate unmixed. The swap leaves the old state in
            // clean, which is not read again.
            if (k == numSteps - 1) {
                x.swap(clean);
                break;
            }
            for (std::size_t i = 0; i < stateCount; ++i) noiseEstimate[i] = x[i] + toNoise * v[i];
            // Mixes the two ends again at the next time. Continuing the example to t = 1/7: 0.5 ×
            // 6/7 + 2.5 × 1/7 ≈ 0.786, the same as x + v/7.
            const float keep = 1.0f - tNext;
            for (std::size_t i = 0; i < stateCount; ++i) x[i] = noiseEstimate[i] * keep + clean[i] * tNext;
        }
    }

    // Vocoder: only the generated frames, channel-major, the rest at the log-mel floor.
    const std::string vocoderStage = "Vocoder" + std::to_string(B);
    MultiArray mel = makeArray({1, luxTtsRowWidth, B}, MultiArrayDataType::float32);
    {
        float* melValues = mel.dataAs<float>();
        const float floor = std::log(logMelFloor);
        for (std::int64_t d = 0; d < luxTtsRowWidth; ++d) {
            float* channel = melValues + d * B;
            // Turns frame rows into channel rows, skips the prompt's frames and undoes the feature
            // scale of 0.1. With P = 30 and B = 282, frame 5 of channel 2 moves from x[3502] to
            // mel[569].
            for (std::int64_t j = 0; j < G; ++j) channel[j] = x[static_cast<std::size_t>((P + j) * luxTtsRowWidth + d)] * 10.0f;
            std::fill(channel + G, channel + B, floor);
        }
    }
    std::vector<float> samples;
    {
        const auto vocoder = store_->vocoder(B);
        const auto outputs = predict(vocoderStage, *vocoder, FeatureMap{{"mel", mel}});
        const std::optional<MultiArray> audio = outputs->multiArrayValue("audio");
        if (!audio) throw LuxTtsError::inferenceFailed(vocoderStage, "no audio output");
        const auto available = audio->shape().empty() ? static_cast<std::int64_t>(audio->count()) : audio->shape().back();
        // A shorter answer is kept as it is and a longer one is cut, which drops the audio of the
        // floor frames past G. G = 60 with a hop of 512 keeps at most 30208 samples.
        const std::int64_t kept = std::min(available, (G - 1) * hop48k);
        samples.resize(static_cast<std::size_t>(kept));
        readRows(*audio, samples, 1, kept, vocoderStage);
    }

    // Has to come before the clamp, which would turn an infinity into an ordinary full-scale
    // sample.
    requireFiniteOutput(vocoderStage, "audio", samples);
    for (float& sample : samples) sample = std::clamp(sample, -1.0f, 1.0f);
    // Runs after the clamp, so a raised prompt's output is bounded by level / targetRms instead of
    // 1: at a level of 0.05, by 0.5.
    if (raised) luxTtsScale(samples, level / targetRms);

    const auto S = static_cast<std::int64_t>(samples.size());
    logger_.info("LuxTTS synth: prompt " + std::to_string(P) + " frames, generated " + std::to_string(G) +
                 " frames (bucket " + std::to_string(B) + "), " + std::to_string(S) + " samples @48kHz");
    return LuxTtsSynthesisResult{std::move(samples), outputSampleRate, P, G, L, 0, 0};
}

}  // namespace coravox
