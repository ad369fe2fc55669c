/*
 * Slides a fixed-length window over the recording, runs the segmentation model on batches of
 * windows and decodes each frame into log-probabilities and 0/1 weights for the local speakers.
 * For every batch, process draws window starts, fills the rows of a pooled buffer, predicts, and
 * decodes the output chunk by chunk in window order. Each chunk is appended to the result and,
 * while the handler wants more, handed to it at once. Statistics gathered along the way feed only
 * the log. Cancellation, an empty recording or unusable model output ends the run with an
 * exception, and nothing decoded so far is returned.
 */
#include "engine/diarization-offline/offline_segmentation_processor.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>

#include "engine/diarization/offline_diarization_error.h"
#include "engine/foundation/ml/zero_copy_diarizer_feature_provider.h"
#include "platform/concurrency/cancellation_error.h"
#include "engine/foundation/text/number_text.h"

namespace coravox {

namespace {

// The name the audio is passed under; it has to match the model's input.
constexpr const char* kOfflineSegInputName = "audio";
// Lower bounds for the logged distribution of winning probabilities. The counts are cumulative: a
// frame at 0.96 adds to the first five, 0.5 to 0.95. The length also sizes thresholdCounts.
constexpr std::array<double, 9> kOfflineSegThresholds{0.5, 0.7, 0.8, 0.9, 0.95, 0.98, 0.99, 0.995, 0.999};

using OfflineSegClock = std::chrono::steady_clock;

double offlineSegMilliseconds(OfflineSegClock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// The warm-up and the real batches share this path, so the warm-up exercises the same call. The
// result can be null; process treats that like a missing output.
std::shared_ptr<platform::ml::FeatureProvider> offlineSegPredict(const platform::ml::Model& model,
                                                                 const platform::ml::MultiArray& input) {
    platform::ml::FeatureMap features;
    features.emplace(kOfflineSegInputName, platform::ml::FeatureValue(input));
    const ZeroCopyDiarizerFeatureProvider provider(std::move(features));
    const platform::ml::PredictionOptions options;
    prefetchToNeuralEngine(input);
    return model.prediction(provider, options);
}

// "segments", else "log_probs", else the first multi-array output in name order.
std::optional<platform::ml::MultiArray> offlineSegOutputArray(const platform::ml::FeatureProvider& output) {
    for (const char* name : {"segments", "log_probs"}) {
        if (std::optional<platform::ml::MultiArray> array = output.multiArrayValue(name)) return array;
    }
    for (const std::string& name : output.featureNames()) {
        if (std::optional<platform::ml::MultiArray> array = output.multiArrayValue(name)) return array;
    }
    return std::nullopt;
}

// Formats the names for the error text, as in ["a", "b"], in the set's sorted order; an empty set
// gives [].
std::string offlineSegNameList(const std::set<std::string>& names) {
    std::string text = "[";
    bool first = true;
    for (const std::string& name : names) {
        if (!first) text += ", ";
        first = false;
        text += "\"" + name + "\"";
    }
    return text + "]";
}

// Lazily drawn window starts 0, step, 2·step, ... below the total, saturating instead of
// overflowing.
class OfflineSegWindowStarts {
public:
    // The step must be positive: with 0 the same start would be handed out forever, and the
    // overflow check in next relies on it too. process raises the step to at least 1.
    OfflineSegWindowStarts(std::int64_t total, std::int64_t step) : total_(total), step_(step) {}

    // Hands out at most `limit` starts and continues there on the next call; an empty result means
    // the end. With total 10, step 4 and limit 2 the calls give {0, 4}, {8} and {}.
    std::vector<std::int64_t> next(std::int64_t limit) {
        std::vector<std::int64_t> starts;
        while (!done_ && static_cast<std::int64_t>(starts.size()) < limit) {
            if (next_ >= total_) {
                done_ = true;
                break;
            }
            starts.push_back(next_);
            // Compared before adding, because signed overflow is undefined. If the next start
            // cannot be represented, the sequence ends.
            if (next_ > std::numeric_limits<std::int64_t>::max() - step_) {
                done_ = true;
            } else {
                next_ += step_;
            }
        }
        return starts;
    }

private:
    std::int64_t total_;
    std::int64_t step_;
    // The next start not yet handed out; it may already lie past the total, which the following
    // call notices.
    std::int64_t next_ = 0;
    bool done_ = false;
};

// Running totals over all frames of all chunks, read only by the log lines at the end of process.
// The two vectors are indexed by class and must be sized to the powerset table before the first
// frame is decoded.
struct OfflineSegStatistics {
    std::vector<std::int64_t> histogram;
    std::vector<float> probabilitySums;
    // Frames whose winning class contains at least one speaker.
    std::int64_t speechFrames = 0;
    double winningSum = 0;
    // Sum of the empty class's probability over those same frames; it shows how much doubt
    // remained where speech won.
    double emptyOnSpeechSum = 0;
    // Minimum and maximum start at the opposite ends of the range, so the first speech frame
    // replaces both. They mean nothing while speechFrames is 0.
    double winningMin = 1.0;
    double winningMax = 0.0;
    // Frames judged by the probability of speech against the onset threshold rather than by the
    // winning class, so it can differ from speechFrames.
    std::int64_t maskSpeechFrames = 0;
    std::array<std::int64_t, kOfflineSegThresholds.size()> thresholdCounts{};
};

}  // namespace

// The powerset table maps a model class to the local speakers talking in it: class 0 is nobody, 1
// to 3 one speaker, 4 to 6 the pairs and 7 all three. Class 5, for example, means speakers 0 and
// 2. The order has to match the model's classes, and the decoding relies on entry 0 being empty.
OfflineSegmentationProcessor::OfflineSegmentationProcessor()
    : logger("OfflineSegmentation"),
      signposter(Signposter::diarization()),
      memoryOptimizer(std::make_shared<ANEMemoryOptimizer>()),
      powerset{{}, {0}, {1}, {2}, {0, 1}, {0, 2}, {1, 2}, {0, 1, 2}} {}

// The chunkOffsets, logProbs and speakerWeights of the result run in parallel, with one entry for
// each decoded chunk in window order. The handler is called synchronously between chunks, so a
// slow one delays the segmentation.
SegmentationOutput OfflineSegmentationProcessor::process(const AudioSampleSource& audioSource,
                                                         const platform::ml::Model& segmentationModel,
                                                         const OfflineDiarizerConfig& config,
                                                         const ChunkHandler& chunkHandler,
                                                         std::stop_token stop) const {
    const std::int64_t total = audioSource.sampleCount();
    if (total <= 0) throw OfflineDiarizationError::noSpeechDetected();

    const std::int64_t chunkSize = config.samplesPerWindow();
    // A step of zero would never move the window forward.
    const std::int64_t stepSize = std::max<std::int64_t>(1, config.samplesPerStep());
    logger.debug("Offline segmentation: chunkSize=" + std::to_string(chunkSize) +
                 ", stepSize=" + std::to_string(stepSize) + ", totalSamples=" + std::to_string(total));
    // Must come before the window is allocated, since a negative size cast to size_t would become
    // enormous.
    if (chunkSize <= 0) {
        throw OfflineDiarizationError::processingFailed("Segmentation window of " + std::to_string(chunkSize) +
                                                        " samples");
    }
    const double sampleRate = static_cast<double>(config.segmentation.sampleRate);
    const double windowDuration = config.segmentation.windowDurationSeconds;
    const float onset = config.segmentation.speechOnsetThreshold;
    const std::size_t tableSize = powerset.size();

    platform::throwIfCancelled(stop);
    // A failed warm-up only costs the first batch its speed.
    try {
        platform::ml::MultiArray warmup = memoryOptimizer->getPooledBuffer(
            "offline_segmentation_warmup_" + std::to_string(chunkSize), {1, 1, chunkSize},
            platform::ml::MultiArrayDataType::float32);
        // Filled explicitly, so the warm-up input does not depend on what the pooled buffer held
        // before.
        std::fill_n(warmup.dataAs<float>(), chunkSize, 0.0f);
        offlineSegPredict(segmentationModel, warmup);
    } catch (const platform::CancellationError&) {
        // Has its own handler ahead of the general one, so a cancellation ends the run and is not
        // logged as a skipped warm-up.
        throw;
    } catch (const std::exception& error) {
        logger.debug(std::string("Segmentation warmup skipped due to error: ") + error.what());
    }

    OfflineSegWindowStarts startSequence(total, stepSize);
    // Keeps the last filled window between calls of fillWindow, also across batches, so the
    // overlap need not be read again. previousStart says which window it holds.
    std::vector<float> window(static_cast<std::size_t>(chunkSize), 0.0f);
    std::optional<std::int64_t> previousStart;
    OfflineSegClock::duration prepareTotal{};
    OfflineSegClock::duration predictionTotal{};
    std::int64_t windowCount = 0;

    SegmentationOutput output;
    output.numSpeakers = numSpeakers;
    std::int64_t lastFrames = 0;
    std::int64_t chunkIndex = 0;
    bool handlerWanted = static_cast<bool>(chunkHandler);
    OfflineSegStatistics stats;
    stats.histogram.assign(tableSize, 0);
    stats.probabilitySums.assign(tableSize, 0.0f);

    // Window filling: the overlap moves to the front and only the new step is read.
    const auto fillWindow = [&](std::int64_t start) {
        // With window 10, step 4 and total 13 the overlap is 6. For start 4, six samples move to
        // the front, samples 10 to 12 are read and one zero is added. For start 8, nothing is left
        // to read and the last four places become zero.
        const std::int64_t overlap = chunkSize - stepSize;
        // The shortcut holds only if the buffer has the window exactly one step earlier and the
        // two overlap. The overflow test must stand before the sum it protects.
        if (previousStart && stepSize < chunkSize && *previousStart <= std::numeric_limits<std::int64_t>::max() - stepSize &&
            start == *previousStart + stepSize) {
            // The ranges may overlap; a forward copy allows that because the destination begins
            // before the source.
            std::copy(window.begin() + stepSize, window.end(), window.begin());
            // start < total, so total - start cannot overflow where start + overlap could.
            const std::int64_t readFrom = start + std::min(overlap, total - start);
            const std::int64_t available = std::clamp<std::int64_t>(total - start - overlap, 0, stepSize);
            if (available > 0) {
                audioSource.copySamples(std::span<float>(window).subspan(static_cast<std::size_t>(overlap), available),
                                        readFrom, available);
            }
            // Without this, the tail of a window that passes the end of the recording would still
            // hold samples of the previous window.
            std::fill(window.begin() + overlap + available, window.end(), 0.0f);
        } else {
            // The first window, or a step at least as long as the window: nothing can be reused,
            // so all of it is read, up to the end of the recording.
            const std::int64_t count = std::min(total - start, chunkSize);
            std::int64_t copied = 0;
            if (count >= 1) {
                audioSource.copySamples(std::span<float>(window).first(static_cast<std::size_t>(count)), start, count);
                copied = count;
            }
            std::fill(window.begin() + copied, window.end(), 0.0f);
        }
        // Set after both branches, because the test above still needs the start of the window
        // before.
        previousStart = start;
    };

    std::vector<float> scores;
    std::vector<float> probabilities;
    bool firstBatch = true;
    while (true) {
        platform::throwIfCancelled(stop);
        const std::vector<std::int64_t> starts = startSequence.next(maxBatchSize);
        if (starts.empty()) {
            // A positive total gives at least the start 0, so this takes a batch limit below one.
            if (firstBatch) throw OfflineDiarizationError::processingFailed("Segmentation produced no analysis windows");
            break;
        }
        firstBatch = false;
        const auto n = static_cast<std::int64_t>(starts.size());

        // The key carries the batch size because the last batch may be smaller: ten windows with a
        // limit of four run as 4, 4 and 2.
        platform::ml::MultiArray batch = memoryOptimizer->getPooledBuffer(
            "offline_segmentation_audio_" + std::to_string(n) + "_" + std::to_string(chunkSize), {n, 1, chunkSize},
            platform::ml::MultiArrayDataType::float32);
        const OfflineSegClock::time_point prepareBegin = OfflineSegClock::now();
        // The pool's arrays are aligned with padded rows; go by the batch stride.
        const std::int64_t rowStride = batch.strides().front();
        float* rows = batch.dataAs<float>();
        for (std::int64_t i = 0; i < n; ++i) {
            fillWindow(starts[static_cast<std::size_t>(i)]);
            // Writes only chunkSize values per row and leaves any padding between rows alone.
            std::copy(window.begin(), window.end(), rows + i * rowStride);
        }
        prepareTotal += OfflineSegClock::now() - prepareBegin;
        windowCount += n;

        const Signposter::Interval interval = signposter.beginInterval("Segmentation Model Prediction");
        // Checked again here, since reading the audio may have taken a while and a running
        // prediction is not interrupted from this code.
        platform::throwIfCancelled(stop);
        const OfflineSegClock::time_point predictBegin = OfflineSegClock::now();
        const std::shared_ptr<platform::ml::FeatureProvider> result = offlineSegPredict(segmentationModel, batch);
        predictionTotal += OfflineSegClock::now() - predictBegin;
        signposter.endInterval(interval);

        // Decoding.
        const std::optional<platform::ml::MultiArray> array =
            result ? offlineSegOutputArray(*result) : std::optional<platform::ml::MultiArray>{};
        if (!array) {
            throw OfflineDiarizationError::processingFailed(
                "Segmentation model missing expected multiarray output. Available: " +
                offlineSegNameList(result ? result->featureNames() : std::set<std::string>{}));
        }
        const platform::ml::MultiArray::Shape& shape = array->shape();
        const platform::ml::MultiArray::Shape& strides = array->strides();
        // The defaults describe an output without a batch axis: one chunk, whose stride of 0 is
        // only ever multiplied by index 0.
        std::int64_t chunks = 1, frames = 0, classes = 0;
        std::int64_t chunkStride = 0, frameStride = 0, classStride = 0;
        if (shape.size() == 3) {
            chunks = shape[0], frames = shape[1], classes = shape[2];
            chunkStride = strides[0], frameStride = strides[1], classStride = strides[2];
        } else if (shape.size() == 2) {
            frames = shape[0], classes = shape[1];
            frameStride = strides[0], classStride = strides[1];
        } else {
            throw OfflineDiarizationError::processingFailed("Unexpected segmentation output shape " +
                                                            platform::ml::describeShape(shape));
        }
        // Logged but not fatal. Surplus classes still take part in the normalisation and can win a
        // frame, but the histogram and the probability sums leave them out.
        if (classes > static_cast<std::int64_t>(tableSize)) {
            logger.error("Segmentation model returned " + std::to_string(classes) + " classes but only " +
                         std::to_string(tableSize) + " powerset entries available");
        }
        const double frameDuration = windowDuration / static_cast<double>(frames);
        // Overwritten by every batch. The result has a single frame count and frame duration for
        // all chunks, so the batches are expected to agree.
        lastFrames = frames;
        output.numFrames = frames;
        output.frameDuration = frameDuration;

        // Read in place when the model hands out float32; any other element type converts.
        const bool direct = array->dataType() == platform::ml::MultiArrayDataType::float32;
        const float* base = direct ? array->dataAs<float>() : nullptr;
        scores.resize(static_cast<std::size_t>(std::max<std::int64_t>(classes, 0)));
        probabilities.resize(scores.size());

        // Limited by the windows sent as well as the rows returned, because `starts` has only n
        // entries.
        for (std::int64_t c = 0; c < std::min(n, chunks); ++c) {
            output.chunkOffsets.push_back(static_cast<double>(starts[static_cast<std::size_t>(c)]) / sampleRate);
            // One flat matrix per chunk: an hour has two million frames.
            FrameMatrix chunkLogProbs(static_cast<std::size_t>(frames), static_cast<std::size_t>(std::max<std::int64_t>(classes, 0)));
            FrameMatrix chunkWeights(static_cast<std::size_t>(frames), static_cast<std::size_t>(numSpeakers), 0.0f);
            for (std::int64_t f = 0; f < frames; ++f) {
                // Offsets go by the array's own strides, so padded rows in the output are read
                // correctly.
                const std::int64_t rowOffset = c * chunkStride + f * frameStride;
                for (std::int64_t k = 0; k < classes; ++k) {
                    if (direct) {
                        scores[k] = base[rowOffset + k * classStride];
                    } else {
                        const std::array<std::int64_t, 3> index3{c, f, k};
                        const std::array<std::int64_t, 2> index2{f, k};
                        scores[k] = static_cast<float>(shape.size() == 3 ? array->value(std::span(index3))
                                                                         : array->value(std::span(index2)));
                    }
                }
                // The first maximum wins; NaN never does.
                std::int64_t best = 0;
                // The strict comparison lets neither NaN nor minus infinity win. If a frame has
                // nothing else, class 0 stays, which is silence.
                float bestScore = std::numeric_limits<float>::lowest();
                for (std::int64_t k = 0; k < classes; ++k) {
                    if (scores[k] > bestScore) {
                        bestScore = scores[k];
                        best = k;
                    }
                }
                float logSumExp = -std::numeric_limits<float>::infinity();
                if (classes > 0) {
                    const float maximum = *std::max_element(scores.begin(), scores.end());
                    float sum = 0.0f;
                    // Subtracting the maximum keeps each exponent at or below zero. For two scores
                    // of 1000 the sum is 1 + 1 and the result 1000 + ln 2, whereas exp(1000) would
                    // overflow a float.
                    for (float score : scores) sum += std::exp(score - maximum);
                    logSumExp = maximum + std::log(sum);
                }
                const auto logProbs = chunkLogProbs[static_cast<std::size_t>(f)];
                for (std::int64_t k = 0; k < classes; ++k) {
                    // After this the probabilities of a frame sum to 1, whether the model returns
                    // raw scores or log-probabilities. For the latter logSumExp is about 0 and the
                    // values pass almost unchanged.
                    logProbs[k] = scores[k] - logSumExp;
                    probabilities[k] = std::exp(logProbs[k]);
                }

                // The model may have more classes than the table, and the sums are only as long as
                // the table.
                const std::int64_t counted = std::min<std::int64_t>(classes, static_cast<std::int64_t>(tableSize));
                for (std::int64_t k = 0; k < counted; ++k) stats.probabilitySums[k] += probabilities[k];
                if (best < static_cast<std::int64_t>(tableSize)) ++stats.histogram[best];

                // Keeps the table lookup in range: a winning class 9 is looked up as the last
                // entry, 7.
                const std::int64_t looked = std::min<std::int64_t>(best, static_cast<std::int64_t>(tableSize) - 1);
                const auto weights = chunkWeights[static_cast<std::size_t>(f)];
                bool speech = false;
                if (looked >= 0) {
                    for (std::int64_t speaker : powerset[static_cast<std::size_t>(looked)]) {
                        if (speaker >= 0 && speaker < numSpeakers) {
                            // The weight is a hard 1, not the class probability. Speakers outside
                            // the winning class keep the 0 the matrix was filled with; class 4
                            // gives the row 1, 1, 0.
                            weights[speaker] = 1.0f;
                            speech = true;
                        }
                    }
                }
                // Class 0 is the empty set in the powerset table, so its probability is that of
                // silence.
                const float emptyProbability = classes > 0 ? probabilities[0] : 0.0f;
                if (speech) {
                    ++stats.speechFrames;
                    const double winning = looked < classes ? probabilities[looked] : 0.0;
                    stats.winningSum += winning;
                    stats.winningMin = std::min(stats.winningMin, winning);
                    stats.winningMax = std::max(stats.winningMax, winning);
                    stats.emptyOnSpeechSum += emptyProbability;
                    for (std::size_t t = 0; t < kOfflineSegThresholds.size(); ++t) {
                        if (winning >= kOfflineSegThresholds[t]) ++stats.thresholdCounts[t];
                    }
                }
                // Speech spread over several classes can count here although silence wins the
                // frame: with 0.4 for empty and 0.2 for each single speaker, class 0 wins, but the
                // speech probability is 0.6.
                if (std::clamp(1.0f - emptyProbability, 0.0f, 1.0f) >= onset) ++stats.maskSpeechFrames;
            }

            ++output.numChunks;
            if (handlerWanted) {
                // The result takes copies first, and the originals then move into the handler's
                // chunk. Moving first would leave nothing to copy. Once the handler is done, the
                // branch below saves the copies.
                output.logProbs.push_back(chunkLogProbs);
                output.speakerWeights.push_back(chunkWeights);
                SegmentationChunk chunk;
                chunk.chunkIndex = chunkIndex;
                chunk.chunkOffsetSeconds = output.chunkOffsets.back();
                chunk.frameDuration = frameDuration;
                chunk.logProbs = std::move(chunkLogProbs);
                chunk.speakerWeights = std::move(chunkWeights);
                // Returning true means the handler wants no more chunks; the segmentation itself
                // still runs to the end.
                if (chunkHandler(chunk)) handlerWanted = false;
            } else {
                output.logProbs.push_back(std::move(chunkLogProbs));
                output.speakerWeights.push_back(std::move(chunkWeights));
            }

            if (chunkIndex == 0) {
                std::array<std::int64_t, numSpeakers> counts{};
                // Read back from the result, because chunkWeights has been moved from in both
                // branches above.
                const FrameMatrix& first = output.speakerWeights.back();
                for (std::size_t f = 0; f < first.size(); ++f) {
                    for (std::int64_t s = 0; s < numSpeakers; ++s) {
                        if (first[f][static_cast<std::size_t>(s)] >= onset) ++counts[s];
                    }
                }
                // Names the speakers 0 to 2 outright, so a different numSpeakers needs a change
                // here as well.
                logger.debug("Chunk 0 speaker frame counts: [" + std::to_string(counts[0]) + ", " +
                             std::to_string(counts[1]) + ", " + std::to_string(counts[2]) + "]");
            }
            // Counts across batches, while c starts again at 0 in each one.
            ++chunkIndex;
        }
    }

    std::int64_t histogramTotal = 0;
    for (std::int64_t count : stats.histogram) histogramTotal += count;
    if (histogramTotal > 0) {
        // Everything but class 0 is speech: with 60 of 100 frames in class 0, speech is 40 and the
        // ratio 0.400.
        const std::int64_t speech = histogramTotal - (tableSize > 0 ? stats.histogram[0] : 0);
        const double t = static_cast<double>(histogramTotal);
        logger.debug("Segmentation histogram: speechFrames=" + std::to_string(speech) +
                     " totalFrames=" + std::to_string(histogramTotal) + " speechRatio=" +
                     fixedText(static_cast<double>(speech) / t, 3) + " avgNonSpeechProb=" +
                     fixedText((tableSize > 0 ? stats.probabilitySums[0] : 0.0f) / t, 3));
    }
    // Uses the frame count of the last batch for all chunks, and the check on it also protects the
    // ratio from a division by zero.
    const std::int64_t maskTotal = lastFrames * output.numChunks;
    if (maskTotal > 0) {
        // Frames are counted in every window that contains them, so with overlapping windows the
        // seconds can exceed the length of the recording.
        logger.debug("Segmentation mask speech frames = " + std::to_string(stats.maskSpeechFrames) + " / " +
                     std::to_string(maskTotal) + " (ratio=" +
                     fixedText(static_cast<double>(stats.maskSpeechFrames) / static_cast<double>(maskTotal), 3) +
                     ", speechSeconds\u2248" +
                     fixedText(static_cast<double>(stats.maskSpeechFrames) * output.frameDuration, 1) + "s)");
    }
    // Without speech frames the averages would divide by zero, and minimum and maximum would still
    // show their start values.
    if (stats.speechFrames > 0) {
        const double count = static_cast<double>(stats.speechFrames);
        logger.debug("Winning speaker probability stats: count=" + std::to_string(stats.speechFrames) +
                     ", avg=" + fixedText(stats.winningSum / count, 3) +
                     ", min=" + fixedText(stats.winningMin, 3) +
                     ", max=" + fixedText(stats.winningMax, 3));
        std::string distribution = "Winning probability distribution ";
        for (std::size_t t = 0; t < kOfflineSegThresholds.size(); ++t) {
            if (t > 0) distribution += ", ";
            distribution += "\u2265" + fixedText(kOfflineSegThresholds[t], 3) + ":" +
                            std::to_string(stats.thresholdCounts[t]);
        }
        logger.debug(distribution);
        logger.debug("Empty-class probability on speech frames: avg=" +
                     fixedText(stats.emptyOnSpeechSum / count, 3));
    }
    if (windowCount > 0) {
        const double windows = static_cast<double>(windowCount);
        const double prepareMs = offlineSegMilliseconds(prepareTotal);
        const double predictionMs = offlineSegMilliseconds(predictionTotal);
        const std::string line = "Segmentation timings: windows=" + std::to_string(windowCount) +
                                 " prepareTotal=" + fixedText(prepareMs, 2) + "ms (perWindow=" +
                                 fixedText(prepareMs / windows, 4) + "ms) predictionTotal=" +
                                 fixedText(predictionMs, 2) + "ms (perWindow=" +
                                 fixedText(predictionMs / windows, 4) + "ms)";
        logger.debug(line);
        const std::string profiling = "[Profiling] " + line + "\n";
        // The timings go to stderr as well as to the logger. The flush is tried only after a
        // complete write, and a failure of either gives a warning but does not affect the result.
        if (std::fwrite(profiling.data(), 1, profiling.size(), stderr) != profiling.size() || std::fflush(stderr) != 0) {
            static const AppLogger shared("OfflineSegmentation");
            shared.warning("Failed to write profiling log: " + std::string(std::strerror(errno)));
        }
    }
    return output;
}

}  // namespace coravox
