/*
 * Turns speech probabilities, one for each chunk of 4096 samples at 16 kHz, into speech segments,
 * either for a whole recording or step by step for a stream. For a recording, vadRawRanges runs a
 * state machine over the probabilities, applyVadMargins widens and clips its ranges, and the
 * speechSegments overloads convert them to seconds. For a stream, advanceVadStream handles one
 * probability at a time and returns the state to pass in with the next. Both paths take their two
 * thresholds from vadThresholds. Nothing is kept between calls, and the configuration's
 * constructor does the checks that the later conversions to sample counts rely on.
 */
#include "engine/streaming/vad/vad_segmentation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace coravox {
namespace {

constexpr double kVadSegRate = 16000;
constexpr std::int64_t kVadSegChunk = 4096;
constexpr std::int64_t kVadSegInt64Max = std::numeric_limits<std::int64_t>::max();
// 2^63: the first product of seconds and rate that no longer fits.
constexpr double kVadSegCountLimit = 9223372036854775808.0;

// Sample arithmetic that saturates: margins and limits of absurd lengths stay in range.
std::int64_t vadSegAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    // A sum can overflow only when both operands have the same sign, so the sign of b tells which
    // end was passed.
    if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? kVadSegInt64Max : std::numeric_limits<std::int64_t>::min();
    return sum;
}

std::int64_t vadSegSub(std::int64_t a, std::int64_t b) {
    std::int64_t difference = 0;
    // Here a negative b pushes the difference upwards, so the test is the reverse of the one in
    // vadSegAdd.
    if (__builtin_sub_overflow(a, b, &difference)) return b < 0 ? kVadSegInt64Max : std::numeric_limits<std::int64_t>::min();
    return difference;
}

void requireVadSetting(bool holds, const char* what) {
    if (!holds) throw std::invalid_argument(std::string("VadSegmentationConfig: ") + what);
}

// Tests the upper end alone, so the constructor checks for negative values separately. A
// not-a-number or positive infinity makes the comparison false and does not fit.
bool vadSegFits(double seconds) { return seconds * kVadSegRate < kVadSegCountLimit; }

// The count of a duration the constructor has checked.
std::int64_t vadSegCount(double seconds) { return static_cast<std::int64_t>(seconds * kVadSegRate); }

// In a namespace of its own: unity builds put other files' helpers beside these.
namespace silerosegmentation {
struct CandidateSilence {
    std::int64_t start = 0;
    std::int64_t duration = 0;
    float minProbability = 1.0f;  // the lowest seen in the silence
};
}  // namespace silerosegmentation
using SileroCandidateSilence = silerosegmentation::CandidateSilence;

// The silence to split at: the longest one quiet enough (the earliest among equals); else the
// longest of all or the most recent, as configured; none without candidates.
std::optional<SileroCandidateSilence> vadSplitSilence(const std::vector<SileroCandidateSilence>& candidates,
                                             const VadSegmentationConfig& config) {
    // Points into candidates, which is why the result is copied on return: the caller clears the
    // list right after the split.
    const SileroCandidateSilence* best = nullptr;
    for (const SileroCandidateSilence& candidate : candidates) {
        if (candidate.minProbability > config.silenceThresholdForSplit()) continue;
        // The strict comparison keeps the earliest of equally long silences.
        if (!best || candidate.duration > best->duration) best = &candidate;
    }
    if (!best && config.useMaxPossibleSilenceAtMaxSpeech()) {
        for (const SileroCandidateSilence& candidate : candidates) {
            if (!best || candidate.duration > best->duration) best = &candidate;
        }
    } else if (!best && !candidates.empty()) {
        // Silences are appended as they end, so the last entry is the most recent.
        best = &candidates.back();
    }
    if (!best) return std::nullopt;
    return *best;
}

