/*
 * Turns audio into text with an encoder model that runs once per window and a decoder model that
 * runs once per token. Samples become mel features of a fixed length, the encoder turns these into
 * hidden states, and the decoder picks the best-scoring token step by step while its key and value
 * caches are passed in and out. Longer audio is cut into overlapping windows, each transcribed on
 * its own, and the token lists are joined before they become text. Models and vocabulary are
 * loaded beforehand and handed in by the caller; the decoding state lives inside a single call.
 */
#include "engine/asr-extra/cohere/cohere_pipeline.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>

#include "engine/asr-extra/cohere/cohere_asr_error.h"
#include "engine/foundation/audio/finite_samples.h"
#include "engine/foundation/audio/speech_energy.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/foundation/text/common_run_splice.h"
#include "engine/hub/models/model_names.h"
#include "platform/files/file_access.h"
#include "platform/json/json_decoding.h"
#include "platform/ml/feature_provider.h"
#include "platform/ml/float16.h"
#include "platform/ml/model_loader.h"
#include "platform/text/text.h"

namespace coravox {

namespace cohere_pipeline_local {

namespace fs = std::filesystem;
using platform::ml::DictionaryFeatureProvider;
using platform::ml::FeatureMap;
using platform::ml::Float16;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

// Has to equal the length of promptSequence: the decoding loop reads prompt[0] to prompt[9] by
// this number.
constexpr std::int64_t kCoherePromptLength = 10;
// The distance between chunk starts, 30 s at 16 kHz. What two chunks share is maxSamples minus
// this hop, so it must agree with chunkOverlapSeconds.
constexpr std::int64_t kCohereChunkHopSamples = 480000;
constexpr std::size_t kCohereMergeWindow = 32;
constexpr std::size_t kCohereMergeMinimumMatch = 4;
// Of those, as many as the 5 s the chunks share can hold.
constexpr std::size_t kCohereMergeSearchTokens =
    spliceWindowForOverlap(CohereAsrConfig::chunkOverlapSeconds, kCohereMergeWindow);
// Marks positions that attention should ignore; open ones stay at 0. The masks may be stored as
// float16, whose largest magnitude is 65504, so a much larger value would turn into infinity.
constexpr float kCohereMaskedValue = -10000.0f;
// Written only into the float score list, so the range of float16 doesn't matter here. It is
// finite, so the arg-max still works if every id is banned.
constexpr float kCohereBannedScore = -1.0e9f;
constexpr std::string_view kCohereWordBoundaryPiece = "\xE2\x96\x81";

const AppLogger& cohereLogger() {
    static const AppLogger logger("CoherePipeline");
    return logger;
}

// The steady clock never runs backwards, so differences are valid durations even if the system
// time is changed. A single value means nothing by itself.
double cohereNowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A decimal id with an optional sign, the whole key; none otherwise.
std::optional<std::int64_t> cohereParseTokenId(std::string_view key) {
    // from_chars accepts a leading minus but not a plus, so the plus is removed by hand. The digit
    // check after it keeps "+-7" from being read as -7.
    const bool plus = !key.empty() && key.front() == '+';
    if (plus) key.remove_prefix(1);
    if (key.empty() || (plus && (key.front() < '0' || key.front() > '9'))) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), value);
    // Both checks are needed: an overflowing number sets the error, while "7a" parses without one
    // but stops before the end of the key.
    if (error != std::errc() || end != key.data() + key.size()) return std::nullopt;
    return value;
}

// The byte of a "<0xHH>" piece.
std::optional<unsigned char> cohereBytePiece(std::string_view piece) {
    // The length is tested first, so piece[5] exists. "<0xE2>" passes and yields 226.
    if (piece.size() != 6 || piece.substr(0, 3) != "<0x" || piece[5] != '>') return std::nullopt;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(piece.data() + 3, piece.data() + 5, value, 16);
    // Both characters must be hex digits; "<0x4G>" stops after the 4 and is treated as ordinary
    // text.
    if (error != std::errc() || end != piece.data() + 5) return std::nullopt;
    return static_cast<unsigned char>(value);
}

