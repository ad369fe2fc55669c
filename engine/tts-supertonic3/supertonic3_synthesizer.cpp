/*
 * Turns one piece of text into audio samples by running four models in turn: the duration
 * predictor, the text encoder, the vector estimator once per step, and the vocoder.
 * synthesizeChunk drives the chain; the predicted duration fixes the length of the random latent
 * that the estimator refines, and later the number of samples kept. Tensors are built through
 * makeTensor, while predict and output turn model failures into a Supertonic3Error that names the
 * stage. The models and the config come from the shared store, and the random source is the one
 * piece of state that moves on with each call.
 */
#include "engine/tts-supertonic3/supertonic3_synthesizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <random>
#include <utility>

#include "engine/foundation/ml/finite_model_output.h"
#include "engine/tts-supertonic3/supertonic3_config.h"
#include "engine/tts-supertonic3/supertonic3_constants.h"
#include "engine/tts-supertonic3/supertonic3_model_store.h"
#include "engine/tts-supertonic3/supertonic3_text_processor.h"
#include "platform/ml/float16.h"
#include "platform/ml/model.h"

namespace coravox {

using platform::ml::DictionaryFeatureProvider;
using platform::ml::FeatureMap;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

namespace {

std::string supertonic3ShapeText(std::span<const std::int64_t> shape) {
    std::string text = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(shape[i]);
    }
    return text + "]";
}

// T and type have to describe the same element, as the values are copied byte by byte. The number
// of values must equal the product of the shape: {1, 50, 256} needs 12800. An empty shape has the
// product 1 and so needs exactly one value.
template <class T>
MultiArray supertonic3MakeArray(std::span<const T> values, std::span<const std::int64_t> shape,
                                MultiArrayDataType type, std::string_view stage) {
    // Overflowing or negative products are left to the model layer, which refuses such shapes.
    std::int64_t product = 1;
    bool representable = true;
    for (std::int64_t dimension : shape) {
        // Dividing the limit by the dimension tests for overflow before the multiplication, since
        // signed overflow is undefined. A zero dimension skips the division and makes the product
        // 0.
        if (dimension < 0 || (dimension > 0 && product > std::numeric_limits<std::int64_t>::max() / dimension)) {
            representable = false;
            break;
        }
        product *= dimension;
    }
    if (representable && static_cast<std::uint64_t>(product) != values.size()) {
        throw Supertonic3Error::invalidTensorShape(
            std::string(stage), std::to_string(product) + " (shape " + supertonic3ShapeText(shape) + ")",
            std::to_string(values.size()));
    }
    // The model layer has no zero-rank array holding an element: the one value of an empty
    // shape goes into a one-element array.
    MultiArray array(shape.empty() ? MultiArray::Shape{1} : MultiArray::Shape(shape.begin(), shape.end()), type);
    // Repeats the test with the array's own count, which also covers shapes whose product could
    // not be worked out above. The copy below relies on both sizes being equal.
    if (array.count() != values.size()) {
        throw Supertonic3Error::invalidTensorShape(
            std::string(stage), std::to_string(array.count()) + " (shape " + supertonic3ShapeText(shape) + ")",
            std::to_string(values.size()));
    }
    if (!values.empty()) std::memcpy(array.dataPointer(), values.data(), values.size_bytes());
    return array;
}

// Gives the number of frames that cover the duration, rounded up. For example, 1 s at 24000 Hz is
// 24000 samples; with 3072 samples per frame that is 7 full frames and 2496 samples over, so 8.
// Zero and negative durations give 0, while NaN, infinity and values too large for the integer
// conversion throw.
std::int64_t supertonic3FramesFor(float duration, std::int64_t sampleRate, std::int64_t frameSize) {
    const float samples = duration * static_cast<float>(sampleRate);
    // 2^63 as a float: anything at or above it does not fit the sample count.
    if (!std::isfinite(samples) || samples >= 9.223372036854775808e18f || samples <= -9.223372036854775808e18f) {
        throw Supertonic3Error::inferenceFailed("duration_predictor",
                                                "duration " + std::to_string(duration) + " s is out of range");
    }
    // The conversion cuts off the fraction of a sample, so only whole samples count towards the
    // rounding up below.
    const auto wavLength = static_cast<std::int64_t>(samples);
    if (wavLength <= 0) return 0;
    return wavLength / frameSize + (wavLength % frameSize != 0 ? 1 : 0);
}

// Uses the low 24 bits, as many as a float holds exactly, and scales them by 2^-24. The result
// runs from 0 up to 1 - 2^-24 and cannot round up to 1.
float supertonic3Uniform(const Supertonic3RandomBits& randomBits) {
    return static_cast<float>(randomBits() & 0xFFFFFFu) * (1.0f / 16777216.0f);
}

}  // namespace

