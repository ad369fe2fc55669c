/*
 * Turns token ids into audio through two model runs, with plain arithmetic between them. The ids
 * and their mask are padded to the encoder's fixed width, and its three outputs come back as flat
 * float vectors. The log durations become whole frame counts, which choose the decoder's size and
 * stretch the per-token priors along time. Counts and sizes are checked before they serve as
 * indexes, and samples before they are returned. The only random state is a noise source local to
 * one synthesize call, and its draw order decides what a seed sounds like.
 */
#include "engine/tts-vozudod/vozudod_synthesizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine/foundation/ml/finite_model_output.h"
#include "engine/tts-vozudod/vozudod_constants.h"
#include "engine/tts-vozudod/vozudod_model_store.h"
#include "platform/ml/float16.h"
#include "platform/ml/model.h"

namespace coravox {

namespace {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

// Step of the SplitMix64 counter. It is odd, so the state visits all 2^64 values before it
// repeats.
constexpr std::uint64_t kVozudodGoldenGamma = 0x9E3779B97F4A7C15ULL;

// The classic locale keeps the decimal point and digit grouping independent of the global locale.
// NaN is spelled out first because stream text for it differs between platforms.
std::string vozudodFloatText(float value) {
    if (std::isnan(value)) return "nan";
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << value;
    return text.str();
}

// nativeType is the array type whose elements have the same bytes as T. When dataType matches it,
// one block copy is enough; otherwise each value is converted through double, which holds every
// int32 and float exactly.
template <class T>
MultiArray vozudodFilledArray(std::span<const T> values, const MultiArray::Shape& shape, MultiArrayDataType dataType,
                              MultiArrayDataType nativeType) {
    MultiArray array(shape, dataType);
    // The block copy takes its length from values, so a count that differs from the shape would
    // overrun the array or leave elements unset.
    if (values.size() != array.count()) {
        throw std::invalid_argument("makeArray: " + std::to_string(values.size()) + " values for shape " +
                                    platform::ml::describeShape(shape));
    }
    if (dataType == nativeType) {
        // An empty span may hold a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (!values.empty()) std::memcpy(array.dataPointer(), values.data(), values.size_bytes());
    } else {
        for (std::size_t i = 0; i < values.size(); ++i) array.setValue(i, static_cast<double>(values[i]));
    }
    return array;
}

// The match must be exact because priors are indexed as channel × encoderTokens + token. With 192
// channels and 512 tokens, 98304 values are required, and a surplus is refused like a shortage.
void vozudodRequireCount(std::string_view name, std::size_t have, std::int64_t channels) {
    const auto expected = static_cast<std::size_t>(channels * VozudodConstants::encoderTokens);
    if (have != expected) {
        throw VozudodError::predictionFailed("'" + std::string(name) + "' holds " + std::to_string(have) +
                                             " values, expected " + std::to_string(expected) + " (" +
                                             std::to_string(channels) + " × " +
                                             std::to_string(VozudodConstants::encoderTokens) + ")");
    }
}

}  // namespace

VozudodSynthesizer::VozudodSynthesizer(std::shared_ptr<VozudodModelStore> store, VozudodVariant variant)
    : store_(std::move(store)), variant_(variant) {}

std::int64_t VozudodSynthesizer::channels() const { return VozudodConstants::interChannels(variant_); }

std::vector<float> VozudodSynthesizer::synthesize(std::span<const std::int32_t> tokenIds, std::uint64_t noiseSeed,
                                                  float noiseScale, float speed) const {
    constexpr std::int64_t width = VozudodConstants::encoderTokens;
    const auto n = static_cast<std::int64_t>(tokenIds.size());
    // The upper bound keeps the copy below inside the fixed-width buffer.
    if (n < 1 || n > width) {
        throw VozudodError::inputProcessingFailed("token count " + std::to_string(n) + " out of range (1..." +
                                                  std::to_string(width) + ")");
    }
    // durations() checks the speed again, but only after the encoder has run; this call refuses a
    // bad one first.
    vozudod_detail::requireValidSpeed(speed);

    std::vector<std::int32_t> tokens(static_cast<std::size_t>(width), 0);
    std::copy(tokenIds.begin(), tokenIds.end(), tokens.begin());
    // Id 0 can also be a real token, so the mask and not the id tells tokens from padding.
    std::vector<float> mask(static_cast<std::size_t>(width), 0.0f);
    std::fill_n(mask.begin(), n, 1.0f);

    const auto encoder = store_->encoder();
    const auto encoded =
        predict(*encoder, {{"tokens", makeArray(std::span<const std::int32_t>(tokens), {1, width}, MultiArrayDataType::int32)},
                           {"x_mask", makeArray(std::span<const float>(mask), {1, 1, width}, MultiArrayDataType::float32)}});
    const std::vector<float> mP = readFloats(*encoded, "m_p");
    const std::vector<float> logsP = readFloats(*encoded, "logs_p");
    const std::vector<float> logw = readFloats(*encoded, "logw");
    const std::int64_t c = channels();
    vozudodRequireCount("m_p", mP.size(), c);
    vozudodRequireCount("logs_p", logsP.size(), c);
    // Only the first n log durations are read. A longer output is accepted, while a shorter one
    // would be read past its end.
    if (static_cast<std::int64_t>(logw.size()) < n) {
        throw VozudodError::predictionFailed("'logw' holds " + std::to_string(logw.size()) + " values, fewer than the " +
                                             std::to_string(n) + " tokens");
    }

    const std::vector<std::int64_t> frames = vozudod_detail::durations(logw, n, speed);
    std::int64_t total = 0;
    for (const std::int64_t d : frames) total += d;
    // No count is negative, so this means every token got 0 frames, as when exp(logw) underflows
    // to 0.
    if (total <= 0) throw VozudodError::inputProcessingFailed("predicted zero total duration");

    // Decoders come in fixed frame sizes, so 300 frames run in the 384 bucket. durations() has
    // already held the total to maxFrames.
    const VozudodModelStore::BucketModel decoder = store_->synthesizer(total);
    const std::int64_t bucket = decoder.bucket;

    // One row of bucket frames per channel. Frames from total onwards stay 0 here and in the mask.
    std::vector<float> z(static_cast<std::size_t>(c * bucket), 0.0f);
    std::vector<float> yMask(static_cast<std::size_t>(bucket), 0.0f);
    std::fill_n(yMask.begin(), total, 1.0f);

    vozudod_detail::VozudodNormalSource noise(noiseSeed);
    // Runs on across tokens. With frames {2, 1, 3}, token 0 fills f 0 and 1, token 1 fills 2, and
    // token 2 fills 3 to 5.
    std::int64_t f = 0;
    for (std::int64_t t = 0; t < n; ++t) {
        for (std::int64_t k = 0; k < frames[static_cast<std::size_t>(t)]; ++k, ++f) {
            for (std::int64_t ch = 0; ch < c; ++ch) {
                const auto prior = static_cast<std::size_t>(ch * width + t);
                // One draw per channel within each frame, even when noiseScale is 0. Swapping the
                // loops would give other audio for the same seed.
                const float g = noise.nextNormal();
                // logs_p is a log deviation. Mean 1, logs_p 0, noiseScale 0.5 and g 0.4 give 1.2.
                z[static_cast<std::size_t>(ch * bucket + f)] = mP[prior] + g * std::exp(logsP[prior]) * noiseScale;
            }
        }
    }

    const auto decoded =
        predict(*decoder.model, {{"z_p", makeArray(std::span<const float>(z), {1, c, bucket}, MultiArrayDataType::float32)},
                                 {"y_mask", makeArray(std::span<const float>(yMask), {1, 1, bucket},
                                                      MultiArrayDataType::float32)}});
    std::vector<float> audio = readFloats(*decoded, "audio");
    // Audio past the predicted frames belongs to the bucket's padding and is cut. A decoder that
    // returns less keeps all it gave.
    const auto keep = std::min<std::size_t>(static_cast<std::size_t>(total * VozudodConstants::hopLength), audio.size());
    audio.resize(keep);
    // Runs after the trim, so discarded padding cannot fail the call, and before the clamp, which
    // would turn an infinity into 1 or -1.
    requireFiniteOutput("Vozudod decoder", "audio", audio);
    vozudod_detail::fadeAndClamp(audio);
    return audio;
}

MultiArray VozudodSynthesizer::makeArray(std::span<const float> values, const MultiArray::Shape& shape,
                                         MultiArrayDataType dataType) {
    return vozudodFilledArray(values, shape, dataType, MultiArrayDataType::float32);
}

MultiArray VozudodSynthesizer::makeArray(std::span<const std::int32_t> values, const MultiArray::Shape& shape,
                                         MultiArrayDataType dataType) {
    return vozudodFilledArray(values, shape, dataType, MultiArrayDataType::int32);
}

std::shared_ptr<platform::ml::FeatureProvider> VozudodSynthesizer::predict(const platform::ml::Model& model,
                                                                           platform::ml::FeatureMap inputs) {
    try {
        return model.prediction(platform::ml::DictionaryFeatureProvider(std::move(inputs)));
    } catch (const VozudodError&) {
        // Passed on as thrown, so its kind and text survive; other exceptions are wrapped below.
        throw;
    } catch (const std::exception& error) {
        throw VozudodError::predictionFailed(error.what());
    }
}

std::vector<float> VozudodSynthesizer::readFloats(const platform::ml::FeatureProvider& outputs, std::string_view name) {
    const std::optional<MultiArray> found = outputs.multiArrayValue(name);
    if (!found) throw VozudodError::predictionFailed("missing output '" + std::string(name) + "'");
    const MultiArray& array = *found;
    const MultiArrayDataType type = array.dataType();
    if (type != MultiArrayDataType::float16 && type != MultiArrayDataType::float32 &&
        type != MultiArrayDataType::float64) {
        throw VozudodError::predictionFailed("unsupported dtype for '" + std::string(name) + "'");
    }
    // The copies below read one dense block, so a strided array goes through its own accessor
    // instead.
    if (!array.isContiguous()) return array.floatValues();
    std::vector<float> result(array.count());
    switch (type) {
        case MultiArrayDataType::float16:
            platform::ml::convertFloat16ToFloat32(array.dataAs<platform::ml::Float16>(), result.data(), result.size());
            break;
        case MultiArrayDataType::float32:
            if (!result.empty()) std::memcpy(result.data(), array.dataAs<float>(), result.size() * sizeof(float));
            break;
        // Only float64 gets here, since other types were refused above.
        default: {
            const double* source = array.dataAs<double>();
            for (std::size_t i = 0; i < result.size(); ++i) result[i] = static_cast<float>(source[i]);
            break;
        }
    }
    return result;
}

namespace vozudod_detail {

VozudodNormalSource::VozudodNormalSource(std::uint64_t seed) : state_(seed == 0 ? kVozudodGoldenGamma : seed) {}

// The shifts and multiplies scramble a copy, so outputs never feed back into the state. Unsigned
// arithmetic wraps modulo 2^64.
std::uint64_t VozudodNormalSource::nextBits() {
    state_ += kVozudodGoldenGamma;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// A float holds every integer up to 2^24 exactly, so neither the + 1 nor the scaling rounds. The +
// 1 rules out 0, whose logarithm nextNormal could not use.
float VozudodNormalSource::nextUniform() {
    return static_cast<float>((nextBits() >> 40) + 1) * 0x1p-24f;
}

float VozudodNormalSource::nextNormal() {
    if (hasSpare_) {
        hasSpare_ = false;
        return spare_;
    }
    // Separate statements fix the order: the first draw sets the radius, the second the angle. The
    // smallest u1, 2^-24, gives a radius of about 5.77, which bounds the deviates.
    const float u1 = nextUniform();
    const float u2 = nextUniform();
    const float r = std::sqrt(-2.0f * std::log(u1));
    const float angle = 6.283185f * u2;
    spare_ = r * std::sin(angle);
    hasSpare_ = true;
    return r * std::cos(angle);
}

void requireValidSpeed(float speed) {
    // The comparison also refuses 0 and -0, which would make the length scale infinite.
    if (!std::isfinite(speed) || !(speed > 0.0f)) {
        throw VozudodError::inputProcessingFailed("speed " + vozudodFloatText(speed) +
                                                  " is not a finite positive number");
    }
}

std::vector<std::int64_t> durations(std::span<const float> logw, std::int64_t count, float speed) {
    requireValidSpeed(speed);
    // A speed as small as 1e-45 overflows this to infinity. The checks below then report an
    // overflow, or a NaN where exp(logw) is 0.
    const float lengthScale = 1.0f / speed;
    std::vector<float> frames(static_cast<std::size_t>(count));
    double total = 0.0;
    for (std::size_t t = 0; t < frames.size(); ++t) {
        // Rounding follows scaling: 4.6 at speed 2 is 2.3 and takes 3 frames. Any positive product
        // takes at least one.
        float d = std::ceil(std::exp(logw[t]) * lengthScale);
        if (std::isnan(d)) {
            throw VozudodError::inputProcessingFailed("predicted duration of token " + std::to_string(t) +
                                                      " is not a number");
        }
        if (d < 0.0f) d = 0.0f;
        frames[t] = d;
        total += static_cast<double>(d);
    }
    // Testing the sum covers each value too, because none is negative. Comparing in double lets
    // infinity be refused before any integer cast.
    if (total > static_cast<double>(VozudodConstants::maxFrames)) {
        // 2^63 is the first double past what an int64 holds.
        const std::int64_t reported = total >= 0x1p63 ? std::numeric_limits<std::int64_t>::max()
                                                      : static_cast<std::int64_t>(total);
        throw VozudodError::durationOverflow(reported, VozudodConstants::maxFrames);
    }
    // Every value is now a whole number within [0, maxFrames].
    std::vector<std::int64_t> result(frames.size());
    std::transform(frames.begin(), frames.end(), result.begin(), [](float d) { return static_cast<std::int64_t>(d); });
    return result;
}

void fadeAndClamp(std::vector<float>& samples) {
    const auto fadeSamples = static_cast<std::size_t>(VozudodConstants::edgeFadeMs *
                                                      static_cast<double>(VozudodConstants::sampleRate) / 1000.0);
    const std::size_t count = samples.size();
    // Half the count keeps the two ramps from overlapping. Three samples fade one at each end, and
    // 0 or 1 sample skips the loop and its division.
    const std::size_t length = std::min(fadeSamples, count / 2);
    for (std::size_t k = 0; k < length; ++k) {
        // The outermost samples become 0, and the ramp stops one step short of 1, at 119/120 for a
        // length of 120.
        const float gain = static_cast<float>(k) / static_cast<float>(length);
        samples[k] *= gain;
        samples[count - 1 - k] *= gain;
    }
    // Clamping follows the fade, so a sample of 3.0 with gain 0.25 keeps its 0.75 instead of being
    // cut to 1 first.
    for (float& sample : samples) sample = std::clamp(sample, -1.0f, 1.0f);
}

}  // namespace vozudod_detail
}  // namespace coravox
