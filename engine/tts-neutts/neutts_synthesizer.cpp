/*
 * Turns text into audio samples with three models run in sequence: a prefill over the whole
 * prompt, a stateful decode loop that adds one token per step, and a codec for the resulting
 * speech codes. `synthesize` drives the run and leaves the array work to the `neutts_detail`
 * functions. The prefill cache has to be copied into the decode state before the first decode
 * step, because a step feeds just one token and its position. The decode state and the random
 * state are local to a call, so nothing carries over from one synthesis to the next.
 */
#include "engine/tts-neutts/neutts_synthesizer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

#include "engine/foundation/core/split_mix64.h"
#include "engine/foundation/ml/finite_model_output.h"
#include "engine/foundation/ml/sampling_temperature.h"
#include "engine/tts-frontend/byte_level_bpe_tokenizer.h"
#include "engine/tts-neutts/neutts_prompt.h"
#include "platform/ml/feature_provider.h"
#include "platform/ml/float16.h"

namespace coravox {

namespace {

using platform::ml::Float16;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

using NeuTtsClock = std::chrono::steady_clock;

double neuTtsSecondsSince(NeuTtsClock::time_point start) {
    return std::chrono::duration<double>(NeuTtsClock::now() - start).count();
}

// Being `[[noreturn]]`, this can end a branch of a value-returning function such as `floatArray`
// without a return statement after it.
[[noreturn]] void neuTtsUnexpectedType(MultiArrayDataType type) {
    throw NeuTtsSynthesizer::SynthesisError::missingOutput("unexpected dataType " +
                                                          std::to_string(platform::ml::rawValue(type)));
}

// Refuses a value outside the 32-bit range instead of letting the cast change it: 2147483648
// throws, 2147483647 passes.
std::int32_t neuTtsModelId(std::int64_t value, const char* what) {
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
        throw std::out_of_range(std::string("NeuTTS ") + what + " " + std::to_string(value) +
                                " does not fit a 32-bit model input");
    }
    return static_cast<std::int32_t>(value);
}

// Writes `count` values of a prefill output, starting at `offset`, into a float16 or float32
// state tensor. The source is contiguous float32 or float16 (checked by the caller).
void neuTtsWriteLayer(const MultiArray& source, std::size_t offset, std::size_t count, MultiArray& target,
                      const std::string& targetName) {
    // The writes below treat the target as one flat buffer, so a strided one is refused. A target
    // larger than `count` is accepted, and its tail is left as it was.
    if (!target.isContiguous() || target.count() < count) {
        throw NeuTtsSynthesizer::SynthesisError::missingOutput(targetName + " holds " +
                                                              std::to_string(target.count()) + " values, expected " +
                                                              std::to_string(count));
    }
    if (target.dataType() == MultiArrayDataType::float16) {
        auto* out = target.dataAs<Float16>();
        // Equal types are copied as raw bytes and differing ones converted, so no extra buffer is
        // needed. `offset` counts values, not bytes.
        if (source.dataType() == MultiArrayDataType::float32) {
            platform::ml::convertFloat32ToFloat16(source.dataAs<float>() + offset, out, count);
        } else {
            std::memcpy(out, source.dataAs<Float16>() + offset, count * sizeof(Float16));
        }
    } else if (target.dataType() == MultiArrayDataType::float32) {
        auto* out = target.dataAs<float>();
        if (source.dataType() == MultiArrayDataType::float32) {
            std::memcpy(out, source.dataAs<float>() + offset, count * sizeof(float));
        } else {
            platform::ml::convertFloat16ToFloat32(source.dataAs<Float16>() + offset, out, count);
        }
    } else {
        neuTtsUnexpectedType(target.dataType());
    }
}

// A prefill cache output as the copy reads it: float32 or float16, contiguous, long enough.
// A strided output is first gathered into a contiguous float32 copy.
MultiArray neuTtsCheckedCache(const MultiArray& output, const char* name, std::size_t needed) {
    // The type is checked before the length, so an array that fails both is reported by its type.
    if (output.dataType() != MultiArrayDataType::float32 && output.dataType() != MultiArrayDataType::float16) {
        neuTtsUnexpectedType(output.dataType());
    }
    if (output.count() < needed) {
        throw NeuTtsSynthesizer::SynthesisError::missingOutput(std::string(name) + " holds " +
                                                              std::to_string(output.count()) +
                                                              " values, expected at least " + std::to_string(needed));
    }
    if (output.isContiguous()) return output;
    // The copy takes in all values, not just `needed`, and keeps their linear order, so the layer
    // offsets used by `copyKvCache` hold for it too. A strided float16 output is widened here and
    // narrowed again when the target is float16.
    MultiArray gathered({static_cast<std::int64_t>(output.count())}, MultiArrayDataType::float32);
    std::vector<float> values = output.floatValues();
    std::memcpy(gathered.dataAs<float>(), values.data(), values.size() * sizeof(float));
    return gathered;
}

}  // namespace

