/*
 * Loads the offline diarization models and turns audio into a diarization result in two phases.
 * Preparation runs segmentation and embedding extraction on two threads joined by a channel of
 * chunks, and clustering then works on the finished record. Both workers share one stop signal and
 * one slot for the first error, which is rethrown after the threads have been joined. Models are
 * loaded on first use if the caller has not supplied them, and a failed load is retried once after
 * the cached folder has been purged, unless a new download could not help.
 */
#include "engine/diarization-offline/offline_diarizer_manager.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "engine/diarization-offline/offline_clustering_stage.h"
#include "engine/diarization-offline/offline_embedding_extractor.h"
#include "engine/diarization-offline/offline_segmentation_processor.h"
#include "engine/diarization/clustering/plda_transform.h"
#include "engine/diarization/offline_diarization_error.h"
#include "engine/foundation/audio/audio_source_factory.h"
#include "engine/foundation/audio/finite_samples.h"
#include "engine/foundation/ml/ane_memory_optimizer.h"
#include "engine/foundation/ml/ane_memory_utils.h"
#include "engine/foundation/ml/zero_copy_diarizer_feature_provider.h"
#include "engine/foundation/system/elapsed_time.h"
#include "engine/foundation/text/number_text.h"
#include "engine/hub/download/download_types.h"
#include "engine/hub/download/model_hub.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/concurrency/channel.h"
#include "platform/ml/ml_error.h"

namespace coravox {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// The folder the cache purge removes: the repository name without "-coreml".
constexpr const char* kRepositoryFolder = "speaker-diarization";

// Standardised as a directory: "." and ".." resolved, no trailing separator.
fs::path standardised(const fs::path& directory) {
    // Works on the text of the path alone: links are not resolved and nothing has to exist on
    // disk.
    fs::path path = directory.lexically_normal();
    // A normalised "/a/b/" keeps its trailing slash and so has no file name; its parent is "/a/b".
    // The second condition leaves a bare root such as "/" as it is.
    if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
    return path;
}

// A folder that is not there counts as success. Other removal errors are thrown, and the callers
// log them and carry on.
void purgeRepositoryFolder(const fs::path& directory) {
    const fs::path folder = directory / kRepositoryFolder;
    std::error_code missing;
    // symlink_status does not follow links, so a link in this place is found even if its target is
    // gone, and remove_all then deletes the link and not what it points to.
    if (fs::symlink_status(folder, missing).type() == fs::file_type::not_found) return;
    fs::remove_all(folder);
}

// A load failure that a fresh download cannot cure: the caller gave up, the network is off or
// failed for a while, or no backend here opens the family. Purging for them would only throw
// the user's cache (and a download's resumable part) away.
bool isIncurable(const std::exception_ptr& error) {
    // In offline mode any failure ends here, whatever its type, because a purged folder could not
    // be filled again.
    if (RetryPolicy::isCancellation(error) || RetryPolicy::isRetryable(error) || ModelHub::offlineMode()) return true;
    try {
        std::rethrow_exception(error);
    } catch (const platform::ml::MLError& mlError) {
        return mlError.kind() == platform::ml::MLError::Kind::unsupportedModel;
    } catch (...) {
        // Unknown errors are treated as curable, which costs one purge and one more download. The
        // exception is swallowed on purpose: the caller still has it and decides.
        return false;
    }
}

std::string describe(const std::exception& error) { return error.what(); }

// Checks the four model handles only. The psi values have their own check in initialize().
bool isComplete(const OfflineDiarizerModels& models) {
    return models.segmentationModel && models.fbankModel && models.embeddingModel && models.pldaRhoModel;
}

// What the two workers of one preparation share: the chunk stream, the stop that ends both,
// and the first error either side (or the caller) saw.
class PreparationRun {
public:
    // Forwards the caller's stop to the run's own stop source. The reverse does not happen: a
    // worker's failure stops the run but not the caller's token.
    explicit PreparationRun(const std::stop_token& caller)
        : callerStop_(caller, [this] { stop_.request_stop(); }) {}