namespace Supertonic3MultiArray {

MultiArray makeFloat32(std::span<const float> values, std::span<const std::int64_t> shape) {
    return supertonic3MakeArray(values, shape, MultiArrayDataType::float32, "makeFloat32");
}

MultiArray makeInt32(std::span<const std::int32_t> values, std::span<const std::int64_t> shape) {
    return supertonic3MakeArray(values, shape, MultiArrayDataType::int32, "makeInt32");
}

// Padded or permuted outputs (the Neural Engine hands such back) are read through their strides.
std::vector<float> extractFloats(const MultiArray& array) { return platform::ml::floatsInLogicalOrder(array); }

}  // namespace Supertonic3MultiArray

// The callable holds its engine through a shared pointer, so copies of it continue one sequence
// instead of repeating the same numbers. The lock covers a single draw: callers on several threads
// get valid values, but their draws interleave.
Supertonic3RandomBits supertonic3SystemRandomBits() {
    struct Source {
        std::mutex mutex;
        std::mt19937_64 engine{[] {
            std::random_device device;
            std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
            return std::mt19937_64(seed);
        }()};
    };
    auto source = std::make_shared<Source>();
    return [source]() -> std::uint64_t {
        std::lock_guard<std::mutex> lock(source->mutex);
        return source->engine();
    };
}

