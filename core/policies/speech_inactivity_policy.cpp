/*
 * Restarts a silence clock whenever a transcript differs from the last one accepted.
 */
#include "core/policies/speech_inactivity_policy.h"

#include "platform/text/text.h"

namespace velmar {

SpeechInactivityPolicy::SpeechInactivityPolicy(double startedAt) : lastSpeechAt(startedAt) {}

void SpeechInactivityPolicy::recognized(std::string_view text, double at) {
    std::string trimmed = platform::text::trimmingWhitespaceAndNewlines(text);
    // Leaving early keeps both the stored text and the time, so repeats cannot postpone the end.
    // Only the latest text is compared.
    if (trimmed.empty() || trimmed == lastTranscript_) return;
    lastTranscript_ = std::move(trimmed);
    lastSpeechAt = at;
}

// Exactly 20 seconds counts as expired: speech at 25 expires at 45.
bool SpeechInactivityPolicy::expired(double at) const { return at - lastSpeechAt >= timeout; }

}  // namespace velmar