NeuTtsSynthesizer::SynthesisError::SynthesisError(Kind kind, std::string value)
    : kind_(kind), value_(std::move(value)) {
    // The text is built once here so that the noexcept `what()` only hands out a pointer. It must
    // read `value_`, because the parameter has already been moved from.
    description_ = kind_ == Kind::missingOutput ? "Model output '" + value_ + "' missing or has unexpected type"
                                                : "The language model produced no speech tokens";
}

NeuTtsSynthesizer::SynthesisError NeuTtsSynthesizer::SynthesisError::missingOutput(std::string value) {
    return SynthesisError(Kind::missingOutput, std::move(value));
}

NeuTtsSynthesizer::SynthesisError NeuTtsSynthesizer::SynthesisError::noSpeechGenerated() {
    return SynthesisError(Kind::noSpeechGenerated, {});
}

NeuTtsSynthesizer::NeuTtsSynthesizer(NeuTtsModels models, NeuTtsGeometry geometry)
    : models_(std::move(models)), geometry_(geometry) {}

NeuTtsSynthesizer::Output NeuTtsSynthesizer::synthesize(std::string_view text, std::string_view speaker,
                                                        std::string_view emotion, float temperature,
                                                        std::int64_t topK, std::uint64_t seed) const {
    requireSamplingTemperature("NeuTTS", temperature);
    // The speaker is checked before its name becomes part of a path.
    NeuTtsPrompt::SpeakerReference reference = NeuTtsPrompt::loadSpeakerReference(models_.repoDir, speaker);
    const ByteLevelBpeTokenizer& tokenizer = *models_.tokenizer;
    const std::vector<std::int64_t> promptIds =
        NeuTtsPrompt::build(tokenizer, text, reference.codes, reference.text, emotion, geometry_.prefillLength);
    // Looking this up before the prefill makes a tokenizer without the end token fail before any
    // prediction is made. The loop below dereferences `endId` on the strength of this check.
    const std::optional<std::int64_t> endId = tokenizer.tokenId(NeuTtsPrompt::speechGenerationEndToken);
    if (!endId) {
        throw NeuTtsPrompt::PromptError::missingSpecialToken(std::string(NeuTtsPrompt::speechGenerationEndToken));
    }

    const auto prefillStart = NeuTtsClock::now();
    const auto promptLength = static_cast<std::int64_t>(promptIds.size());
    // The input has a fixed length whatever the prompt's size. Only the first `promptIds.size()`
    // entries are written, and `input_len` tells the model where the prompt stops. The loop does
    // no bounds check, so the prompt must not exceed `prefillLength`, which is passed to `build`
    // above.
    MultiArray prefillIds({1, geometry_.prefillLength}, MultiArrayDataType::int32);
    auto* idValues = prefillIds.dataAs<std::int32_t>();
    for (std::size_t i = 0; i < promptIds.size(); ++i) idValues[i] = neuTtsModelId(promptIds[i], "token id");
    MultiArray prefillLength({1}, MultiArrayDataType::int32);
    prefillLength.dataAs<std::int32_t>()[0] = neuTtsModelId(promptLength, "prompt length");
    const auto prefillOut = models_.prefill->prediction(platform::ml::DictionaryFeatureProvider(
        platform::ml::FeatureMap{{"input_ids", prefillIds}, {"input_len", prefillLength}}));
    std::optional<MultiArray> logitsLast = prefillOut->multiArrayValue("logits_last");
    std::optional<MultiArray> kvK = prefillOut->multiArrayValue("kv_k");
    std::optional<MultiArray> kvV = prefillOut->multiArrayValue("kv_v");
    if (!logitsLast || !kvK || !kvV) throw SynthesisError::missingOutput("logits_last/kv_k/kv_v");
    Output output;
    // This time includes filling the inputs. The cache copy that follows is counted neither here
    // nor in `decodeSeconds`.
    output.prefillSeconds = neuTtsSecondsSince(prefillStart);

    std::shared_ptr<platform::ml::ModelState> state = models_.decode->makeState();
    neutts_detail::copyKvCache(*state, *kvK, *kvV, geometry_);
    kvK.reset();
    kvV.reset();

    const auto decodeStart = NeuTtsClock::now();
    // The first token is sampled from the prefill's scores, before any decode prediction has run.
    std::vector<float> scores = neutts_detail::floatArray(*logitsLast);
    logitsLast.reset();
    MultiArray tokenInput({1, 1}, MultiArrayDataType::int32);
    MultiArray positionInput({1}, MultiArrayDataType::int32);
    // The provider is built once and reused for every step. The loop writes new values into
    // `tokenInput` and `positionInput`, and the model sees them because the map's arrays share
    // their storage.
    const platform::ml::DictionaryFeatureProvider decodeInput(
        platform::ml::FeatureMap{{"input_ids", tokenInput}, {"cur_len", positionInput}});
    const std::int64_t lastPosition = geometry_.positionLimit();
    std::uint64_t random = seed;
    std::vector<std::int64_t> generated;
    // Generated tokens continue right after the prompt: with 100 prompt ids the first one is fed
    // at position 100.
    std::int64_t position = promptLength;
    while (position < lastPosition) {
        // The end token is barred until `minNewTokens` tokens exist. With a minimum of 50, tokens
        // 1 to 50 cannot be the end token and token 51 can.
        const std::optional<std::int64_t> suppressed =
            static_cast<std::int64_t>(generated.size()) < geometry_.minNewTokens ? endId : std::nullopt;
        const std::int64_t token = neutts_detail::sampleTopK(scores, topK, suppressed, temperature, random);
        if (token < 0) break;  // nothing left to sample from
        // Appending before the end test makes the end token count in `generatedTokenCount`,
        // although it is not fed to the decode model.
        generated.push_back(token);
        if (token == *endId) break;
        tokenInput.dataAs<std::int32_t>()[0] = neuTtsModelId(token, "token id");
        positionInput.dataAs<std::int32_t>()[0] = neuTtsModelId(position, "position");
        const auto stepOut = models_.decode->prediction(decodeInput, *state);
        const std::optional<MultiArray> logits = stepOut->multiArrayValue("logits");
        if (!logits) throw SynthesisError::missingOutput("logits");
        scores = neutts_detail::floatArray(*logits);
        ++position;
    }
    output.decodeSeconds = neuTtsSecondsSince(decodeStart);
    output.generatedTokenCount = static_cast<std::int64_t>(generated.size());

    // Tokens that are not speech, the end token among them, yield no code, so a run can generate
    // many tokens and still end in `noSpeechGenerated`.
    const std::vector<std::int64_t> codes = NeuTtsPrompt::speechCodes(tokenizer, generated);
    if (codes.empty()) throw SynthesisError::noSpeechGenerated();
    output.codeCount = static_cast<std::int64_t>(codes.size());
    const auto codecStart = NeuTtsClock::now();
    output.samples = neutts_detail::runCodec(*models_.codec, codes, geometry_.maxCodecCodes);
    output.codecSeconds = neuTtsSecondsSince(codecStart);
    return output;
}