// The raw segments before margins.
template <class Probability>
std::vector<VadSampleRange> vadRawRanges(std::size_t count, Probability probabilityAt, std::int64_t total,
                                            const VadSegmentationConfig& config, float defaultThreshold) {
    const VadThresholds thresholds = vadThresholds(config, defaultThreshold);
    // Two thresholds give hysteresis: speech begins at theta or above, a pause needs a value below
    // nu, and values between them change neither state.
    const float theta = thresholds.speech;
    const float nu = thresholds.silence;
    const std::int64_t minSpeech = vadSegCount(config.minSpeechDuration());
    const std::int64_t minSilence = vadSegCount(config.minSilenceDuration());
    const std::int64_t padding = vadSegCount(config.speechPadding());
    const std::int64_t minSilenceAtMax = vadSegCount(config.minSilenceAtMaxSpeech());
    const bool limited = std::isfinite(config.maxSpeechDuration());
    // Room is set aside for the chunk that may pass the limit before it is noticed and for the
    // margin on both sides. With 14 s and a padding of 1600 samples that is 224000 - 4096 - 3200 =
    // 216704. An infinite limit must not reach vadSegCount, since infinity has no integer form.
    const std::int64_t maxSpeech =
        limited ? std::max<std::int64_t>(0, vadSegSub(vadSegSub(vadSegSub(vadSegCount(config.maxSpeechDuration()),
                                                                          kVadSegChunk),
                                                                padding),
                                                      padding))
                : kVadSegInt64Max;

    bool triggered = false;
    std::int64_t start = 0;
    // Plain values rather than optionals: chunk positions are never negative.
    constexpr std::int64_t none = -1;
    std::int64_t silenceStart = none;
    bool hasLowest = false;
    float lowest = 1.0f;
    std::vector<SileroCandidateSilence> candidates;
    std::vector<VadSampleRange> raw;

    // start and lowest may keep old values: start is set again at the next onset, and lowest
    // counts only while hasLowest is true. The candidates are cleared at the place of the call.
    const auto reset = [&] {
        triggered = false;
        silenceStart = none;
        hasLowest = false;
    };
    for (std::size_t i = 0; i < count; ++i) {
        const float p = probabilityAt(i);
        // The position of the chunk's first sample, so ranges begin and end on chunk starts until
        // margins are added.
        const std::int64_t c = static_cast<std::int64_t>(i) * kVadSegChunk;
        if (p >= theta) {
            // Speech has come back before the pause was long enough to end the segment. The pause
            // is kept as a possible place for a later forced split if it is long enough for that:
            // at 0.098 s, or 1568 samples, one chunk of 4096 qualifies.
            if (silenceStart != none && c - silenceStart > minSilenceAtMax) {
                candidates.push_back({silenceStart, c - silenceStart, hasLowest ? lowest : 1.0f});
            }
            hasLowest = false;
            if (!triggered) {
                triggered = true;
                start = c;
                silenceStart = none;
                continue;
            }
            silenceStart = none;
        } else if (!triggered) {
            continue;
        }

        bool checkSilenceEnd = false;
        // Checked for every chunk inside a segment, whether loud, quiet or between. With a limit
        // of 216704 the chunk 53 chunks after the start, at 217088, is the first to exceed it.
        if (limited && c - start > maxSpeech) {
            const std::optional<SileroCandidateSilence> split = vadSplitSilence(candidates, config);
            const std::int64_t end = split ? split->start : c;
            // A piece shorter than the minimum is dropped here as at the other two exits, and the
            // end is held to the audio's true length, since the last chunk may be partly padding.
            if (end > start && end - start >= minSpeech) raw.push_back({start, std::min(end, total)});
            // These silences lie before the new start or belong to the split just made; kept, they
            // could yield an end at or before the next segment's start.
            candidates.clear();
            // Speech goes on after the split silence; without one the cut falls at this chunk,
            // which the segment just ended leaves out, so the next segment begins with it and no
            // audio falls between the two.
            start = split ? std::min(vadSegAdd(split->start, split->duration), c) : c;
            // Written as a negation so that a not-a-number is treated like speech and does not
            // open a pause.
            if (!(p < nu)) {
                silenceStart = none;
                hasLowest = false;
                continue;
            }
            // A chunk below the silence threshold opens a pause on either path: tracked from
            // here, a silent chunk never becomes a segment of its own.
            silenceStart = c;
            lowest = p;
            hasLowest = true;
            checkSilenceEnd = true;
        }

        if (!checkSilenceEnd) {
            if (!(p < nu)) continue;  // not silence (a not-a-number neither), or still above it
            // Later quiet chunks leave the beginning of the pause where it is, so its length grows
            // from the first one.
            if (silenceStart == none) silenceStart = c;
            lowest = hasLowest ? std::min(lowest, p) : p;
            hasLowest = true;
        }
        // The pause is measured up to this chunk's start. With a minimum of 12000 samples the
        // fourth quiet chunk in a row ends the segment, as 3 × 4096 = 12288 is the first distance
        // to reach it.
        if (c - silenceStart >= minSilence) {
            // The segment ends where the pause began, not where it was confirmed. A pause that
            // opens at the segment's own start leaves nothing to store.
            if (silenceStart > start && silenceStart - start >= minSpeech) {
                raw.push_back({start, std::min(silenceStart, total)});
            }
            candidates.clear();
            reset();
        }
    }
    // Speech still open at the end runs to the last sample, including a pause too short to have
    // closed it.
    if (triggered && start < total && total - start >= minSpeech) raw.push_back({start, total});
    return raw;
}

