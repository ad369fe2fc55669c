#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "core/wire/stt_result.h"
#include "core/wire/stt_session_config.h"
#include "core/wire/transcript_segment.h"
#include "platform/concurrency/channel.h"

namespace velmar {

// One speech-recognition provider for one dictation. The controller calls
// startSession once, sendAudio for every captured chunk while a child task
// reads the partial transcripts, and ends with stopSession or cancelSession.
//
// Implementations are actor-style: every call is safe from any thread and
// serialised on the provider's own state. The blocking calls take a stop
// token; a stop request, and any call pending or made after cancelSession,
// ends with platform::CancellationError, never with a TavrinError. Failures
// are TavrinError with the provider's Czech message.
class STTProvider {
public:
    virtual ~STTProvider() = default;

    // Every element is the whole current transcript (final text so far and
    // any tentative tail), never an increment; only the newest 4 unread
    // elements are kept. Finished when the session ends, however it ends.
    virtual std::shared_ptr<platform::Channel<std::string>> partialTranscriptStream() = 0;

    // The timed final pieces known so far; never fails. Providers that keep
    // no timed pieces have none.
    virtual std::vector<TranscriptSegment> finalizedSegments() { return {}; }

    // Opens the session; returns once the provider accepts audio.
    virtual void startSession(const STTSessionConfig& config, std::stop_token stop) = 0;

    // Sends one chunk of PCM at the session's sample rate.
    virtual void sendAudio(std::span<const std::uint8_t> chunk, std::stop_token stop) = 0;

    // Ends the audio stream, waits for the final transcript and returns it.
    virtual STTResult stopSession(std::stop_token stop) = 0;

    // Abandons the session; never fails.
    virtual void cancelSession() = 0;
};

}  // namespace velmar
