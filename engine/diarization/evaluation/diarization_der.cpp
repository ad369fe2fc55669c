/*
 * Scores a hypothesis diarization against a reference by turning the segments into events where a
 * label starts or stops on a frame grid, then walking the stretches between events. compute sweeps
 * the sorted events twice: the first pass counts how long each pair of labels is active together,
 * which decides the label mapping, and the second uses that mapping to count errors. Totals stay
 * in integer frames until the end. The cost follows the number of events and labels, not the
 * length of the audio.
 */
#include "engine/diarization/evaluation/diarization_der.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <unordered_map>

#include "engine/diarization/clustering/constrained_assignment.h"

namespace coravox {

namespace {

enum class DerEventSide { reference, hypothesis, unscored };

// Frame t's flag of one label (or of the collar) changes at frame; the grid between two
// successive event frames is uniform, so it is visited stretch by stretch instead of frame by
// frame.
struct DerFrameEvent {
    std::int64_t frame;
    DerEventSide side;
    std::size_t label;
    int delta;
};

// names[k] is the text of label k, and ofSegment runs parallel to the segments. Speakers A, B, A
// give names {A, B} and ofSegment {0, 1, 0}.
struct DerLabels {
    std::vector<std::string> names;
    std::vector<std::size_t> ofSegment;
};

DerLabels derIndexLabels(const std::vector<DERSpeakerSegment>& segments) {
    DerLabels labels;
    std::unordered_map<std::string, std::size_t> index;
    labels.ofSegment.reserve(segments.size());
    for (const auto& segment : segments) {
        // The current size of names is the next free index. try_emplace ignores it for a known
        // speaker, so names must grow exactly when an insertion happened.
        auto [it, inserted] = index.try_emplace(segment.speaker, labels.names.size());
        if (inserted) labels.names.push_back(segment.speaker);
        labels.ofSegment.push_back(it->second);
    }
    return labels;
}

// Returns total + length * frames and throws where signed arithmetic would overflow, which is
// undefined behaviour in C++.
std::int64_t derAddChecked(std::int64_t total, std::int64_t length, std::int64_t frames) {
    std::int64_t product = 0;
    if (__builtin_mul_overflow(length, frames, &product) || __builtin_add_overflow(total, product, &total)) {
        throw std::invalid_argument("DiarizationDER.compute: frame totals beyond 64 bits");
    }
    return total;
}

}  // namespace

DERResult DiarizationDER::compute(const std::vector<DERSpeakerSegment>& ref,
                                  const std::vector<DERSpeakerSegment>& hyp, double frameStep, double collar) {
    // An infinite step would turn every frame count into 0 x infinity.
    if (!(frameStep > 0) || !std::isfinite(frameStep)) {
        throw std::invalid_argument("DiarizationDER.compute: frameStep must be a finite number above 0");
    }
    // Written as a negation so that NaN, which fails every ordered comparison, is rejected as
    // well.
    if (!(collar >= 0)) {
        throw std::invalid_argument("DiarizationDER.compute: collar must be a number of at least 0");
    }

    const DerLabels refLabels = derIndexLabels(ref);
    const DerLabels hypLabels = derIndexLabels(hyp);

    // Starting at 0 keeps the grid at one frame or more when all ends are negative. A NaN end
    // fails the comparison and is passed over.
    double maxEnd = 0;
    for (const auto* side : {&ref, &hyp}) {
        for (const auto& segment : *side) {
            if (segment.end > maxEnd) maxEnd = segment.end;
        }
    }
    // Compared before the + 1, which a double this large would round away.
    const double lastFrame = std::ceil(maxEnd / frameStep);
    // The negation also catches an infinite extent, before the cast to an integer.
    if (!(lastFrame < static_cast<double>(kMaxFrames))) {
        throw std::invalid_argument("DiarizationDER.compute: too many frames");
    }
    const std::int64_t numFrames = static_cast<std::int64_t>(lastFrame) + 1;
    if (refLabels.names.empty() && hypLabels.names.empty()) return {};

    // Frame indices outside the grid change nothing, so they are held to [0, numFrames]. The
    // upper bound is applied in integers: numFrames itself may not be a double.
    auto toFrame = [numFrames](double frame) -> std::int64_t {
        // Catches negative positions and NaN. The next test must come before the cast, because
        // converting a double outside the integer's range is undefined.
        if (!(frame > 0)) return 0;
        if (frame >= static_cast<double>(kMaxFrames)) return numFrames;
        return std::min(static_cast<std::int64_t>(frame), numFrames);
    };

    std::vector<DerFrameEvent> events;
    auto addSpeech = [&](const std::vector<DERSpeakerSegment>& segments, const DerLabels& labels,
                         DerEventSide side) {
        for (std::size_t s = 0; s < segments.size(); ++s) {
            const auto& segment = segments[s];
            // Drops empty, reversed and NaN segments. Their speakers keep an index but gain no
            // frames from them.
            if (!(segment.start < segment.end)) continue;
            // A frame belongs to a segment when its centre, (t + 0.5) * frameStep, lies in [start,
            // end). With a step of 0.5, the span 0.3 to 1.4 gives ceil(0.1) = 1 and ceil(2.3) = 3,
            // so frames 1 and 2.
            const std::int64_t first = toFrame(std::ceil(segment.start / frameStep - 0.5));
            const std::int64_t last = toFrame(std::ceil(segment.end / frameStep - 0.5));
            if (first < last) {
                events.push_back({first, side, labels.ofSegment[s], +1});
                events.push_back({last, side, labels.ofSegment[s], -1});
            }
        }
    };
    addSpeech(ref, refLabels, DerEventSide::reference);
    addSpeech(hyp, hypLabels, DerEventSide::hypothesis);
    // The guard matters: at collar 0 the floor and ceil below would still unscore the frame around
    // any boundary that is off the grid.
    if (collar > 0) {
        for (const auto& segment : ref) {
            if (!(segment.start < segment.end)) continue;
            for (double boundary : {segment.start, segment.end}) {
                // Half the collar goes to each side, rounded outwards so that partly touched
                // frames are unscored too. With step 0.5, collar 0.2 and a boundary at 1.2, the
                // range 2.2 to 2.6 becomes [2, 3).
                const std::int64_t lo = toFrame(std::floor((boundary - collar * 0.5) / frameStep));
                const std::int64_t hi = toFrame(std::ceil((boundary + collar * 0.5) / frameStep));
                if (lo < hi) {
                    events.push_back({lo, DerEventSide::unscored, 0, +1});
                    events.push_back({hi, DerEventSide::unscored, 0, -1});
                }
            }
        }
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const DerFrameEvent& a, const DerFrameEvent& b) { return a.frame < b.frame; });

