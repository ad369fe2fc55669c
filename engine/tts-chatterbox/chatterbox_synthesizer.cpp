/*
 * Turns text into audio samples in stages: the text is normalised and tokenised, one prefill
 * prediction takes the voice, text and start-of-speech rows, a loop decodes one speech token at a
 * time, and the flow and vocoder turn the tokens into samples. Two batch rows run side by side,
 * one with the text content and one without, and their logits are merged for guidance before each
 * draw. The decode state is created per call and must be seeded from the prefill's caches before
 * the first decode step. One random state, started from the seed, is handed to sampling, flow and
 * vocoder in turn.
 */
#include "engine/tts-chatterbox/chatterbox_synthesizer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "engine/foundation/core/split_mix64.h"
#include "engine/foundation/ml/sampling_temperature.h"
#include "engine/tts-chatterbox/chatterbox_alignment_analyzer.h"
#include "engine/tts-chatterbox/chatterbox_constants.h"
#include "engine/tts-chatterbox/chatterbox_coreml_support.h"
#include "engine/tts-chatterbox/chatterbox_tokenizer.h"
#include "engine/tts-chatterbox/chatterbox_top_p.h"
#include "platform/ml/feature_provider.h"
#include "platform/text/text.h"

namespace coravox {

namespace {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

using ChatterboxGenClock = std::chrono::steady_clock;

// Conditional logits come first and unconditional ones directly after them, each one vocabulary
// long.
constexpr std::int64_t chatterboxGenGuidedCount = 2 * ChatterboxConstants::outputVocabSize;

double chatterboxGenSecondsSince(ChatterboxGenClock::time_point start) {
    return std::chrono::duration<double>(ChatterboxGenClock::now() - start).count();
}

// Both logit rows must be there before guidance reads them.
void chatterboxGenCheckLogitCount(std::size_t count, std::string_view stage) {
    if (count >= static_cast<std::size_t>(chatterboxGenGuidedCount)) return;
    std::string message = stage.empty() ? std::string() : std::string(stage) + " ";
    message += "logits hold " + std::to_string(count) + " values, expected " + std::to_string(chatterboxGenGuidedCount);
    throw ChatterboxError::processingFailed(std::move(message));
}

// dst = a + b over one hidden-size row; a row of another width is a table that does not fit the
// geometry, refused before anything is written past the array.
void chatterboxGenSumRow(float* dst, std::span<const float> a, std::span<const float> b, std::int64_t hidden) {
    const auto width = static_cast<std::size_t>(hidden);
    if (a.size() != width || b.size() != width) {
        throw ChatterboxError::processingFailed("embedding rows hold " + std::to_string(a.size()) + " and " +
                                                std::to_string(b.size()) + " values, expected " +
                                                std::to_string(width));
    }
    for (std::size_t i = 0; i < width; ++i) dst[i] = a[i] + b[i];
}

std::int32_t chatterboxGenInt32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

bool chatterboxGenEndsSentence(std::string_view last) {
    static constexpr std::array<std::string_view, 10> enders = {
        ".", "!", "?", "-", ",", "\u3001", "\uFF0C", "\u3002", "\uFF1F", "\uFF01"};
    return std::find(enders.begin(), enders.end(), last) != enders.end();
}

}  // namespace

ChatterboxSynthesizer::ChatterboxSynthesizer(ChatterboxModels models, const ChatterboxGeometry& geometry)
    : models_(std::move(models)), geometry_(geometry) {}

std::string ChatterboxSynthesizer::normalizePunctuation(std::string_view text) {
    if (text.empty()) return "You need to add some text for me to talk.";
    std::string result(text);
    if (platform::text::isLowercase(platform::text::firstGrapheme(result))) {
        result = platform::text::capitalizedFirst(result);
    }
    std::string joined;
    // Joining the words with single spaces collapses runs of white space; the patterns below that
    // contain a space, such as the spaced hyphen, rely on it.
    for (const std::string& word : platform::text::words(result)) {
        if (!joined.empty()) joined += ' ';
        joined += word;
    }
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> replacements = {{
        {"...", ", "},
        {"\u2026", ", "},
        {":", ","},
        {" - ", ", "},
        {";", ", "},
        {"\u2014", "-"},
        {"\u2013", "-"},
        {" ,", ","},
        {"\u201C", "\""},
        {"\u201D", "\""},
        {"\u2018", "'"},
        {"\u2019", "'"},
    }};
    // The pairs apply in table order, each to the result of those before it. For example "a : b"
    // first becomes "a , b" and then, by the later space-comma pair, "a, b".
    for (const auto& [from, to] : replacements) joined = platform::text::replacingAll(std::move(joined), from, to);
    while (!joined.empty() && joined.back() == ' ') joined.pop_back();
    // Text that was not empty but has nothing left, such as white space alone, becomes a single
    // full stop.
    if (joined.empty()) return ".";
    // Trailing spaces had to go first: "Wait..." has become "Wait, " by now, and only without that
    // last space is the comma seen as an ending, so no full stop follows it.
    if (!chatterboxGenEndsSentence(platform::text::lastGrapheme(joined))) joined += '.';
    return joined;
}

MultiArray ChatterboxSynthesizer::makePrefillEmbeddings(std::span<const std::int64_t> framedTextTokens) const {
    const ChatterboxTables& tables = *models_.tables;
    const ChatterboxTables::Table& cond = models_.voice->condEmb;
    const std::int64_t hidden = geometry_.hiddenSize;
    const std::int64_t rows = geometry_.prefillLength;
    const auto framed = static_cast<std::int64_t>(framedTextTokens.size());
    // The voice rows are copied as one block below, so their width and total count must match the
    // declared shape before any of it is written.
    if (cond.cols != hidden || static_cast<std::int64_t>(cond.values.size()) != cond.rows * cond.cols) {
        throw ChatterboxError::malformedAsset("voice dimensions mismatch");
    }
    // The 2 stands for the pair of start-of-speech rows that close the prefill. With a prefill
    // length of 100 and 30 voice rows, at most 68 framed tokens fit.
    if (cond.rows + framed + 2 > rows) throw ChatterboxError::textTooLong(framed, rows - 2 - cond.rows);

    MultiArray embeddings({2, rows, hidden}, MultiArrayDataType::float32);
    std::vector<float> startOfSpeech(static_cast<std::size_t>(hidden));
    // Speech position 0 is used up here, which is why decoding starts at position 1.
    chatterboxGenSumRow(startOfSpeech.data(), tables.speechEmb.row(ChatterboxConstants::startSpeechToken),
                     tables.speechPos.row(0), hidden);
    const std::vector<float> zeros(static_cast<std::size_t>(hidden), 0.0f);
    float* data = embeddings.dataAs<float>();
    for (std::int64_t b = 0; b < 2; ++b) {
        float* row = data + b * rows * hidden;
        std::copy(cond.values.begin(), cond.values.end(), row);
        row += cond.rows * hidden;
        for (std::int64_t j = 0; j < framed; ++j, row += hidden) {
            // The unconditional row carries the positions only.
            const std::span<const float> content =
                b == 0 ? tables.textEmb.row(framedTextTokens[static_cast<std::size_t>(j)]) : std::span<const float>(zeros);
            chatterboxGenSumRow(row, content, tables.textPos.row(j), hidden);
        }
        for (int copy = 0; copy < 2; ++copy, row += hidden) std::copy(startOfSpeech.begin(), startOfSpeech.end(), row);
    }
    return embeddings;
}

std::vector<float> ChatterboxSynthesizer::guidedLogits(std::span<const float> logits, float cfgWeight) {
    chatterboxGenCheckLogitCount(logits.size(), {});
    const std::size_t vocab = ChatterboxConstants::outputVocabSize;
    std::vector<float> guided(vocab);
    const float* conditional = logits.data();
    const float* unconditional = logits.data() + vocab;
    for (std::size_t i = 0; i < vocab; ++i) {
        // A weight of 0 leaves the conditional logits as they are, and a larger one pushes away
        // from the unconditional ones: 2 and 1 with weight 0.5 give 2.5.
        guided[i] = (conditional[i] - unconditional[i]) * cfgWeight + conditional[i];
    }
    return guided;
}

// Draws one token after applying, in this order, the repetition penalty, temperature, min-p and
// top-p. The work is done inside the caller's vector, which holds probabilities and no longer
// logits afterwards, so a second draw needs fresh logits.
std::int64_t ChatterboxSynthesizer::sampleToken(std::vector<float>& logits, std::span<const std::int64_t> history,
                                                float temperature, float repetitionPenalty, float minP, float topP,
                                                std::uint64_t& rng) {
    const std::size_t count = logits.size();
    std::vector<float>& x = logits;
    if (repetitionPenalty != 1.0f) {
        std::vector<bool> seen(count, false);
        for (const std::int64_t token : history) {
            if (token < 0 || static_cast<std::size_t>(token) >= count) continue;
            const auto t = static_cast<std::size_t>(token);
            if (seen[t]) continue;
            seen[t] = true;
            // Negative logits are multiplied and the others divided so that a penalty above 1
            // lowers both: with 2, a logit of 3 becomes 1.5 and one of -3 becomes -6. The seen
            // flags keep a repeated token from being penalised twice.
            x[t] = x[t] < 0 ? x[t] * repetitionPenalty : x[t] / repetitionPenalty;
        }
    }
    if (temperature != 1.0f) {
        // The floor keeps a temperature of 0 from dividing by zero; the scale then stops at about
        // a million.
        const float scale = 1.0f / std::max(temperature, 0.000001f);
        for (float& v : x) v *= scale;
    }

    // Softmax in place: from here on `x` holds probabilities. The largest probability is
    // exp(0) / sum exactly, so min-p's threshold is known before the division, and dividing and
    // thresholding share one pass.
    std::vector<float>& p = x;
    if (count > 0) {
        const float m = *std::max_element(p.begin(), p.end());
        float sum = 0.0f;
        for (float& v : p) {
            v = std::exp(v - m);
            sum += v;
        }
        if (minP > 0.0f) {
            // Min-p is relative to the likeliest token. Exponentials of 1, 0.5 and 0.05 sum to
            // 1.55, so a min-p of 0.1 gives the threshold 0.0645; the probabilities 0.645 and
            // 0.323 stay and 0.032 becomes 0.
            const float threshold = minP * (1.0f / sum);
            float kept = 0.0f;
            for (float& v : p) {
                v /= sum;
                v = v < threshold ? 0.0f : v;
                kept += v;
            }
            // Nothing kept (a min-p above 1): every probability stays 0 and the draw gives token 0.
            if (kept > 0.0f) {
                for (float& v : p) v /= kept;
            }
        } else {
            for (float& v : p) v /= sum;
        }
    }
    if (topP < 1.0f) {
        // Zero probabilities sort last and add nothing to a sum, so only the others take part.
        const ChatterboxNucleus nucleus = chatterboxNucleus(p, 1.0f, topP);
        if (nucleus.cut) {
            // The kept probabilities stay at their own places in a vector of full length, because
            // the index is the token id.
            std::vector<float> kept(count, 0.0f);
            for (const std::uint32_t i : nucleus.kept) kept[i] = p[i];
            p.swap(kept);
        }
        float sum = 0.0f;
        for (const float v : p) sum += v;
        // The sum is 0 when min-p has removed everything, and dividing would then fill the vector
        // with NaN.
        if (sum > 0.0f) {
            for (float& v : p) v /= sum;
        }
    }

    auto r = static_cast<float>(splitMix64NextDouble(rng));
    std::int64_t candidate = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Removed tokens are skipped so that a draw of exactly 0 cannot select one.
        if (!(p[i] > 0.0f)) continue;
        r -= p[i];
        // The candidate is stored before the test, so if rounding leaves r above 0 after the last
        // probability, the last possible token is returned. With 0.3 and 0.7, a draw of 0.5 falls
        // to 0.2 and then below 0, which selects the second.
        candidate = static_cast<std::int64_t>(i);
        if (r <= 0.0f) break;
    }
    return candidate;
}

