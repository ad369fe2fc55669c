/*
 * Turns English text or a ready phoneme string into audio samples, one chunk at a time. Text is
 * split into sentences, each sentence becomes phonemes, and long phoneme strings are cut into
 * chunks that the vocabulary encodes as ids. For each chunk the text model gives durations and
 * per-token features; the features are repeated to frame length and go with seeded noise into the
 * acoustic model. initialize() has to come first, because text needs the front end and every
 * synthesis needs the loaded store. The mutex covers just the cached phonemizer and the ready
 * flag, so slow work runs outside it.
 */
#include "engine/tts-kokoro/ruradir/ruradir_manager.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <unordered_set>
#include <utility>

#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/ml/finite_model_output.h"
#include "engine/tts-frontend/english_text_normalizer.h"
#include "engine/tts-frontend/g2p_model.h"
#include "engine/tts-frontend/text_chunker.h"
#include "engine/tts-kokoro/kokoro_ane_resource_downloader.h"
#include "engine/tts-kokoro/kokoro_ane_vocab.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/ml/multi_array.h"
#include "platform/text/text.h"

namespace coravox {

using platform::ml::DictionaryFeatureProvider;
using platform::ml::FeatureMap;
using platform::ml::FeatureProvider;
using platform::ml::Model;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

namespace {

// The shortest text that reads back as the same float, whole numbers with ".0" ("0.0", "nan").
std::string ruradirFloatText(float value) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, error == std::errc() ? end : buffer);
    // 2.0 prints as "2" and becomes "2.0", while 1e+30 already has an "e" and stays. "nan" and
    // "inf" fail the finite test and get no suffix.
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

// Whatever the model throws leaves here as a RuradirError of the prediction kind, carrying the
// description of the original error.
std::shared_ptr<FeatureProvider> ruradirPredict(const Model& model, FeatureMap inputs) {
    const DictionaryFeatureProvider provider(std::move(inputs));
    try {
        return model.prediction(provider);
    } catch (...) {
        throw RuradirError::predictionFailed(describeError(std::current_exception()));
    }
}

// [1, channels, total]: each value of a channel-major channels × positions array repeated
// frames[t] times, written straight into the model input.
MultiArray ruradirLengthRegulated(const std::vector<float>& values, std::int64_t channels,
                                  const std::vector<std::int64_t>& frames, std::int64_t total) {
    MultiArray array({1, channels, total}, MultiArrayDataType::float32);
    const std::size_t positions = frames.size();
    float* out = array.dataAs<float>();
    for (std::size_t c = 0; c < static_cast<std::size_t>(channels); ++c) {
        const float* row = values.data() + c * positions;
        // fill_n returns the position after its last write, so `out` runs through all channel rows
        // without a gap. Frames {2, 1} turn the row {a, b} into a, a, b. The counts have to add up
        // to `total`, or the writes would not match the array's size.
        for (std::size_t t = 0; t < positions; ++t) out = std::fill_n(out, frames[t], row[t]);
    }
    return array;
}

bool isRuradirLineBreak(std::string_view character) { return platform::text::isNewline(character); }

bool endsRuradirSentence(std::string_view character) {
    return character == "." || character == "!" || character == "?" || character == "\u2026";
}

}  // namespace

// The state moves on by the gamma before it is mixed, wrapping as unsigned arithmetic does, so it
// depends only on the seed and the number of draws. Results run from 2^-24 to exactly 1.
float RuradirNoise::nextUniform() {
    state_ += goldenGamma;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // 24 bits fit a float exactly; adding 1 keeps the logarithm of Box–Muller finite.
    return static_cast<float>((z >> 40) + 1) * 0x1p-24f;
}

