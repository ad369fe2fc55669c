/*
 * Turns a text into one buffer of samples and looks after the models this needs. initialize() goes
 * through a single-flight guard to runInitialization(), which loads a model store, reads the
 * indexer, builds a synthesizer and publishes both pointers as its last state change. synthesize()
 * takes a shared copy of that synthesizer, chunks the text, cuts chunks that are too wide for the
 * encoder, and appends the rendered pieces in order with silence between them. It throws until an
 * initialisation has succeeded, and again after cleanup() has cleared the pointers.
 */
#include "engine/tts-supertonic3/supertonic3_manager.h"

#include <cmath>
#include <exception>
#include <stdexcept>
#include <utility>

#include "engine/foundation/core/asr_error.h"
#include "engine/tts-supertonic3/supertonic3_constants.h"
#include "engine/tts-supertonic3/supertonic3_text_processor.h"
#include "platform/files/file_access.h"
#include "platform/json/json_decoding.h"
#include "platform/text/text.h"

namespace coravox {

namespace {

// The indexer is a JSON array of whole numbers; anything else is refused whole.
std::vector<std::int64_t> supertonic3ReadIndexer(const std::filesystem::path& file) {
    const nlohmann::json document = platform::parseBoundedJson(platform::readRegularFile(file));
    if (!document.is_array()) throw std::runtime_error("unicode_indexer.json is not a JSON array");
    std::vector<std::int64_t> indexer;
    indexer.reserve(document.size());
    for (std::size_t i = 0; i < document.size(); ++i) {
        // An entry that does not convert stops the read and is named by its zero-based position:
        // [0, "1"] fails at entry 1, and dump() keeps the quotes, so the message shows that a
        // string stood there.
        const std::optional<std::int64_t> value = platform::wholeJsonNumber<std::int64_t>(document[i]);
        if (!value) {
            throw std::runtime_error("unicode_indexer.json entry " + std::to_string(i) +
                                     " is not a 64-bit integer: " + document[i].dump());
        }
        indexer.push_back(*value);
    }
    return indexer;
}

// Measures the normalised, tagged form, not the piece as typed. Sixty voiced kana become 120
// scalars; the two ja tags add 9 and the closing full stop 1, so 130 exceeds 128, while 59 kana
// come to exactly 128 and fit.
bool supertonic3FitsEncoder(std::string_view piece, std::string_view language) {
    return Supertonic3UnicodeProcessor::taggedScalars(piece, language).size() <=
           static_cast<std::size_t>(Supertonic3Constants::textTFixed);
}

// A piece that normalises to nothing carries nothing to speak once the chunk around it is cut.
void supertonic3KeepPiece(std::string& piece, std::string_view language, std::vector<std::string>& out) {
    if (!piece.empty() && !Supertonic3UnicodeProcessor::taggedScalars(piece, language).empty()) {
        out.push_back(std::move(piece));
    }
    // A moved-from string has an unspecified value, so it is cleared before the caller starts the
    // next piece in it. Callers may also pass an empty piece, which adds nothing.
    piece.clear();
}

// Packs words greedily while the tagged form fits; a word that alone does not fit is cut
// between characters.
void supertonic3CutToFit(std::string_view chunk, std::string_view language, std::vector<std::string>& out) {
    std::string current;
    for (const std::string& word : platform::text::words(chunk)) {
        // The joined form is measured afresh for each word, because normalisation can change the
        // number of scalars and the tags are counted once per piece, so widths of single words
        // cannot simply be summed.
        std::string joined = current.empty() ? word : current + " " + word;
        if (supertonic3FitsEncoder(joined, language)) {
            current = std::move(joined);
            continue;
        }
        // The word did not fit behind current, so current is finished first. This keeps the pieces
        // in text order even when the word itself has to be cut below.
        supertonic3KeepPiece(current, language, out);
        if (supertonic3FitsEncoder(word, language)) {
            current = word;
            continue;
        }
        for (const std::string& character : platform::text::graphemes(word)) {
            std::string longer = current + character;
            // An empty current accepts its first character without a width check. Without this, a
            // character too wide on its own would never be placed with the others of its piece.
            if (current.empty() || supertonic3FitsEncoder(longer, language)) {
                current = std::move(longer);
                continue;
            }
            supertonic3KeepPiece(current, language, out);
            // After the last character current still holds the tail of the cut word, and the
            // following word may be packed behind it.
            current = character;
        }
    }
    supertonic3KeepPiece(current, language, out);
}

}  // namespace

std::vector<std::string> Supertonic3Manager::fitToEncoder(std::vector<std::string> chunks, std::string_view language) {
    std::vector<std::string> fitted;
    fitted.reserve(chunks.size());
    for (std::string& chunk : chunks) {
        // A chunk that fits is moved through untouched, with its own spacing; only a chunk that is
        // cut has its words rejoined with single spaces.
        if (supertonic3FitsEncoder(chunk, language)) {
            fitted.push_back(std::move(chunk));
        } else {
            supertonic3CutToFit(chunk, language, fitted);
        }
    }
    return fitted;
}

// randomBits_ reads options_ and not the parameter, which has been moved from by then. This relies
// on options_ being declared before randomBits_ in the class, since members are initialised in
// declaration order.
Supertonic3Manager::Supertonic3Manager(std::optional<std::filesystem::path> directory,
                                       platform::ml::ComputeUnits computeUnits,
                                       Supertonic3VectorEstimator vectorEstimator, Options options)
    : logger_("Supertonic3Manager"),
      directory_(std::move(directory)),
      computeUnits_(computeUnits),
      vectorEstimatorOption_(vectorEstimator),
      options_(std::move(options)),
      randomBits_(options_.randomBits ? options_.randomBits : supertonic3SystemRandomBits()) {}

bool Supertonic3Manager::isAvailable() const {
    const std::lock_guard lock(mutex_);
    return synthesizer_ != nullptr;
}

// The returned copy shares ownership, so the synthesizer outlives a cleanup() that runs while a
// synthesis is still using it.
std::shared_ptr<Supertonic3Synthesizer> Supertonic3Manager::currentSynthesizer() const {
    const std::lock_guard lock(mutex_);
    return synthesizer_;
}

void Supertonic3Manager::initialize() {
    if (isAvailable()) return;
    initialization_.run(
        [this] {
            // A run that ended between the check above and this one may have loaded everything.
            if (isAvailable()) return;
            runInitialization();
        },
        options_.context.stop);
}

// Works on locals until everything has succeeded, so an exception at any step leaves store_ and
// synthesizer_ unchanged. An error from loadIfNeeded() passes on as it is; only a failure to read
// the indexer is turned into unicodeIndexerLoadFailed.
void Supertonic3Manager::runInitialization() {
    auto store = std::make_shared<Supertonic3ModelStore>(directory_, computeUnits_, vectorEstimatorOption_,
                                                         options_.context);
    store->loadIfNeeded();
    const std::filesystem::path indexerFile = store->unicodeIndexerURL();
    std::vector<std::int64_t> indexer;
    try {
        indexer = supertonic3ReadIndexer(indexerFile);
    } catch (...) {
        throw Supertonic3Error::unicodeIndexerLoadFailed(describeError(std::current_exception()));
    }
    auto synthesizer = std::make_shared<Supertonic3Synthesizer>(
        AppLogger("Supertonic3Synthesizer"), store,
        std::make_shared<const Supertonic3UnicodeProcessor>(std::move(indexer)), randomBits_);
    {
        // Both pointers change under one lock, so no thread can see a synthesizer without its
        // store. The synthesizer already holds its own reference to the store, which makes the
        // move here possible.
        const std::lock_guard lock(mutex_);
        store_ = std::move(store);
        synthesizer_ = std::move(synthesizer);
    }
    logger_.info("Supertonic-3 ready (compute units: " + computeUnitsName(computeUnits_) + ")");
}

std::int64_t Supertonic3Manager::chunkLimit(std::string_view language) {
    return Supertonic3Constants::cjkLanguages().contains(std::string(language))
               ? Supertonic3Constants::maxChunkLengthCJK
               : Supertonic3Constants::maxChunkLengthLatin;
}

std::int64_t Supertonic3Manager::silenceSamples(std::int64_t sampleRate, float seconds) {
    const float product = static_cast<float>(sampleRate) * seconds;
    // 2^63 is the first float past the 64-bit range; the truncation below must not overflow.
    if (!std::isfinite(product) || product >= 9223372036854775808.0f || product <= -9223372036854775808.0f) {
        throw std::invalid_argument("Supertonic3 silence of " + std::to_string(seconds) + " s at " +
                                    std::to_string(sampleRate) + " Hz gives no countable number of samples");
    }
    const auto samples = static_cast<std::int64_t>(product);
    return samples < 0 ? 0 : samples;
}

Supertonic3Speech Supertonic3Manager::synthesize(std::string_view text, std::string_view language,
                                                 const Supertonic3VoiceStyle& style, std::int64_t totalSteps,
                                                 float speed, float silenceDuration) {
    const std::shared_ptr<Supertonic3Synthesizer> synthesizer = currentSynthesizer();
    if (!synthesizer) throw Supertonic3Error::notInitialized();

    std::vector<std::string> chunks = Supertonic3TextChunker::chunkText(text, chunkLimit(language));
    if (chunks.empty()) throw Supertonic3Error::emptyText();
    // The chunker counts characters, the encoder scalars after normalisation and tags.
    chunks = fitToEncoder(std::move(chunks), language);

    const std::int64_t sampleRate = synthesizer->store()->config().ae.sampleRate;
    // Built before the loop so that an unusable silence throws before a model runs. With 0.05 s at
    // 44100 Hz it holds 2205 zeros, and the same buffer serves each gap.
    const std::vector<float> silence(static_cast<std::size_t>(silenceSamples(sampleRate, silenceDuration)), 0.0f);

    Supertonic3Speech speech;
    const std::string languageCode(language);
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        Supertonic3ChunkResult chunk = synthesizer->synthesizeChunk(chunks[i], languageCode, style, totalSteps, speed);
        if (i == 0) {
            speech.samples = std::move(chunk.samples);
            speech.duration = chunk.duration;
            continue;
        }
        speech.samples.insert(speech.samples.end(), silence.begin(), silence.end());
        speech.samples.insert(speech.samples.end(), chunk.samples.begin(), chunk.samples.end());
        // The requested silence is added even when it is negative and yields no samples. Float
        // sums depend on their order, and the tests compare this one exactly.
        speech.duration = chunk.duration + silenceDuration + speech.duration;
    }
    return speech;
}

void Supertonic3Manager::cleanup() {
    std::shared_ptr<Supertonic3ModelStore> store;
    {
        const std::lock_guard lock(mutex_);
        // The store leaves the field under the lock but is unloaded after it is released, so
        // isAvailable() and other callers do not wait for the unloading.
        store = std::move(store_);
        store_.reset();
        synthesizer_.reset();
    }
    if (store) store->unload();
}

std::unique_ptr<Supertonic3Manager> Supertonic3Manager::downloadAndCreate(
    std::optional<std::filesystem::path> cacheDirectory, platform::ml::ComputeUnits computeUnits,
    Supertonic3VectorEstimator vectorEstimator, Options options) {
    auto manager = std::make_unique<Supertonic3Manager>(std::move(cacheDirectory), computeUnits, vectorEstimator,
                                                        std::move(options));
    // If this throws, the unique_ptr destroys the manager and the caller receives only the error.
    manager->initialize();
    return manager;
}

std::string Supertonic3Manager::computeUnitsName(platform::ml::ComputeUnits units) {
    const std::optional<std::string_view> name = platform::ml::knownComputeUnitsName(units);
    return name ? std::string(*name) : std::string("unknown");
}

}  // namespace coravox