// New storage comes zero-filled whatever the element type.
MultiArray cohereZeroArray(MultiArray::Shape shape, MultiArrayDataType type) {
    return MultiArray(std::move(shape), type);  // new storage is zero-filled
}

// The index counts elements in storage order. The masks have the shape {1, 1, 1, n}, so it equals
// the position along the last dimension.
void cohereSetMaskValue(MultiArray& array, std::size_t index, float value) {
    switch (array.dataType()) {
        case MultiArrayDataType::float16:
            // Float16 storage needs an explicit conversion, since the value arrives as a 32-bit
            // float.
            array.dataAs<Float16>()[index] = platform::ml::float32ToFloat16(value);
            break;
        case MultiArrayDataType::float32: array.dataAs<float>()[index] = value; break;
        default: array.setValue(index, value); break;
    }
}

// Writes only the first element, so the shape must describe exactly one, such as {1} or {1, 1}.
MultiArray cohereScalarInt(std::int32_t value, MultiArray::Shape shape) {
    MultiArray array(std::move(shape), MultiArrayDataType::int32);
    array.dataAs<std::int32_t>()[0] = value;
    return array;
}

std::vector<float> cohereScores(const MultiArray& logits) {
    std::vector<float> scores(logits.count());
    // A block copy ignores strides, so the two quick paths are limited to contiguous arrays. Other
    // layouts and element types go through floatValues.
    if (logits.isContiguous() && logits.dataType() == MultiArrayDataType::float32) {
        std::memcpy(scores.data(), logits.dataPointer(), scores.size() * sizeof(float));
    } else if (logits.isContiguous() && logits.dataType() == MultiArrayDataType::float16) {
        platform::ml::convertFloat16ToFloat32(logits.dataAs<Float16>(), scores.data(), scores.size());
    } else {
        scores = logits.floatValues();
    }
    return scores;
}

// Removes spaces and tabs only; line breaks at the ends stay. Text that is entirely blank becomes
// empty, because end stops at begin.
std::string cohereTrim(std::string text) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t begin = 0;
    while (begin < text.size() && isBlank(text[begin])) ++begin;
    std::size_t end = text.size();
    while (end > begin && isBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

}  // namespace cohere_pipeline_local

using namespace cohere_pipeline_local;

std::string_view compiledFileName(CoherePipeline::DecoderVariant variant) {
    return variant == CoherePipeline::DecoderVariant::v1
               ? ModelNames::CohereTranscribe::decoderCacheExternalCompiledFile
               : ModelNames::CohereTranscribe::decoderCacheExternalV2CompiledFile;
}

// A v2 decoder gets a self-attention mask of full length at each step, a v1 decoder one that grows
// by one position per step.
bool usesStaticSelfMask(CoherePipeline::DecoderVariant variant) {
    return variant == CoherePipeline::DecoderVariant::v2;
}

std::string_view variantName(CoherePipeline::DecoderVariant variant) {
    return variant == CoherePipeline::DecoderVariant::v1 ? "v1" : "v2";
}

// The extractor is shared and read-only. It must not be null, because transcribe calls it without
// a check.
CoherePipeline::CoherePipeline(std::shared_ptr<const CohereMelSpectrogram> mel) : melExtractor_(std::move(mel)) {}

