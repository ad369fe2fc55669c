/*
 * Transcribes long audio by cutting it into overlapping chunks, decoding them on a pool of workers
 * and joining the token lists into one result. process builds the pool and one window decoder per
 * worker. decodeChunks then walks the planned starts, hands each window to a free worker and
 * stores its tokens by chunk index, because decodes may finish in another order. joinChunkTokens
 * merges the lists from left to right and can repair gaps at the seams before resultFrom builds
 * the transcription. The processor's own methods here are const, so the changing state sits in the
 * managers and in the task group of the running call.
 */
#include "engine/asr/windows/chunk_processor.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include "engine/asr/manager/asr_manager.h"
#include "engine/asr/manager/asr_models.h"
#include "engine/asr/decoding/tdt_decoder_state.h"
#include "engine/asr/decoding/tdt_decoder_v3.h"
#include "engine/foundation/audio/speech_energy.h"
#include "engine/foundation/core/asr_constants.h"
#include "platform/concurrency/cancellation_error.h"

namespace coravox {

namespace {

constexpr std::int64_t kFrameSamples = ChunkProcessor::frameSamples;
constexpr std::int64_t kMaxModelSamples = ChunkProcessor::modelInputSamples;
constexpr std::int64_t kSampleRate = 16000;

// The chunk decodes in flight: one thread per chunk, results handed back in
// the order they finish. Destruction stops and joins whatever still runs.
class ChunkTaskGroup {
public:
    // `children_` must be declared before `forward_`: if the outer token is already stopped, the
    // callback runs inside this constructor and requests a stop on `children_`.
    explicit ChunkTaskGroup(std::stop_token outer)
        : outer_(std::move(outer)), forward_(outer_, [this] { children_.request_stop(); }) {}

    ~ChunkTaskGroup() {
        children_.request_stop();
        for (auto& [index, thread] : threads_) thread.join();
    }

    // The decoder is captured by reference and must outlive the thread, while the window is moved
    // in. Each index may be used once per group, since it names the thread that next() later
    // joins. The window gets the group's own stop token, so a caller's stop and the group's
    // destruction both reach the decode.
    void start(std::int64_t index, std::int64_t workerIndex, const ChunkWindowDecoder& decoder, ChunkWindow window) {
        window.stop = children_.get_token();
        threads_.emplace(index, std::thread([this, index, workerIndex, &decoder, window = std::move(window)] {
            Finished finished{index, workerIndex, {}, nullptr};
            try {
                // Converting the tokens happens inside the try as well, so a misaligned decode
                // travels to next() as an error; an exception that left the thread function would
                // end the process.
                finished.tokens = chunkTokensFromDecode(decoder(window), MisalignedDecode::fail);
            } catch (...) {
                finished.error = std::current_exception();
            }
            {
                std::lock_guard lock(mutex_);
                finished_.push_back(std::move(finished));
            }
            changed_.notify_all();
        }));
    }

    // The next finished chunk; rethrows its error, or throws CancellationError
    // when the caller gives up first.
    ChunkProcessor::TaskResult next() {
        std::unique_lock lock(mutex_);
        // The wait ends on a result or on a stop of the outer token. A result that is already
        // queued is still returned after a stop; only an empty queue turns the stop into a
        // CancellationError.
        changed_.wait(lock, outer_, [this] { return !finished_.empty(); });
        if (finished_.empty()) throw platform::CancellationError();
        Finished finished = std::move(finished_.front());
        finished_.pop_front();
        // Unlocking before the join lets other chunks queue their results while this thread winds
        // down.
        lock.unlock();
        // A long recording has hundreds of chunks: their threads go as their results are taken.
        const auto thread = threads_.find(finished.index);
        thread->second.join();
        threads_.erase(thread);
        // The error is rethrown only after the join and erase, so the destructor does not meet
        // this thread again.
        if (finished.error) std::rethrow_exception(finished.error);
        return ChunkProcessor::TaskResult{finished.index, std::move(finished.tokens), finished.workerIndex};
    }

private:
    struct Finished {
        std::int64_t index;
        std::int64_t workerIndex;
        std::vector<ChunkToken> tokens;
        std::exception_ptr error;
    };

