/*
 * Turns a stream of audio into text chunk by chunk: loading fills the models, tokenizer and
 * geometry, appended audio collects in one buffer, and full chunks are cut from its front and
 * decoded into accumulated tokens. One mutex guards the shared state, and methods ending in Locked
 * expect the caller to hold it. Partial texts go to the callback after the mutex is released.
 * Models must be loaded before chunks are processed or a stream is finished; finishing takes the
 * tokens and timings out, while a reset also drops buffered audio.
 */
#include "engine/streaming/nemotron/streaming_nemotron_asr_manager.h"

#include <algorithm>
#include <limits>

#include "engine/foundation/audio/finite_samples.h"
#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/ml/ml_model_configuration_utils.h"
#include "engine/streaming/common/streaming_asr_utils.h"
#include "engine/foundation/system/system_info.h"
#include "engine/hub/models/model_loading.h"
#include "engine/hub/models/model_names.h"
#include "platform/files/file_access.h"
#include "platform/ml/model_loader.h"

namespace coravox {

namespace fs = std::filesystem;
namespace Names = ModelNames::NemotronStreaming;

using platform::ml::ComputeUnits;
using platform::ml::ModelConfiguration;

namespace {

// A geometry the chunk loop and the decoder can run: whole chunks of audio, room for the new
// frames behind the carried-over ones, and a blank that a 32-bit token holds.
void ensureUsableGeometry(const NemotronStreamingConfig& config) {
    // The first failed check names the problem. The metadata reader lets a blank_idx of -3
    // through, and it is refused here; a pre_encode_cache of 9 passes with 121 total frames but
    // not with 5.
    std::string problem;
    if (config.chunkMelFrames <= 0) problem = "chunk_mel_frames must be positive";
    else if (config.melFeatures <= 0) problem = "mel_features must be positive";
    else if (config.preEncodeCache < 0 || config.preEncodeCache > config.totalMelFrames)
        problem = "pre_encode_cache must lie between 0 and total_mel_frames";
    else if (config.blankIdx < 0 || config.blankIdx > std::numeric_limits<std::int32_t>::max())
        problem = "blank_idx must be a non-negative 32-bit token id";
    if (!problem.empty()) throw ASRError::processingFailed("Unusable metadata.json: " + problem);
}

}  // namespace

StreamingNemotronAsrManager::StreamingNemotronAsrManager(std::optional<ModelConfiguration> configuration,
                                                         std::optional<NemotronChunkSize> requestedChunkSize)
    : requestedChunkSize_(requestedChunkSize),
      mlConfiguration_(configuration.value_or(
          MLModelConfigurationUtils::defaultConfiguration(ComputeUnits::cpuAndNeuralEngine))) {}

StreamingNemotronAsrManager::~StreamingNemotronAsrManager() = default;

NemotronStreamingConfig StreamingNemotronAsrManager::config() const {
    std::lock_guard lock(mutex_);
    // Returned by value, so the caller's copy is unaffected by a later load.
    return config_;
}

ModelConfiguration StreamingNemotronAsrManager::mlConfiguration() const {
    std::lock_guard lock(mutex_);
    return mlConfiguration_;
}

std::optional<NemotronChunkSize> StreamingNemotronAsrManager::requestedChunkSize() const {
    // Read without the mutex, as no method here assigns it after construction.
    return requestedChunkSize_;
}

void StreamingNemotronAsrManager::setPartialCallback(PartialTranscriptCallback callback) {
    PartialTranscriptCallback previous;
    {
        std::lock_guard lock(mutex_);
        previous = std::exchange(partialCallback_, std::move(callback));
    }
    // The old callback is released outside the lock: its captures are the caller's.
}

std::string StreamingNemotronAsrManager::displayName() const {
    // Uses the geometry now in force, not the requested size: a chunkMs of 1120 gives "Nemotron
    // 0.6B (1120ms)".
    return "Nemotron 0.6B (" + std::to_string(config().chunkMs) + "ms)";
}

// ---- Loading ----

void StreamingNemotronAsrManager::ensureProcessorSupported(bool intelMac) {
    if (intelMac) {
        throw ASRError::unsupportedPlatform(
            "Nemotron int8 streaming models require Apple Silicon (ANE). Intel Macs are not supported.");
    }
}

void StreamingNemotronAsrManager::loadModels() { loadModels(std::nullopt, std::nullopt, {}); }

void StreamingNemotronAsrManager::loadModels(const std::optional<fs::path>& directory,
                                             const std::optional<ModelConfiguration>& configuration,
                                             const ProgressHandler& progressHandler,
                                             const ModelHub::TransferContext& context) {
    // Stored before the hub is called, because the folder load it triggers reads mlConfiguration_.
    // The lock ends with this block, since that folder load takes the mutex itself.
    if (configuration) {
        std::lock_guard lock(mutex_);
        mlConfiguration_ = *configuration;
    }
    // Without a requested size the 2240 ms repository is loaded.
    const Repo repository = repo(requestedChunkSize_.value_or(NemotronChunkSize::ms2240));
    const fs::path base = directory ? *directory : MLModelConfigurationUtils::defaultModelsDirectory();
    const fs::path modelDir = base / fs::path(std::string(folderName(repository)));
    // The metadata file and the fused decoder_joint are not listed, as the folder load checks for
    // both and works without them.
    const std::set<std::string> requiredFiles{std::string(Names::encoderInt8File), std::string(Names::decoderFile),
                                              std::string(Names::jointFile), std::string(Names::tokenizer)};
    // The hub finds the repository's folder under the base folder itself.
    ModelHub::loadWithRecoveryErased(repository, base, requiredFiles, std::nullopt, DownloadConfig::defaults(),
                                     progressHandler, [&] { loadModels(modelDir); }, context);
}

void StreamingNemotronAsrManager::loadModels(const fs::path& modelDir) {
    std::lock_guard lock(mutex_);
    loadFolderLocked(modelDir);
}

void StreamingNemotronAsrManager::loadFolderLocked(const fs::path& modelDir) {
    // Intel Macs have no Neural Engine for the int8 models; other hosts are judged by their models.
    ensureProcessorSupported(SystemInfo::isIntelMac());
    logger_.info("Loading Nemotron CoreML models from " + modelDir.string() + "...");

    const fs::path metadata = modelDir / fs::path(std::string(Names::metadata));
    if (platform::fileExists(metadata)) {
        // Read and checked in a local first, so a file that is refused leaves config_ as it was.
        NemotronStreamingConfig read(metadata);
        ensureUsableGeometry(read);
        config_ = std::move(read);
        logger_.info("Loaded config: " + std::to_string(config_.chunkMs) + "ms chunks, " +
                     std::to_string(config_.chunkMelFrames) + " mel frames");
    }
    // Comes after the metadata, which may change the band count, and replaces the extractor of an
    // earlier load.
    melExtractor_.emplace(config_.melFeatures);

    const auto load = [&](std::string_view name) {
        return platform::ml::loadModel(modelDir / fs::path(std::string(name)), mlConfiguration_);
    };
    encoder_ = load(Names::encoderInt8File);
    decoder_ = load(Names::decoderFile);
    joint_ = load(Names::jointFile);
    // A fused model of an earlier folder must not pair with this folder's networks.
    decoderJoint_.reset();
    if (platform::fileExists(modelDir / fs::path(std::string(Names::decoderJointFile)))) {
        decoderJoint_ = load(Names::decoderJointFile);
        logger_.info("Loaded fused decoder_joint (B1) \u2014 merged inner-loop path enabled");
    }
    tokenizer_ = std::make_shared<const Tokenizer>(modelDir / fs::path(std::string(Names::tokenizer)));

    // The states are reset on both sides of the probe: it starts from fresh ones, and nothing it
    // leaves behind reaches the first real chunk.
    resetStatesLocked();
    if (!probeEncoderLocked()) {
        throw ASRError::encoderInstantiationFailed(
            "Nemotron int8 encoder returned all-zero output on a load-time probe \u2014 the ANE program did not "
            "instantiate (see CoreML ANEProgramProcessRequestDirect status=0x12). This is the iPadOS cold-start "
            "failure in issue #739; re-download or update the encoder model.");
    }
    resetStatesLocked();
    logger_.info("Nemotron models loaded successfully (" + std::to_string(config_.chunkMs) + "ms chunks).");
}

// ---- Audio and chunks ----

void StreamingNemotronAsrManager::requireChunkModelsLocked() const {
    // The fused model is optional and so not checked. The tokenizer is not covered either;
    // finishWithTokenTimings tests it separately.
    if (!melExtractor_ || !encoder_ || !decoder_ || !joint_) throw ASRError::notInitialized();
}

void StreamingNemotronAsrManager::appendAudio(const platform::PcmBuffer& buffer) {
    // Needs no models, so audio can be collected before they are loaded.
    std::lock_guard lock(mutex_);
    StreamingAsrUtils::appendAudio(buffer, audioConverter_, audioBuffer_);
}

std::string StreamingNemotronAsrManager::process(const platform::PcmBuffer& buffer) {
    {
        std::lock_guard lock(mutex_);
        // Checked before appending, so a call that fails here adds nothing to the buffer.
        requireChunkModelsLocked();
        StreamingAsrUtils::appendAudio(buffer, audioConverter_, audioBuffer_);
    }
    processBufferedChunks();
    // The result is always empty; text arrives through the callback or getPartialTranscript.
    return "";
}

void StreamingNemotronAsrManager::processBufferedAudio() {
    {
        std::lock_guard lock(mutex_);
        requireChunkModelsLocked();
    }
    processBufferedChunks();
}

void StreamingNemotronAsrManager::processBufferedChunks() {
    // Takes the lock anew for each chunk, so other callers can get in between. With chunks of 35
    // 840 samples, 80 000 buffered samples give two rounds and leave 8 320 for later audio.
    for (;;) {
        std::optional<std::string> text;
        {
            std::lock_guard lock(mutex_);
            // The clamp keeps a negative count from turning into a huge unsigned size; zero then
            // ends the loop, which would otherwise never consume anything.
            const auto chunk = static_cast<std::size_t>(std::max<std::int64_t>(config_.chunkSamples(), 0));
            if (chunk == 0 || audioBuffer_.size() < chunk) return;
            text = processChunkLocked(std::span<const float>(audioBuffer_.data(), chunk));
            // Erased only after processing, because the span points into this buffer. If
            // processing throws, the chunk is still at the front.
            audioBuffer_.erase(audioBuffer_.begin(), audioBuffer_.begin() + static_cast<std::ptrdiff_t>(chunk));
        }
        notify(text);
    }
}

void StreamingNemotronAsrManager::processChunk(std::span<const float> samples) {
    std::optional<std::string> text;
    {
        // Must outlive the call below, which works on its view. These samples bypass audioBuffer_,
        // so audio waiting there is left alone.
        const FiniteSamples finite(samples);  // a non-finite sample is silence, as appended audio
        std::lock_guard lock(mutex_);
        text = processChunkLocked(finite.view());
    }
    notify(text);
}

void StreamingNemotronAsrManager::notify(const std::optional<std::string>& text) const {
    if (!text) return;
    PartialTranscriptCallback callback;
    {
        std::lock_guard lock(mutex_);
        // Copied under the lock and called outside it, so the callback may itself use the manager.
        // A callback replaced just after the copy can still receive this one text.
        callback = partialCallback_;
    }
    if (callback) callback(*text);
}

std::string StreamingNemotronAsrManager::finish() { return finishWithTokenTimings().first; }

std::pair<std::string, std::vector<TokenTiming>> StreamingNemotronAsrManager::finishWithTokenTimings() {
    // Collected under the lock and delivered after it, in chunk order.
    std::vector<std::string> partials;
    std::pair<std::string, std::vector<TokenTiming>> result;
    {
        std::lock_guard lock(mutex_);
        if (!tokenizer_) throw ASRError::notInitialized();
        requireChunkModelsLocked();
        StreamingAsrUtils::processRemainingAudio(audioBuffer_, config_.chunkSamples(), config_.chunkSamples(),
                                                 [&](std::span<const float> chunk) {
                                                     if (auto text = processChunkLocked(chunk)) partials.push_back(*text);
                                                 });
        // Decoded before the ids are cleared below, and after the remaining audio has added its
        // tokens.
        result.first = StreamingAsrUtils::decodeTokens(accumulatedTokenIds_, *tokenizer_);
        lastFinishTokenTimings_ = std::move(accumulatedTokenTimings_);
        // A moved-from vector has no guaranteed content, so it is cleared explicitly for the next
        // utterance.
        accumulatedTokenTimings_.clear();
        accumulatedTokenIds_.clear();
        result.second = lastFinishTokenTimings_;
    }
    for (const auto& text : partials) notify(text);
    return result;
}

// ---- Lifecycle ----

void StreamingNemotronAsrManager::reset() {
    std::lock_guard lock(mutex_);
    resetLocked();
}

void StreamingNemotronAsrManager::resetLocked() {
    StreamingAsrUtils::resetSharedState(audioBuffer_, accumulatedTokenIds_, processedChunks_);
    accumulatedTokenTimings_.clear();
    lastFinishTokenTimings_.clear();
    absoluteFrameBase_ = 0;
    // A failure here is logged, not thrown: cleanup is noexcept and calls this method, so an
    // escaping exception would end the program. The buffer, tokens and timings are already cleared
    // by then.
    try {
        resetStatesLocked();
    } catch (...) {
        logger_.error("Failed to reset states: " + describeError(std::current_exception()));
    }
}

void StreamingNemotronAsrManager::cleanup() noexcept {
    {
        std::lock_guard lock(mutex_);
        // Runs before the releases, so anything the reset puts into the state members is dropped
        // below. Afterwards chunk processing reports notInitialized until models are loaded again;
        // the geometry, model configuration and callback are kept.
        resetLocked();
        melExtractor_.reset();
        encoder_.reset();
        decoder_.reset();
        joint_.reset();
        decoderJoint_.reset();
        tokenizer_.reset();
        cacheChannel_.reset();
        cacheTime_.reset();
        cacheLen_.reset();
        melCache_.reset();
        hState_.reset();
        cState_.reset();
    }
    logger_.info("StreamingNemotronAsrManager resources cleaned up");
}

std::string StreamingNemotronAsrManager::getPartialTranscript() const {
    std::lock_guard lock(mutex_);
    // Empty without a tokenizer, and also right after finishing, which clears the ids.
    return tokenizer_ ? StreamingAsrUtils::decodeTokens(accumulatedTokenIds_, *tokenizer_) : std::string();
}

std::vector<TokenTiming> StreamingNemotronAsrManager::getTokenTimings() const {
    std::lock_guard lock(mutex_);
    // Covers the utterance in progress; finishing moves these timings out, so the list is then
    // empty.
    return accumulatedTokenTimings_;
}

std::int64_t StreamingNemotronAsrManager::processedChunks() const {
    std::lock_guard lock(mutex_);
    return processedChunks_;
}

std::int64_t StreamingNemotronAsrManager::absoluteFrameBase() const {
    std::lock_guard lock(mutex_);
    return absoluteFrameBase_;
}

std::size_t StreamingNemotronAsrManager::bufferedSampleCount() const {
    std::lock_guard lock(mutex_);
    // Counts samples not yet cut into chunks, which can include a tail shorter than one chunk.
    return audioBuffer_.size();
}

}  // namespace coravox
