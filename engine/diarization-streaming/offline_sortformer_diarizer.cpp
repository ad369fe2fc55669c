/*
 * Diarizes a whole recording in one call: samples are brought to the model's rate, turned into
 * log-mel frames, run through the model in overlapping windows and stitched into one track of
 * speaker probabilities, from which a timeline is built. The model may number the speakers
 * differently in each window, so every later window is matched to the track over the shared frames
 * before it is merged. Models have to be initialized first, and one lock guards them for the whole
 * of a run.
 */
#include "engine/diarization-streaming/offline_sortformer_diarizer.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "engine/diarization-streaming/diarizer.h"
#include "engine/diarization-streaming/sortformer_config.h"
#include "engine/diarization-streaming/sortformer_error.h"
#include "engine/foundation/audio/audio_converter.h"
#include "engine/foundation/audio/finite_samples.h"

namespace coravox {

namespace fs = std::filesystem;

namespace {

// Depth-first over every order of `order[position...]`, the order as given first.
void searchOfflineOrders(std::vector<std::int64_t>& order, std::size_t position,
                         const std::vector<std::vector<float>>& similarity, float& bestScore,
                         std::vector<std::int64_t>& best) {
    // A complete order is scored by adding, for each previous speaker i, its similarity to current
    // speaker order[i]. Only a strictly higher score replaces the best, so on a tie the order
    // visited first stays.
    if (position == order.size()) {
        float score = 0;
        for (std::size_t i = 0; i < order.size(); ++i) score += similarity[i][static_cast<std::size_t>(order[i])];
        if (score > bestScore) {
            bestScore = score;
            best = order;
        }
        return;
    }
    for (std::size_t j = position; j < order.size(); ++j) {
        // Puts each remaining candidate in this position, searches the rest, then swaps back so
        // the next candidate starts from the same order. Four speakers give 4! = 24 orders; the
        // cost grows factorially.
        std::swap(order[position], order[j]);
        searchOfflineOrders(order, position + 1, similarity, bestScore, best);
        std::swap(order[position], order[j]);
    }
}

}  // namespace

// A timeline configuration from the caller is still passed through shaping with the model's
// speaker count and frame duration; without one, defaults are built from the same two values.
OfflineSortformerDiarizer::OfflineSortformerDiarizer(OfflineSortformerConfig config,
                                                     std::optional<DiarizerTimelineConfig> timelineConfig)
    : logger_(AppLogger::defaultSubsystem(), "OfflineSortformerDiarizer"),
      config_(config),
      timelineConfig_(timelineConfig ? timelineConfigShapedBy(*timelineConfig, config.numSpeakers,
                                                              config.frameDurationSeconds())
                                     : DiarizerTimelineConfig::defaults(config.numSpeakers,
                                                                        config.frameDurationSeconds())),
      melSpectrogram_(defaults::makeMelSpectrogram()) {}

bool OfflineSortformerDiarizer::isAvailable() const {
    std::lock_guard guard(lock_);
    return models_.has_value();
}

void OfflineSortformerDiarizer::initialize(const fs::path& modelPath, platform::ml::ComputeUnits computeUnits) {
    // Loading finishes before the lock is taken, so a running diarization is not held up by it,
    // and a load that throws leaves the current models in place.
    initialize(OfflineSortformerModels::load(config_, modelPath, computeUnits));
}

void OfflineSortformerDiarizer::initializeFromHuggingFace(platform::ml::ComputeUnits computeUnits,
                                                          const ProgressHandler& progressHandler,
                                                          const ModelHub::TransferContext& context) {
    initialize(OfflineSortformerModels::loadFromHuggingFace(config_, std::nullopt, computeUnits, progressHandler,
                                                            context));
}

void OfflineSortformerDiarizer::initialize(OfflineSortformerModels models) {
    // Declared outside the locked block so that it is destroyed after the guard, and with it the
    // old models.
    std::optional<OfflineSortformerModels> previous;
    {
        std::lock_guard guard(lock_);
        previous = std::exchange(models_, std::move(models));
    }
    // The replaced models are released outside the lock.
}

// Without a source rate the samples are taken to be at the model's rate already. Only a differing
// rate goes through the converter; otherwise the result is a cleaned copy and the caller's buffer
// stays untouched.
std::vector<float> OfflineSortformerDiarizer::prepareSamples(std::span<const float> samples,
                                                             std::optional<double> sourceSampleRate) const {
    if (sourceSampleRate && *sourceSampleRate != static_cast<double>(config_.sampleRate)) {
        return AudioConverter(16000.0, false).resample(samples, *sourceSampleRate);
    }
    std::vector<float> copy(samples.begin(), samples.end());
    zeroNonFiniteSamples(copy);  // as the converter does: a non-finite sample is silence
    return copy;
}

std::shared_ptr<DiarizerTimeline> OfflineSortformerDiarizer::processComplete(std::span<const float> samples,
                                                                             std::optional<double> sourceSampleRate) {
    // Held until the timeline is done, so concurrent runs take turns and initialize cannot replace
    // the models halfway through.
    std::lock_guard guard(lock_);
    if (!models_) throw SortformerError::notInitialized();

    const std::vector<float> audio = prepareSamples(samples, sourceSampleRate);
    if (audio.empty()) return std::make_shared<DiarizerTimeline>(timelineConfig_);

    // Same centre padding for the whole recording at once, so windows are cut from finished mel
    // frames and no window edge affects the spectrogram.
    const AudioMelSpectrogram::FlatResult mel = melSpectrogram_.computeFlatTransposed(
        audio, 0.0f, AudioMelSpectrogram::PaddingMode::center, std::nullopt);
    // Frames the spectrogram did not fill are not read.
    const std::int64_t melFrames =
        std::min(mel.numFrames, static_cast<std::int64_t>(mel.mel.size()) / config_.melFeatures);
    if (melFrames <= 0) return std::make_shared<DiarizerTimeline>(timelineConfig_);

    std::vector<float> track = stitchWindows(*models_, mel.mel, melFrames);
    auto timeline = std::make_shared<DiarizerTimeline>(timelineConfig_);
    timeline->rebuild(std::move(track), {}, false, true);
    return timeline;
}

std::shared_ptr<DiarizerTimeline> OfflineSortformerDiarizer::processComplete(const fs::path& audioFileURL) {
    // Decoding comes before the other overload takes the lock and checks for models, so an
    // uninitialized diarizer reports that only after the file has been read.
    const std::vector<float> samples = AudioConverter(16000.0, false).resampleAudioFile(audioFileURL);
    return processComplete(samples, std::nullopt);
}

// Expects at least melFrames × bands values in mel and melFrames above 0; processComplete ensures
// both before calling.
std::vector<float> OfflineSortformerDiarizer::stitchWindows(OfflineSortformerModels& models,
                                                            std::span<const float> mel, std::int64_t melFrames) {
    const std::int64_t windowFrames = config_.windowOutputFrames;
    const std::int64_t factor = config_.subsamplingFactor;
    const std::int64_t speakers = config_.numSpeakers;
    const std::int64_t bands = config_.melFeatures;
    const std::int64_t windowMel = windowFrames * factor;
    // Bounds the overlap to 383 above and 0 below, so the stride is never under one output frame
    // (8 mel frames) and the loop always advances. The usual 100 gives (384 - 100) × 8 = 2272 mel
    // frames.
    const std::int64_t overlap = std::min(config_.overlapOutputFrames, windowFrames - 1);
    const std::int64_t overlapUsed = std::max<std::int64_t>(overlap, 0);
    const std::int64_t strideMel = (windowFrames - overlapUsed) * factor;
    // Rounds up so that a partial group of mel frames still gets an output frame: 3073 mel frames
    // give 385.
    const std::int64_t total = (melFrames + factor - 1) / factor;

    std::vector<float> track(static_cast<std::size_t>(total * speakers), 0.0f);
    std::vector<bool> written(static_cast<std::size_t>(total), false);
    std::int64_t start = 0;
    std::int64_t windows = 0;
    while (true) {
        const std::int64_t remaining = melFrames - start;
        const std::int64_t valid = std::min(windowMel, remaining);
        const std::vector<float> probabilities =
            models.runOffline(mel.subspan(static_cast<std::size_t>(start * bands), static_cast<std::size_t>(valid * bands)),
                              valid);
        const std::int64_t outFrames = std::min((valid + factor - 1) / factor, windowFrames);
        // Exact, because start is a multiple of the stride and the stride a multiple of the
        // factor: the second window at mel frame 2272 begins at output frame 284.
        const std::int64_t outStart = start / factor;

        std::vector<std::int64_t> perm(static_cast<std::size_t>(speakers));
        for (std::int64_t k = 0; k < speakers; ++k) perm[static_cast<std::size_t>(k)] = k;
        // A short last window may have fewer frames than the overlap, and only frames present in
        // both the track and the window can be compared.
        const std::int64_t shared = std::min({overlapUsed, outFrames, std::max<std::int64_t>(total - outStart, 0)});
        // The first window has nothing to match and so defines the speaker numbering; without
        // overlap each window keeps the model's own.
        if (windows > 0 && overlap > 0 && shared > 0) {
            perm = bestPermutation(std::span<const float>(track).subspan(static_cast<std::size_t>(outStart * speakers),
                                                                         static_cast<std::size_t>(shared * speakers)),
                                   probabilities, shared, speakers);
        }

        for (std::int64_t i = 0; i < outFrames; ++i) {
            const std::int64_t g = outStart + i;
            if (g >= total) break;
            float* row = track.data() + g * speakers;
            const float* source = probabilities.data() + i * speakers;
            const bool again = written[static_cast<std::size_t>(g)];
            for (std::int64_t k = 0; k < speakers; ++k) {
                // perm[k] is the track column for the window's speaker k, so the probabilities are
                // reordered while they are written.
                float& cell = row[perm[static_cast<std::size_t>(k)]];
                // A frame seen before is averaged with what the track holds. If an overlap above
                // half a window lets a third window reach the same frame, the newest counts half
                // and the earlier two a quarter each.
                cell = again ? (cell + source[k]) * 0.5f : source[k];
            }
            written[static_cast<std::size_t>(g)] = true;
        }
        ++windows;
        // A window that was not full has reached the end. With 5000 mel frames the second window
        // starts at 2272, has 2728 left and is the last.
        if (remaining < windowMel) break;
        start += strideMel;
        // Reached only without overlap, when the recording is an exact number of windows long;
        // with overlap, a full window always leaves frames after the next start.
        if (start >= melFrames) break;
    }

    logger_.info("Offline diarization: " + std::to_string(windows) + " window(s), " + std::to_string(total) +
                 " frames");
    return track;
}

// Finds which speaker of the earlier frames each current speaker corresponds to. The result is
// indexed by current speaker and holds the previous one; input that cannot be compared gives the
// identity.
std::vector<std::int64_t> OfflineSortformerDiarizer::bestPermutation(std::span<const float> previous,
                                                                     std::span<const float> current,
                                                                     std::int64_t frames, std::int64_t numSpeakers) {
    std::vector<std::int64_t> identity(static_cast<std::size_t>(std::max<std::int64_t>(numSpeakers, 0)));
    for (std::size_t k = 0; k < identity.size(); ++k) identity[k] = static_cast<std::int64_t>(k);
    if (numSpeakers <= 0 || frames < 1) return identity;
    // frames × numSpeakers compared without forming a product that could overflow.
    const auto holds = [&](std::span<const float> values) {
        // Whole frames contained in the span: 10 values for 4 speakers hold 2 frames.
        return static_cast<std::int64_t>(values.size()) / numSpeakers >= frames;
    };
    if (!holds(previous) || !holds(current)) return identity;

    const std::size_t s = identity.size();
    std::vector<std::vector<float>> similarity(s, std::vector<float>(s, 0.0f));
    for (std::int64_t t = 0; t < frames; ++t) {
        const float* p = previous.data() + t * numSpeakers;
        const float* c = current.data() + t * numSpeakers;
        for (std::size_t i = 0; i < s; ++i) {
            if (p[i] == 0.0f) continue;
            // Sums the products over time, so a pair scores high when both are probable in the
            // same frames. The sums are not normalized, so speakers active for longer weigh more.
            for (std::size_t j = 0; j < s; ++j) similarity[i][j] += p[i] * c[j];
        }
    }

    std::vector<std::int64_t> order = identity;
    std::vector<std::int64_t> best = identity;
    // Any finite score beats this start value, so the identity is accepted first. If all
    // similarities are 0, every order ties with it and the numbering stays as it was.
    float bestScore = std::numeric_limits<float>::lowest();
    searchOfflineOrders(order, 0, similarity, bestScore, best);

    std::vector<std::int64_t> inverse(s);
    // best maps previous to current, while the caller needs current to previous. For best = {1, 2,
    // 0, 3} the result is {2, 0, 1, 3}: current speaker 1 belongs to previous speaker 0.
    for (std::size_t i = 0; i < s; ++i) inverse[static_cast<std::size_t>(best[i])] = static_cast<std::int64_t>(i);
    return inverse;
}

}  // namespace coravox