CoherePipeline::LoadedModels CoherePipeline::loadModels(const fs::path& encoderDir, const fs::path& decoderDir,
                                                        const fs::path& vocabDir, DecoderVariant decoderVariant,
                                                        platform::ml::ComputeUnits computeUnits) {
    platform::ml::ModelConfiguration configuration;
    configuration.computeUnits = computeUnits;
    const fs::path encoderPath = encoderDir / std::string(ModelNames::CohereTranscribe::encoderCompiledFile);
    const fs::path decoderPath = decoderDir / std::string(compiledFileName(decoderVariant));
    // Checked before the encoder is loaded, so a missing decoder fails early and the message names
    // the variant that was asked for.
    if (!platform::fileExists(decoderPath)) {
        throw CohereAsrError::modelNotFound("Decoder not found at " + decoderPath.string() + " (variant: " +
                                            std::string(variantName(decoderVariant)) + ").");
    }
    cohereLogger().info("Loading encoder from " + encoderPath.string());
    LoadedModels models;
    models.encoder = platform::ml::loadModel(encoderPath, configuration);
    cohereLogger().info("Loading decoder from " + decoderPath.string());
    models.decoder = platform::ml::loadModel(decoderPath, configuration);
    // transcribe hands the caches to the decoder as named inputs on every step, so a decoder
    // without them can't be used. The first layer's key cache stands for them all here.
    if (!models.decoder->modelDescription().inputDescriptionsByName.contains("k_cache_0")) {
        throw CohereAsrError::decodingFailed("Decoder at " + decoderPath.string() +
                                             " is not cache-external (missing k_cache_0).");
    }
    models.vocabulary = loadVocabulary(vocabDir);
    models.decoderVariant = decoderVariant;
    return models;
}

CoherePipeline::Vocabulary CoherePipeline::loadVocabulary(const fs::path& vocabDir) {
    const nlohmann::json document =
        platform::parseBoundedJson(platform::readFile(vocabDir / std::string(ModelNames::CohereTranscribe::vocab)));
    // A single value that is not a string rejects the whole file. An empty object passes and gives
    // an empty vocabulary.
    const bool allStrings = document.is_object() && std::all_of(document.begin(), document.end(),
                                                                [](const nlohmann::json& v) { return v.is_string(); });
    if (!allStrings) throw CohereAsrError::modelNotFound("Invalid vocab.json format");
    Vocabulary vocabulary;
    // Two keys for one id ("7" and "+7"): the first in key order is kept.
    for (const auto& [key, value] : document.items()) {
        // Keys that are not decimal ids are skipped without an error.
        if (const auto id = cohereParseTokenId(key)) vocabulary.emplace(*id, value.get<std::string>());
    }
    cohereLogger().info("Loaded vocabulary with " + std::to_string(vocabulary.size()) + " tokens");
    return vocabulary;
}

// Scales the valid mel frames to the encoder's time steps and rounds up, so a partly filled step
// still counts. If 3500 mel frames map to 350 steps, 1001 valid frames give 100.1 and thus 101.
// The result is at most encoderSeqLen but never below 1.
std::int64_t CoherePipeline::encoderValidFrames(std::int64_t featureLength, std::int64_t encoderSeqLen,
                                                std::int64_t melFrames, std::int64_t encoderFrames) {
    const double scaled = std::ceil(static_cast<double>(featureLength) * static_cast<double>(encoderFrames) /
                                    static_cast<double>(melFrames));
    return std::max<std::int64_t>(1, std::min<std::int64_t>(encoderSeqLen, static_cast<std::int64_t>(scaled)));
}

void CoherePipeline::applyRepetitionPenalty(std::span<float> scores, std::span<const std::int32_t> history,
                                            float penalty) {
    if (penalty == 1.0f || history.empty()) return;
    // The set makes the penalty independent of how often an id occurred; without it, an id seen
    // three times would be penalised three times.
    const std::set<std::int32_t> distinct(history.begin(), history.end());
    for (const std::int32_t id : distinct) {
        if (id < 0 || static_cast<std::size_t>(id) >= scores.size()) continue;
        float& score = scores[static_cast<std::size_t>(id)];
        // Dividing a negative score would raise it, so negative ones are multiplied. With a
        // penalty of 2, a score of 3 becomes 1.5 and -3 becomes -6; both drop.
        score = score >= 0 ? score / penalty : score * penalty;
    }
}