    std::stop_token outer_;
    std::stop_source children_;
    std::stop_callback<std::function<void()>> forward_;
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<Finished> finished_;
    std::map<std::int64_t, std::thread> threads_;  // touched only by the dispatching thread
};

}  // namespace

ChunkProcessor::ChunkProcessor(std::shared_ptr<const AudioSampleSource> sampleSource, std::int64_t totalSamples,
                               AppLogger logger, double overlapSeconds, std::int64_t melContextSamples,
                               std::int64_t noMelWarmupPrefixFrames)
    : sampleSource_(std::move(sampleSource)),
      totalSamples_(totalSamples),
      logger_(std::move(logger)),
      overlapSeconds_(overlapSeconds),
      melContextSamples_(melContextSamples),
      noMelWarmupPrefixFrames_(noMelWarmupPrefixFrames),
      merger_(overlapSeconds) {}

// The source must not be null, and its count is read before the pointer is moved away. Zero
// warm-up frames mean that processors made here plan no warm-up prefixes; the overlap is 2 seconds
// and the mel context 1280 samples.
ChunkProcessor ChunkProcessor::forSource(std::shared_ptr<const AudioSampleSource> sampleSource) {
    const std::int64_t total = sampleSource->sampleCount();
    return ChunkProcessor(std::move(sampleSource), total, AppLogger("ChunkProcessor"), 2.0, 1280, 0);
}

std::int64_t ChunkProcessor::chunkWindowSamples(bool melChunkContext) const {
    const std::int64_t context = melChunkContext ? melContextSamples_ : 0;
    // The maximum keeps at least one frame even if the context would use up the whole model input.
    return floorToFrame(std::max(kMaxModelSamples - context - 160, kFrameSamples));
}

std::int64_t ChunkProcessor::overlapSamples(std::int64_t chunkLength) const {
    // 2.0 seconds at 16 kHz give 32000 samples. The cap at half a chunk keeps a short chunk from
    // overlapping so much that the next one hardly advances.
    const auto wanted = static_cast<std::int64_t>(overlapSeconds_ * static_cast<double>(kSampleRate));
    return floorToFrame(std::min(wanted, chunkLength / 2));
}

ChunkProcessor::ChunkGeometry ChunkProcessor::chunkGeometry(bool melChunkContext, bool v3Family) const {
    ChunkGeometry geometry;
    geometry.chunkSamples = chunkWindowSamples(melChunkContext);
    // The stride is at least one frame, because the planning loops add it repeatedly and would not
    // end with zero.
    geometry.strideSamples =
        floorToFrame(std::max(geometry.chunkSamples - overlapSamples(geometry.chunkSamples), kFrameSamples));
    geometry.melContextSamples = melChunkContext ? melContextSamples_ : 0;
    // Mel context and warm-up prefix exclude each other: with the context on, the prefix is zero.
    geometry.warmupPrefixSamples = !melChunkContext && v3Family ? noMelWarmupPrefixFrames_ * kFrameSamples : 0;
    return geometry;
}

std::vector<ChunkProcessor::ChunkStartDecision> ChunkProcessor::chunkPlan(const ModelTraits& traits) const {
    const ChunkGeometry g = chunkGeometry(traits.melChunkContext, traits.v3Family);
    const bool warmup = g.warmupPrefixSamples > 0;
    // With mel context on, `warmup` is false, so the starts are uniform. A known v3 family model
    // without it gets quiet starts even when no warm-up prefix is configured.
    const bool quiet = (!traits.versionKnown || traits.melChunkContext) ? warmup : (traits.v3Family || warmup);
    return quiet ? quietChunkStarts(g.chunkSamples, g.strideSamples, warmup) : uniformChunkStarts(g.strideSamples);
}

// The plan can hold more starts than get decoded. With a stride of 8, chunks of 10 and 17 in total
// it lists 0, 8 and 16, but the chunk at 8 already reaches the end and decodeChunks stops there.
// Empty audio gives an empty plan.
std::vector<ChunkProcessor::ChunkStartDecision> ChunkProcessor::uniformChunkStarts(std::int64_t stride) const {
    std::vector<ChunkStartDecision> plan;
    for (std::int64_t start = 0; start < totalSamples_; start += stride) plan.push_back({start, false});
    return plan;
}

// Scores each frame boundary within the radius by the mean energy of the audio around it and
// returns the lowest, together with the median as a measure of how loud the neighbourhood is.
// Candidates must lie above `lowerBound` and not above `upperBound`.
ChunkProcessor::QuietBoundary ChunkProcessor::quietestBoundary(std::int64_t centreFrame, std::int64_t radiusFrames,
                                                               std::int64_t lowerBound, std::int64_t upperBound,
                                                               std::int64_t halfWindow) const {
    const std::int64_t first = std::max<std::int64_t>(centreFrame - radiusFrames, 1);
    const std::int64_t last = std::min((totalSamples_ - 1) / kFrameSamples, centreFrame + radiusFrames);
    std::vector<float> energies;
    QuietBoundary best{0, std::numeric_limits<float>::max(), 0};
    for (std::int64_t k = first; k <= last; ++k) {
        const std::int64_t p = k * kFrameSamples;
        if (p <= lowerBound || p > upperBound) continue;
        const auto energy = static_cast<float>(
            sourceMeanSquare(*sampleSource_, std::max<std::int64_t>(p - halfWindow, 0),
                             std::min(p + halfWindow, totalSamples_)));
        // The strict comparison keeps the earliest of equally quiet boundaries.
        if (energies.empty() || energy < best.minimumEnergy) best = {p, energy, 0};
        energies.push_back(energy);
    }
    // With no candidate left, the centre is clamped into the bounds. The median of 0 and the huge
    // minimum make both quietness tests in quietChunkStarts fail, so this position is not mistaken
    // for a quiet one.
    if (energies.empty()) {
        return {std::min(std::max(centreFrame * kFrameSamples, lowerBound + kFrameSamples), upperBound),
                std::numeric_limits<float>::max(), 0};
    }
    std::sort(energies.begin(), energies.end());
    best.medianEnergy = energies[energies.size() / 2];
    return best;
}

// Looks at ten blocks of 320 samples, which is 200 ms at 16 kHz, and one loud block is enough.
// Reaching the end of the audio before a quiet verdict also counts as speech.
bool ChunkProcessor::speechFollows(std::int64_t position) const {
    constexpr std::int64_t block = 320;
    for (int b = 0; b < 10; ++b) {
        const std::int64_t begin = position + b * block;
        if (begin >= totalSamples_) return true;
        const std::int64_t end = std::min(begin + block, totalSamples_);
        if (std::sqrt(sourceMeanSquare(*sampleSource_, begin, end)) >= kSpeechMinimumRms) return true;
    }
    return false;
}

// Moves each nominal start to a quiet place nearby. It first searches 50 frames to either side for
// a clear pause, then 6 frames for a relative dip, and otherwise keeps the nominal position within
// its limits.
std::vector<ChunkProcessor::ChunkStartDecision> ChunkProcessor::quietChunkStarts(std::int64_t chunkLength,
                                                                                 std::int64_t stride,
                                                                                 bool allowWarmup) const {
    std::vector<ChunkStartDecision> plan{{0, false}};
    if (stride >= totalSamples_) return plan;
    // A new chunk starts at least six frames before the previous one ends.
    constexpr std::int64_t kMinOverlap = 7680;
    std::int64_t previous = 0;
    // The nominal position advances by the plain stride whatever was chosen before, so shifts do
    // not add up along the recording. Only the limits follow the previous chosen start.
    for (std::int64_t nominal = stride; nominal < totalSamples_; nominal += stride) {
        const std::int64_t frame = nominal / kFrameSamples;
        const std::int64_t hi = previous + chunkLength - kMinOverlap;
        const std::int64_t fallback = std::min(std::max(frame * kFrameSamples, previous + kFrameSamples), hi);
        const QuietBoundary wide = quietestBoundary(frame, 50, previous, hi, kFrameSamples);
        // Quiet means at most 5% of the median: with a median of 0.01 the minimum may be up to
        // 0.0005. If the median itself is zero, only a minimum of zero passes.
        const bool quietEnough = wide.medianEnergy > 0 ? wide.minimumEnergy <= 0.05f * wide.medianEnergy
                                                       : wide.minimumEnergy <= 0;
        ChunkStartDecision decision{fallback, false};
        if (quietEnough) {
            decision = {wide.position, allowWarmup && speechFollows(wide.position)};
            if (wide.medianEnergy > 0 && decision.useWarmupPrefix && wide.position < fallback &&
                wide.position + chunkLength - kMinOverlap < totalSamples_) {
                // An early quiet point that leaves both the nominal seam and the far end loud is no gain.
                const double threshold = 0.8 * static_cast<double>(wide.medianEnergy);
                const double atFallback =
                    sourceMeanSquare(*sampleSource_, fallback - kFrameSamples, fallback + kFrameSamples);
                // This stretch is one frame to either side of the latest start the following chunk
                // could take, `kMinOverlap` before this chunk's end: 8960 is 7680 + 1280 and 6400
                // is 7680 - 1280.
                const double atEnd = sourceMeanSquare(*sampleSource_, wide.position + chunkLength - 8960,
                                                      wide.position + chunkLength - 6400);
                if (atFallback > threshold && atEnd > threshold) decision = {fallback, false};
            }
        } else {
            // The closer search accepts up to 35% of the median, because a modest dip near the
            // nominal start still beats cutting at a loud spot. These starts get no warm-up
            // prefix.
            const QuietBoundary narrow = quietestBoundary(frame, 6, previous, hi, kFrameSamples);
            const bool found = narrow.medianEnergy > 0 ? narrow.minimumEnergy <= 0.35f * narrow.medianEnergy
                                                       : narrow.minimumEnergy <= 0;
            decision = {found ? narrow.position : fallback, false};
        }
        // If a chunk is no longer than `kMinOverlap`, `hi` does not lie past the previous start.
        // This step keeps the plan moving forward, and a start placed at the total ends the loop
        // in decodeChunks.
        if (decision.start <= previous) decision.start = std::min(previous + stride, totalSamples_);
        plan.push_back(decision);
        previous = decision.start;
    }
    return plan;
}

// Steps back one frame at a time from the end until a frame reaches an RMS of 0.0005, and returns
// that frame's end. Audio that is quiet throughout keeps its full length, so it is still decoded.
std::int64_t ChunkProcessor::effectiveEndSample() const {
    for (std::int64_t end = totalSamples_; end > 0; end -= kFrameSamples) {
        const std::int64_t begin = std::max<std::int64_t>(end - kFrameSamples, 0);
        if (std::sqrt(sourceMeanSquare(*sampleSource_, begin, end)) >= 0.0005) return end;
    }
    return totalSamples_;
}

std::vector<float> ChunkProcessor::readSamples(std::int64_t offset, std::int64_t count) const {
    return readSourceSamples(*sampleSource_, offset, count);
}

// Dispatches chunks in order from the calling thread and returns their token lists in chunk order.
// There must be at least one worker, and each worker has at most one chunk at a time, since its
// index leaves `freeWorkers` until its result is collected.
std::vector<std::vector<ChunkToken>> ChunkProcessor::decodeChunks(const WorkerDecoders& workers,
                                                                  const ModelTraits& traits,
                                                                  const ProgressHandler& progressHandler,
                                                                  std::stop_token stop) const {
    const ChunkGeometry g = chunkGeometry(traits.melChunkContext, traits.v3Family);
    const std::vector<ChunkStartDecision> plan = chunkPlan(traits);
    const std::int64_t end = traits.trimsTrailingSilence ? effectiveEndSample() : totalSamples_;
    const std::int64_t total = totalSamples_;

    std::deque<std::int64_t> freeWorkers;
    for (std::size_t w = 0; w < workers.size(); ++w) freeWorkers.push_back(static_cast<std::int64_t>(w));
    std::vector<std::optional<std::vector<ChunkToken>>> slots;
    std::int64_t inFlight = 0;
    // If an error or a cancellation leaves this function, the group is destroyed on the way out
    // and joins the running decodes while the `workers` they refer to still exist.
    ChunkTaskGroup group(stop);
    auto collect = [&] {
        if (inFlight == 0) return;
        TaskResult result = group.next();
        slots[static_cast<std::size_t>(result.index)] = std::move(result.tokens);
        freeWorkers.push_back(result.workerIndex);
        --inFlight;
    };

    std::int64_t index = 0;
    ChunkStartDecision next = plan.empty() ? ChunkStartDecision{0, false} : plan.front();
    while (true) {
        const std::int64_t s = next.start;
        if (s >= total) break;
        platform::throwIfCancelled(stop);
        // The prefix is limited to `s`, so the window cannot begin before the first sample. The
        // first chunk has no earlier audio and takes none.
        std::int64_t prefix = index > 0 && next.useWarmupPrefix ? std::min(g.warmupPrefixSamples, s) : 0;
        // A chunk that reaches the end of the audio stays the last one after its extension, which may
        // end it at the effective end, short of the audio's end.
        const bool lastByExtent = traits.trimsTrailingSilence && s > 0 &&
                                  s + std::max(g.chunkSamples - prefix, kFrameSamples) >= total;
        if (lastByExtent) {
            // The last chunk reaches back by whole frames to fill its window up to the effective end.
            const std::int64_t remaining = std::min(total, end) - s;
            if (remaining > 0) {
                // Example in frames: a chunk length of 100, a start of 80, 150 in total and an
                // effective end of 140. 60 frames remain, so the window reaches back by 40 and
                // covers frames 40 to 140.
                const std::int64_t extension = floorToFrame(g.chunkSamples - remaining);
                if (extension > 0) prefix = std::max(prefix, std::min(extension, floorToFrame(s)));
            }
        }
        const std::int64_t chunkEnd = s + std::max(g.chunkSamples - prefix, kFrameSamples);
        // In that example `chunkEnd` is 80 + 60 = 140, short of the total of 150. Without
        // `lastByExtent` the loop would go on to a further chunk.
        const bool reachesEnd = chunkEnd >= total || lastByExtent;
        const std::int64_t clippedEnd = std::min(chunkEnd, total);
        if (s >= clippedEnd) break;
        const std::int64_t readEnd =
            traits.trimsTrailingSilence && reachesEnd ? std::min(end, clippedEnd) : clippedEnd;
        // A start at or past the effective end has only trailing quiet ahead of it, so the loop
        // ends without opening a slot.
        if (s >= readEnd) break;
        // A prefix replaces the mel context rather than adding to it, which keeps the window
        // within the chunk length.
        const std::int64_t leftContext = prefix > 0 ? prefix : (index > 0 ? g.melContextSamples : 0);

        ChunkWindow window;
        window.samples = readSamples(s - leftContext, readEnd - (s - leftContext));
        window.melContextSamples = index > 0 && prefix == 0 ? g.melContextSamples : 0;
        window.isFinalChunk = reachesEnd;
        // With a prefix the offset is that of the first sample read, 40 in the example above, and
        // `emissionStartFrame` marks frame 80, where the chunk proper begins. With mel context the
        // offset stays at `s`, because the context is reported separately.
        window.frameOffset = (prefix > 0 ? s - leftContext : s) / kFrameSamples;
        if (prefix > 0) {
            window.emissionStartFrame = s / kFrameSamples;
            window.startFrame = 0;
        }
        if (freeWorkers.empty()) collect();
        const std::int64_t worker = freeWorkers.front();
        freeWorkers.pop_front();
        // The slot is added before the decode starts, so the slot at `index` exists when the
        // result is stored there.
        slots.emplace_back();
        group.start(index, worker, workers[static_cast<std::size_t>(worker)], std::move(window));
        ++inFlight;
        ++index;

        if (!reachesEnd && progressHandler) {
            // Progress is reported from this thread when a chunk is handed out, not when it is
            // decoded. The last chunk reports nothing here.
            progressHandler(std::clamp(static_cast<double>(chunkEnd) / static_cast<double>(total), 0.0, 1.0));
        }
        if (reachesEnd) break;
        // If the plan runs out before a chunk reaches the end, further starts follow at the plain
        // stride, so the rest of the audio is still covered.
        next = static_cast<std::size_t>(index) < plan.size() ? plan[static_cast<std::size_t>(index)]
                                                            : ChunkStartDecision{s + g.strideSamples, false};
        // Waiting here while all workers are busy keeps the next window's samples from being read
        // early, so no more windows are in flight than there are workers. With one worker the
        // chunks run strictly one after another.
        if (freeWorkers.empty() && inFlight > 0) collect();
    }
    while (inFlight > 0) {
        platform::throwIfCancelled(stop);
        collect();
    }

    std::vector<std::vector<ChunkToken>> lists;
    lists.reserve(slots.size());
    for (auto& slot : slots) lists.push_back(slot ? std::move(*slot) : std::vector<ChunkToken>{});
    return lists;
}

// Folds the lists from the left, so each chunk is merged into everything joined so far and the
// lists must be in chunk order. A single list has no seam and only gets its timestamps put in
// order.
std::vector<ChunkToken> ChunkProcessor::joinChunkTokens(const std::vector<std::vector<ChunkToken>>& lists,
                                                        const ChunkVocabulary& vocabulary,
                                                        const std::optional<GapRepair>& repair) const {
    if (lists.empty()) return {};
    if (lists.size() == 1) return enforceMonotonicTimestamps(lists.front());
    const auto wordStarts = wordStartTokenIds(vocabulary);
    const auto caseFolded = caseFoldedTokenMap(vocabulary);
    std::vector<ChunkToken> merged = lists.front();
    for (std::size_t i = 1; i < lists.size(); ++i) merged = mergeChunkTokens(merged, lists[i], wordStarts, caseFolded);
    merged = wordLevelSeamMerge(enforceMonotonicTimestamps(std::move(merged)), vocabulary);
    // A gap lies between two tokens, so fewer than two leave nothing to repair. The silence
    // threshold is estimated only when a repair really runs.
    if (merged.size() >= 2 && repair) {
        merged = merger_.repairSeamGaps(std::move(merged), *sampleSource_, repair->decoder, kMaxModelSamples,
                                        wordStartTokenIds(vocabulary), vocabulary, repair->minGapSeconds,
                                        estimateSilenceThreshold());
    }
    return merged;
}

// ---- The manager's side: worker pool, window decodes and the result ----

namespace {

// An unknown version leaves the other traits at their defaults. tdtJa trims trailing silence
// without belonging to the v3 family, so the two flags are kept apart.
ChunkProcessor::ModelTraits modelTraitsOf(const AsrManager& manager) {
    ChunkProcessor::ModelTraits traits;
    traits.melChunkContext = manager.melChunkContextEnabled();
    if (const std::optional<AsrModelVersion> version = manager.modelVersion()) {
        traits.versionKnown = true;
        traits.v3Family = isV3Family(*version);
        traits.trimsTrailingSilence = traits.v3Family || *version == AsrModelVersion::tdtJa;
    }
    return traits;
}

// The manager first, then its clones; the clones live as long as the pool.
struct WorkerPool {
    std::vector<std::shared_ptr<AsrManager>> clones;
    std::vector<AsrManager*> workers;
};

WorkerPool makeWorkerPool(AsrManager& manager, const AppLogger& logger) {
    WorkerPool pool;
    pool.workers.push_back(&manager);
    // The size counts the manager itself, so a concurrency of 4 makes three clones, and values
    // below 1 act as 1.
    const std::int64_t size = std::max<std::int64_t>(manager.config().parallelChunkConcurrency(), 1);
    if (size < 2) return pool;
    for (std::int64_t i = 1; i < size; ++i) {
        std::shared_ptr<AsrManager> worker = manager.makeWorker();
        // If one clone cannot be made, the whole pool falls back to the manager alone, and the
        // clones made so far are released with the local pool.
        if (!worker) return WorkerPool{{}, {&manager}};
        // The raw pointer is taken before the shared pointer is moved; after the move `worker`
        // would be empty.
        pool.workers.push_back(worker.get());
        pool.clones.push_back(std::move(worker));
    }
    logger.debug("ChunkProcessor using worker pool of size " + std::to_string(pool.workers.size()));
    return pool;
}

}  // namespace

// Splits the tokens into four parallel lists in which the same position describes the same token,
// so all four must grow together.
ASRResult ChunkProcessor::resultFrom(const AsrManager& manager, const std::vector<ChunkToken>& tokens,
                                     std::chrono::steady_clock::time_point startTime) const {
    std::vector<std::int64_t> ids, timestamps, durations;
    std::vector<float> confidences;
    for (const ChunkToken& token : tokens) {
        ids.push_back(token.token);
        timestamps.push_back(token.timestamp);
        confidences.push_back(token.confidence);
        durations.push_back(token.duration);
    }
    const double processingTime =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime).count();
    // The duration covers the whole audio, also a trailing silence that was not decoded.
    return manager.processTranscriptionResult(ids, timestamps, confidences, durations, 0, totalSamples_,
                                              processingTime);
}