// Each pair takes two draws even when its sine is dropped, so five values use up six draws, and a
// shorter fill from the same state is a prefix of a longer one.
void RuradirNoise::fill(std::span<float> values) {
    for (std::size_t i = 0; i < values.size(); i += 2) {
        const float u1 = nextUniform();
        const float u2 = nextUniform();
        // The smallest draw, 2^-24, gives a radius of about 5.77, which bounds every noise value;
        // a draw of 1 gives zero.
        const float r = std::sqrt(-2.0f * std::log(u1));
        // More digits of two pi would round to the next float and change the samples a seed gives.
        const float a = u2 * 6.283185f;
        values[i] = r * std::cos(a);
        if (i + 1 < values.size()) values[i + 1] = r * std::sin(a);
    }
}

std::vector<float> RuradirNoise::gaussian(std::size_t count, std::uint64_t seed) {
    std::vector<float> values(count);
    RuradirNoise(seed).fill(values);
    return values;
}

// store_ copies `context` before context_ moves from it. Members initialise in the order they are
// declared, so context_ must stay declared after store_.
RuradirManager::RuradirManager(RuradirVariant variant, std::optional<std::filesystem::path> directory,
                               platform::ml::ComputeUnits computeUnits, ModelHub::TransferContext context)
    : logger_(std::string("RuradirManager")),
      store_(variant, std::move(directory), computeUnits, context),
      context_(std::move(context)) {}

void RuradirManager::initialize() {
    store_.loadIfNeeded();
    // The store is loaded on every call, since cleanup() unloads it, but the front end is prepared
    // only until the flag is set.
    if (frontendReady()) return;
    KokoroAneResourceDownloader::ensureG2PAssets(std::nullopt, {}, context_);
    G2PModel::shared()->loadVocabulary();
    // Only fetched here; the phonemizer asks again for the folder when it is built.
    (void)KokoroAneResourceDownloader::ensureEnglishLexicon(std::nullopt, context_);
    {
        // The flag is set last: if a step above throws, it stays false and the next initialize()
        // tries the front end again.
        std::lock_guard lock(mutex_);
        englishFrontendReady_ = true;
    }
    logger_.notice(std::string("Ruradir ") + std::string(rawValue(store_.variant())) + " initialized");
}

// Asks the store for its models and reads a RuradirError as "no". Other exceptions pass through,
// and the state of the front end plays no part.
bool RuradirManager::isAvailable() const {
    try {
        (void)store_.models();
        return true;
    } catch (const RuradirError&) {
        return false;
    }
}

bool RuradirManager::frontendReady() const {
    // The mutex is not recursive, so a caller must not already hold it.
    std::lock_guard lock(mutex_);
    return englishFrontendReady_;
}

// Looks for the cached phonemizer, then builds one without holding the lock, and takes the lock
// again just to publish it. Failures to read the vocabulary or the lexicon lower the quality of
// the result instead of failing the call.
std::shared_ptr<const KokoroAneEnglishPhonemizer> RuradirManager::loadEnglishPhonemizer() {
    {
        std::lock_guard lock(mutex_);
        if (englishPhonemizer_) return englishPhonemizer_;
    }
    auto withoutLexicon = [](KokoroAneEnglishPhonemizer::CharacterSet punctuation) {
        return std::make_shared<const KokoroAneEnglishPhonemizer>(KokoroAneEnglishPhonemizer::WordMap{},
                                                                  KokoroAneEnglishPhonemizer::WordMap{},
                                                                  KokoroAneEnglishPhonemizer::CustomLexicon{},
                                                                  std::move(punctuation));
    };
    auto warn = [this](const std::exception& error) {
        logger_.warning(std::string("English lexicon unavailable (") + error.what() + "); using BART G2P only");
    };

    // Without a vocabulary there is neither a punctuation set nor a token set to load the lexicon
    // with, so this fallback starts with both empty.
    KokoroAneVocab vocabulary;
    try {
        vocabulary = store_.vocabulary();
    } catch (const std::exception& error) {
        warn(error);
        return withoutLexicon({});
    }
    KokoroAneEnglishPhonemizer::CharacterSet punctuation;
    std::unordered_set<std::string> tokens;
    // Every vocabulary entry counts as a token; those that are not letters, numbers or white space
    // also count as punctuation. "." lands in both sets, "a" only in the first.
    for (const auto& [character, id] : vocabulary.map()) {
        tokens.insert(character);
        if (!platform::text::isLetter(character) && !platform::text::isNumber(character) &&
            !platform::text::isWhitespace(character))
            punctuation.insert(character);
    }

    const auto lexiconFile = KokoroAneResourceDownloader::ensureEnglishLexicon(std::nullopt, context_);
    // A missing lexicon file is not an error here: the phonemizer still gets the vocabulary's
    // punctuation, and this function logs no warning.
    if (!lexiconFile) return withoutLexicon(std::move(punctuation));
    try {
        englishLexiconCache_.ensureLoaded(lexiconFile->parent_path(), tokens);
    } catch (const std::exception& error) {
        warn(error);
        return withoutLexicon(std::move(punctuation));
    }
    LexiconAssetCache::Lexicons lexicons = englishLexiconCache_.lexicons();
    auto phonemizer = std::make_shared<const KokoroAneEnglishPhonemizer>(
        std::move(lexicons.word), std::move(lexicons.caseSensitive), KokoroAneEnglishPhonemizer::CustomLexicon{},
        std::move(punctuation));
    std::lock_guard lock(mutex_);
    // Another thread may have published its phonemizer while this one was being built. The first
    // one wins and the later one is dropped, so the callers share one object.
    if (!englishPhonemizer_) englishPhonemizer_ = std::move(phonemizer);
    return englishPhonemizer_;
}

