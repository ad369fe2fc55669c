/*
 * Turns text into audio samples in one call to synthesize. The text is tidied and encoded, then
 * laid out as embedding rows after the voice's conditioning; the prefill model reads these rows
 * and yields the first logits and the caches that seed the decode state. A loop then samples a
 * token, feeds its embedding back and reads new logits until the stop token or a limit. The
 * collected speech tokens go through the flow to a mel and through the vocoder to samples. A
 * single random state runs through sampling, flow and vocoder in that order, so adding or moving a
 * draw changes everything after it.
 */
#include "engine/tts-chatterbox/nano/chatterbox_nano_synthesizer.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <utility>

#include "engine/foundation/core/split_mix64.h"
#include "engine/foundation/ml/sampling_temperature.h"
#include "engine/tts-chatterbox/chatterbox_constants.h"
#include "engine/tts-chatterbox/chatterbox_coreml_support.h"
#include "engine/tts-chatterbox/chatterbox_top_p.h"
#include "engine/tts-chatterbox/nano/chatterbox_nano_constants.h"
#include "engine/tts-chatterbox/nano/chatterbox_nano_tokenizer.h"
#include "platform/ml/feature_provider.h"
#include "platform/text/text.h"

namespace coravox {

namespace {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

using ChatterboxNanoClock = std::chrono::steady_clock;

// The clock is a steady one, so a change of the system time cannot distort a measured duration.
double chatterboxNanoSecondsSince(ChatterboxNanoClock::time_point start) {
    return std::chrono::duration<double>(ChatterboxNanoClock::now() - start).count();
}

// One table row into `destination`, which holds exactly `width` floats; a table of another
// width would shift every later row, so it is refused rather than cut or padded.
void chatterboxNanoCopyRow(float* destination, std::span<const float> row, std::int64_t width, const char* table) {
    if (static_cast<std::int64_t>(row.size()) != width) {
        throw ChatterboxError::processingFailed(std::string(table) + " rows hold " + std::to_string(row.size()) +
                                                " values, expected " + std::to_string(width));
    }
    std::copy(row.begin(), row.end(), destination);
}

bool chatterboxNanoIsNegativeInfinity(float x) { return std::isinf(x) && x < 0; }

// exp(x − max) into `weights` at every live index (those whose logit is not −∞, ascending) and
// their sum; no live index gives 0. Weights elsewhere are left as they are and never read.
float chatterboxNanoWeights(const std::vector<float>& x, std::span<const std::uint32_t> live,
                            std::vector<float>& weights) {
    float m = -std::numeric_limits<float>::infinity();
    for (const std::uint32_t i : live) m = std::max(m, x[i]);
    // Returning here also avoids −∞ − (−∞) below, which is NaN and would spoil the sum.
    if (chatterboxNanoIsNegativeInfinity(m)) return 0.0f;
    float sum = 0.0f;
    for (const std::uint32_t i : live) {
        // Subtracting the maximum keeps exp from overflowing and gives the largest logit the
        // weight 1. Logits 2 and 1 give weights 1 and about 0.37, with a sum of about 1.37. The
        // weights are not normalised; callers scale by the sum instead.
        weights[i] = std::exp(x[i] - m);
        sum += weights[i];
    }
    return sum;
}

// The k-th largest value (1-based), NaN ranking lowest as −∞ would. A radix pass over the top
// bits of order-preserving keys finds the stretch that holds it, and only that stretch is
// selected exactly: the logits are many and k is large, so a plain selection dominated a step.
float chatterboxNanoKthLargest(const std::vector<float>& values, std::size_t k) {
    // Twelve bits make 4096 bins, which cover the sign, the eight exponent bits and the top three
    // mantissa bits of a float.
    constexpr int kBinBits = 12;
    // Branch-free: logit signs are as good as random, and a branch per value costs more than
    // everything else here.
    constexpr std::uint32_t negativeInfinityKey = 0x007FFFFFu;
    // Makes unsigned order follow float order. A non-negative value gets its top bit set and a
    // negative one has all bits inverted: 1.0 goes from 0x3F800000 to 0xBF800000, and −1.0 from
    // 0xBF800000 to 0x407FFFFF, which sorts lower. NaN fails v == v and takes the key of −∞.
    const auto keyOf = [](float v) {
        const auto bits = std::bit_cast<std::uint32_t>(v);
        const std::uint32_t flip = static_cast<std::uint32_t>(static_cast<std::int32_t>(bits) >> 31) | 0x80000000u;
        return v == v ? bits ^ flip : negativeInfinityKey;
    };
    std::vector<std::uint32_t> bins(std::size_t{1} << kBinBits, 0);
    for (const float v : values) ++bins[keyOf(v) >> (32 - kBinBits)];
    std::size_t above = 0;
    std::size_t bin = bins.size();
    // Walks down from the highest bin, with `above` counting the values in the bins already
    // passed. It needs 1 ≤ k ≤ values.size(), which sampleToken ensures, to stop at a bin that
    // holds the wanted value.
    while (bin > 0) {
        --bin;
        if (above + bins[bin] >= k) break;
        above += bins[bin];
    }
    std::vector<float> stretch;
    stretch.reserve(bins[bin]);
    for (const float v : values) {
        if ((keyOf(v) >> (32 - kBinBits)) == bin) {
            // NaN is replaced because it has no place in the strict ordering nth_element requires.
            stretch.push_back(std::isnan(v) ? -std::numeric_limits<float>::infinity() : v);
        }
    }
    // Zero-based position within the stretch: with 3 values above it and k = 5, the answer is at
    // index 1, the second largest in the stretch.
    const std::size_t rank = k - above - 1;
    std::nth_element(stretch.begin(), stretch.begin() + static_cast<std::ptrdiff_t>(rank), stretch.end(),
                     std::greater<float>());
    return stretch[rank];
}

}  // namespace

// The geometry follows the capacity the models were loaded for, so the sizes fit the flow and
// vocoder in use. The other constructor takes a geometry of the caller's, as smaller models need.
ChatterboxNanoSynthesizer::ChatterboxNanoSynthesizer(ChatterboxNanoModels models)
    : ChatterboxNanoSynthesizer(models, ChatterboxNanoGeometry::full(models.capacity)) {}

ChatterboxNanoSynthesizer::ChatterboxNanoSynthesizer(ChatterboxNanoModels models,
                                                     const ChatterboxNanoGeometry& geometry)
    : models_(std::move(models)), geometry_(geometry) {}

// Gives the tokenizer evenly spaced text with plain punctuation and a closing mark. "hello :
// world" is capitalised, its " :" becomes " ," and then ",", and a full stop is added: "Hello,
// world."
std::string ChatterboxNanoSynthesizer::normalizePunctuation(std::string_view text) {
    if (text.empty()) return "You need to add some text for me to talk.";
    std::string result(text);
    // Works on the first grapheme rather than the first byte, so a letter of several bytes is
    // examined whole.
    const std::string first = platform::text::firstGrapheme(result);
    if (platform::text::isLowercase(first)) result = platform::text::capitalizedFirst(result);

    std::string joined;
    // Joining the words with one space each collapses longer gaps and drops space at either end.
    for (const std::string& word : platform::text::words(result)) {
        if (!joined.empty()) joined += ' ';
        joined += word;
    }
    // The colon goes before the space-comma pair, so " : " ends as "," after the word.
    static constexpr std::pair<std::string_view, std::string_view> replacements[] = {
        {"\u2026", ", "}, {":", ","},       {"\u2014", "-"}, {"\u2013", "-"}, {" ,", ","},
        {"\u201C", "\""}, {"\u201D", "\""}, {"\u2018", "'"}, {"\u2019", "'"},
    };
    for (const auto& [find, replace] : replacements) {
        joined = platform::text::replacingAll(std::move(joined), find, replace);
    }

    while (!joined.empty() && joined.back() == ' ') joined.pop_back();
    // Trailing spaces are gone by now, so the last character is a real one. "Wait…" became "Wait,
    // " and then "Wait,", which ends in an accepted mark and gets no full stop. A text without
    // words stays empty.
    if (!joined.empty()) {
        const char last = joined.back();
        if (last != '.' && last != '!' && last != '?' && last != '-' && last != ',') joined += '.';
    }
    return joined;
}

// Lays out the prefill input: the voice's conditioning rows, one row per text token, then the
// start-of-speech row. With 64 rows and 62 of conditioning, one token fills it exactly, while two
// need 65 and are refused with a stated limit of 64 − 1 − 62 = 1.
MultiArray ChatterboxNanoSynthesizer::makePrefillEmbeddings(std::span<const std::int64_t> textTokens) const {
    const ChatterboxTables::Table& cond = models_.voice->condEmb;
    const auto textCount = static_cast<std::int64_t>(textTokens.size());
    const std::int64_t used = cond.rows + textCount + 1;
    if (used > geometry_.prefillLength) {
        throw ChatterboxError::textTooLong(textCount, geometry_.prefillLength - 1 - cond.rows);
    }
    const std::int64_t width = geometry_.hiddenSize;
    MultiArray embeddings({1, geometry_.prefillLength, width}, MultiArrayDataType::float32);
    float* out = embeddings.dataAs<float>();
    // `out` moves on by one row per copy and carries over into the text loop, so the three parts
    // follow one another without gaps.
    for (std::int64_t r = 0; r < cond.rows; ++r, out += width) {
        chatterboxNanoCopyRow(out, cond.row(r), width, "voice conditioning");
    }
    for (std::int64_t token : textTokens) {
        chatterboxNanoCopyRow(out, models_.tables->textEmb.row(token), width, "text embedding");
        out += width;
    }
    chatterboxNanoCopyRow(out, models_.tables->speechEmb.row(ChatterboxNanoConstants::startSpeechToken), width,
                          "speech embedding");
    return embeddings;
}

// Overwrites the caller's array in place, because synthesize keeps using one input object for all
// decode steps. The row is copied as a single flat run, hence the demand for contiguous storage of
// exactly one row.
void ChatterboxNanoSynthesizer::writeDecodeEmbedding(MultiArray& embeddings, std::int64_t token) const {
    if (static_cast<std::int64_t>(embeddings.count()) != geometry_.hiddenSize || !embeddings.isContiguous()) {
        throw ChatterboxError::processingFailed("decode embedding input holds " + std::to_string(embeddings.count()) +
                                                " values, expected " + std::to_string(geometry_.hiddenSize));
    }
    chatterboxNanoCopyRow(embeddings.dataAs<float>(), models_.tables->speechEmb.row(token), geometry_.hiddenSize,
                          "speech embedding");
}

// Picks the next token from the logits, which it alters in place. The order is temperature, top-k,
// top-p, repetition penalty, then the draw; since the penalty comes after both cuts, it shifts the
// odds among the survivors but does not change which tokens survive. Each call takes one draw from
// `rng`.
std::int64_t ChatterboxNanoSynthesizer::sampleToken(std::vector<float>& logits, std::span<const std::int64_t> history,
                                                    float temperature, std::int64_t topK, float topP,
                                                    float repetitionPenalty, std::uint64_t& rng) {
    constexpr float negativeInfinity = -std::numeric_limits<float>::infinity();
    std::vector<float>& x = logits;
    const auto count = static_cast<std::int64_t>(x.size());

    // A temperature of 1 would change nothing and one of 0 or below is not divided by; 0.5 doubles
    // the logits and so sharpens the choice.
    if (temperature > 0 && temperature != 1) {
        const float inverse = 1.0f / temperature;
        for (float& v : x) v *= inverse;
    }

    // Every later step works on the indices still in play, ascending: after top-k a small
    // share of the logits. Branch-free, as the survivors lie anywhere.
    // Without top-k the threshold is −∞, below which nothing lies.
    const float threshold = topK > 0 && topK < count ? chatterboxNanoKthLargest(x, static_cast<std::size_t>(topK))
                                                     : negativeInfinity;
    std::vector<std::uint32_t> live(x.size());
    std::size_t liveCount = 0;
    // The comparison is strict, so ties with the threshold stay: logits 3, 2, 2, 1 with topK 2
    // keep three. The index is written each time but the count grows only for a survivor, so the
    // next index overwrites a dropped one.
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = x[i] < threshold ? negativeInfinity : x[i];
        live[liveCount] = static_cast<std::uint32_t>(i);
        liveCount += chatterboxNanoIsNegativeInfinity(x[i]) ? 0 : 1;
    }
    live.resize(liveCount);

