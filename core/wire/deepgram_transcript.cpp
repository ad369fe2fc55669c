/*
 * Folds decoded server messages into two maps keyed by start time and derives the shown text from
 * them on demand. consume() stores final pieces, marks completion on metadata and throws on a
 * server error. text() and timedSegments() only read the maps, whose key order puts the pieces in
 * time order whatever order they arrived in.
 */
#include "core/wire/deepgram_transcript.h"

#include "core/wire/deepgram_message.h"
#include "core/wire/tavrin_error.h"

namespace velmar {

std::optional<std::string> DeepgramTranscript::consume(std::string_view bytes) {
    const DeepgramMessage message = DeepgramMessage::decode(bytes);
    if (message.type == "Results") {
        if (!message.channel || message.channel->alternatives.empty()) return std::nullopt;
        const std::string& transcript = message.channel->alternatives.front().transcript;
        // A missing is_final also differs from true, so it counts as interim. The text is added to
        // a copy and the maps stay unchanged.
        if (message.isFinal != true) {
            std::string shown = text();
            if (!transcript.empty()) {
                if (!shown.empty()) shown += ' ';
                shown += transcript;
            }
            return shown;
        }
        if (!message.start) throw TavrinError::message("STT vrátilo neplatný segment.");
        // Assignment lets a later final piece with the same start replace the earlier one.
        segments[*message.start] = transcript;
        durations[*message.start] = message.duration.value_or(0);
        std::string shown = text();
        if (shown.empty()) return std::nullopt;
        return shown;
    }
    if (message.type == "Metadata") {
        isComplete = true;
        return std::nullopt;
    }
    if (message.type == "Error") {
        throw TavrinError::message("Deepgram odmítl stream. Ověřte klíč, model a limit účtu.");
    }
    return std::nullopt;
}

std::string DeepgramTranscript::text() const {
    std::string out;
    for (const auto& [start, piece] : segments) {
        if (piece.empty()) continue;
        if (!out.empty()) out += ' ';
        out += piece;
    }
    return out;
}

std::vector<TranscriptSegment> DeepgramTranscript::timedSegments() const {
    std::vector<TranscriptSegment> out;
    for (const auto& [start, piece] : segments) {
        if (piece.empty()) continue;
        // Both maps are public, so a piece can lack a duration entry.
        auto duration = durations.find(start);
        out.push_back({piece, start, start + (duration == durations.end() ? 0.0 : duration->second)});
    }
    return out;
}

}  // namespace velmar