// The flag is checked before the phonemizer is built, because a fallback phonemizer could
// otherwise be made with no G2P assets prepared.
std::string RuradirManager::phonemes(std::string_view text) {
    if (!frontendReady()) throw RuradirError::notInitialized();
    const auto phonemizer = loadEnglishPhonemizer();
    std::string result = phonemizer->phonemize(normalizeEnglishForSynthesis(text));
    // The replacements run on the finished string, so they cover lexicon words and G2P output
    // alike.
    result = platform::text::replacingAll(std::move(result), "\u027E", "T");
    result = platform::text::replacingAll(std::move(result), "\u0294", "t");
    return result;
}

// Walks the text by grapheme and closes a sentence at a line break, or at white space whose
// previous character ends a sentence. "3.5" stays whole because a digit follows the stop, and a
// closing quote after a stop also keeps the sentence going, since `last` is then the quote.
std::vector<std::string> RuradirManager::splitSentences(std::string_view text) {
    std::vector<std::string> sentences;
    std::string current;
    std::string last;
    bool skippingWhitespace = false;
    auto finish = [&] {
        std::string trimmed = platform::text::trimmingWhitespaceAndNewlines(current);
        if (!trimmed.empty()) sentences.push_back(std::move(trimmed));
        current.clear();
        last.clear();
    };
    for (const std::string& character : platform::text::graphemes(text)) {
        const bool whitespace = platform::text::isWhitespace(character);
        // Swallows the rest of a run of white space after a break, so the next sentence starts at
        // its first visible character.
        if (skippingWhitespace && whitespace) continue;
        skippingWhitespace = false;
        if (isRuradirLineBreak(character) || (whitespace && endsRuradirSentence(last))) {
            finish();
            skippingWhitespace = true;
            continue;
        }
        current += character;
        last = character;
    }
    // Text that ends without a break still has its last sentence pending here.
    finish();
    return sentences;
}

// A full chunk of 510 scalars becomes 512 ids once encoded, the most runModels accepts.
std::vector<std::string> RuradirManager::phonemeChunks(std::string_view phonemes) {
    return chunkTextForSynthesis(phonemes, RuradirConstants::maxPhonemeLength, synthesisBreakCharacters(), true);
}

std::vector<float> RuradirManager::synthesize(std::string_view text, float speed, std::uint64_t noiseSeed,
                                              std::stop_token stop) {
    std::vector<std::string> chunks;
    // All sentences are phonemized before the first model run, so a front-end error comes before
    // any audio is made. The stop token is not looked at during this part.
    for (const std::string& sentence : splitSentences(text)) {
        for (std::string& chunk : phonemeChunks(phonemes(sentence))) chunks.push_back(std::move(chunk));
    }
    return synthesizeChunks(chunks, speed, noiseSeed, stop);
}