    // Sized to the whole vocabulary because weights are looked up by token index, not by position
    // in `live`.
    std::vector<float> weights(x.size(), 0.0f);
    if (topP < 1) {
        const float sum = chatterboxNanoWeights(x, live, weights);
        if (sum > 0) {
            const ChatterboxNucleus nucleus = chatterboxNucleus(weights, live, sum, topP);
            if (nucleus.cut) {
                // Every index outside the nucleus goes, finite logits whose weight underflowed
                // to 0 included: they come after every kept index.
                std::vector<std::uint32_t> kept = nucleus.kept;
                // The walk below compares the two lists in step, which works only with both
                // ascending.
                std::sort(kept.begin(), kept.end());
                auto next = kept.begin();
                for (const std::uint32_t i : live) {
                    if (next != kept.end() && *next == i) {
                        ++next;
                    } else {
                        x[i] = negativeInfinity;
                    }
                }
                // From here `live` holds just the nucleus, still ascending as the weights and the
                // draw expect.
                live.swap(kept);
            }
        }
    }

    // Makes tokens already generated less likely. With a penalty of 1.2, a logit of 2.4 falls to
    // 2.0 and one of −1.0 to −1.2; dividing a negative logit would raise it instead. The flags
    // apply the penalty once per token however often it occurs in the history, and ids outside the
    // logits are skipped.
    if (repetitionPenalty != 1) {
        std::vector<bool> penalised(static_cast<std::size_t>(count), false);
        for (std::int64_t t : history) {
            if (t < 0 || t >= count || penalised[static_cast<std::size_t>(t)]) continue;
            penalised[static_cast<std::size_t>(t)] = true;
            float& v = x[static_cast<std::size_t>(t)];
            if (!std::isfinite(v)) continue;
            v = v < 0 ? v * repetitionPenalty : v / repetitionPenalty;
        }
    }