// The returned function keeps a reference to the worker and must not outlive it. It builds a fresh
// decoder state for each window, so nothing carries over from one chunk to the next and the chunks
// can run in any order.
ChunkWindowDecoder ChunkProcessor::windowDecoder(AsrManager& worker, std::int64_t decoderLayers,
                                                 std::int64_t modelInputSamples, std::optional<Language> language) {
    return [&worker, decoderLayers, modelInputSamples, language](const ChunkWindow& window) {
        TdtDecoderState state = TdtDecoderState::make(decoderLayers);
        state.reset();
        if (window.samples.empty()) return ChunkWindowDecode{};
        // The length is taken before padding, so the model is told how many samples are real
        // audio.
        const auto validSamples = static_cast<std::int64_t>(window.samples.size());
        const std::vector<float> padded = AsrManager::padAudioIfNeeded(window.samples, modelInputSamples);
        auto [hypothesis, encoderLength] = worker.executeMLInference(
            padded, validSamples, ASRConstants::calculateEncoderFrames(validSamples - window.melContextSamples),
            state, window.melContextSamples / kFrameSamples, window.isFinalChunk, window.frameOffset, language,
            window.emissionStartFrame, window.startFrame, window.stop);
        return ChunkWindowDecode{std::move(hypothesis.ySequence), std::move(hypothesis.timestamps),
                                 std::move(hypothesis.tokenConfidences), std::move(hypothesis.tokenDurations),
                                 encoderLength};
    };
}