std::vector<float> RuradirManager::synthesize(Phonemes phonemes, float speed, std::uint64_t noiseSeed,
                                              std::stop_token stop) {
    return synthesizeChunks(phonemeChunks(phonemes.text), speed, noiseSeed, stop);
}

std::vector<float> RuradirManager::synthesizeChunks(const std::vector<std::string>& chunks, float speed,
                                                    std::uint64_t noiseSeed, const std::stop_token& stop) {
    // Fetched once, ahead of the loop, so all chunks use the same models and an unloaded store is
    // reported even when there are no chunks.
    const RuradirModels models = store_.models();
    const KokoroAneVocab vocabulary = store_.vocabulary();
    std::vector<float> samples;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        // Checked between chunks only; a model run that has begun is finished first. Samples
        // already collected are lost with the exception.
        platform::throwIfCancelled(stop);
        const std::vector<std::int32_t> ids = vocabulary.encode(chunks[i]);
        // Fewer than three ids means nothing to speak, and runModels would throw. The skipped
        // chunk still uses up its index, so later chunks keep their seeds.
        if (ids.size() < 3) continue;
        const std::vector<float> audio =
            runModels(speed, ids, noiseSeed + static_cast<std::uint64_t>(i), *models.text, *models.acoustic);
        samples.insert(samples.end(), audio.begin(), audio.end());
    }
    if (samples.empty()) throw RuradirError::inputProcessingFailed("no speakable phonemes in input");
    return samples;
}

std::vector<std::int64_t> RuradirManager::frameDurations(std::span<const float> rawDurations, float speed) {
    // Every whole float below 2^63 converts to int64 exactly.
    constexpr float limit = 0x1p63f;
    std::vector<std::int64_t> frames;
    frames.reserve(rawDurations.size());
    std::int64_t total = 0;
    for (std::size_t t = 0; t < rawDurations.size(); ++t) {
        const float raw = rawDurations[t];
        if (!std::isfinite(raw))
            throw RuradirError::predictionFailed("duration at position " + std::to_string(t) + " is not finite (" +
                                                 ruradirFloatText(raw) + ")");
        // Under the default rounding mode ties go to the even number: 5 / 2 = 2.5 gives 2, while
        // 3.5 gives 4.
        const float rounded = std::nearbyint(raw / speed);
        // Written as a negation so that NaN is refused along with infinity. A finite value can
        // still get here as infinity, as 3e38 / 0.01 does.
        if (!(rounded < limit))
            throw RuradirError::predictionFailed("duration " + ruradirFloatText(raw) + " at position " +
                                                 std::to_string(t) + " is too large for a frame count at speed " +
                                                 ruradirFloatText(speed));
        // Negative and tiny values become one frame, so no token vanishes; this also keeps huge
        // negative values away from the cast.
        const std::int64_t count = rounded < 1.0f ? 1 : static_cast<std::int64_t>(rounded);
        if (__builtin_add_overflow(total, count, &total))
            throw RuradirError::predictionFailed("predicted durations add up past the largest frame count");
        frames.push_back(count);
    }
    // Compared after the loop so that the error can give the full sum.
    if (total > RuradirConstants::maxFrames) throw RuradirError::durationOverflow(total, RuradirConstants::maxFrames);
    return frames;
}

