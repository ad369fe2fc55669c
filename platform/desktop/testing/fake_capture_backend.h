#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/desktop/capture_backend.h"

namespace platform {

// What the fake recorded of one session it made.
struct FakeCaptureSessionLog {
    std::mutex mutex;
    std::optional<CaptureDevice> device;
    std::optional<CaptureAudioSettings> settings;
    std::shared_ptr<CaptureSampleBufferDelegate> delegate;
    SerialExecutor* queue = nullptr;
    bool committed = false;
    bool running = false;
    int starts = 0;
    int stops = 0;
};

// A capture system in memory: devices as the test lists them, sessions that run nothing, and
// sample buffers the test hands to the delegate of the newest session that has an output, on
// its queue.
class FakeCaptureBackend final : public CaptureBackend {
public:
    std::optional<CaptureDevice> defaultCaptureDevice;
    // Found by unique id.
    std::vector<CaptureDevice> knownDevices;
    std::vector<CaptureDevice> discoveredDevices;
    bool inputFails = false;      // the device input cannot be created
    bool inputRefused = false;    // the session cannot add the input
    bool outputRefused = false;   // the session cannot add the output

    std::optional<CaptureDevice> defaultDevice() override { return defaultCaptureDevice; }
    std::optional<CaptureDevice> device(const std::string& uniqueID) override;
    std::vector<CaptureDevice> discoverDevices() override { return discoveredDevices; }
    std::unique_ptr<CaptureSession> makeSession() override;

    const std::vector<std::shared_ptr<FakeCaptureSessionLog>>& sessions() const { return sessions_; }

    // Hands `buffer` to the delegate and waits until it was taken.
    void deliver(std::shared_ptr<const CaptureSampleBuffer> buffer);
    // As the device going away under the session.
    void loseDevice();
    // Waits until the session's queue has run everything queued so far.
    void flush();

private:
    std::vector<std::shared_ptr<FakeCaptureSessionLog>> sessions_;
};

// A sample buffer whose bytes cannot be copied.
class UnreadableSampleBuffer final : public CaptureSampleBuffer {
public:
    UnreadableSampleBuffer(CaptureStreamDescription description, std::int64_t length)
        : description_(description), length_(length) {}
    std::optional<CaptureStreamDescription> streamDescription() const override { return description_; }
    bool hasDataBuffer() const override { return true; }
    std::int64_t dataLength() const override { return length_; }
    bool copyData(std::span<std::uint8_t>) const override { return false; }

private:
    CaptureStreamDescription description_;
    std::int64_t length_;
};

}  // namespace platform