    // Computed afresh, since the penalty may have moved logits after the top-p weights were taken.
    const float sum = chatterboxNanoWeights(x, live, weights);
    float r = sum * static_cast<float>(splitMix64NextDouble(rng));
    std::int64_t candidate = 0;
    // Subtracts weights until the scaled draw is used up. With weights 1, 0.5 and 0.5 and a draw
    // of 0.6, r starts at 1.2, drops to 0.2 and then to −0.3, so the second token is chosen.
    for (const std::uint32_t i : live) {
        const float w = weights[i];
        // A token whose weight underflowed to 0 must not be picked, even when r is already 0.
        if (!(w > 0)) continue;
        r -= w;
        // Set before the test, so if rounding leaves r slightly above 0 at the end, the last token
        // with a positive weight is returned. With no such token the result stays 0.
        candidate = i;
        if (r <= 0) break;
    }
    return candidate;
}

ChatterboxNanoSynthesizer::Result ChatterboxNanoSynthesizer::synthesize(std::string_view text, float temperature,
                                                                        std::int64_t topK, float topP,
                                                                        float repetitionPenalty,
                                                                        std::uint64_t seed) const {
    requireSamplingTemperature("Chatterbox Nano", temperature);
    const std::string normalized = normalizePunctuation(text);
    const std::int64_t conditioningRows = models_.voice->condEmb.rows;
    // A text certainly over the budget is refused before the merge loop, which a long run of
    // letters makes slow, gets to it.
    const std::int64_t fewestTokens = models_.tokenizer->minimumTokenCount(normalized);
    // The 1 is the start-of-speech row. makePrefillEmbeddings repeats the test with the true
    // count, as the minimum may be lower than what encode yields.
    if (conditioningRows + fewestTokens + 1 > geometry_.prefillLength) {
        throw ChatterboxError::textTooLong(fewestTokens, geometry_.prefillLength - 1 - conditioningRows);
    }
    const std::vector<std::int64_t> textTokens = models_.tokenizer->encode(normalized);
    const std::int64_t used = conditioningRows + static_cast<std::int64_t>(textTokens.size()) + 1;
    MultiArray embeddings = makePrefillEmbeddings(textTokens);
    MultiArray inputLength({1}, MultiArrayDataType::int32);
    // The embedding array has prefillLength rows whatever the text, so the model is told
    // separately how many are in use.
    inputLength.dataAs<std::int32_t>()[0] = static_cast<std::int32_t>(used);

    Result result;
    std::optional<MultiArray> kvK;
    std::optional<MultiArray> kvV;
    std::vector<float> logits;
    {
        const auto prefillStart = ChatterboxNanoClock::now();
        const auto prefillOut = models_.prefill->prediction(platform::ml::DictionaryFeatureProvider(
            platform::ml::FeatureMap{{"inputs_embeds", embeddings}, {"input_len", inputLength}}));
        const std::optional<MultiArray> prefillLogits = prefillOut->multiArrayValue("logits");
        kvK = prefillOut->multiArrayValue("kv_k");
        kvV = prefillOut->multiArrayValue("kv_v");
        if (!prefillLogits || !kvK || !kvV) throw ChatterboxError::processingFailed("prefill outputs missing");
        logits = ChatterboxCoreMLSupport::floats(*prefillLogits);
        result.prefillSeconds = chatterboxNanoSecondsSince(prefillStart);
    }

    // A fresh state per call keeps one utterance's caches out of the next, while the models
    // themselves are shared.
    std::shared_ptr<platform::ml::ModelState> state = models_.decode->makeState();
    ChatterboxCoreMLSupport::seedDecodeState(*state, *kvK, *kvV, geometry_.layerCount, geometry_.kvValuesPerLayer);
    // The seeded state carries the caches from here on, so these handles are let go before the
    // long loop.
    kvK.reset();
    kvV.reset();
    const auto decodeStart = ChatterboxNanoClock::now();

    // Keeps positions inside the context. With maxContext 100, 40 rows used and maxNewTokens 80,
    // there are 59 steps and the last position is 40 + 58 = 98. A limit of 0 or less skips the
    // loop and ends in the error for missing speech tokens.
    const std::int64_t maxSteps = std::min(geometry_.maxContext - 1 - used, geometry_.maxNewTokens);
    const auto promptTokens = static_cast<std::int64_t>(models_.voice->promptTokens.size());
    const std::int64_t silenceCount = ChatterboxNanoConstants::silenceTokenCount;
    // What the flow's bucket has left after the prompt and the closing silence. With a bucket of
    // 500, a prompt of 250 and, say, 3 silence tokens, 247 remain; the max keeps the budget from
    // going below 0 when the prompt nearly fills the bucket.
    const std::int64_t speechBudget =
        std::max<std::int64_t>(geometry_.flowTokenBucket - promptTokens, silenceCount) - silenceCount;
    MultiArray decodeEmbedding({1, 1, geometry_.hiddenSize}, MultiArrayDataType::float32);
    MultiArray position({1}, MultiArrayDataType::int32);
    // Built once and reused: the loop writes new values into the two arrays it was given, and each
    // prediction reads them from there.
    const platform::ml::DictionaryFeatureProvider decodeInput(
        platform::ml::FeatureMap{{"inputs_embeds", decodeEmbedding}, {"cur_len", position}});

    std::uint64_t rng = seed;
    const std::int64_t startOfSpeech[] = {ChatterboxNanoConstants::startSpeechToken};
    std::vector<std::int64_t> generated;
    std::vector<std::int64_t> speech;
    for (std::int64_t step = 0; step < maxSteps; ++step) {
        // Before the first token the history is the start token, so the penalty has something to
        // act on in the first step too.
        const std::span<const std::int64_t> history =
            generated.empty() ? std::span<const std::int64_t>(startOfSpeech) : std::span<const std::int64_t>(generated);
        const std::int64_t token = sampleToken(logits, history, temperature, topK, topP, repetitionPenalty, rng);
        generated.push_back(token);
        result.decodeSteps = step + 1;
        // The stop token counts as a step but is neither fed back nor added to the speech.
        if (token == ChatterboxNanoConstants::stopSpeechToken) break;
        // Ids at or above the speech vocabulary stay in the history and are fed back to the model,
        // but are kept from the flow.
        if (token < ChatterboxNanoConstants::speechVocabSize) speech.push_back(token);
        // Tested inside the loop so that an overlong utterance fails at its first excess token,
        // not after all remaining steps.
        if (static_cast<std::int64_t>(speech.size()) > speechBudget) {
            throw ChatterboxError::generationTooLong(static_cast<std::int64_t>(speech.size()), speechBudget);
        }
        writeDecodeEmbedding(decodeEmbedding, token);
        // Prefill filled positions 0 to used − 1, so the first sampled token belongs at `used`.
        position.dataAs<std::int32_t>()[0] = static_cast<std::int32_t>(used + step);
        const auto stepOut = models_.decode->prediction(decodeInput, *state);
        const std::optional<MultiArray> stepLogits = stepOut->multiArrayValue("logits");
        if (!stepLogits) throw ChatterboxError::processingFailed("decode outputs missing");
        logits = ChatterboxCoreMLSupport::floats(*stepLogits);
    }
    result.decodeSeconds = chatterboxNanoSecondsSince(decodeStart);
    state.reset();

    if (speech.empty()) throw ChatterboxError::processingFailed("no speech tokens generated");
    // Appended after the budget test, which has already set this room aside.
    speech.insert(speech.end(), static_cast<std::size_t>(silenceCount), ChatterboxNanoConstants::silenceToken);
    result.speechTokenCount = static_cast<std::int64_t>(speech.size());

    const auto flowStart = ChatterboxNanoClock::now();
    // Must run before the vocoder, both for the mel and because each is handed the random state as
    // the previous stage left it.
    const MultiArray mel = runFlow(speech, rng);
    result.flowSeconds = chatterboxNanoSecondsSince(flowStart);
    const auto vocoderStart = ChatterboxNanoClock::now();
    // The length is twice the token count with the silence included: 47 spoken and 3 silent tokens
    // give 100.
    result.samples = runVocoder(mel, 2 * result.speechTokenCount, rng);
    result.vocoderSeconds = chatterboxNanoSecondsSince(vocoderStart);
    return result;
}

}  // namespace coravox
