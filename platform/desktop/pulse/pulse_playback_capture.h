#pragma once

#include <memory>

#include "platform/desktop/playback_capture.h"
#include "platform/desktop/pulse/pulse_connection.h"

namespace platform {

// Playback streams are the sound server's sink inputs, named by their application properties
// (application.id, application.process.binary, application.name). A tap records each stream
// alone from the monitor of the sink it plays on, in fragments of about 10 ms; it never follows
// a stream to another sink.
class PulsePlaybackCapture final : public PlaybackCapture {
public:
    explicit PulsePlaybackCapture(std::shared_ptr<PulseConnection> connection);

    std::vector<PlaybackStream> playbackStreams() override;
    std::unique_ptr<PlaybackTap> tap(const std::vector<PlaybackStream>& streams, double sampleRate,
                                     Delivery delivery) override;

private:
    std::shared_ptr<PulseConnection> connection_;
};

}  // namespace platform