template <class Probability>
std::vector<VadSampleRange> vadRangesOf(std::size_t count, Probability probabilityAt, std::int64_t total,
                                         const VadSegmentationConfig& config, float defaultThreshold) {
    // Without probabilities or audio there is nothing to clip to, so the result is empty.
    if (count == 0 || total <= 0) return {};
    return applyVadMargins(vadRawRanges(count, probabilityAt, total, config, defaultThreshold), total,
                       vadSegCount(config.speechPadding()));
}

std::vector<VadSegment> vadInSeconds(const std::vector<VadSampleRange>& ranges) {
    std::vector<VadSegment> segments;
    segments.reserve(ranges.size());
    for (const VadSampleRange& range : ranges) {
        segments.push_back({static_cast<double>(range.start) / kVadSegRate,
                            static_cast<double>(range.end) / kVadSegRate});
    }
    return segments;
}

}  // namespace

// The values are stored first and then checked; a failed check throws, so no object with refused
// values comes into being. The checks run in order and the first failure is the one reported.
VadSegmentationConfig::VadSegmentationConfig(double minSpeechDuration, double minSilenceDuration,
                                             double maxSpeechDuration, double speechPadding,
                                             float silenceThresholdForSplit, std::optional<float> negativeThreshold,
                                             float negativeThresholdOffset, double minSilenceAtMaxSpeech,
                                             bool useMaxPossibleSilenceAtMaxSpeech)
    : minSpeechDuration_(minSpeechDuration),
      minSilenceDuration_(minSilenceDuration),
      maxSpeechDuration_(maxSpeechDuration),
      speechPadding_(speechPadding),
      silenceThresholdForSplit_(silenceThresholdForSplit),
      negativeThreshold_(negativeThreshold),
      negativeThresholdOffset_(negativeThresholdOffset),
      minSilenceAtMaxSpeech_(minSilenceAtMaxSpeech),
      useMaxPossibleSilenceAtMaxSpeech_(useMaxPossibleSilenceAtMaxSpeech) {
    // Written so that a not-a-number fails every check.
    requireVadSetting(minSpeechDuration >= 0, "minSpeechDuration must be at least 0");
    requireVadSetting(minSilenceDuration >= 0, "minSilenceDuration must be at least 0");
    // Infinity passes and means no limit on the length of speech.
    requireVadSetting(maxSpeechDuration > 0, "maxSpeechDuration must be above 0");
    requireVadSetting(speechPadding >= 0, "speechPadding must be at least 0");
    requireVadSetting(silenceThresholdForSplit >= 0 && silenceThresholdForSplit <= 1,
                      "silenceThresholdForSplit must lie in [0, 1]");
    // An absent threshold passes, as it is then derived in effectiveNegativeThreshold.
    requireVadSetting(!negativeThreshold || (*negativeThreshold >= 0 && *negativeThreshold <= 1),
                      "negativeThreshold must lie in [0, 1]");
    requireVadSetting(negativeThresholdOffset >= 0, "negativeThresholdOffset must be at least 0");
    requireVadSetting(minSilenceAtMaxSpeech >= 0, "minSilenceAtMaxSpeech must be at least 0");
    // These checks protect the later cast to a 64-bit count, which is undefined for values out of
    // range. Negative values have been refused above.
    requireVadSetting(vadSegFits(minSpeechDuration), "minSpeechDuration is too long to count in samples");
    requireVadSetting(vadSegFits(minSilenceDuration), "minSilenceDuration is too long to count in samples");
    // Infinity would fail vadSegFits, so it is let through by name; vadRawRanges does not convert
    // it.
    requireVadSetting(std::isinf(maxSpeechDuration) || vadSegFits(maxSpeechDuration),
                      "maxSpeechDuration is too long to count in samples");
    requireVadSetting(vadSegFits(speechPadding), "speechPadding is too long to count in samples");
    requireVadSetting(vadSegFits(minSilenceAtMaxSpeech), "minSilenceAtMaxSpeech is too long to count in samples");
}

