/*
 * Builds the parts of a speech pipeline once and lends them to synthesis calls on several threads.
 * initialize() passes a single-flight gate into runInitialization(), which publishes the model
 * store first and the other parts at the very end. Text becomes phonemes, chunks and token ids, a
 * recording becomes a mel, and the synthesizer takes both. Operations copy shared pointers out of
 * parts_ under the lock and then work unlocked, so cleanup() may empty it meanwhile; a cleanup
 * counter tells a run that its store was taken.
 */
#include "engine/tts-styletts2/styletts2_manager.h"

#include <exception>
#include <unordered_set>
#include <utility>

#include "engine/foundation/audio/audio_converter.h"
#include "engine/foundation/core/asr_error.h"
#include "engine/tts-frontend/lexicon_asset_cache.h"
#include "engine/tts-frontend/text_chunker.h"
#include "engine/tts-styletts2/styletts2_constants.h"
#include "engine/tts-styletts2/styletts2_resource_downloader.h"
#include "engine/tts-styletts2/styletts2_text_cleaner.h"

namespace coravox {

namespace fs = std::filesystem;

namespace {

std::string styleTts2ZeroFramesText(const fs::path& referenceAudio) {
    return "reference audio at " + referenceAudio.filename().string() + " yielded 0 mel frames";
}

}  // namespace

// The directory, units and options are const members, so a run reads them without taking the lock.
StyleTTS2Manager::StyleTTS2Manager(std::optional<fs::path> directory, platform::ml::ComputeUnits computeUnits,
                                   StyleTTS2ManagerOptions options)
    : logger_("StyleTTS2Manager"),
      directory_(std::move(directory)),
      computeUnits_(computeUnits),
      options_(std::move(options)) {}

std::unique_ptr<StyleTTS2Manager> StyleTTS2Manager::downloadAndCreate(std::optional<fs::path> cacheDirectory,
                                                                      platform::ml::ComputeUnits computeUnits,
                                                                      StyleTTS2ManagerOptions options) {
    auto manager = std::make_unique<StyleTTS2Manager>(std::move(cacheDirectory), computeUnits, std::move(options));
    // If this throws, the unique_ptr destroys the manager, so a caller gets an initialised one or
    // the exception.
    manager->initialize();
    return manager;
}

std::string StyleTTS2Manager::computeUnitsName(platform::ml::ComputeUnits units) {
    return std::string(platform::ml::knownComputeUnitsName(units).value_or("unknown"));
}

// The copy keeps the parts alive for a caller after cleanup() has emptied the manager. It does not
// keep the models loaded, because cleanup() also unloads the store that the synthesizer shares.
StyleTTS2Manager::Parts StyleTTS2Manager::parts() const {
    std::lock_guard lock(mutex_);
    return parts_;
}

// Testing the synthesizer is enough: it is set in the same locked step as the phonemizer and mel
// extractor, and cleanup() takes all of them out together.
bool StyleTTS2Manager::isAvailable() const {
    std::lock_guard lock(mutex_);
    return parts_.synthesizer != nullptr;
}

bool StyleTTS2Manager::hasStore() const {
    std::lock_guard lock(mutex_);
    return parts_.store != nullptr;
}

void StyleTTS2Manager::initialize() {
    if (isAvailable()) return;
    initialization_.run([this] {
        // A run that ended between the check above and this one may have built everything.
        if (isAvailable()) return;
        runInitialization();
    });
}

// Runs inside the single flight, so cleanup() is the one other writer of parts_ to reckon with.
void StyleTTS2Manager::runInitialization() {
    logger_.info(
        "StyleTTS2 phonemizer mirrors Kokoro: Misaki lexicon-cache lookup first, BART G2P CoreML for OOV. Pass IPA "
        "directly via synthesize(ipa:...) when you have a higher-quality phonemizer.");
    auto store = std::make_shared<StyleTTS2ModelStore>(directory_, computeUnits_, options_.context);
    // Loading comes before publishing: a failure here leaves parts_ as it was.
    store->loadIfNeeded();
    std::uint64_t cleanupsAtStore = 0;
    {
        std::lock_guard lock(mutex_);
        // Replaces a store left by an earlier run that failed after this point.
        parts_ = Parts{store, nullptr, nullptr, nullptr};
        // Read in the locked step that publishes the store, so a later change of the counter means
        // that this store was taken. Earlier cleanups do not count against the run.
        cleanupsAtStore = cleanups_;
    }

    // These steps stand outside the try below: an exception from them ends the run, whereas a
    // lexicon that fails to load is tolerated.
    StyleTTS2ResourceDownloader::ensureG2PAssets(directory_, {}, options_.context);
    const fs::path kokoroDirectory = StyleTTS2ResourceDownloader::ensureLexiconCache(options_.context);
    const std::shared_ptr<G2PModel> g2p = options_.g2pModel ? options_.g2pModel : G2PModel::shared();
    g2p->loadVocabulary();

    std::unordered_set<std::string> allowedTokens;
    // The dictionary's keys are the symbols that have a token id; the lexicon is held to them.
    for (const auto& entry : StyleTTS2TextCleaner::dictionary()) allowedTokens.insert(entry.first);

    LexiconAssetCache lexiconCache;
    LexiconAssetCache::Lexicons lexicons;
    try {
        lexiconCache.ensureLoaded(kokoroDirectory, allowedTokens);
        lexicons = lexiconCache.lexicons();
        logger_.info("Loaded Misaki lexicon cache: " + std::to_string(lexicons.word.size()) + " lower entries, " +
                     std::to_string(lexicons.caseSensitive.size()) + " case-sensitive entries");
    } catch (...) {
        logger_.warning("Lexicon cache load failed (" + describeError(std::current_exception()) +
                        "); falling back to G2P-only path");
        // The log line is inside the try as well, so the maps may already be filled when something
        // throws. Emptying them keeps to the G2P-only path that the warning announces.
        lexicons = {};
    }

    // The maps are moved from here on, so their sizes have to be read before this.
    auto phonemizer = std::make_shared<const StyleTTS2Phonemizer>(std::move(lexicons.word),
                                                                  std::move(lexicons.caseSensitive), options_.g2pModel);
    std::shared_ptr<const StyleTTS2MelExtractor> melExtractor = options_.melExtractor;
    if (!melExtractor) {
        melExtractor = std::make_shared<const StyleTTS2MelExtractor>(
            StyleTTS2Constants::melNFFT, StyleTTS2Constants::melWinLength, StyleTTS2Constants::melHopLength,
            StyleTTS2Constants::melNMels, StyleTTS2Constants::melFilterSampleRate, StyleTTS2Constants::melLogMean,
            StyleTTS2Constants::melLogStd, StyleTTS2Constants::melLogEpsilon);
    }
    // Built over the local pointer, since a cleanup() may have emptied parts_.store by now.
    auto synthesizer = std::make_shared<const StyleTTS2Synthesizer>(store);

    // Carries the verdict out of the block, so that unloading and throwing happen with the lock
    // released.
    bool cleanedUp = false;
    {
        std::lock_guard lock(mutex_);
        // Check and publication share one critical section: a cleanup() is either noticed here or
        // comes later and takes the finished parts.
        cleanedUp = cleanups_ != cleanupsAtStore;
        if (!cleanedUp) {
            parts_.phonemizer = std::move(phonemizer);
            parts_.melExtractor = std::move(melExtractor);
            parts_.synthesizer = std::move(synthesizer);
        }
    }
    if (cleanedUp) {
        // The cleanup unloaded this run's store; parts over it would hand out nothing.
        store->unload();
        throw StyleTTS2Error::notInitialized();
    }
    logger_.info("StyleTTS2 ready (compute units: " + computeUnitsName(computeUnits_) + ")");
}

std::vector<float> StyleTTS2Manager::loadReferenceAudio(const fs::path& referenceAudio) {
    try {
        const AudioConverter converter(static_cast<double>(StyleTTS2Constants::sampleRate), false);
        return converter.resampleAudioFile(referenceAudio);
    } catch (...) {
        // Whatever was thrown becomes this one error, with the cause's description kept as its
        // text.
        throw StyleTTS2Error::unsupportedReferenceAudio(describeError(std::current_exception()));
    }
}

// Leaves a result of 0 frames to the callers: referenceMel() hands it on, the synthesize
// operations refuse it.
StyleTTS2MelSpectrogram StyleTTS2Manager::referenceSpectrogram(const StyleTTS2MelExtractor& melExtractor,
                                                               const fs::path& referenceAudio) {
    const std::vector<float> audio = loadReferenceAudio(referenceAudio);
    return melExtractor.compute(audio);
}

std::vector<float> StyleTTS2Manager::synthesize(std::string_view text, const fs::path& referenceAudio, float alpha,
                                                float beta, std::uint64_t noiseSeed) {
    // Takes the phonemizer alone. The steps below look up their own parts, so a cleanup() during
    // phonemization ends the call with notInitialized.
    const std::shared_ptr<const StyleTTS2Phonemizer> phonemizer = parts().phonemizer;
    if (!phonemizer) throw StyleTTS2Error::notInitialized();
    const std::string phonemes = phonemizer->phonemize(text);
    const std::vector<std::string> chunks = chunkTextForSynthesis(
        phonemes, StyleTTS2Constants::maxPhonemeChunkChars, synthesisBreakCharacters(), /*countScalars=*/false);
    // Covers no chunk as well as one, which is why the whole string is encoded and chunks[0] is
    // not touched. 255 characters stay whole; 256 go on to synthesizeChunks().
    if (chunks.size() < 2) {
        const std::vector<std::int32_t> ids = StyleTTS2TextCleaner::encode(phonemes, true);
        return synthesize(std::span<const std::int32_t>(ids), referenceAudio, alpha, beta, noiseSeed);
    }
    return synthesizeChunks(chunks, referenceAudio, alpha, beta, noiseSeed);
}

std::vector<float> StyleTTS2Manager::synthesizeChunks(const std::vector<std::string>& chunks,
                                                      const fs::path& referenceAudio, float alpha, float beta,
                                                      std::uint64_t noiseSeed) {
    const std::shared_ptr<const StyleTTS2MelExtractor> melExtractor = parts().melExtractor;
    if (!melExtractor) throw StyleTTS2Error::notInitialized();
    // The file is read and its mel computed once, ahead of the loop, however many chunks follow.
    const StyleTTS2MelSpectrogram reference = referenceSpectrogram(*melExtractor, referenceAudio);
    if (reference.frames <= 0) throw StyleTTS2Error::unsupportedReferenceAudio(styleTts2ZeroFramesText(referenceAudio));

    std::vector<float> samples;
    for (const std::string& chunk : chunks) {
        const std::vector<std::int32_t> ids = StyleTTS2TextCleaner::encode(chunk, true);
        // Looked up again for each chunk: a cleanup in between ends the synthesis.
        const std::vector<float> part = synthesize(std::span<const std::int32_t>(ids),
                                                   std::span<const float>(reference.mel), reference.frames, alpha,
                                                   beta, noiseSeed);
        // An exception from a later chunk discards the samples gathered so far; no partial speech
        // is returned.
        samples.insert(samples.end(), part.begin(), part.end());
    }
    return samples;
}

// The Ipa wrapper selects this overload; a bare string would go through the phonemizer.
std::vector<float> StyleTTS2Manager::synthesize(Ipa ipa, const fs::path& referenceAudio, float alpha, float beta,
                                                std::uint64_t noiseSeed) {
    const std::vector<std::int32_t> ids = StyleTTS2TextCleaner::encode(ipa.text, true);
    return synthesize(std::span<const std::int32_t>(ids), referenceAudio, alpha, beta, noiseSeed);
}

std::vector<float> StyleTTS2Manager::synthesize(std::span<const std::int32_t> tokenIds, const fs::path& referenceAudio,
                                                float alpha, float beta, std::uint64_t noiseSeed) {
    // One snapshot serves both parts, so they come from the same run even if a cleanup() and a new
    // initialisation pass in between.
    const Parts current = parts();
    if (!current.melExtractor || !current.synthesizer) throw StyleTTS2Error::notInitialized();
    const StyleTTS2MelSpectrogram reference = referenceSpectrogram(*current.melExtractor, referenceAudio);
    if (reference.frames <= 0) throw StyleTTS2Error::unsupportedReferenceAudio(styleTts2ZeroFramesText(referenceAudio));
    return current.synthesizer->synthesize(tokenIds, reference.mel, reference.frames, alpha, beta, noiseSeed);
}

std::vector<float> StyleTTS2Manager::synthesize(std::span<const std::int32_t> tokenIds,
                                                std::span<const float> referenceMel, std::int64_t referenceMelFrames,
                                                float alpha, float beta, std::uint64_t noiseSeed) {
    const std::shared_ptr<const StyleTTS2Synthesizer> synthesizer = parts().synthesizer;
    if (!synthesizer) throw StyleTTS2Error::notInitialized();
    return synthesizer->synthesize(tokenIds, referenceMel, referenceMelFrames, alpha, beta, noiseSeed);
}

// Needs just the extractor, but that is published with the other parts, so a full initialisation
// must have succeeded.
StyleTTS2Manager::ReferenceMel StyleTTS2Manager::referenceMel(const fs::path& referenceAudio) {
    const std::shared_ptr<const StyleTTS2MelExtractor> melExtractor = parts().melExtractor;
    if (!melExtractor) throw StyleTTS2Error::notInitialized();
    StyleTTS2MelSpectrogram spectrogram = referenceSpectrogram(*melExtractor, referenceAudio);
    return ReferenceMel{std::move(spectrogram.mel), spectrogram.frames};
}

void StyleTTS2Manager::cleanup() {
    Parts dropped;
    {
        // Taken out in one step, so a run starting meanwhile cannot lose its own store to this.
        std::lock_guard lock(mutex_);
        std::swap(dropped, parts_);
        // Counted even when nothing was held; a run compares the counter only with the value it
        // read when publishing its store.
        ++cleanups_;
    }
    // Unloading happens after the lock is released, so other callers are not held up. The store is
    // null on a new manager or a second cleanup().
    if (dropped.store) dropped.store->unload();
}

}  // namespace coravox