namespace neutts_detail {

// Holds the K best scores in unsorted slots and overwrites the lowest whenever a score beats it.
// For {0, 3, 1, 2} and K = 2 the slots go from ids {0, 1} to {2, 1} to {3, 1}. The draw walks the
// slots in that order, so changing how they fill changes which token a seed gives.
std::int64_t sampleTopK(std::span<const float> logits, std::int64_t topK, std::optional<std::int64_t> suppressed,
                        float temperature, std::uint64_t& state) {
    const auto size = static_cast<std::int64_t>(logits.size());
    // A suppressed id outside the scores removes no candidate and must not lower the count.
    const bool skips = suppressed && *suppressed >= 0 && *suppressed < size;
    const std::int64_t candidates = size - (skips ? 1 : 0);
    if (candidates <= 0) return -1;
    // `std::clamp` needs its lower bound not to exceed the upper one, so the return for zero
    // candidates has to come first.
    const std::int64_t k = std::clamp<std::int64_t>(topK, 1, candidates);
    const std::int64_t skip = skips ? *suppressed : -1;

    std::vector<std::int64_t> ids(static_cast<std::size_t>(k), -1);
    std::vector<float> values(static_cast<std::size_t>(k), -std::numeric_limits<float>::infinity());
    std::size_t minSlot = 0;
    float floor = values[0];
    std::int64_t filled = 0;
    const float* data = logits.data();
    auto offer = [&](std::int64_t i) {
        const float v = data[i];
        // Written as a negated comparison so that NaN is refused too. Being strict, it keeps the
        // earlier id on a tie and leaves -inf scores out.
        if (!(v > floor) || i == skip) return;
        if (ids[minSlot] < 0) ++filled;
        values[minSlot] = v;
        ids[minSlot] = i;
        minSlot = 0;
        // The strict comparison picks the lowest index among equal slots, so empty ones fill from
        // 0 upwards. The fallbacks at the end rely on this.
        for (std::size_t j = 1; j < values.size(); ++j) {
            if (values[j] < values[minSlot]) minSlot = j;
        }
        floor = values[minSlot];
    };
    // Once the slots are full, most blocks hold nothing above the floor: a block's maximum (NaN
    // never counts) decides whether its scores are looked at one by one.
    constexpr std::int64_t block = 32;
    std::int64_t i = 0;
    for (; i + block <= size; i += block) {
        float blockMax = -std::numeric_limits<float>::infinity();
        // The suppressed score may raise this maximum. That merely costs a closer look, since
        // `offer` still skips the id.
        for (std::int64_t b = 0; b < block; ++b) blockMax = data[i + b] > blockMax ? data[i + b] : blockMax;
        if (!(blockMax > floor)) continue;
        for (std::int64_t b = 0; b < block; ++b) offer(i + b);
    }
    // Scores left over after the last whole block: of 100 scores, the blocks cover 0 to 95 and
    // this loop 96 to 99.
    for (; i < size; ++i) offer(i);
    // Only -inf and NaN scores: no slot was filled; the first candidate stands in.
    if (filled == 0) return skip == 0 ? 1 : 0;

    // Subtracting the best score makes the largest exponent 0, so `exp` cannot overflow for finite
    // scores.
    const float best = *std::max_element(values.begin(), values.end());
    const float inverseTemperature = 1.0f / std::max(0.000001f, temperature);
    std::vector<float> weights(values.size());
    float sum = 0;
    for (std::size_t j = 0; j < values.size(); ++j) {
        weights[j] = ids[j] < 0 ? 0.0f : std::exp((values[j] - best) * inverseTemperature);
        sum += weights[j];
    }
    // A finite best score has weight 1 itself, so this is reached when the best is +inf and inf -
    // inf has made the sum NaN.
    if (!(sum > 0)) return ids[0];  // filled slots come first, so slot 0 is filled
    for (float& w : weights) w /= sum;
    auto r = static_cast<float>(splitMix64NextDouble(state));
    // Subtracts weights until the draw is used up. With weights 0.75 and 0.25, a draw of 0.8
    // leaves 0.05 after slot 0 and falls below zero at slot 1.
    for (std::size_t j = 0; j < weights.size(); ++j) {
        r -= weights[j];
        if (r <= 0 && ids[j] >= 0) return ids[j];
    }
    // Rounding left a remainder: the last filled slot.
    return ids[static_cast<std::size_t>(filled - 1)];
}

std::vector<float> floatArray(const MultiArray& array) {
    const std::size_t count = array.count();
    std::vector<float> result;
    switch (array.dataType()) {
        case MultiArrayDataType::float16:
            if (!array.isContiguous()) return array.floatValues();
            result.resize(count);
            platform::ml::convertFloat16ToFloat32(array.dataAs<Float16>(), result.data(), count);
            return result;
        case MultiArrayDataType::float32:
            if (!array.isContiguous()) return array.floatValues();
            result.resize(count);
            // An empty vector may have a null data pointer, which `memcpy` does not allow even for
            // zero bytes.
            if (count > 0) std::memcpy(result.data(), array.dataAs<float>(), count * sizeof(float));
            return result;
        default:
            neuTtsUnexpectedType(array.dataType());
    }
}

void copyKvCache(platform::ml::ModelState& state, const MultiArray& kvK, const MultiArray& kvV,
                 const NeuTtsGeometry& geometry) {
    const auto layerSize = static_cast<std::size_t>(geometry.kvValuesPerLayer());
    const auto layers = static_cast<std::size_t>(geometry.layerCount);
    // Both caches are checked before the first write, so a bad `kv_v` leaves the state untouched.
    const MultiArray keys = neuTtsCheckedCache(kvK, "kv_k", layers * layerSize);
    const MultiArray values = neuTtsCheckedCache(kvV, "kv_v", layers * layerSize);
    for (std::size_t l = 0; l < layers; ++l) {
        for (const auto& [prefix, source] : {std::pair{"kv_k_", &keys}, std::pair{"kv_v_", &values}}) {
            const std::string name = prefix + std::to_string(l);
            // The array refers to the state's own storage, so writing through this local changes
            // what the decode model reads.
            MultiArray target = state.multiArray(name);
            neuTtsWriteLayer(*source, l * layerSize, layerSize, target, name);
        }
    }
}

std::vector<float> runCodec(const platform::ml::Model& codec, std::span<const std::int64_t> codes,
                            std::int64_t maxCodecCodes) {
    // Codes beyond the cap are dropped from the end, and a negative cap counts as zero.
    const auto m = std::min<std::int64_t>(static_cast<std::int64_t>(codes.size()), std::max<std::int64_t>(0, maxCodecCodes));
    MultiArray input({1, m}, MultiArrayDataType::int32);
    auto* out = input.dataAs<std::int32_t>();
    for (std::int64_t i = 0; i < m; ++i) out[i] = neuTtsModelId(codes[static_cast<std::size_t>(i)], "code");
    const auto result =
        codec.prediction(platform::ml::DictionaryFeatureProvider(platform::ml::FeatureMap{{"codes", input}}));
    const std::optional<MultiArray> audio = result->multiArrayValue("audio");
    if (!audio) throw NeuTtsSynthesizer::SynthesisError::missingOutput("audio");
    std::vector<float> samples = floatArray(*audio);
    // NaN or infinite samples throw here, so they do not reach the caller as audio.
    requireFiniteOutput("NeuTTS codec", "audio", samples);
    return samples;
}

}  // namespace neutts_detail
}  // namespace coravox