float VadSegmentationConfig::effectiveNegativeThreshold(float baseThreshold) const {
    if (negativeThreshold_) return *negativeThreshold_;
    // A base of 0.85 with an offset of 0.15 gives about 0.70. The floor of 0.01 matters for small
    // bases: 0.1 - 0.15 would be negative, no probability would lie below it, and speech could not
    // end.
    return std::max(0.01f, baseThreshold - negativeThresholdOffset_);
}

VadThresholds vadThresholds(const VadSegmentationConfig& config, float defaultThreshold) {
    // An explicit silence threshold turns the derivation round: the speech threshold becomes that
    // value plus the offset, and defaultThreshold is ignored. 0.4 with an offset of 0.15 gives
    // about 0.55; the cap of 1 keeps the threshold within reach of a probability.
    if (const std::optional<float> silence = config.negativeThreshold()) {
        return {std::min(1.0f, *silence + config.negativeThresholdOffset()), *silence};
    }
    return {defaultThreshold, config.effectiveNegativeThreshold(defaultThreshold)};
}

std::vector<VadSampleRange> applyVadMargins(std::vector<VadSampleRange> segments, std::int64_t total,
                                        std::int64_t padding) {
    // front() and back() below need at least one element.
    if (segments.empty()) return segments;
    segments.front().start = std::max<std::int64_t>(0, vadSegSub(segments.front().start, padding));
    // The ranges must be in ascending order. Each step writes one range's end and the next one's
    // start, and no later step reads either, so every gap is measured before margins.
    for (std::size_t k = 0; k + 1 < segments.size(); ++k) {
        VadSampleRange& current = segments[k];
        VadSampleRange& next = segments[k + 1];
        const std::int64_t gap = vadSegSub(next.start, current.end);
        // Neighbours that are too close share the gap, so their margins cannot overlap. With a
        // padding of 1600 and a gap of 2000 both get 1000; a gap of 0, left by a forced split,
        // gives no margin.
        const std::int64_t margin = gap < vadSegAdd(padding, padding) ? gap / 2 : padding;
        current.end = std::min(vadSegAdd(current.end, margin), total);
        next.start = std::max<std::int64_t>(0, vadSegSub(next.start, margin));
    }
    segments.back().end = std::min(vadSegAdd(segments.back().end, padding), total);

    std::vector<VadSampleRange> kept;
    kept.reserve(segments.size());
    for (VadSampleRange segment : segments) {
        // Clipping can bring a range down to nothing: one that lies wholly behind total ends with
        // start and end both at total, and is dropped below.
        segment.start = std::max<std::int64_t>(0, std::min(segment.start, total));
        segment.end = std::max(segment.start, std::min(segment.end, total));
        if (segment.start != segment.end) kept.push_back(segment);
    }
    return kept;
}

