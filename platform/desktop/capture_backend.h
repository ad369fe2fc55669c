#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop/audio_device_enumerator.h"

namespace platform {

class SerialExecutor;

constexpr std::uint32_t audioFormatLinearPCM = fourCharCode("lpcm");

// A device that can record, as the capture system knows it.
struct CaptureDevice {
    std::string uniqueID;
    std::string localizedName;

    bool operator==(const CaptureDevice&) const = default;
};

// The sample format the output is asked to deliver.
struct CaptureAudioSettings {
    std::uint32_t formatID = audioFormatLinearPCM;
    double sampleRate = 16000;
    std::uint32_t channels = 1;
    std::uint32_t bitDepth = 16;
    bool isFloat = false;
    bool isBigEndian = false;
    bool isNonInterleaved = false;

    bool operator==(const CaptureAudioSettings&) const = default;
};

// What a sample buffer says of its samples.
struct CaptureStreamDescription {
    std::uint32_t formatID = 0;
    std::uint32_t channelsPerFrame = 0;
    std::uint32_t bitsPerChannel = 0;
    double sampleRate = 0;
    bool isFloat = false;
};

// One buffer of recorded samples.
class CaptureSampleBuffer {
public:
    virtual ~CaptureSampleBuffer() = default;
    // No value when the buffer carries no format description.
    virtual std::optional<CaptureStreamDescription> streamDescription() const = 0;
    virtual bool hasDataBuffer() const = 0;
    virtual std::int64_t dataLength() const = 0;
    // Copies dataLength() bytes into `into` (which holds exactly that many); false on failure.
    virtual bool copyData(std::span<std::uint8_t> into) const = 0;
};

// A sample buffer over bytes it owns.
class PcmSampleBuffer : public CaptureSampleBuffer {
public:
    PcmSampleBuffer(std::optional<CaptureStreamDescription> description, std::optional<std::vector<std::uint8_t>> data);

    std::optional<CaptureStreamDescription> streamDescription() const override { return description_; }
    bool hasDataBuffer() const override { return data_.has_value(); }
    std::int64_t dataLength() const override { return data_ ? static_cast<std::int64_t>(data_->size()) : 0; }
    bool copyData(std::span<std::uint8_t> into) const override;

private:
    std::optional<CaptureStreamDescription> description_;
    std::optional<std::vector<std::uint8_t>> data_;
};

// Receives what a running session records, on the queue it was registered with.
class CaptureSampleBufferDelegate {
public:
    virtual ~CaptureSampleBufferDelegate() = default;
    virtual void captureOutput(const CaptureSampleBuffer& buffer) = 0;
    // The device went away, or the recording broke off; no more buffers follow.
    virtual void captureDeviceLost() = 0;
};

// One recording of one device: configured on the main thread, started and stopped on the
// capture queue.
class CaptureSession {
public:
    virtual ~CaptureSession() = default;

    virtual void beginConfiguration() = 0;
    // Opens the device's input; false when it cannot be opened.
    virtual bool makeInput(const CaptureDevice& device) = 0;
    virtual bool canAddInput() const = 0;
    virtual void addInput() = 0;
    // The audio data output, delivering to `delegate` on `queue`, which must outlive the session.
    virtual void makeOutput(const CaptureAudioSettings& settings, std::shared_ptr<CaptureSampleBufferDelegate> delegate,
                            SerialExecutor& queue) = 0;
    virtual bool canAddOutput() const = 0;
    virtual void addOutput() = 0;
    virtual void commitConfiguration() = 0;

    // Block until the session runs (or could not start) and until it has stopped.
    virtual void startRunning() = 0;
    virtual void stopRunning() = 0;
};

// The capture system: its devices and its sessions.
class CaptureBackend {
public:
    virtual ~CaptureBackend() = default;

    virtual std::optional<CaptureDevice> defaultDevice() = 0;
    virtual std::optional<CaptureDevice> device(const std::string& uniqueID) = 0;
    // The microphones and external audio devices, in the system's order.
    virtual std::vector<CaptureDevice> discoverDevices() = 0;
    virtual std::unique_ptr<CaptureSession> makeSession() = 0;
};

}  // namespace platform