std::vector<float> RuradirManager::readOutput(const FeatureProvider& result, std::string_view name,
                                              std::int64_t channels, std::int64_t length) {
    const std::string quoted = "output '" + std::string(name) + "'";
    const std::optional<MultiArray> array = result.multiArrayValue(name);
    if (!array) throw RuradirError::predictionFailed("missing " + quoted);
    if (array->dataType() != MultiArrayDataType::float32)
        throw RuradirError::predictionFailed(quoted + " is not float32");
    const MultiArray::Shape& shape = array->shape();
    std::int64_t product = 1;
    for (const std::int64_t dimension : shape) product *= dimension;
    // Leading dimensions are free as long as they multiply to `channels`: [1, 224, n] and [224, n]
    // both pass. The element count alone is not enough, since [1, 2, 1200] also holds 2400 values.
    // The empty test comes first because back() needs an element.
    if (shape.empty() || shape.back() != length || product != channels * length)
        throw RuradirError::predictionFailed(quoted + " has shape " + platform::ml::describeShape(shape) +
                                             ", expected " + std::to_string(channels) + "\u00D7" +
                                             std::to_string(length));
    const MultiArray::Shape& strides = array->strides();
    const std::int64_t lastStride = strides.back();
    // A one-dimensional output passes the shape check only as a single channel, so no channel step
    // is needed.
    const std::int64_t channelStride = strides.size() >= 2 ? strides[strides.size() - 2] : 0;
    const float* data = array->dataAs<float>();
    std::vector<float> values(static_cast<std::size_t>(channels * length));
    for (std::int64_t c = 0; c < channels; ++c) {
        // Packs the values as c * length + t, the layout ruradirLengthRegulated reads its rows
        // from.
        for (std::int64_t t = 0; t < length; ++t)
            values[static_cast<std::size_t>(c * length + t)] = data[t * lastStride + c * channelStride];
    }
    return values;
}

std::vector<float> RuradirManager::runModels(float speed, const std::vector<std::int32_t>& ids, std::uint64_t seed,
                                             const Model& textModel, const Model& acousticModel) {
    const auto n = static_cast<std::int64_t>(ids.size());
    if (n < 3 || n > 512)
        throw RuradirError::inputProcessingFailed("token count " + std::to_string(n) + " out of range (3...512)");
    // The negated test also refuses NaN, which `speed <= 0` would let through.
    if (!(speed > 0.0f))
        throw RuradirError::inputProcessingFailed("speed must be > 0, got " + ruradirFloatText(speed));

    MultiArray inputIds({1, n}, MultiArrayDataType::int32);
    std::copy(ids.begin(), ids.end(), inputIds.dataAs<std::int32_t>());
    const auto text = ruradirPredict(textModel, FeatureMap{{"input_ids", inputIds}});
    const std::vector<float> duration = readOutput(*text, "duration", 1, n);
    const std::vector<float> prosody = readOutput(*text, "d", RuradirConstants::prosodyChannels, n);
    const std::vector<float> features = readOutput(*text, "asr_tok", RuradirConstants::textChannels, n);

    // The limit is enforced before the large arrays are made: at 4000 frames the noise alone is
    // 2,400,000 samples.
    const std::vector<std::int64_t> frames = frameDurations(duration, speed);
    // This sum cannot overflow, because frameDurations has already added up the same counts.
    std::int64_t f = 0;
    for (const std::int64_t count : frames) f += count;
    const std::int64_t sampleCount = f * RuradirConstants::samplesPerFrame;

    const MultiArray en = ruradirLengthRegulated(prosody, RuradirConstants::prosodyChannels, frames, f);
    const MultiArray asr = ruradirLengthRegulated(features, RuradirConstants::textChannels, frames, f);
    MultiArray noise({1, 1, sampleCount}, MultiArrayDataType::float32);
    RuradirNoise(seed).fill(std::span<float>(noise.dataAs<float>(), static_cast<std::size_t>(sampleCount)));

    const auto audio = ruradirPredict(acousticModel, FeatureMap{{"en", en}, {"asr", asr}, {"noise", noise}});
    std::vector<float> samples = readOutput(*audio, "audio", 1, sampleCount);
    // A NaN or infinite sample fails the whole chunk here, before it can be joined to the others.
    requireFiniteOutput("Ruradir acoustic", "audio", samples);
    return samples;
}

// Leaves the ready flag set, so a later initialize() reloads only the store. The phonemizer goes
// because its punctuation came from the store's vocabulary; a call already using it keeps it alive
// through its own pointer.
void RuradirManager::cleanup() {
    store_.unload();
    {
        std::lock_guard lock(mutex_);
        englishPhonemizer_.reset();
    }
    logger_.notice("Ruradir cleaned up");
}

}  // namespace coravox