    std::stop_token stopToken() const { return stop_.get_token(); }
    platform::Channel<SegmentationChunk>& chunks() { return chunks_; }

    // Keeps the first error, stops both sides and closes the stream with it.
    void fail(std::exception_ptr error) {
        {
            // The lock covers the error slot alone and is released before the stop request, whose
            // callbacks would otherwise run under it.
            std::lock_guard lock(mutex_);
            // Stopping the other worker may make it fail as well. Keeping the first error stops
            // that consequence from hiding the cause.
            if (!firstError_) firstError_ = error;
        }
        stop_.request_stop();
        chunks_.finish(std::move(error));
    }

    std::exception_ptr firstError() const {
        std::lock_guard lock(mutex_);
        return firstError_;
    }

private:
    // Members are destroyed in reverse order, so the stop callback goes first; its destructor
    // waits for a callback running on another thread, and stop_ is still alive meanwhile.
    std::stop_source stop_;
    platform::Channel<SegmentationChunk> chunks_;
    mutable std::mutex mutex_;
    std::exception_ptr firstError_;
    // Declared last: it may fire at once and touches stop_.
    std::stop_callback<std::function<void()>> callerStop_;
};

// Filled in one assignment when the worker has succeeded, so an empty optional means that it did
// not finish.
struct SegmentationResult {
    SegmentationOutput output;
    double seconds = 0;
};

struct EmbeddingResult {
    std::vector<TimedEmbedding> embeddings;
    double seconds = 0;
};

// Joins the thread however the scope is left.
class JoinedThread {
public:
    template <class Body>
    explicit JoinedThread(Body&& body) : thread_(std::forward<Body>(body)) {}
    // Destroying a std::thread that is still joinable terminates the program, so leaving the scope
    // by an exception has to join too.
    ~JoinedThread() { join(); }
    JoinedThread(const JoinedThread&) = delete;
    JoinedThread& operator=(const JoinedThread&) = delete;
    void join() {
        // Joining twice would throw. The test lets the destructor run after an explicit join.
        if (thread_.joinable()) thread_.join();
    }

private:
    std::thread thread_;
};

// Deletes a disk-backed source's file when the run ends, whichever way.
class SourceCleanup {
public:
    explicit SourceCleanup(std::shared_ptr<const DiskBackedAudioSampleSource> source) : source_(std::move(source)) {}
    // Runs on return and on exceptions alike. The source must not be null, as it is used without a
    // check.
    ~SourceCleanup() { source_->cleanup(); }
    SourceCleanup(const SourceCleanup&) = delete;
    SourceCleanup& operator=(const SourceCleanup&) = delete;

private:
    std::shared_ptr<const DiskBackedAudioSampleSource> source_;
};

}  // namespace

// The configuration is stored as given; prepare() validates it before use.
OfflineDiarizerManager::OfflineDiarizerManager(OfflineDiarizerConfig config)
    : logger_("OfflineDiarizer"), config_(std::move(config)) {}

void OfflineDiarizerManager::initialize(OfflineDiarizerModels models) {
    // Checked before the assignment, so a refused bundle leaves the models that were set earlier
    // in place. Missing model handles are accepted here and reported by prepare().
    OfflineDiarizerModels::requireUsablePldaPsi(models.pldaPsi);
    models_ = std::move(models);
    logger_.info("Offline diarizer models initialized");
}

