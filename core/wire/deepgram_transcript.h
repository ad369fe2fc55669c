#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/wire/transcript_segment.h"

namespace velmar {

// Accumulates one Deepgram session: the final pieces keyed by their start, and
// whether the closing metadata arrived. Interim results are shown, never
// stored.
struct DeepgramTranscript {
    std::map<double, std::string> segments;  // start (s) → final piece
    std::map<double, double> durations;      // start (s) → its duration (s)
    bool isComplete = false;

    // Applies one server message and returns the text to show, if any.
    // Throws TavrinError for a server error or a final piece without a start,
    // and nlohmann::json::exception for a message that does not decode.
    std::optional<std::string> consume(std::string_view message);

    // The non-empty pieces by start time, joined with one space.
    std::string text() const;
    // The non-empty pieces by start time; a piece without duration ends where it starts.
    std::vector<TranscriptSegment> timedSegments() const;

    bool operator==(const DeepgramTranscript&) const = default;
};

}  // namespace velmar