// Bans tokens that would repeat an n-gram already in the history. With history 5 6 7 5 6 and n = 3
// the suffix is 5 6; it also occurs at the start, where 7 follows, so 7 is banned.
void CoherePipeline::applyNoRepeatNgram(std::span<float> scores, std::span<const std::int32_t> history,
                                        std::int64_t n) {
    const auto length = static_cast<std::int64_t>(history.size());
    // Zero or a negative n turns the rule off. A history shorter than n - 1 has no full suffix to
    // compare.
    if (n <= 0 || length < n - 1) return;
    const auto ban = [&](std::int32_t id) {
        if (id >= 0 && static_cast<std::size_t>(id) < scores.size()) {
            scores[static_cast<std::size_t>(id)] = kCohereBannedScore;
        }
    };
    // With n = 1 the suffix is empty and matches everywhere, so each id in the history is banned.
    if (n == 1) {
        for (const std::int32_t id : history) ban(id);
        return;
    }
    const auto suffix = history.subspan(static_cast<std::size_t>(length - (n - 1)));
    // The bound keeps the token after the window inside the history, so the suffix is never
    // matched against itself.
    for (std::int64_t i = 0; i + n <= length; ++i) {
        const auto window = history.subspan(static_cast<std::size_t>(i), static_cast<std::size_t>(n - 1));
        if (std::equal(window.begin(), window.end(), suffix.begin())) ban(history[static_cast<std::size_t>(i + n - 1)]);
    }
}

// Joins pieces into text. Byte pieces are collected first and checked as one run, because a
// character can span several tokens: <0xC3> and <0xA9> together form one letter, while neither is
// valid UTF-8 alone.
std::string CoherePipeline::detokenize(std::span<const std::int32_t> ids, const Vocabulary& vocabulary) {
    std::string text;
    std::string bytes;
    const auto flush = [&] {
        if (bytes.empty()) return;
        text += platform::text::wellFormedUtf8(bytes);
        bytes.clear();
    };
    for (const std::int32_t id : ids) {
        // Skips ids up to and including the start token. This and the other skips don't flush, so
        // a skipped token between two byte pieces doesn't break their run.
        if (id <= CohereAsrConfig::SpecialTokens::startToken) continue;
        const auto found = vocabulary.find(id);
        if (found == vocabulary.end()) continue;
        const std::string& piece = found->second;
        if (piece.empty() || piece.starts_with("<|")) continue;
        if (const auto byte = cohereBytePiece(piece)) {
            bytes.push_back(static_cast<char>(*byte));
            continue;
        }
        flush();
        text += piece;
    }
    // Bytes at the very end have no following piece to trigger the flush.
    flush();
    std::string spaced;
    spaced.reserve(text.size());
    // Works on the joined text, where a boundary mark at the very beginning becomes a leading
    // space that the trim removes. Near the end, compare sees fewer bytes than the mark has and
    // reports no match.
    for (std::size_t i = 0; i < text.size();) {
        if (text.compare(i, kCohereWordBoundaryPiece.size(), kCohereWordBoundaryPiece) == 0) {
            spaced.push_back(' ');
            i += kCohereWordBoundaryPiece.size();
        } else {
            spaced.push_back(text[i++]);
        }
    }
    return cohereTrim(std::move(spaced));
}

// Uses the same search window and minimum match as the joiner in transcribeLong; keep the two in
// step.
std::vector<std::int32_t> CoherePipeline::mergeTokens(const std::vector<std::int32_t>& previous,
                                                      const std::vector<std::int32_t>& next) {
    return spliceAtCommonRun(previous, next, kCohereMergeSearchTokens, kCohereMergeMinimumMatch);
}

// Returns half-open sample ranges and at least one, even for no audio or a negative count. With
// maxSamples at 560000, 1000000 samples give 0 to 560000 and 480000 to 1000000.
std::vector<std::pair<std::int64_t, std::int64_t>> CoherePipeline::chunkRanges(std::int64_t sampleCount) {
    const std::int64_t count = std::max<std::int64_t>(sampleCount, 0);
    if (count <= CohereAsrConfig::maxSamples) return {{0, count}};
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    for (std::int64_t start = 0;; start += kCohereChunkHopSamples) {
        const std::int64_t end = std::min(count, start + CohereAsrConfig::maxSamples);
        ranges.emplace_back(start, end);
        // Stopping at the first range that reaches the end avoids a further one lying wholly
        // inside it. The last range may be short but is always longer than the overlap, as the
        // range before it ended too early.
        if (end == count) break;
    }
    return ranges;
}