// Makes at most two attempts: a plain load, then a purge and a fresh load. A forced reload purges
// before the first one as well. If the second fails, its error reaches the caller.
void OfflineDiarizerManager::prepareModels(const std::optional<fs::path>& directory,
                                           const std::optional<platform::ml::ModelConfiguration>& configuration,
                                           bool forceRedownload, const ModelHub::TransferContext& context) {
    // Models that are already set win over the arguments: directory and configuration are not
    // looked at unless a reload is forced.
    if (!forceRedownload && models_) {
        logger_.debug("Offline diarizer models already prepared; skipping load");
        return;
    }
    const fs::path root = standardised(directory ? *directory : OfflineDiarizerModels::defaultModelsDirectory());

    if (forceRedownload) {
        try {
            purgeRepositoryFolder(root);
        } catch (const std::exception& error) {
            logger_.warning("Failed to purge diarizer cache during forced reload: " + describe(error));
        }
    }

    try {
        OfflineDiarizerModels loaded = OfflineDiarizerModels::load(root, configuration, {}, context);
        // Passes a copy, because the local bundle is still needed for prewarming. A refusal of the
        // psi values lands in the catch below like a failed load.
        initialize(loaded);
        prewarm(loaded);
        logger_.info("Offline diarizer models loaded from " + root.string());
        return;
    } catch (const std::exception& error) {
        // The bare throw keeps the original exception with its type, so a caller can still
        // recognise a cancellation.
        if (isIncurable(std::current_exception())) throw;
        logger_.error("Initial offline diarizer model load failed: " + describe(error));
    }

    logger_.info("Attempting fallback download and compilation");
    try {
        // The load below uses the same folder, so the old files have to go first or it could pick
        // them up again. A failed purge is logged, and the load is tried anyway.
        purgeRepositoryFolder(root);
    } catch (const std::exception& error) {
        logger_.warning("Failed to remove cached diarizer repo before fallback: " + describe(error));
    }
    try {
        OfflineDiarizerModels loaded = OfflineDiarizerModels::load(root, configuration, {}, context);
        initialize(loaded);
        prewarm(loaded);
        logger_.info("Fallback download + compile completed in " + twoDecimalsText(loaded.compilationDuration) +
                     "s at " + root.string());
    } catch (const std::exception& error) {
        logger_.error("Fallback offline diarizer model load failed: " + describe(error));
        throw;
    }
}

// Runs both model stacks once on dummy input and discards the output. Each half has its own try
// block, so a failure in the first does not skip the second, and neither makes loading fail.
void OfflineDiarizerManager::prewarm(const OfflineDiarizerModels& models) const {
    auto start = Clock::now();
    try {
        if (!models.segmentationModel) throw OfflineDiarizationError::modelNotLoaded("Segmentation");
        platform::ml::MultiArray audio = ANEMemoryUtils::createAlignedArray(
            {1, 1, config_.samplesPerWindow()}, platform::ml::MultiArrayDataType::float32, true);
        prefetchToNeuralEngine(audio);
        const ZeroCopyDiarizerFeatureProvider input(platform::ml::FeatureMap{{"audio", audio}});
        models.segmentationModel->prediction(input);
        logger_.debug("Segmentation model prewarmed in " + fixedText(elapsedSeconds(start), 3) + "s");
    } catch (const std::exception& error) {
        logger_.debug("Segmentation prewarm skipped: " + describe(error));
    }

    start = Clock::now();
    try {
        const OfflineEmbeddingExtractor extractor(models.fbankModel, models.embeddingModel,
                                                  PLDATransform(models.pldaRhoModel, models.pldaPsi), config_);
        // The smallest segmentation that still contains speech: one chunk with one frame, in which
        // a single speaker has full weight.
        SegmentationOutput segmentation;
        segmentation.logProbs = {{{0.0f}}};
        segmentation.speakerWeights = {{{1.0f}}};
        segmentation.numChunks = 1;
        segmentation.numFrames = 1;
        segmentation.numSpeakers = 1;
        segmentation.chunkOffsets = {0.0};
        // The one frame spans the whole window. The lower limit keeps its duration above 0, as the
        // configuration may not have been validated yet at this point.
        segmentation.frameDuration = std::max(config_.segmentation.windowDurationSeconds, 0.001);
        extractor.extractEmbeddings(std::vector<float>(static_cast<std::size_t>(config_.samplesPerWindow()), 0.0f),
                                    segmentation);
        logger_.debug("Embedding stack prewarmed in " + fixedText(elapsedSeconds(start), 3) + "s");
    } catch (const std::exception& error) {
        logger_.debug("Embedding prewarm skipped: " + describe(error));
    }
}