    const std::size_t refCount = refLabels.names.size();
    const std::size_t hypCount = hypLabels.names.size();
    // These are counts and not flags: where two segments of one speaker overlap, the end of the
    // first must not silence the second.
    std::vector<std::int64_t> refCover(refCount), hypCover(hypCount);
    std::vector<std::size_t> activeRef, activeHyp;
    std::int64_t unscoredCover = 0;

    // Calls visit(length) once per stretch of frames over which no flag changes, with the
    // active labels of that stretch in activeRef and activeHyp.
    auto sweep = [&](auto&& visit) {
        // Each sweep starts from zero because the previous one may leave counts behind.
        std::fill(refCover.begin(), refCover.end(), 0);
        std::fill(hypCover.begin(), hypCover.end(), 0);
        unscoredCover = 0;
        std::size_t next = 0;
        std::int64_t frame = 0;
        while (frame < numFrames) {
            // Applies all events due at this frame before any count is read, so their order within
            // a frame does not matter. The next event then lies further on and the loop advances.
            // Events at 2 and 5 on 8 frames give stretches of 2, 3 and 3.
            for (; next < events.size() && events[next].frame <= frame; ++next) {
                const auto& event = events[next];
                switch (event.side) {
                    case DerEventSide::reference: refCover[event.label] += event.delta; break;
                    case DerEventSide::hypothesis: hypCover[event.label] += event.delta; break;
                    case DerEventSide::unscored: unscoredCover += event.delta; break;
                }
            }
            const std::int64_t end = next < events.size() ? std::min(events[next].frame, numFrames) : numFrames;
            activeRef.clear();
            activeHyp.clear();
            for (std::size_t r = 0; r < refCount; ++r) {
                if (refCover[r] > 0) activeRef.push_back(r);
            }
            for (std::size_t h = 0; h < hypCount; ++h) {
                if (hypCover[h] > 0) activeHyp.push_back(h);
            }
            visit(end - frame);
            frame = end;
        }
    };

