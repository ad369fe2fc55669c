#pragma once

#include <string>

namespace velmar {

// One timed piece of a final transcript. A start or end of 0 or less means
// the recogniser gave no time.
struct TranscriptSegment {
    std::string text;
    double start = 0;  // seconds from the start of recognition
    double end = 0;

    bool operator==(const TranscriptSegment&) const = default;
};

}  // namespace velmar