std::optional<std::int64_t> vadSampleCount(double seconds) {
    // The negated comparisons also catch a not-a-number, which would pass a plain test for being
    // too large or too small. Values within range lose their fraction in the cast: 1.5 s is 24000
    // samples.
    if (!(seconds * kVadSegRate < kVadSegCountLimit) || !(seconds * kVadSegRate > -kVadSegCountLimit)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(seconds * kVadSegRate);
}

// Differs from vadSampleCount in that a result is always returned: values out of range saturate
// and a not-a-number becomes 0.
std::int64_t vadSampleIndex(double seconds, double sampleRate) {
    const double position = seconds * sampleRate;
    if (std::isnan(position)) return 0;
    if (position >= kVadSegCountLimit) return kVadSegInt64Max;
    if (position <= -kVadSegCountLimit) return std::numeric_limits<std::int64_t>::min();
    const double nearest = std::nearbyint(position);
    // Seconds made from a whole sample come back within a few units in the last place of it.
    if (std::abs(position - nearest) <= 1e-12 * std::max(1.0, std::abs(position))) {
        return static_cast<std::int64_t>(nearest);
    }
    return static_cast<std::int64_t>(position);
}

std::int64_t VadSegment::startSample(double sampleRate) const { return vadSampleIndex(startTime, sampleRate); }

// Start and end go through the same conversion, so two segments that meet at one time also meet at
// one sample.
std::int64_t VadSegment::endSample(double sampleRate) const { return vadSampleIndex(endTime, sampleRate); }

std::vector<VadSampleRange> speechSampleRanges(std::span<const float> probabilities, std::int64_t totalSamples,
                                               const VadSegmentationConfig& config, float defaultThreshold) {
    return vadRangesOf(
        probabilities.size(), [&](std::size_t i) { return probabilities[i]; }, totalSamples, config, defaultThreshold);
}

// Reads the probability out of each result by index, so no separate list has to be built, and
// isVoiceActive plays no part.
std::vector<VadSampleRange> speechSampleRanges(std::span<const VadResult> results, std::int64_t totalSamples,
                                               const VadSegmentationConfig& config, float defaultThreshold) {
    return vadRangesOf(
        results.size(), [&](std::size_t i) { return results[i].probability; }, totalSamples, config,
        defaultThreshold);
}

std::vector<VadSegment> speechSegments(std::span<const VadResult> results, std::int64_t totalSamples,
                                       const VadSegmentationConfig& config, float defaultThreshold) {
    return vadInSeconds(speechSampleRanges(results, totalSamples, config, defaultThreshold));
}

std::vector<VadSegment> speechSegments(std::span<const float> probabilities, std::int64_t totalSamples,
                                       const VadSegmentationConfig& config, float defaultThreshold) {
    return vadInSeconds(speechSampleRanges(probabilities, totalSamples, config, defaultThreshold));
}

double vadEventTime(std::int64_t sampleIndex, int timeResolution) {
    const double scale = std::pow(10.0, timeResolution);
    // Scales, rounds and scales back: sample 5696 is 0.356 s, with a resolution of 2 that is 35.6,
    // then 36, then 0.36.
    return std::round(static_cast<double>(sampleIndex) / kVadSegRate * scale) / scale;
}

VadStreamResult advanceVadStream(const VadStreamState& state, VadState modelState, float probability,
                                 std::int64_t chunkSamples, const VadSegmentationConfig& config,
                                 float defaultThreshold, bool returnSeconds, int timeResolution) {
    const VadThresholds thresholds = vadThresholds(config, defaultThreshold);
    const std::int64_t padding = vadSegCount(config.speechPadding());
    const std::int64_t minSilence = vadSegCount(config.minSilenceDuration());
    // The stream position at the end of this chunk; the events below work back from it.
    const std::int64_t processed = vadSegAdd(state.processedSamples, chunkSamples);

    VadStreamResult result;
    // The trigger and the noted pause are carried over first, so a probability between the
    // thresholds, or a not-a-number, moves the position on and changes nothing else.
    result.state = {std::move(modelState), state.triggered, state.tempEndSample, processed};
    result.probability = probability;
    const auto event = [&](VadStreamEvent::Kind kind, std::int64_t sampleIndex) {
        VadStreamEvent made{kind, sampleIndex, std::nullopt};
        if (returnSeconds) made.time = vadEventTime(sampleIndex, timeResolution);
        result.event = made;
    };

    if (probability >= thresholds.speech) {
        if (!state.triggered) {
            // The chunk's start less the padding, held at 0. A sixth chunk of 4096 with a padding
            // of 1600 gives 24576 - 1600 - 4096 = 18880.
            event(VadStreamEvent::Kind::speechStart,
                  std::max<std::int64_t>(0, vadSegSub(vadSegSub(processed, padding), chunkSamples)));
        }
        result.state.triggered = true;
        // Renewed speech cancels a noted pause, so the next one is measured afresh.
        result.state.tempEndSample.reset();
    } else if (probability < thresholds.silence && state.triggered) {
        // The first quiet chunk notes its own end, and later ones keep that value. The distance is
        // therefore 0 at first, and a minimum silence of 0 ends speech at once.
        const std::int64_t silenceStart = state.tempEndSample.value_or(processed);
        if (vadSegSub(processed, silenceStart) >= minSilence) {
            result.state.triggered = false;
            result.state.tempEndSample.reset();
            // The noted position is the end of the first quiet chunk; for chunks of equal length,
            // taking one off leads back to where the quiet began. 8192 + 1600 - 4096 gives 5696.
            event(VadStreamEvent::Kind::speechEnd,
                  std::max<std::int64_t>(0, vadSegSub(vadSegAdd(silenceStart, padding), chunkSamples)));
        } else {
            result.state.tempEndSample = silenceStart;
        }
    }
    return result;
}

}  // namespace coravox
