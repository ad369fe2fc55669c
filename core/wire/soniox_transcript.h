#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/wire/tavrin_error.h"
#include "core/wire/transcript_segment.h"

namespace velmar {

// Accumulates one Soniox connection's transcript from its token messages:
// the final text, the timed segments (split at utterance ends and at pauses
// of `segmentGap` or more) and whether the service finished.
struct SonioxTranscript {
    // A pause at least this long (seconds) between final words starts a new segment.
    static constexpr double segmentGap = 0.6;

    std::string text;  // every final token's text, markers excluded
    bool isComplete = false;
    std::vector<TranscriptSegment> timedSegments;  // the closed segments
    std::optional<TranscriptSegment> open;         // the segment being built
    std::optional<double> lastFinalEnd;  // seconds; end of the last word that counts for the gap

    // Applies one server message and returns the final text followed by this
    // message's tentative tail, or nothing when that is empty. Throws
    // TavrinError for an error message (leaving the transcript as it was)
    // and nlohmann::json::exception for a message that does not decode.
    std::optional<std::string> consume(std::string_view message);

    // The service refused the credential (error 401). The hint to check the copied key fits a key
    // the user entered; a token the app obtained gets `tokenRefused` instead.
    static TavrinError keyRefused();
    static TavrinError tokenRefused();

    // The closed segments followed by the open one, trimmed.
    std::vector<TranscriptSegment> finalizedSegments() const;

    bool operator==(const SonioxTranscript&) const = default;

private:
    void closeOpenSegment();
};

}  // namespace velmar