// The samples are taken by value, so cleaning them changes this copy and not the caller's. Loading
// time is reported as 0 because the audio is already in memory.
DiarizationResult OfflineDiarizerManager::process(std::vector<float> audio, const ProgressCallback& progressCallback,
                                                  std::stop_token stop) {
    zeroNonFiniteSamples(audio);  // a non-finite sample is silence
    return process(std::make_shared<const ArrayAudioSampleSource>(std::move(audio)), 0.0, progressCallback,
                   std::move(stop));
}

// The stop token reaches preparation only; clustering takes none and runs to its end once begun.
DiarizationResult OfflineDiarizerManager::process(std::shared_ptr<const AudioSampleSource> audioSource,
                                                  double audioLoadingSeconds, const ProgressCallback& progressCallback,
                                                  std::stop_token stop) {
    // The prepared record, and the source it holds, go before the result is handed back.
    return cluster(prepare(std::move(audioSource), audioLoadingSeconds, progressCallback, std::move(stop)));
}

DiarizationResult OfflineDiarizerManager::process(const fs::path& audioFile, const ProgressCallback& progressCallback,
                                                  std::stop_token stop) {
    const AudioSourceFactory factory;
    AudioSourceFactory::DiskBackedResult made = factory.makeDiskBackedSource(audioFile, config_.segmentation.sampleRate);
    auto source = std::make_shared<const DiskBackedAudioSampleSource>(std::move(made.source));
    // Holds its own reference to the source, so the move in the next line does not end its life.
    // The file is deleted after process() has returned or thrown, when the workers have been
    // joined.
    const SourceCleanup cleanup(source);
    return process(std::move(source), made.loadDuration, progressCallback, std::move(stop));
}

PreparedDiarization OfflineDiarizerManager::prepare(std::vector<float> audio, const ProgressCallback& progressCallback,
                                                    std::stop_token stop) {
    zeroNonFiniteSamples(audio);  // a non-finite sample is silence
    return prepare(std::make_shared<const ArrayAudioSampleSource>(std::move(audio)), 0.0, progressCallback,
                   std::move(stop));
}

