/*
 * Builds tuning configurations from presets or a flat argument list, checks their ranges and
 * derives the window and step sizes in samples. Constructors and the withSpeakers copies store
 * what they are given without checking it, so validate() has to be called before a configuration
 * is relied on. It tests the same rate-times-window product that samplesPerWindow() converts, and
 * samplesPerStep() builds on that count. The conversions still give a defined result on values
 * validate() would refuse.
 */
#include "engine/diarization/clustering/offline_diarizer_config.h"

#include <cmath>
#include <limits>
#include <string>

#include "engine/diarization/offline_diarization_error.h"
#include "engine/foundation/text/number_text.h"

namespace coravox {

namespace {

// 2^63: the first double past the 64-bit range. Every double below it truncates
// to a value that fits, and converts back to itself exactly.
constexpr double offlineSampleCountLimit = 9223372036854775808.0;

// Truncation toward zero that saturates instead of overflowing.
std::int64_t offlineSampleCount(double value) {
    // NaN compares false with both limits below, so without this line it would reach the cast,
    // whose result is undefined for NaN.
    if (std::isnan(value)) return 0;
    // The comparison includes equality because 2^63 is one more than the largest 64-bit value.
    if (value >= offlineSampleCountLimit) return std::numeric_limits<std::int64_t>::max();
    // Strictly less, because -2^63 itself is the smallest 64-bit value and converts exactly.
    if (value < -offlineSampleCountLimit) return std::numeric_limits<std::int64_t>::min();
    // In range here, so the cast just drops the fraction: 1.7 gives 1 and -1.5 gives -1.
    return static_cast<std::int64_t>(value);
}

// Window length in samples before truncation, such as 16000 * 10.0 = 160000.0. Multiplying as
// doubles lets a huge window become a large or infinite value that can be compared with the limit,
// where an integer product would overflow.
double offlineWindowProduct(const OfflineDiarizerConfig::Segmentation& segmentation) {
    return static_cast<double>(segmentation.sampleRate) * segmentation.windowDurationSeconds;
}

// Never returns, so the checks in validate() need no return after calling it. Batch size errors
// don't go through here, as they carry another kind.
[[noreturn]] void refuseOfflineConfig(std::string text) { throw OfflineDiarizationError::invalidConfiguration(std::move(text)); }

}  // namespace

// The preset is built once, on the first call, and returned by value, so a caller that changes its
// copy leaves the preset alone.
OfflineDiarizerConfig::Segmentation OfflineDiarizerConfig::Segmentation::community() {
    static const Segmentation preset{};
    return preset;
}

OfflineDiarizerConfig::Embedding OfflineDiarizerConfig::Embedding::community() { return Embedding{}; }

OfflineDiarizerConfig::Clustering OfflineDiarizerConfig::Clustering::community() {
    static const Clustering preset{};
    return preset;
}

OfflineDiarizerConfig::VBx OfflineDiarizerConfig::VBx::community() { return VBx{}; }

OfflineDiarizerConfig::PostProcessing OfflineDiarizerConfig::PostProcessing::community() { return PostProcessing{}; }

OfflineDiarizerConfig::ZeroVoteReembed OfflineDiarizerConfig::ZeroVoteReembed::disabled() { return ZeroVoteReembed{}; }

OfflineDiarizerConfig::Export OfflineDiarizerConfig::Export::none() { return Export{}; }

// Takes the groups by value and moves them into place. Ranges are not checked here.
OfflineDiarizerConfig::OfflineDiarizerConfig(Segmentation segmentation, Embedding embedding, Clustering clustering,
                                             VBx vbx, PostProcessing postProcessing, ZeroVoteReembed zeroVoteReembed,
                                             Export exports, bool exposeChunkEmbeddings)
    : segmentation(std::move(segmentation)),
      embedding(std::move(embedding)),
      clustering(std::move(clustering)),
      vbx(std::move(vbx)),
      postProcessing(std::move(postProcessing)),
      zeroVoteReembed(std::move(zeroVoteReembed)),
      exports(std::move(exports)),
      exposeChunkEmbeddings(exposeChunkEmbeddings) {}

// The braced lists follow the order of the fields in each struct, not the order of these
// parameters: minSegmentDuration, for one, lands third in Embedding. Many neighbours share a type,
// so reordering fields in the header would silently send values to the wrong place.
OfflineDiarizerConfig::OfflineDiarizerConfig(
    double clusteringThreshold, double Fa, double Fb, double windowDuration, std::int64_t sampleRate,
    double segmentationStepRatio, std::int64_t embeddingBatchSize, bool embeddingExcludeOverlap,
    EmbeddingSkipStrategy embeddingSkipStrategy, double minSegmentDuration, double minGapDuration,
    bool exclusiveSegments, float speechOnsetThreshold, float speechOffsetThreshold, double segmentationMinDurationOn,
    double segmentationMinDurationOff, std::int64_t maxVBxIterations, double convergenceTolerance,
    std::optional<std::string> embeddingExportPath)
    : segmentation{windowDuration,        sampleRate,           segmentationMinDurationOn, segmentationMinDurationOff,
                   segmentationStepRatio, speechOnsetThreshold, speechOffsetThreshold},
      embedding{embeddingBatchSize, embeddingExcludeOverlap, minSegmentDuration, embeddingSkipStrategy},
      clustering{clusteringThreshold, Fa, Fb, std::nullopt, std::nullopt, std::nullopt, true},
      vbx{maxVBxIterations, convergenceTolerance},
      postProcessing{minGapDuration, exclusiveSegments},
      zeroVoteReembed{false, 0.4},
      exports{std::move(embeddingExportPath)},
      exposeChunkEmbeddings(false) {}

// Spells out the presets group by group; the result must stay equal to a default-constructed
// configuration.
OfflineDiarizerConfig OfflineDiarizerConfig::defaults() {
    return OfflineDiarizerConfig(Segmentation::community(), Embedding::community(), Clustering::community(),
                                 VBx::community(), PostProcessing::community(), ZeroVoteReembed::disabled(),
                                 Export::none(), false);
}

// The order of the checks decides which error is reported when several fields are wrong, and some
// checks rely on earlier ones having passed.
void OfflineDiarizerConfig::validate() const {
    // Each condition is written as what must hold, so that NaN fails it.
    const double threshold = clustering.threshold;
    if (!(threshold > 0 && threshold <= 2)) {
        refuseOfflineConfig("clustering.threshold must be within (0, 2], got " + doubleText(threshold));
    }
    // One message covers both factors and prints both values, since either may be the one that
    // failed.
    if (!(clustering.warmStartFa > 0 && clustering.warmStartFb > 0)) {
        refuseOfflineConfig("clustering warm-start Fa/Fb must be positive (Fa=" + doubleText(clustering.warmStartFa) +
               ", Fb=" + doubleText(clustering.warmStartFb) + ")");
    }
    const double window = segmentation.windowDurationSeconds;
    // Refuses NaN and negative infinity as well, so only positive infinity is left for the
    // finiteness check.
    if (!(window > 0)) refuseOfflineConfig("segmentation.windowDurationSeconds must be positive, got " + doubleText(window));
    // The sample counts are integers: an endless window has none.
    if (!std::isfinite(window)) refuseOfflineConfig("segmentation.windowDurationSeconds must be finite, got " + doubleText(window));
    // Has to come before the product check: a negative rate gives a negative product, which would
    // pass as being below the limit.
    if (!(segmentation.sampleRate > 0)) refuseOfflineConfig("sampleRate must be positive");
    // Strict, because a product of exactly 2^63 no longer fits. A product that overflows to
    // infinity fails here too.
    if (!(offlineWindowProduct(segmentation) < offlineSampleCountLimit)) {
        refuseOfflineConfig("segmentation.windowDurationSeconds * sampleRate must fit a 64-bit sample count, got " +
               doubleText(offlineWindowProduct(segmentation)));
    }
    const double stepRatio = segmentation.stepRatio;
    // A ratio above 1 would make the step longer than the window: 1.5 on a window of 160000
    // samples gives a step of 240000.
    if (!(stepRatio > 0 && stepRatio <= 1)) {
        refuseOfflineConfig("segmentation.stepRatio must be within (0, 1], got " + doubleText(stepRatio));
    }
    // Both batch size checks throw invalidBatchSize, so callers can tell them from other
    // configuration errors by kind.
    if (!(embedding.batchSize >= 1)) throw OfflineDiarizationError::invalidBatchSize("embeddingBatchSize must be > 0");
    if (!(embedding.batchSize <= 32)) {
        throw OfflineDiarizationError::invalidBatchSize("embeddingBatchSize must be <= 32 to fit PLDA batch limits");
    }
    if (!(vbx.maxIterations >= 1)) refuseOfflineConfig("maxVBxIterations must be > 0, got " + std::to_string(vbx.maxIterations));
    if (!(vbx.convergenceTolerance > 0)) refuseOfflineConfig("convergenceTolerance must be positive");
    // Zero is accepted for this and the other minimum durations; negative values and NaN are not.
    if (!(embedding.minSegmentDurationSeconds >= 0)) refuseOfflineConfig("embedding.minSegmentDuration must be >= 0");
    if (!(postProcessing.minGapDurationSeconds >= 0)) refuseOfflineConfig("minGapDuration must be >= 0");
    if (!(zeroVoteReembed.minDurationSeconds >= 0)) {
        refuseOfflineConfig("zeroVoteReembed.minDurationSeconds must be >= 0, got " + doubleText(zeroVoteReembed.minDurationSeconds));
    }
    if (!(segmentation.minDurationOn >= 0)) refuseOfflineConfig("segmentation.minDurationOn must be >= 0");
    if (!(segmentation.minDurationOff >= 0)) refuseOfflineConfig("segmentation.minDurationOff must be >= 0");
    // Kept as float for the message: widened to double, 0.6f is about 0.60000002.
    const float onset = segmentation.speechOnsetThreshold;
    if (!(onset >= 0 && onset <= 1)) {
        refuseOfflineConfig("speechOnsetThreshold must be within [0, 1], got " + floatTextWithPoint(onset));
    }
    const float offset = segmentation.speechOffsetThreshold;
    // The onset is already known to lie within [0, 1], so it can serve as the upper bound. With
    // onset 0.5, an offset of 0.5 passes and 0.6 is refused.
    if (!(offset >= 0 && offset <= onset)) {
        refuseOfflineConfig("speechOffsetThreshold must be within [0, speechOnsetThreshold], got " + floatTextWithPoint(offset));
    }
}

// Clears the exact count, so the copy never holds both an exact count and bounds. Passing nullopt
// removes a bound that was set before.
OfflineDiarizerConfig OfflineDiarizerConfig::withSpeakers(std::optional<std::int64_t> min,
                                                          std::optional<std::int64_t> max) const {
    OfflineDiarizerConfig copy = *this;
    copy.clustering.minSpeakers = min;
    copy.clustering.maxSpeakers = max;
    copy.clustering.numSpeakers.reset();
    return copy;
}

// The counterpart for an exact count: both bounds are dropped and the other settings are kept.
OfflineDiarizerConfig OfflineDiarizerConfig::withSpeakers(std::int64_t exactly) const {
    OfflineDiarizerConfig copy = *this;
    copy.clustering.numSpeakers = exactly;
    copy.clustering.minSpeakers.reset();
    copy.clustering.maxSpeakers.reset();
    return copy;
}

std::int64_t OfflineDiarizerConfig::samplesPerWindow() const { return offlineSampleCount(offlineWindowProduct(segmentation)); }

// Applies the ratio to the window count that is already truncated: 160000 * 0.2 = 32000.
std::int64_t OfflineDiarizerConfig::samplesPerStep() const {
    const std::int64_t step =
        offlineSampleCount(static_cast<double>(samplesPerWindow()) * segmentation.stepRatio);
    // A step of 0 would leave successive windows at the same position. A window of 1 sample with
    // ratio 0.5 truncates to 0 and becomes 1; NaN and negative results end up as 1 too.
    return step < 1 ? 1 : step;
}

}  // namespace coravox
