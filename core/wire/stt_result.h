#pragma once

#include <string>
#include <vector>

#include "core/wire/transcript_segment.h"

namespace velmar {

// The outcome of one recognition session.
struct STTResult {
    std::string text;
    std::string provider;  // raw value of the provider that produced it
    int recoveryCount = 0;  // re-established sessions after transport failures
    std::vector<TranscriptSegment> segments;

    bool operator==(const STTResult&) const = default;
};

}  // namespace velmar