    // Co-occurrence over the whole grid; the collar plays no part in the mapping.
    std::vector<std::int64_t> cooccurrence(hypCount * refCount, 0);
    sweep([&](std::int64_t length) {
        for (std::size_t h : activeHyp) {
            for (std::size_t r : activeRef) cooccurrence[h * refCount + r] += length;
        }
    });

    std::vector<std::int64_t> mappedTo(hypCount, -1);
    const std::size_t n = std::max(refCount, hypCount);
    const std::int64_t maxCount =
        cooccurrence.empty() ? 0 : *std::max_element(cooccurrence.begin(), cooccurrence.end());
    // The assignment needs a square matrix and minimises, so counts are subtracted from the
    // maximum: 30 and 10 become 0 and 20. Padding cells cost as much as a pair that shares no
    // frame.
    std::vector<std::int64_t> costs(n * n, maxCount);
    for (std::size_t h = 0; h < hypCount; ++h) {
        for (std::size_t r = 0; r < refCount; ++r) costs[h * n + r] = maxCount - cooccurrence[h * refCount + r];
    }
    const auto assigned = minimumCostAssignment(costs, static_cast<std::int64_t>(n));
    for (std::size_t h = 0; h < hypCount; ++h) {
        const std::int64_t r = assigned[h];
        // Leaves a label unmapped when it drew a padding column or a reference label it shares no
        // frame with.
        if (r >= 0 && static_cast<std::size_t>(r) < refCount && cooccurrence[h * refCount + r] > 0) {
            mappedTo[h] = r;
        }
    }

    std::int64_t missFrames = 0, falseAlarmFrames = 0, confusionFrames = 0, refFrames = 0;
    sweep([&](std::int64_t length) {
        // Collar frames are left out of the reference total as well as the errors.
        if (unscoredCover > 0) return;
        const auto nRef = static_cast<std::int64_t>(activeRef.size());
        const auto nHyp = static_cast<std::int64_t>(activeHyp.size());
        std::int64_t nCorrect = 0;
        for (std::size_t h : activeHyp) {
            // Needs the mapped reference label to be active in this same stretch. As the mapping
            // is one-to-one, nCorrect cannot exceed min(nRef, nHyp) and confusion stays at 0 or
            // above.
            if (mappedTo[h] >= 0 && refCover[static_cast<std::size_t>(mappedTo[h])] > 0) ++nCorrect;
        }
        // For 10 frames with two reference labels and one wrongly matched hypothesis label, this
        // adds 10 to miss, 10 to confusion and 20 to the reference total.
        missFrames = derAddChecked(missFrames, length, std::max<std::int64_t>(0, nRef - nHyp));
        falseAlarmFrames = derAddChecked(falseAlarmFrames, length, std::max<std::int64_t>(0, nHyp - nRef));
        confusionFrames = derAddChecked(confusionFrames, length, std::min(nRef, nHyp) - nCorrect);
        refFrames = derAddChecked(refFrames, length, nRef);
    });

    DERResult result;
    result.miss = static_cast<double>(missFrames) * frameStep;
    result.falseAlarm = static_cast<double>(falseAlarmFrames) * frameStep;
    result.confusion = static_cast<double>(confusionFrames) * frameStep;
    result.totalRefSpeech = static_cast<double>(refFrames) * frameStep;
    // Without scored reference speech the rate stays 0, though falseAlarm may be positive.
    // Otherwise it can exceed 1.
    if (result.totalRefSpeech > 0) {
        result.der = (result.falseAlarm + result.miss + result.confusion) / result.totalRefSpeech;
    }
    for (std::size_t h = 0; h < hypCount; ++h) {
        if (mappedTo[h] >= 0) {
            result.mapping.emplace(hypLabels.names[h], refLabels.names[static_cast<std::size_t>(mappedTo[h])]);
        }
    }
    return result;
}

}  // namespace coravox

std::size_t std::hash<coravox::DERSpeakerSegment>::operator()(const coravox::DERSpeakerSegment& segment) const noexcept {
    // Equal segments hash alike: 0 and -0 compare equal, so both hash as 0.
    auto mix = [](std::size_t seed, std::size_t value) {
        return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
    };
    auto hashTime = [](double time) { return std::hash<double>{}(time == 0 ? 0.0 : time); };
    // Covers the same three fields as operator==. Each step mixes in the seed so far, so the order
    // of start and end counts.
    std::size_t seed = std::hash<std::string>{}(segment.speaker);
    seed = mix(seed, hashTime(segment.start));
    seed = mix(seed, hashTime(segment.end));
    return seed;
}