void ChatterboxSynthesizer::writeDecodeEmbedding(MultiArray& embeddings, std::int64_t token, std::int64_t step) const {
    const std::int64_t hidden = geometry_.hiddenSize;
    // The rows are written through a plain pointer, so the array has to be contiguous and hold
    // both batch rows.
    if (!embeddings.isContiguous() || static_cast<std::int64_t>(embeddings.count()) < 2 * hidden) {
        throw ChatterboxError::processingFailed("decode inputs_embeds holds " + std::to_string(embeddings.count()) +
                                                " values, expected " + std::to_string(2 * hidden));
    }
    float* data = embeddings.dataAs<float>();
    chatterboxGenSumRow(data, models_.tables->speechEmb.row(token), models_.tables->speechPos.row(step + 1), hidden);
    // Both batch rows get the same speech token; from here on they differ only through the caches
    // seeded by the prefill.
    std::copy(data, data + hidden, data + hidden);
}

ChatterboxSynthesizer::Result ChatterboxSynthesizer::synthesize(std::string_view text, std::string_view language,
                                                                float cfgWeight, float temperature,
                                                                float repetitionPenalty, float minP, float topP,
                                                                std::uint64_t seed) const {
    requireSamplingTemperature("Chatterbox", temperature);
    const std::string code = platform::text::lowercased(language);
    if (!ChatterboxConstants::supportedLanguages().contains(code)) throw ChatterboxError::unsupportedLanguage(code);

    const std::string normalised = normalizePunctuation(text);
    const std::int64_t condRows = models_.voice->condEmb.rows;
    // A text certainly over the budget is refused before the merge loop, which a long run of
    // letters makes slow, gets to it.
    const std::int64_t fewestTokens = models_.tokenizer->minimumTokenCount(normalised, code) + 2;
    if (condRows + fewestTokens + 2 > geometry_.prefillLength) {
        throw ChatterboxError::textTooLong(fewestTokens, geometry_.prefillLength - 2 - condRows);
    }
    std::vector<std::int64_t> framed = {ChatterboxConstants::startTextToken};
    for (const std::int64_t id : models_.tokenizer->encode(normalised, code)) framed.push_back(id);
    framed.push_back(ChatterboxConstants::stopTextToken);
    const auto textTokens = static_cast<std::int64_t>(framed.size());
    const std::int64_t length = condRows + textTokens + 2;
    if (length > geometry_.prefillLength) {
        throw ChatterboxError::textTooLong(textTokens, geometry_.prefillLength - 2 - condRows);
    }

    Result result;
    MultiArray embeddings = makePrefillEmbeddings(framed);
    MultiArray inputLength({1}, MultiArrayDataType::int32);
    inputLength.dataAs<std::int32_t>()[0] = chatterboxGenInt32(length);
    const auto prefillStart = ChatterboxGenClock::now();
    std::shared_ptr<platform::ml::FeatureProvider> prefillOut = models_.prefill->prediction(
        platform::ml::DictionaryFeatureProvider(
            platform::ml::FeatureMap{{"inputs_embeds", embeddings}, {"input_length", inputLength}}));
    std::optional<MultiArray> logitsOut = prefillOut->multiArrayValue("logits");
    std::optional<MultiArray> attentionOut = prefillOut->multiArrayValue("align_attn");
    std::optional<MultiArray> keyCache = prefillOut->multiArrayValue("kv_k");
    std::optional<MultiArray> valueCache = prefillOut->multiArrayValue("kv_v");
    if (!logitsOut || !attentionOut || !keyCache || !valueCache) {
        throw ChatterboxError::processingFailed("prefill outputs missing");
    }
    std::vector<float> logits = ChatterboxCoreMLSupport::floats(*logitsOut);
    std::vector<std::vector<float>> attentionRows =
        ChatterboxAlignmentAnalyzer::prefillRows(ChatterboxCoreMLSupport::floats(*attentionOut), length);
    result.prefillSeconds = chatterboxGenSecondsSince(prefillStart);
    logitsOut.reset();
    attentionOut.reset();

    // A fresh state per call keeps one synthesis from continuing on another's caches. Seeding
    // reads the prefill's arrays, so they can be released only after it.
    std::shared_ptr<platform::ml::ModelState> state = models_.decode->makeState();
    ChatterboxCoreMLSupport::seedDecodeState(*state, *keyCache, *valueCache, geometry_.layerCount,
                                             geometry_.kvValuesPerLayer);
    // The prefill's caches are the largest arrays of the call; the state holds them now.
    keyCache.reset();
    valueCache.reset();
    prefillOut.reset();

    ChatterboxAlignmentAnalyzer analyzer(condRows, condRows + textTokens, ChatterboxConstants::stopSpeechToken);
    // With a context of 1000 and a prefill of 200, at most 799 steps run and the last position is
    // 998, unless maxNewTokens is smaller.
    const std::int64_t maxSteps = std::min(geometry_.maxContext - 1 - length, geometry_.maxNewTokens);
    MultiArray decodeEmbeddings({2, 1, geometry_.hiddenSize}, MultiArrayDataType::float32);
    MultiArray curLen({1}, MultiArrayDataType::int32);
    // The provider is built once and the loop rewrites the two arrays in place, which relies on
    // the map's arrays sharing their storage.
    const platform::ml::DictionaryFeatureProvider decodeInput(
        platform::ml::FeatureMap{{"inputs_embeds", decodeEmbeddings}, {"cur_len", curLen}});

    // The start token gives the analyzer a previous token on the first step and is part of the
    // history that sampling penalises.
    std::vector<std::int64_t> generated = {ChatterboxConstants::startSpeechToken};
    std::vector<std::int64_t> speech;
    std::uint64_t rng = seed;
    const auto decodeStart = ChatterboxGenClock::now();
    std::int64_t step = 0;
    for (;;) {
        chatterboxGenCheckLogitCount(logits.size(), step == 0 ? "prefill" : "decode");
        std::vector<float> guided = guidedLogits(logits, cfgWeight);
        // This must come before sampling, which overwrites guided with probabilities. The
        // attention rows belong to the same prediction as the logits, the prefill's on the first
        // step.
        analyzer.step(guided, attentionRows, generated.back());
        const std::int64_t token =
            sampleToken(guided, generated, temperature, repetitionPenalty, minP, topP, rng);
        generated.push_back(token);
        if (token == ChatterboxConstants::stopSpeechToken) break;
        // Other ids from the start token upwards are fed back to the decoder and kept in the
        // history but do not reach the flow.
        if (token < ChatterboxConstants::startSpeechToken) speech.push_back(token);

        writeDecodeEmbedding(decodeEmbeddings, token, step);
        // The prefill took positions 0 to length - 1, so the first sampled token goes to position
        // length.
        const std::int64_t position = length + step;
        curLen.dataAs<std::int32_t>()[0] = chatterboxGenInt32(position);
        const std::shared_ptr<platform::ml::FeatureProvider> stepOut = models_.decode->prediction(decodeInput, *state);
        const std::optional<MultiArray> stepLogits = stepOut->multiArrayValue("logits");
        const std::optional<MultiArray> stepAttention = stepOut->multiArrayValue("align_attn");
        if (!stepLogits || !stepAttention) throw ChatterboxError::processingFailed("decode outputs missing");
        logits = ChatterboxCoreMLSupport::floats(*stepLogits);
        attentionRows = {
            ChatterboxAlignmentAnalyzer::decodeRow(ChatterboxCoreMLSupport::floats(*stepAttention), position + 1)};
        // A geometry whose context leaves no room still takes the one step the prefill allows.
        if (step + 1 >= maxSteps) break;
        ++step;
    }
    result.decodeSeconds = chatterboxGenSecondsSince(decodeStart);
    // Neither exit of the loop increments step, so 1 is added: three speech tokens and a stop
    // token make 4 steps.
    result.decodeSteps = step + 1;

    if (speech.empty()) throw ChatterboxError::processingFailed("no speech tokens generated");
    const auto promptTokens = static_cast<std::int64_t>(models_.voice->promptTokens.size());
    const auto speechTokens = static_cast<std::int64_t>(speech.size());
    // The bucket has to hold the voice's prompt tokens as well, so a long prompt leaves less room
    // for speech.
    if (promptTokens + speechTokens > geometry_.flowTokenBucket) {
        throw ChatterboxError::generationTooLong(speechTokens, geometry_.flowTokenBucket - promptTokens);
    }
    result.speechTokenCount = speechTokens;

    const auto flowStart = ChatterboxGenClock::now();
    const MultiArray mel = runFlow(speech, rng);
    result.flowSeconds = chatterboxGenSecondsSince(flowStart);
    const auto vocoderStart = ChatterboxGenClock::now();
    result.samples = runVocoder(mel, 2 * speechTokens, rng);
    result.vocoderSeconds = chatterboxGenSecondsSince(vocoderStart);
    return result;
}

}  // namespace coravox