CoherePipeline::TranscriptionResult CoherePipeline::transcribe(std::span<const float> audio,
                                                               const LoadedModels& models,
                                                               CohereAsrConfig::Language language,
                                                               std::int64_t maxNewTokens, float repetitionPenalty,
                                                               std::int64_t noRepeatNgram) const {
    const double t0 = cohereNowSeconds();
    // A non-finite sample is silence: the per-band mean would spread it over every frame.
    const FiniteSamples finite(audio);
    CohereMelSpectrogram::Output features = melExtractor_->compute(finite.view());
    auto [mel, featureLength] =
        CohereMelSpectrogram::padOrTruncate(std::move(features.mel), features.validFrames, fixedMelFrames);
    // With a hop of 160 samples, 159 samples have no valid frame and end here, before the encoder
    // runs on pure padding.
    if (featureLength < 1) throw CohereAsrError::invalidInput("Audio too short to extract mel features");

    const double t1 = cohereNowSeconds();
    MultiArray inputFeatures({1, CohereAsrConfig::numMelBins, fixedMelFrames}, MultiArrayDataType::float32);
    float* destination = inputFeatures.dataAs<float>();
    const std::size_t bands = std::min<std::size_t>(mel.size(), CohereAsrConfig::numMelBins);
    for (std::size_t b = 0; b < bands; ++b) {
        // Bands are stored one after another, so each must have exactly fixedMelFrames values,
        // which padOrTruncate ensures. At 3500 frames, band 2 starts at element 7000.
        std::copy(mel[b].begin(), mel[b].end(), destination + b * static_cast<std::size_t>(fixedMelFrames));
    }
    const DictionaryFeatureProvider encoderInput(FeatureMap{
        {"input_features", inputFeatures},
        {"feature_length", cohereScalarInt(static_cast<std::int32_t>(featureLength), {1})},
    });
    const auto encoded = models.encoder->prediction(encoderInput);
    const auto hiddenValue = encoded->featureValue("hidden_states");
    const auto hidden = hiddenValue ? hiddenValue->multiArrayValue() : std::nullopt;
    if (!hidden) throw CohereAsrError::encodingFailed("Encoder output missing 'hidden_states'");
    // A rank below two has no sequence length to read.
    if (hidden->shape().size() < 2) {
        throw CohereAsrError::encodingFailed("Encoder output 'hidden_states' has shape " +
                                             platform::ml::describeShape(hidden->shape()) +
                                             ", which has no sequence dimension");
    }
    const std::int64_t encSeqLen = hidden->shape()[1];
    const std::int64_t validEncoderFrames = encoderValidFrames(featureLength, encSeqLen, fixedMelFrames, encoderFrames);
    const double t2 = cohereNowSeconds();

    // Generation.
    const auto& inputs = models.decoder->modelDescription().inputDescriptionsByName;
    // The type the decoder declares for its first cache is used for all caches and masks; float16
    // applies if it declares none.
    MultiArrayDataType cacheType = MultiArrayDataType::float16;
    if (const auto found = inputs.find("k_cache_0"); found != inputs.end() && found->second.multiArrayConstraint) {
        cacheType = found->second.multiArrayConstraint->dataType;
    }
    // The caches have room for maxSeqLen positions from the start, so their shape doesn't depend
    // on the step.
    const MultiArray::Shape cacheShape{1, CohereAsrConfig::numDecoderHeads, CohereAsrConfig::maxSeqLen,
                                       CohereAsrConfig::headDim};
    const auto layers = static_cast<std::size_t>(CohereAsrConfig::numDecoderLayers);
    std::vector<MultiArray> keyCaches, valueCaches;
    std::vector<std::string> keyNames, valueNames;
    for (std::size_t layer = 0; layer < layers; ++layer) {
        keyCaches.push_back(cohereZeroArray(cacheShape, cacheType));
        valueCaches.push_back(cohereZeroArray(cacheShape, cacheType));
        keyNames.push_back("k_cache_" + std::to_string(layer));
        valueNames.push_back("v_cache_" + std::to_string(layer));
    }
    MultiArray crossMask = cohereZeroArray({1, 1, 1, encSeqLen}, cacheType);
    // encoderValidFrames never returns less than 1, so this second clamp matters when the encoder
    // returns a sequence of length 0.
    const std::int64_t crossValid = std::max<std::int64_t>(0, std::min(validEncoderFrames, encSeqLen));
    // Hides the steps that come from padding. With 350 steps of which 101 are valid, positions 101
    // to 349 are masked.
    for (std::int64_t i = crossValid; i < encSeqLen; ++i) {
        cohereSetMaskValue(crossMask, static_cast<std::size_t>(i), kCohereMaskedValue);
    }

    const auto prompt = CohereAsrConfig::promptSequence(language);
    // Counts decoder steps, prompt included, and is capped because the caches and the static mask
    // have only maxSeqLen positions.
    const std::int64_t limit = std::min<std::int64_t>(kCoherePromptLength + maxNewTokens, CohereAsrConfig::maxSeqLen);
    const bool staticMask = usesStaticSelfMask(models.decoderVariant);
    std::vector<std::int32_t> history;
    std::vector<std::int32_t> generated;
    // t3 is taken before detokenizing, so building the text counts only towards the total. The
    // same holds for the mel features, which are computed before t1.
    const auto finish = [&](double t3) {
        TranscriptionResult result;
        result.tokenIds = generated;
        result.text = detokenize(generated, models.vocabulary);
        const double t4 = cohereNowSeconds();
        result.encoderSeconds = t2 - t1;
        result.decoderSeconds = t3 - t2;
        result.totalSeconds = t4 - t0;
        return result;
    };
    // The loop ends on step + 1 == limit, which a limit of zero or less would never meet, so that
    // case is answered here with an empty result.
    if (limit <= 0) return finish(cohereNowSeconds());

    std::int32_t fed = prompt[0];
    for (std::int64_t step = 0;; ++step) {
        // Lets the decoder see the positions up to the current step. At step 2 the static mask
        // leaves 0 to 2 open and blocks the rest, while the growing one has three entries, all
        // open.
        MultiArray selfMask = staticMask ? cohereZeroArray({1, 1, 1, CohereAsrConfig::maxSeqLen}, cacheType)
                                         : cohereZeroArray({1, 1, 1, step + 1}, cacheType);
        if (staticMask) {
            for (std::int64_t i = step + 1; i < CohereAsrConfig::maxSeqLen; ++i) {
                cohereSetMaskValue(selfMask, static_cast<std::size_t>(i), kCohereMaskedValue);
            }
        }
        FeatureMap decoderInputs{
            {"input_id", cohereScalarInt(fed, {1, 1})},
            {"position_id", cohereScalarInt(static_cast<std::int32_t>(step), {1, 1})},
            {"encoder_hidden_states", *hidden},
            {"cross_attention_mask", crossMask},
            {"attention_mask", selfMask},
        };
        for (std::size_t layer = 0; layer < layers; ++layer) {
            decoderInputs.emplace(keyNames[layer], keyCaches[layer]);
            decoderInputs.emplace(valueNames[layer], valueCaches[layer]);
        }
        const auto decoded = models.decoder->prediction(DictionaryFeatureProvider(std::move(decoderInputs)));

        const auto logitsValue = decoded->featureValue("logits");
        const auto logits = logitsValue ? logitsValue->multiArrayValue() : std::nullopt;
        if (!logits) throw CohereAsrError::decodingFailed("Decoder output missing 'logits'");
        std::vector<float> scores = cohereScores(*logits);
        // An empty score list has no arg-max to read.
        if (scores.empty()) throw CohereAsrError::decodingFailed("Decoder output 'logits' is empty");
        applyRepetitionPenalty(scores, history, repetitionPenalty);
        applyNoRepeatNgram(scores, history, noRepeatNgram);
        // Greedy choice: the highest score wins, and on a tie the lowest id, because max_element
        // returns the first maximum.
        auto next = static_cast<std::int32_t>(std::max_element(scores.begin(), scores.end()) - scores.begin());

        history.push_back(fed);
        // Steps 0 to 8 only feed the prompt into the caches, and their winners are dropped. Step 9
        // feeds the last prompt token, so its winner is the first generated one. The end token
        // stops decoding without being added to the output.
        if (step >= kCoherePromptLength - 1) {
            if (next == CohereAsrConfig::SpecialTokens::eosToken) return finish(cohereNowSeconds());
            generated.push_back(next);
        }
        for (std::size_t layer = 0; layer < layers; ++layer) {
            const auto key = decoded->featureValue(keyNames[layer] + "_out");
            const auto value = decoded->featureValue(valueNames[layer] + "_out");
            const auto keyArray = key ? key->multiArrayValue() : std::nullopt;
            const auto valueArray = value ? value->multiArrayValue() : std::nullopt;
            if (!keyArray || !valueArray) {
                throw CohereAsrError::decodingFailed("Missing updated cache for layer " + std::to_string(layer));
            }
            // The updated caches become the next step's input. A missing one throws, since going
            // on with the old cache would lose the token just fed.
            keyCaches[layer] = *keyArray;
            valueCaches[layer] = *valueArray;
        }
        // While the prompt lasts, its next token replaces the decoder's choice; at step 8 this is
        // prompt[9], the last one.
        if (step < kCoherePromptLength - 1) next = prompt[static_cast<std::size_t>(step + 1)];
        if (step + 1 == limit) return finish(cohereNowSeconds());
        fed = next;
    }
}

