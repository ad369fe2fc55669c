/*
 * Drives the diarizer over a live stream or a whole recording. In both, a chunk of mel features
 * goes through runModel together with state_, and updateState then folds the output into state_
 * and yields that chunk's probabilities, so chunks must run in order. Streaming takes its chunks
 * from frontend_ and cuts the padded end by counting frames; processComplete takes them from a
 * loader, may skip silent ones, and cuts the joined output once at the end. Both paths use the
 * same state_, so they cannot be interleaved. segments is independent of all this and turns
 * probabilities into time ranges.
 */
#include "engine/diarization-streaming/nemotron3_diarizer.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "engine/foundation/audio/audio_mel_spectrogram.h"
#include "engine/foundation/audio/finite_samples.h"
#include "engine/foundation/system/elapsed_time.h"

namespace coravox {

namespace {

using N3DiarClock = std::chrono::steady_clock;

// Context offsets from mel frames to encoder frames: the left rounded to nearest, the right up.
std::int64_t n3diarLeftEnc(std::int64_t leftOffsetMel) {
    // With 8 mel frames per encoder frame, 3 gives 7 / 8 = 0 and 4 gives 8 / 8 = 1.
    const std::int64_t s = Nemotron3Config::subsamplingFactor;
    return (leftOffsetMel + s / 2) / s;
}
std::int64_t n3diarRightEnc(std::int64_t rightOffsetMel) {
    // Any started encoder frame counts: 0 gives 0, 25 gives 32 / 8 = 4, and 32 gives 39 / 8 = 4.
    const std::int64_t s = Nemotron3Config::subsamplingFactor;
    return (rightOffsetMel + s - 1) / s;
}

}  // namespace

// updater_, state_ and frontend_ are built from the members, as the parameters may already be
// moved from. This relies on config_ and models_ being declared before them in the class.
Nemotron3Diarizer::Nemotron3Diarizer(Nemotron3Config config, Nemotron3Models models)
    : config_(std::move(config)),
      models_(std::move(models)),
      updater_(config_, models_.silenceEmbedding),
      state_(config_),
      logger_(AppLogger::defaultSubsystem(), "Nemotron3Diarizer"),
      frontend_(config_) {}

void Nemotron3Diarizer::reset() {
    state_ = Nemotron3StreamingState(config_);
    frontend_.reset();
    streamFinished_ = false;
    // Must restart together with the front end, because processChunks subtracts it from the front
    // end's melFramesComputed.
    streamedFrameCount_ = 0;
}

void Nemotron3Diarizer::appendAudio(std::span<const float> samples) {
    if (streamFinished_)
        throw Nemotron3Error::invalidState("audio appended after finishStream; reset starts a new stream");
    // A non-finite sample is silence, not a NaN in the model's carried caches.
    appendFiniteSamples(frontend_.audio, samples);
    frontend_.samplesReceived += static_cast<std::int64_t>(samples.size());
}

std::vector<Nemotron3ChunkResult> Nemotron3Diarizer::processBufferedAudio() { return processChunks(false); }

std::vector<Nemotron3ChunkResult> Nemotron3Diarizer::finishStream() {
    if (streamFinished_) return {};
    // Set before the work, so a call that throws still closes the stream and a later call returns
    // nothing.
    streamFinished_ = true;
    return processChunks(true);
}

Nemotron3Models::Output Nemotron3Diarizer::runModel(std::span<const float> features, std::int64_t length) {
    return config_.splitGraph ? models_.runSplit(features, length, state_, config_)
                              : models_.run(features, length, state_, config_);
}

Nemotron3ChunkResult Nemotron3Diarizer::updateState(const Nemotron3Models::Output& out, std::int64_t leftOffsetMel,
                                                    std::int64_t rightOffsetMel) {
    return updater_.update(state_, out.chunkEmbeddings, out.chunkLength, out.predictions, out.highResPredictions,
                           n3diarLeftEnc(leftOffsetMel), n3diarRightEnc(rightOffsetMel));
}

Nemotron3ChunkResult Nemotron3Diarizer::step(std::span<const float> chunkFeatures, std::int64_t chunkMelLength,
                                             std::int64_t leftOffsetMel, std::int64_t rightOffsetMel) {
    // The model runs before the update, so it sees the state as earlier chunks left it, and an
    // exception here skips the update.
    const auto out = runModel(chunkFeatures, chunkMelLength);
    return updateState(out, leftOffsetMel, rightOffsetMel);
}

std::vector<Nemotron3ChunkResult> Nemotron3Diarizer::processChunks(bool final) {
    std::vector<Nemotron3ChunkResult> results;
    while (auto chunk = frontend_.nextChunk(final)) {
        auto result = step(chunk->features, chunk->length, chunk->leftOffset, chunk->rightOffset);
        // At end of stream the padded look-ahead may yield frames past the audio: cut to what exists.
        const std::int64_t remaining = frontend_.melFramesComputed - streamedFrameCount_;
        // For example, with 1000 mel frames computed and 950 streamed, a last chunk of 72 frames
        // is cut to 50, or 400 values.
        if (final && remaining < result.frameCount) {
            // Earlier chunks may already cover the audio; the chunk then becomes an empty result,
            // which is still returned.
            const std::int64_t n = std::max<std::int64_t>(0, remaining);
            // Cutting the tail removes whole late frames because the values are frame-major.
            result.probabilities.resize(static_cast<std::size_t>(n * config_.numSpeakers));
            result.frameCount = n;
            result.numSpeakers = config_.numSpeakers;
        }
        streamedFrameCount_ += result.frameCount;
        results.push_back(std::move(result));
    }
    return results;
}

// Starts by resetting, which drops a stream in progress, and leaves state_ as the recording's last
// run chunk made it; call reset before streaming again.
Nemotron3Diarizer::CompleteResult Nemotron3Diarizer::processComplete(
    std::span<const float> samples, const std::optional<std::vector<bool>>& speechMask) {
    const FiniteSamples finite(samples);  // a non-finite sample is silence
    const std::span<const float> audio = finite.view();
    const std::int64_t s = Nemotron3Config::subsamplingFactor;
    const std::int64_t n = Nemotron3Config::numSpeakers;
    const std::int64_t u = Nemotron3Config::upsampleFactor;

    reset();
    PipelineProfile profile;
    const auto callStart = N3DiarClock::now();
    auto clock = callStart;

    AudioMelSpectrogram mel(16000, 128, 512, 160, 400, 0.97f, 0, 5.9604645e-8f,
                            AudioMelSpectrogram::LogFloorMode::additive, false);
    auto melResult = mel.computeFlatTransposed(audio, 0.0f, AudioMelSpectrogram::PaddingMode::center, std::nullopt);
    // Both counts are read before the mel data is moved into the loader below.
    const std::int64_t melLength = melResult.melLength;
    const std::int64_t numFrames = melResult.numFrames;
    profile.melSeconds = elapsedSeconds(clock);

    std::vector<float> output;
    output.reserve(static_cast<std::size_t>(std::max<std::int64_t>(0, melLength * n)));
    Nemotron3FeatureLoader loader(config_, std::move(melResult.mel), melLength, numFrames);
    std::int64_t coreStart = 0;
    // The core of a chunk in mel frames, without context: 9 * 8 = 72 for fast. coreStart and
    // coreEnd follow the loader's chunks along the mask.
    const std::int64_t coreMel = config_.chunkLen * s;

    while (true) {
        clock = N3DiarClock::now();
        auto chunk = loader.next();
        profile.chunkSliceSeconds += elapsedSeconds(clock);
        if (!chunk) break;
        const std::int64_t coreEnd = std::min(coreStart + coreMel, melLength);

        bool hasSpeech = true;
        // One speech frame in the core is enough to run the chunk; speech in its context alone is
        // not. Frames past the end of a short mask count as silence: with 100 entries, the core 72
        // to 144 is checked up to 99, and the next core is skipped.
        if (speechMask) {
            const auto c = static_cast<std::int64_t>(speechMask->size());
            const std::int64_t from = std::min(coreStart, c);
            const std::int64_t to = std::min(coreEnd, c);
            hasSpeech = false;
            for (std::int64_t i = from; i < to && !hasSpeech; ++i)
                hasSpeech = (*speechMask)[static_cast<std::size_t>(i)];
        }

        // The model and updater are not called, so state_ stays as it was. The zeros keep the
        // place of the chunk, so that later frames keep their times.
        if (!hasSpeech) {
            const std::int64_t lcEnc = n3diarLeftEnc(chunk->leftOffset);
            const std::int64_t rcEnc = n3diarRightEnc(chunk->rightOffset);
            const std::int64_t encoded = (chunk->length + s - 1) / s;
            // A full fast chunk with 104 mel frames, left 0 and right 32 has 13 encoded frames:
            // min(13, 13 - 0 - 4) = 9, or 72 output frames. A last chunk of 20 with no right
            // context gives min(3, 13) = 3, or 24 output frames.
            const std::int64_t frames =
                std::max<std::int64_t>(0, std::min(std::max<std::int64_t>(0, encoded - lcEnc),
                                                   config_.chunkEncFrames() - lcEnc - rcEnc));
            output.insert(output.end(), static_cast<std::size_t>(frames * u * n), 0.0f);
            ++profile.skippedChunks;
            coreStart = coreEnd;
            continue;
        }

        coreStart = coreEnd;
        clock = N3DiarClock::now();
        // The two halves of step, called apart so that each gets its own timing.
        const auto out = runModel(chunk->features, chunk->length);
        profile.inferenceSeconds += elapsedSeconds(clock);
        // These three are parts of the model call just timed, so adding them to inferenceSeconds
        // would count them twice.
        profile.inputPrepSeconds += out.inputPrepSeconds;
        profile.predictSeconds += out.predictSeconds;
        profile.readbackSeconds += out.readbackSeconds;

        clock = N3DiarClock::now();
        const auto result = updateState(out, chunk->leftOffset, chunk->rightOffset);
        profile.stateUpdateSeconds += elapsedSeconds(clock);

        clock = N3DiarClock::now();
        output.insert(output.end(), result.probabilities.begin(), result.probabilities.end());
        profile.outputAppendSeconds += elapsedSeconds(clock);
        // Counts the chunks that ran; skipped ones are in skippedChunks, and the sum of both is
        // the number of chunks loaded.
        ++profile.chunkCount;
    }

    // Encoder frames round up to 8 mel frames, so the output can run past the audio: 20 mel frames
    // may give 24 output frames, cut here to 20.
    const std::int64_t frameCount = std::min(static_cast<std::int64_t>(output.size()) / n, numFrames);
    output.resize(static_cast<std::size_t>(frameCount * n));
    profile.totalSeconds = elapsedSeconds(callStart);
    // Assigned after all the work, so a call that throws leaves the previous profile in place.
    lastProfile_ = profile;
    return {std::move(output), frameCount};
}

std::vector<Nemotron3Segment> Nemotron3Diarizer::segments(std::span<const float> probabilities,
                                                          std::int64_t frameCount, std::int64_t numSpeakers,
                                                          float threshold, float frameSeconds,
                                                          float minDurationSeconds) {
    std::vector<Nemotron3Segment> found;
    if (frameCount < 0 || numSpeakers <= 0) return found;
    for (std::int64_t speaker = 0; speaker < numSpeakers; ++speaker) {
        std::optional<std::int64_t> start;
        // Goes one step past the last frame; that step is inactive and closes a run still open at
        // the end.
        for (std::int64_t t = 0; t <= frameCount; ++t) {
            const auto index = static_cast<std::size_t>(t * numSpeakers + speaker);
            // The bounds are tested before the read. A value equal to the threshold is inactive,
            // and so is a NaN, since its comparison is false.
            const bool active = t < frameCount && index < probabilities.size() && probabilities[index] > threshold;
            if (active) {
                if (!start) start = t;
                continue;
            }
            // t is the first inactive frame and thus the exclusive end. With threshold 0.5 and
            // 0.01 s frames, 0.2, 0.7, 0.9, 0.1 gives one run from 0.01 to 0.03 s.
            if (start) {
                if (static_cast<float>(t - *start) * frameSeconds >= minDurationSeconds)
                    found.push_back({speaker, static_cast<float>(*start) * frameSeconds,
                                     static_cast<float>(t) * frameSeconds});
                start.reset();
            }
        }
    }
    // The runs were collected speaker by speaker, so the stable sort puts the lower speaker index
    // first when starts are equal.
    std::stable_sort(found.begin(), found.end(), [](const Nemotron3Segment& a, const Nemotron3Segment& b) {
        return a.startSeconds < b.startSeconds;
    });
    return found;
}

}  // namespace coravox