// Limits before converting, so an index out of range stays at the nearest end and keeps its sign:
// 3000000000 becomes 2147483647, where a bare cast would give a negative number.
std::int32_t supertonic3NarrowIndex(std::int64_t index) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(index, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// An empty randomBits selects the system source. Pass a source with a fixed sequence to get
// repeatable noise.
Supertonic3Synthesizer::Supertonic3Synthesizer(AppLogger logger, std::shared_ptr<Supertonic3ModelStore> store,
                                               std::shared_ptr<const Supertonic3UnicodeProcessor> processor,
                                               Supertonic3RandomBits randomBits)
    : logger_(std::move(logger)),
      store_(std::move(store)),
      processor_(std::move(processor)),
      randomBits_(randomBits ? std::move(randomBits) : supertonic3SystemRandomBits()) {}

// Makes Gaussian noise of batch x channels x frames and a mask of batch x frames. All items share
// the length of the longest one; shorter items get mask 0 and zero noise past their own end. With
// durations of 1 s and 0.5 s, 24000 Hz and 3072 samples per frame, the lengths are 8 and 4, so the
// second item is cleared from frame 4 on.
Supertonic3NoisyLatent Supertonic3Synthesizer::sampleNoisyLatent(std::span<const float> durations,
                                                                 std::int64_t sampleRate, std::int64_t baseChunkSize,
                                                                 std::int64_t chunkCompressFactor,
                                                                 std::int64_t latentDim,
                                                                 const Supertonic3RandomBits& randomBits) {
    // The signs are tested first, so the divisions cannot divide by zero. The two limits keep the
    // products below from overflowing and the channel count within 32 bits.
    if (sampleRate <= 0 || baseChunkSize <= 0 || chunkCompressFactor <= 0 || latentDim <= 0 ||
        baseChunkSize > std::numeric_limits<std::int64_t>::max() / chunkCompressFactor ||
        latentDim > std::numeric_limits<std::int32_t>::max() / chunkCompressFactor) {
        throw Supertonic3Error::invalidTensorShape(
            "latent", "positive sizes", supertonic3ShapeText(std::vector<std::int64_t>{
                                            sampleRate, baseChunkSize, chunkCompressFactor, latentDim}));
    }
    const std::int64_t frameSize = baseChunkSize * chunkCompressFactor;
    // With no durations this stays 0, which gives no frames and empty vectors.
    float maxDuration = 0.0f;
    if (!durations.empty()) maxDuration = *std::max_element(durations.begin(), durations.end());

    Supertonic3NoisyLatent latent;
    latent.batch = static_cast<std::int64_t>(durations.size());
    latent.channels = latentDim * chunkCompressFactor;
    latent.latentLength = supertonic3FramesFor(maxDuration, sampleRate, frameSize);
    const std::int64_t frames = latent.latentLength;
    const std::int64_t perItem = latent.channels * frames;

    latent.noise.resize(static_cast<std::size_t>(latent.batch * perItem));
    for (float& value : latent.noise) {
        // The Box-Muller transform: two uniform draws make one normal value. The floor keeps the
        // logarithm finite when the draw is 0 and limits the magnitude to about 4.29. Separate
        // statements fix the order of the draws, which matters for a repeatable source.
        const float u1 = std::max(supertonic3Uniform(randomBits), 0.0001f);
        const float u2 = supertonic3Uniform(randomBits);
        value = std::sqrt(-2.0f * std::log(u1)) * std::cos(6.2831855f * u2);
    }
    // The noise is drawn for the full block first and cleared afterwards, so the number of draws
    // depends on the block's size and not on the length of each item.
    latent.latentMask.assign(static_cast<std::size_t>(latent.batch * frames), 0.0f);
    for (std::int64_t b = 0; b < latent.batch; ++b) {
        const std::int64_t length = supertonic3FramesFor(durations[static_cast<std::size_t>(b)], sampleRate, frameSize);
        const std::int64_t kept = std::min(length, frames);
        std::fill_n(latent.latentMask.begin() + b * frames, kept, 1.0f);
        if (kept >= frames) continue;
        for (std::int64_t c = 0; c < latent.channels; ++c) {
            // The start of channel c of item b in row-major order, with frames as the fastest
            // index. Changing the layout here means changing the padding and the cut in
            // synthesizeChunk as well.
            auto row = latent.noise.begin() + b * perItem + c * frames;
            std::fill(row + kept, row + frames, 0.0f);
        }
    }
    return latent;
}

// Reports any failure, including one from the allocation, as a single error kind that carries the
// requested shape and the number of values.
MultiArray Supertonic3Synthesizer::makeTensor(std::span<const float> values, std::span<const std::int64_t> shape) {
    try {
        return Supertonic3MultiArray::makeFloat32(values, shape);
    } catch (const std::exception& error) {
        throw Supertonic3Error::invalidTensorShape(
            "tensor", supertonic3ShapeText(shape), "len=" + std::to_string(values.size()) + " (" + error.what() + ")");
    }
}

MultiArray Supertonic3Synthesizer::makeTensor(std::span<const std::int32_t> values,
                                              std::span<const std::int64_t> shape) {
    try {
        return Supertonic3MultiArray::makeInt32(values, shape);
    } catch (const std::exception& error) {
        throw Supertonic3Error::invalidTensorShape(
            "tensor", supertonic3ShapeText(shape), "len=" + std::to_string(values.size()) + " (" + error.what() + ")");
    }
}

// Builds the inputs and runs the model in two separate steps, so the message tells whether the
// inputs or the model were refused. Every std::exception becomes inferenceFailed with the stage's
// name.
std::shared_ptr<platform::ml::FeatureProvider> Supertonic3Synthesizer::predict(std::string_view stage,
                                                                              const platform::ml::Model& model,
                                                                              FeatureMap inputs) {
    std::unique_ptr<DictionaryFeatureProvider> provider;
    try {
        provider = std::make_unique<DictionaryFeatureProvider>(std::move(inputs));
    } catch (const std::exception& error) {
        throw Supertonic3Error::inferenceFailed(std::string(stage), std::string("feature provider: ") + error.what());
    }
    try {
        return model.prediction(*provider, platform::ml::PredictionOptions{});
    } catch (const std::exception& error) {
        throw Supertonic3Error::inferenceFailed(std::string(stage), error.what());
    }
}

// A name that is absent and a feature that holds no array end in the same error, so callers can
// use the result without testing it.
MultiArray Supertonic3Synthesizer::output(const platform::ml::FeatureProvider& outputs, std::string_view stage,
                                          std::string_view name) {
    const std::optional<platform::ml::FeatureValue> value = outputs.featureValue(name);
    std::optional<MultiArray> array;
    if (value) array = value->multiArrayValue();
    if (!array) throw Supertonic3Error::inferenceFailed(std::string(stage), "missing '" + std::string(name) + "' output");
    return *std::move(array);
}

// Handles one text as a batch of one, which is why the shapes below begin with 1. The style and
// the processed text are made into tensors once and used again by several models. Errors from the
// processor and the store pass through as they are.
Supertonic3ChunkResult Supertonic3Synthesizer::synthesizeChunk(std::string_view text, std::string_view language,
                                                               const Supertonic3VoiceStyle& style,
                                                               std::int64_t totalSteps, float speed) const {
    const Supertonic3ProcessedText processed =
        processor_->process({std::string(text)}, {std::string(language)});
    // Tested after the text was processed, so bad text is reported before a bad step count, but
    // before any model is asked for.
    if (totalSteps < 0) {
        throw Supertonic3Error::inferenceFailed("vector_estimator",
                                                "negative step count " + std::to_string(totalSteps));
    }
    // The processor was given one text, so row 0 is the only one used; at() throws if it is not
    // there.
    const std::vector<std::int64_t>& indexRow = processed.textIds.at(0);
    const std::vector<float>& maskRow = processed.textMask.at(0).at(0);

    std::vector<std::int32_t> ids(indexRow.size());
    // The models take 32-bit ids while the processor gives 64-bit ones.
    std::transform(indexRow.begin(), indexRow.end(), ids.begin(), supertonic3NarrowIndex);
    const auto textLength = static_cast<std::int64_t>(ids.size());
    const std::vector<std::int64_t> idsShape{1, textLength};
    const std::vector<std::int64_t> maskShape{1, 1, static_cast<std::int64_t>(maskRow.size())};
    const MultiArray textIds = makeTensor(std::span<const std::int32_t>(ids), idsShape);
    const MultiArray textMask = makeTensor(std::span<const float>(maskRow), maskShape);

    // The first entry of a style's dims is the batch, always 1 here.
    auto styleShape = [](const std::vector<std::int64_t>& dims) {
        // Keeps the dims after the first: {1, 50, 256} stays as it is, and empty dims give {1}. If
        // the style holds more values than one batch item needs, makeTensor refuses it.
        std::vector<std::int64_t> shape{1};
        if (!dims.empty()) shape.insert(shape.end(), dims.begin() + 1, dims.end());
        return shape;
    };
    const MultiArray styleTtl = makeTensor(std::span<const float>(style.ttlValues), styleShape(style.ttlDims));
    const MultiArray styleDp = makeTensor(std::span<const float>(style.dpValues), styleShape(style.dpDims));

    std::vector<float> durations;
    {
        // The block ends the life of this stage's model handle and outputs before the next model
        // is asked for.
        const auto model = store_->durationPredictor();
        const auto outputs = predict("duration_predictor", *model,
                                     FeatureMap{{"text_ids", textIds}, {"text_mask", textMask}, {"style_dp", styleDp}});
        durations = Supertonic3MultiArray::extractFloats(output(*outputs, "duration_predictor", "duration"));
    }
    // Limits the divisor, so a speed of 0 or below acts like 0.05 and cannot divide by zero or
    // turn the duration negative. A duration of 3 s at speed 2 becomes 1.5 s.
    const float divisor = std::max(speed, 0.05f);
    // The lower limit of 0.05 s leaves at least one frame to work on at ordinary rates. The
    // changed value is also used for the final cut and is returned to the caller.
    for (float& d : durations) d = std::max(d / divisor, 0.05f);

    const MultiArray textEmb = [&] {
        const auto model = store_->textEncoder();
        const auto outputs = predict("text_encoder", *model,
                                     FeatureMap{{"text_ids", textIds}, {"text_mask", textMask}, {"style_ttl", styleTtl}});
        return output(*outputs, "text_encoder", "text_emb");
    }();

    const Supertonic3Config config = store_->config();
    const std::int64_t sampleRate = config.ae.sampleRate;
    Supertonic3NoisyLatent latent = sampleNoisyLatent(durations, sampleRate, config.ae.baseChunkSize,
                                                      config.ttl.chunkCompressFactor, config.ttl.latentDim, randomBits_);
    const std::int64_t channels = latent.channels;
    const std::int64_t frames = latent.latentLength;

    // The estimator is picked by length and may want a different one: paddedLength is what its
    // input must have, and frames stays the length the audio is based on.
    const auto estimator = store_->vectorEstimator(frames);
    const std::int64_t padded = estimator.paddedLength;
    std::vector<float> noise = std::move(latent.noise);
    std::vector<float> latentMaskValues = std::move(latent.latentMask);
    if (padded != frames) {
        // Each channel is a run of frames values, so a new length moves the start of every channel
        // but the first. Going from 140 to 256, channel 1 moves from offset 140 to 256, and the
        // rest of each row stays 0. The smaller length limits the copy, so a shorter target drops
        // the end.
        std::vector<float> widened(static_cast<std::size_t>(channels * padded), 0.0f);
        const std::int64_t kept = std::min(frames, padded);
        for (std::int64_t c = 0; c < channels; ++c) {
            std::copy_n(noise.begin() + c * frames, kept, widened.begin() + c * padded);
        }
        noise = std::move(widened);
        // The mask is a single row, so resizing it is enough; the added zeros mark the padding as
        // not part of the sound.
        latentMaskValues.resize(static_cast<std::size_t>(padded), 0.0f);
    }
    const std::vector<std::int64_t> latentShape{1, channels, padded};
    const std::vector<std::int64_t> latentMaskShape{1, 1, padded};
    MultiArray current = makeTensor(std::span<const float>(noise), latentShape);
    const MultiArray latentMask = makeTensor(std::span<const float>(latentMaskValues), latentMaskShape);

    const std::vector<std::int64_t> stepShape{1};
    // Outlives the call below, which reads it through a span and copies it into the tensor.
    const float totalStepValue = static_cast<float>(totalSteps);
    const MultiArray totalStep = makeTensor(std::span<const float>(&totalStepValue, 1), stepShape);
    const auto expectedCount = static_cast<std::size_t>(channels * padded);
    // Each step takes the result of the one before. The step number counts from 0, so with a total
    // of 5 the model sees 0 to 4. With a total of 0 the loop is skipped and the raw noise goes to
    // the vocoder.
    for (std::int64_t step = 0; step < totalSteps; ++step) {
        const float stepValue = static_cast<float>(step);
        const MultiArray currentStep = makeTensor(std::span<const float>(&stepValue, 1), stepShape);
        const auto outputs = predict("vector_estimator", *estimator.model,
                                     FeatureMap{{"noisy_latent", current},
                                                {"text_emb", textEmb},
                                                {"style_ttl", styleTtl},
                                                {"latent_mask", latentMask},
                                                {"text_mask", textMask},
                                                {"current_step", currentStep},
                                                {"total_step", totalStep}});
        MultiArray denoised = output(*outputs, "vector_estimator", "denoised_latent");
        // Compares the number of elements and not the shape, so an output with other dimensions
        // but the same count is accepted and put into the input's shape below.
        if (denoised.count() != expectedCount) {
            throw Supertonic3Error::invalidTensorShape("vector_estimator", supertonic3ShapeText(latentShape),
                                                       "count=" + std::to_string(denoised.count()));
        }
        // Fed back without a copy when it already has the input's shape and type.
        if (denoised.shape() == latentShape && denoised.dataType() == MultiArrayDataType::float32) {
            current = std::move(denoised);
        } else {
            // Reading in logical order drops any padding between rows and gives floats, so the
            // next step gets a plain float32 array of the expected shape.
            current = Supertonic3MultiArray::makeFloat32(Supertonic3MultiArray::extractFloats(denoised), latentShape);
        }
    }

    MultiArray vocoderInput = current;
    // Undoes the padding, so the vocoder gets as many frames as were predicted and makes no sound
    // from the filler. Values are read with the padded row length and written with the original
    // one; if the estimator was shorter, the end of each row stays 0.
    if (padded != frames) {
        const std::vector<float> values = Supertonic3MultiArray::extractFloats(current);
        std::vector<float> cut(static_cast<std::size_t>(channels * frames), 0.0f);
        const std::int64_t kept = std::min(frames, padded);
        for (std::int64_t c = 0; c < channels; ++c) {
            std::copy_n(values.begin() + c * padded, kept, cut.begin() + c * frames);
        }
        const std::vector<std::int64_t> cutShape{1, channels, frames};
        vocoderInput = makeTensor(std::span<const float>(cut), cutShape);
    }

    std::vector<float> samples;
    {
        const auto model = store_->vocoder();
        const auto outputs = predict("vocoder", *model, FeatureMap{{"latent", vocoderInput}});
        samples = Supertonic3MultiArray::extractFloats(output(*outputs, "vocoder", "wav"));
    }

    const float duration = durations.empty() ? 0.0f : durations.front();
    // Frames were rounded up, so the vocoder can return more than was asked for. At 24000 Hz and
    // 1.5 s, 36000 samples are wanted; if it returns 36864, the last 864 are cut.
    const float predicted = static_cast<float>(sampleRate) * duration;
    const auto available = static_cast<std::int64_t>(samples.size());
    // The comparison is made in float before the conversion, so a prediction beyond the available
    // samples is not converted at all. The result is at most the available count, so the resize
    // below can shorten but not lengthen.
    const std::int64_t n = predicted >= static_cast<float>(available) ? available : static_cast<std::int64_t>(predicted);
    // When less than one sample was predicted, the vocoder's output is kept whole instead of being
    // cut to nothing.
    if (n >= 1) samples.resize(static_cast<std::size_t>(n));
    // Comes after the cut, so values in the dropped tail do not count.
    requireFiniteOutput("Supertonic-3 vocoder", "wav", samples);
    return Supertonic3ChunkResult{std::move(samples), duration};
}

}  // namespace coravox