CoherePipeline::TranscriptionResult CoherePipeline::transcribeLong(std::span<const float> samples,
                                                                   const LoadedModels& models,
                                                                   CohereAsrConfig::Language language,
                                                                   std::int64_t maxNewTokens, float repetitionPenalty,
                                                                   std::int64_t noRepeatNgram) const {
    const double t0 = cohereNowSeconds();
    const FiniteSamples finite(samples);  // a non-finite sample is silence, in the seams' audio too
    const std::span<const float> audio = finite.view();
    // Audio that fits one window needs no joining, and its result comes back unchanged, timings
    // included.
    if (static_cast<std::int64_t>(audio.size()) <= CohereAsrConfig::maxSamples) {
        return transcribe(audio, models, language, maxNewTokens, repetitionPenalty, noRepeatNgram);
    }
    TranscriptionResult result;
    WindowTokenJoiner<std::int32_t> merged(kCohereMergeSearchTokens, kCohereMergeMinimumMatch);
    // Both start at 0, so the first chunk has an empty shared part and an empty previous one.
    std::int64_t previousStart = 0;
    std::int64_t previousEnd = 0;
    for (const auto& [start, end] : chunkRanges(static_cast<std::int64_t>(audio.size()))) {
        const auto chunk = audio.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
        // Each chunk starts with fresh caches and its own maxNewTokens budget. An error in one
        // chunk leaves this function, and the text gathered so far is lost.
        TranscriptionResult part = transcribe(chunk, models, language, maxNewTokens, repetitionPenalty, noRepeatNgram);
        result.encoderSeconds += part.encoderSeconds;
        result.decoderSeconds += part.decoderSeconds;
        // The audio this chunk shares with the one before, heard against the quieter chunk's own
        // level; without speech, it shares no words.
        const auto shared = audio.subspan(static_cast<std::size_t>(start),
                                          static_cast<std::size_t>(std::max<std::int64_t>(previousEnd - start, 0)));
        const auto previous = audio.subspan(static_cast<std::size_t>(previousStart),
                                            static_cast<std::size_t>(previousEnd - previousStart));
        // The tokens are moved out here, so part.tokenIds must not be read afterwards.
        merged.add(std::move(part.tokenIds), sharedAudioHoldsSpeech(previous, chunk, shared));
        previousStart = start;
        previousEnd = end;
    }
    // The text is built from the joined tokens, not from the chunks' texts, which would repeat the
    // words of the overlap.
    result.text = detokenize(merged.tokens(), models.vocabulary);
    result.tokenIds = merged.tokens();
    // Measured over the whole call, so it also covers mel extraction, joining and text building,
    // and exceeds the sum of encoder and decoder time.
    result.totalSeconds = cohereNowSeconds() - t0;
    return result;
}

}  // namespace coravox
