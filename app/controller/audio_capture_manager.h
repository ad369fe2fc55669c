#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/controller/audio_chunk.h"
#include "app/controller/audio_input_devices.h"
#include "platform/concurrency/channel.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/serial_executor.h"
#include "platform/desktop/capture_backend.h"
#include "platform/desktop/microphone_access.h"

namespace velmar {

// The chunks of one recording. It ends normally when the capture is stopped, or with a
// TavrinError when the recording fails.
using AudioChunkStream = std::shared_ptr<platform::Channel<AudioChunk>>;

// What the dictation controller needs of the microphone.
class AudioCapturing {
public:
    virtual ~AudioCapturing() = default;
    // Throws TavrinError.
    virtual AudioChunkStream start(int sampleRate, const std::string& deviceID) = 0;
    virtual void stop() = 0;
    virtual std::string activeDeviceName() const = 0;
};

// Receives the sample buffers of one recording, on the capture queue only, and cuts them into
// chunks of at least 40 ms. Once it has failed the stream it ignores every later buffer.
class CaptureSink final : public platform::CaptureSampleBufferDelegate {
public:
    // Chunks a slow consumer may leave unread before the recording is given up.
    static constexpr std::size_t streamLimit = 150;

    static constexpr std::string_view formatMessage = "Mikrofon nedodává očekávaný formát audia.";
    static constexpr std::string_view readMessage = "Čtení audio bufferu selhalo.";
    static constexpr std::string_view overflowMessage =
        "Síť nestíhá audio stream. Diktování bylo zastaveno bez vložení neúplného textu.";
    static constexpr std::string_view disconnectedMessage =
        "Vybraný mikrofon není připojen. Zvolte jiný v nastavení Velmaru.";

    // `clock` must outlive the sink.
    CaptureSink(AudioChunkStream continuation, int sampleRate, const platform::Clock& clock);

    void captureOutput(const platform::CaptureSampleBuffer& buffer) override;
    void captureDeviceLost() override;

    std::size_t targetBytes() const { return targetBytes_; }

    // Loudness of 16-bit little-endian samples: 0 at -52 dBFS and below, 1 at -14 dBFS and above,
    // measured on the larger of the RMS and half the peak.
    static float level(std::span<const std::uint8_t> bytes);

private:
    void fail(std::string_view message);

    AudioChunkStream continuation_;
    int sampleRate_;
    std::size_t targetBytes_;
    const platform::Clock& clock_;
    std::vector<std::uint8_t> pending_;
    double pendingStart_ = 0;
    bool failed_ = false;
};

// Records the chosen microphone for one dictation at a time. start, stop and activeDeviceName
// belong to the main thread; the session starts, stops and delivers on a capture queue of its
// own, so start never waits for the device. `access` and `clock` must outlive the manager.
class AudioCaptureManager final : public AudioCapturing {
public:
    static constexpr std::string_view permissionMessage = "Povolte mikrofon v nastavení Velmaru.";
    static constexpr std::string_view noMicrophoneMessage = "Žádný mikrofon není k dispozici.";
    static constexpr std::string_view outputMessage = "Audio výstup nelze připojit k mikrofonu.";

    AudioCaptureManager(std::shared_ptr<platform::CaptureBackend> backend, platform::MicrophoneAccess& access,
                        AudioInputDevices inputDevices, const platform::Clock& clock);
    ~AudioCaptureManager() override;

    // Stops a running capture first; the device ID is a device's uid, or empty for the default
    // input. Throws TavrinError, leaving nothing running.
    AudioChunkStream start(int sampleRate, const std::string& deviceID) override;
    void stop() override;
    std::string activeDeviceName() const override { return activeDeviceName_; }

private:
    platform::CaptureDevice chooseDevice(const std::string& deviceID);

    std::shared_ptr<platform::CaptureBackend> backend_;
    platform::MicrophoneAccess& access_;
    AudioInputDevices inputDevices_;
    const platform::Clock& clock_;
    std::shared_ptr<platform::CaptureSession> session_;
    std::shared_ptr<CaptureSink> sink_;
    AudioChunkStream continuation_;
    std::string activeDeviceName_;
    platform::SerialExecutor queue_;  // last: drained before the members above go away
};

}  // namespace velmar