// Builds its own window decoder for the given worker, so that worker should not be decoding a
// chunk at the same time.
std::vector<ChunkToken> ChunkProcessor::repairSeamGaps(std::vector<ChunkToken> tokens, AsrManager& worker,
                                                       std::int64_t decoderLayers, std::int64_t maxModelSamples,
                                                       const std::optional<WordStartSet>& wordStarts,
                                                       const ChunkVocabulary& vocabulary,
                                                       std::optional<Language> language, double minGapSeconds,
                                                       float silenceThreshold) const {
    return merger_.repairSeamGaps(std::move(tokens), *sampleSource_,
                                  windowDecoder(worker, decoderLayers, maxModelSamples, language), maxModelSamples,
                                  wordStarts, vocabulary, minGapSeconds, silenceThreshold);
}

ASRResult ChunkProcessor::process(AsrManager& manager, std::chrono::steady_clock::time_point startTime,
                                  const ProgressHandler& progressHandler, std::optional<Language> language,
                                  std::stop_token stop) const {
    // The decoders below refer to the workers in this pool, so it must stay alive until the
    // joining is done.
    const WorkerPool pool = makeWorkerPool(manager, logger_);
    const std::int64_t decoderLayers = manager.decoderLayerCount();
    const ModelTraits traits = modelTraitsOf(manager);
    const ASRConfig& config = manager.config();
    // This route needs a v3 family model without mel context; with other models the setting has no
    // effect and the normal path runs.
    if (config.dualDecodeArbitration() && !traits.melChunkContext && traits.v3Family) {
        return processWithDualDecodeArbitration(manager, pool.workers, decoderLayers, kMaxModelSamples, startTime,
                                                progressHandler, language, stop);
    }
    WorkerDecoders decoders;
    for (AsrManager* worker : pool.workers) {
        decoders.push_back(windowDecoder(*worker, decoderLayers, kMaxModelSamples, language));
    }
    const std::vector<std::vector<ChunkToken>> lists = decodeChunks(decoders, traits, progressHandler, stop);
    std::optional<GapRepair> repair;
    // The repair reuses the first worker's decoder. That worker is idle by then, because
    // decodeChunks returns only after collecting its running chunks.
    if (config.seamGapRepair()) repair = GapRepair{decoders.front(), config.seamGapRepairMinGapSeconds()};
    const std::shared_ptr<const AsrManager::Vocabulary> vocabulary = manager.vocabulary();
    const std::vector<ChunkToken> tokens =
        joinChunkTokens(lists, vocabulary ? *vocabulary : ChunkVocabulary{}, repair);
    return resultFrom(manager, tokens, startTime);
}

}  // namespace coravox
