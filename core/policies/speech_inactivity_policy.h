#pragma once

#include <string>
#include <string_view>

namespace velmar {

// Notices when a recording has heard no new speech for a while. Times are
// seconds on one clock of the caller's choice.
class SpeechInactivityPolicy {
public:
    static constexpr double timeout = 20;

    explicit SpeechInactivityPolicy(double startedAt);

    // Counts as speech only when the trimmed transcript is new and not empty,
    // so repeated or blank partial transcripts do not keep a recording alive.
    void recognized(std::string_view text, double at);
    bool expired(double at) const;

    // The time of the last new speech.
    double lastSpeechAt;

private:
    std::string lastTranscript_;
};

}  // namespace velmar