PreparedDiarization OfflineDiarizerManager::prepare(std::shared_ptr<const AudioSampleSource> audioSource,
                                                    double audioLoadingSeconds,
                                                    const ProgressCallback& progressCallback, std::stop_token stop) {
    if (!audioSource) throw std::invalid_argument("OfflineDiarizerManager::prepare: no audio source");
    // A copy for this run, which the workers copy in turn. Validation comes before model loading,
    // so a bad setting is reported without a download.
    const OfflineDiarizerConfig config = config_;
    config.validate();

    if (!models_) {
        ModelHub::TransferContext context;
        // Lets the caller's stop also end a download that this call sets off.
        context.stop = stop;
        prepareModels(std::nullopt, std::nullopt, false, context);
    }
    if (!models_ || !isComplete(*models_)) throw OfflineDiarizationError::modelNotLoaded("offline-diarizer");
    const OfflineDiarizerModels models = *models_;
    // Taken after the models are ready, so the wall time of the preparation leaves out any
    // download or compilation.
    const Clock::time_point start = Clock::now();
    platform::throwIfCancelled(stop);

    const std::int64_t step = config.samplesPerStep();
    const std::int64_t sampleCount = audioSource->sampleCount();
    // Rounds up: 40000 samples with a step of 16000 give 2 + 1 = 3 chunks. Empty audio gives 1, so
    // progress never has a total of 0. The step must not be 0.
    const std::int64_t estimatedChunks =
        std::max<std::int64_t>(1, sampleCount / step + (sampleCount % step > 0 ? 1 : 0));

    // Declared outside the block below, so that the run and both result slots outlive the threads
    // that refer to them. Each slot is written by one worker and read after the joins, which is
    // why it needs no lock.
    PreparationRun run(stop);
    std::optional<SegmentationResult> segmentation;
    std::optional<EmbeddingResult> embeddings;

    {
        // The source, models and configuration are captured by copy, the rest by reference. The
        // progress callback is called on this worker's thread, not on the caller's.
        JoinedThread segmentationWorker([&run, &segmentation, &progressCallback, source = audioSource, models, config,
                                         estimatedChunks] {
            // An exception leaving a thread's function would terminate the program, so both
            // workers catch everything and hand it to the run.
            try {
                const OfflineSegmentationProcessor processor;
                const Clock::time_point begin = Clock::now();
                platform::Channel<SegmentationChunk>& chunks = run.chunks();
                SegmentationOutput output = processor.process(
                    *source, *models.segmentationModel, config,
                    [&](const SegmentationChunk& chunk) {
                        // Chunk indices start at 0, so the first report is 1 of the estimate. If
                        // the callback throws, the whole run fails with its exception.
                        if (progressCallback) progressCallback(chunk.chunkIndex + 1, estimatedChunks);
                        // Only a stream nobody reads any more stops the hand-over.
                        return chunks.yield(chunk) == platform::SendResult::terminated;
                    },
                    run.stopToken());
                // Closes the stream without an error, which tells the embedding worker that no
                // more chunks will come.
                chunks.finish();
                segmentation = SegmentationResult{std::move(output), elapsedSeconds(begin)};
            } catch (...) {
                run.fail(std::current_exception());
            }
        });
        // Starting a thread can itself throw. The embedding worker lives in this inner scope, so
        // it is joined first and the segmentation worker at the end of the outer block.
        try {
            JoinedThread embeddingWorker([&run, &embeddings, source = audioSource, models, config] {
                try {
                    // A model set the extractor cannot use fails here, ending this worker (and
                    // through the stream the other) with the extractor's error.
                    const OfflineEmbeddingExtractor extractor(models.fbankModel, models.embeddingModel,
                                                              PLDATransform(models.pldaRhoModel, models.pldaPsi),
                                                              config);
                    // This time includes waiting for chunks from the other worker, so it overlaps
                    // with the segmentation time and the two can add up to more than the wall
                    // time.
                    const Clock::time_point begin = Clock::now();
                    std::vector<TimedEmbedding> timed = extractor.extractEmbeddings(*source, run.chunks(), run.stopToken());
                    embeddings = EmbeddingResult{std::move(timed), elapsedSeconds(begin)};
                } catch (...) {
                    run.fail(std::current_exception());
                }
            });
        } catch (...) {
            // The second thread never started: stop the first before it is joined.
            run.fail(std::current_exception());
        }
    }

    // Comes before the check for missing results, so the real cause is reported and not just its
    // effect.
    if (const std::exception_ptr error = run.firstError()) std::rethrow_exception(error);
    // A worker either fills its slot or records an error; this check guards the dereferences
    // below.
    if (!segmentation || !embeddings) {
        throw OfflineDiarizationError::processingFailed("Offline preparation workers ended without complete results");
    }

    logger_.debug("Segmentation completed in " + doubleText(segmentation->seconds) + "s (async)");
    logger_.debug("Embedding extraction produced " + std::to_string(embeddings->embeddings.size()) + " vectors in " +
                  doubleText(embeddings->seconds) + "s (async)");

    PreparedDiarization prepared;
    // The workers had their own references and have ended, so the last use here can move the
    // pointer into the record.
    prepared.audioSource = std::move(audioSource);
    prepared.segmentation = std::move(segmentation->output);
    prepared.timedEmbeddings = std::move(embeddings->embeddings);
    prepared.audioLoadingSeconds = audioLoadingSeconds;
    prepared.segmentationSeconds = segmentation->seconds;
    prepared.embeddingExtractionSeconds = embeddings->seconds;
    prepared.prepareWallSeconds = elapsedSeconds(start);
    return prepared;
}

// Builds a new stage from the current configuration and models for each call, so one prepared
// record can be clustered repeatedly. With no models set, the stage throws modelNotLoaded; nothing
// is loaded here.
DiarizationResult OfflineDiarizerManager::cluster(const PreparedDiarization& prepared) const {
    return OfflineClusteringStage(config_, models_, logger_).cluster(prepared);
}

}  // namespace coravox
