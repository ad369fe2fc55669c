#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace coravox {

// One speaker-labelled span in seconds, [start, end).
struct DERSpeakerSegment {
    DERSpeakerSegment(std::string speaker, double start, double end)
        : speaker(std::move(speaker)), start(start), end(end) {}

    std::string speaker;
    double start;
    double end;

    friend bool operator==(const DERSpeakerSegment&, const DERSpeakerSegment&) = default;
};

struct DERResult {
    double der = 0;
    double confusion = 0;
    double falseAlarm = 0;
    double miss = 0;
    double totalRefSpeech = 0;
    // Hypothesis label to the reference label it was matched with.
    std::map<std::string, std::string> mapping;

    friend bool operator==(const DERResult&, const DERResult&) = default;
};

namespace DiarizationDER {

// The largest frame grid compute scores; co-occurrence counts must stay within the
// speaker mapping's cost range.
inline constexpr long long kMaxFrames = 1LL << 58;

// Scores hyp against ref on frames of frameStep seconds, leaving collar seconds around every
// reference boundary unscored, with the hypothesis labels mapped one-to-one onto the reference
// labels for the largest co-occurrence. Throws std::invalid_argument for a frameStep that is
// not above 0, a collar below 0 (either not a number), or an extent beyond kMaxFrames frames
// or frame totals beyond 64 bits.
DERResult compute(const std::vector<DERSpeakerSegment>& ref, const std::vector<DERSpeakerSegment>& hyp,
                  double frameStep, double collar);

}  // namespace DiarizationDER

}  // namespace coravox

template <>
struct std::hash<coravox::DERSpeakerSegment> {
    std::size_t operator()(const coravox::DERSpeakerSegment& segment) const noexcept;
};
