/*
 * Records a microphone and turns the device's sample buffers into a stream of audio chunks with a
 * loudness and a start time. A start builds a session on the main thread, wires it to a fresh sink
 * and stream, and queues the session's run. Buffers then reach the sink on the capture queue,
 * where bytes are collected and yielded to the stream the caller holds. Refusals are thrown by
 * start; later failures travel through the stream. Caller, sink and manager share that stream, so
 * the sink can fail it and a stop can end it.
 */
#include "app/controller/audio_capture_manager.h"

#include <algorithm>
#include <cmath>

#include "core/wire/tavrin_error.h"

namespace velmar {
namespace {

TavrinError messageError(std::string_view text) { return TavrinError::message(std::string(text)); }

}  // namespace

// Two bytes a sample at 25 chunks a second make 40 ms a chunk: 1280 bytes at 16000 Hz. Twice that
// is reserved so that a buffer of up to one target fits behind an unfinished chunk without a
// reallocation.
CaptureSink::CaptureSink(AudioChunkStream continuation, int sampleRate, const platform::Clock& clock)
    : continuation_(std::move(continuation)),
      sampleRate_(sampleRate),
      targetBytes_(sampleRate > 0 ? static_cast<std::size_t>(sampleRate) * 2 / 25 : 0),
      clock_(clock) {
    pending_.reserve(targetBytes_ * 2);
}

float CaptureSink::level(std::span<const std::uint8_t> bytes) {
    // The division leaves out a trailing odd byte, so a lone byte counts as no samples.
    std::size_t n = bytes.size() / 2;
    if (n == 0) {
        return 0;
    }
    constexpr float scale = 1.0f / 32768.0f;
    float sum = 0;
    float peak = 0;
    for (std::size_t i = 0; i < n; ++i) {
        auto sample = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[2 * i]) |
                                                (static_cast<std::uint16_t>(bytes[2 * i + 1]) << 8));
        float x = static_cast<float>(sample) * scale;
        sum += x * x;
        peak = std::max(peak, std::fabs(x));
    }
    float rms = std::sqrt(sum / static_cast<float>(n));
    float energy = std::max(rms, 0.5f * peak);
    // The floor of 0.00001 is -100 dB and keeps log10 away from zero on silence. A sine with peak
    // 0.1 has an RMS of 0.0707, about -23 dB, which gives (-23 + 52) / 38, or 0.763.
    float decibels = 20.0f * std::log10(std::max(energy, 0.00001f));
    return std::clamp((decibels + 52.0f) / 38.0f, 0.0f, 1.0f);
}

// Chunks already queued stay readable; the reader meets the error after the last of them.
void CaptureSink::fail(std::string_view message) {
    failed_ = true;
    continuation_->finish(std::make_exception_ptr(messageError(message)));
}

void CaptureSink::captureDeviceLost() {
    if (!failed_) {
        fail(disconnectedMessage);
    }
}

void CaptureSink::captureOutput(const platform::CaptureSampleBuffer& buffer) {
    if (failed_) {
        return;
    }
    auto description = buffer.streamDescription();
    // Evaluation stops at the first failed test, so an absent description is not dereferenced. The
    // rate is compared in whole hertz: 16000.75 passes for 16000.
    bool accepted = description && buffer.hasDataBuffer() && description->formatID == platform::audioFormatLinearPCM &&
                    description->channelsPerFrame == 1 && description->bitsPerChannel == 16 && !description->isFloat &&
                    std::isfinite(description->sampleRate) &&
                    std::trunc(description->sampleRate) == static_cast<double>(sampleRate_);
    if (!accepted) {
        fail(formatMessage);
        return;
    }
    std::int64_t length = buffer.dataLength();
    if (length <= 0) {
        return;
    }
    // Empty buffers have been turned away by now, so they cannot date a chunk too early.
    if (pending_.empty()) {
        pendingStart_ = clock_.uptime();
    }
    // Copied straight behind the bytes already pending: one copy per buffer.
    std::size_t previous = pending_.size();
    pending_.resize(previous + static_cast<std::size_t>(length));
    if (!buffer.copyData(std::span<std::uint8_t>(pending_.data() + previous, static_cast<std::size_t>(length)))) {
        pending_.resize(previous);
        fail(readMessage);
        return;
    }
    // Everything pending goes out, not just the target: three buffers of 512 bytes make one chunk
    // of 1536.
    if (pending_.size() < targetBytes_) {
        return;
    }
    AudioChunk chunk;
    chunk.level = level(pending_);
    chunk.capturedAt = pendingStart_;
    chunk.data = std::move(pending_);
    // A moved-from vector has no promised contents. The assignment makes it surely empty, which is
    // how the next buffer knows to stamp a new start.
    pending_ = {};
    pending_.reserve(targetBytes_ * 2);
    if (continuation_->yield(std::move(chunk)) == platform::SendResult::dropped) {
        fail(overflowMessage);
    }
}

AudioCaptureManager::AudioCaptureManager(std::shared_ptr<platform::CaptureBackend> backend,
                                         platform::MicrophoneAccess& access, AudioInputDevices inputDevices,
                                         const platform::Clock& clock)
    : backend_(std::move(backend)), access_(access), inputDevices_(std::move(inputDevices)), clock_(clock) {}

AudioCaptureManager::~AudioCaptureManager() {
    stop();
    // The queued stop must run before the queue goes: it releases the device.
    try {
        // The empty task waits its turn behind the stop, so its result is ready only after the
        // stop has run. The catch keeps an exception from leaving the destructor.
        queue_.submit([] {}).get();
    } catch (...) {
    }
}

platform::CaptureDevice AudioCaptureManager::chooseDevice(const std::string& deviceID) {
    if (deviceID.empty()) {
        if (auto device = backend_->defaultDevice()) {
            return *device;
        }
        throw messageError(noMicrophoneMessage);
    }
    if (auto device = backend_->device(deviceID)) {
        return *device;
    }
    // The capture system may know the device under another identifier: match it by name.
    if (auto input = inputDevices_.device(deviceID)) {
        for (auto& device : backend_->discoverDevices()) {
            if (device.localizedName == input->name) {
                return device;
            }
        }
    }
    throw messageError(CaptureSink::disconnectedMessage);
}

AudioChunkStream AudioCaptureManager::start(int sampleRate, const std::string& deviceID) {
    // Comes before the checks, so a start that is then refused has still ended the previous
    // recording.
    stop();
    if (access_.status() != platform::MicrophoneAuthorization::authorized) {
        throw messageError(permissionMessage);
    }
    platform::CaptureDevice device = chooseDevice(deviceID);
    activeDeviceName_ = device.localizedName;

    std::shared_ptr<platform::CaptureSession> session = backend_->makeSession();
    session->beginConfiguration();
    if (!session->makeInput(device)) {
        throw TavrinError::message("Mikrofon „" + device.localizedName + "“ nelze otevřít.");
    }
    if (!session->canAddInput()) {
        throw TavrinError::message("Mikrofon „" + device.localizedName + "“ nelze použít pro nahrávání.");
    }
    session->addInput();

    platform::CaptureAudioSettings settings;
    settings.formatID = platform::audioFormatLinearPCM;
    settings.sampleRate = sampleRate;
    settings.channels = 1;
    settings.bitDepth = 16;
    settings.isFloat = false;
    settings.isBigEndian = false;
    settings.isNonInterleaved = false;

    // When full, this stream keeps its oldest chunks and drops the new one, which the sink sees as
    // an overflow.
    auto stream = std::make_shared<platform::Channel<AudioChunk>>(platform::BufferingOldest{CaptureSink::streamLimit});
    auto sink = std::make_shared<CaptureSink>(stream, sampleRate, clock_);
    session->makeOutput(settings, sink, queue_);
    if (!session->canAddOutput()) {
        throw messageError(outputMessage);
    }
    session->addOutput();
    session->commitConfiguration();

    // Stored only after the last refusal, so a start refused above leaves no session for stop to
    // handle.
    session_ = session;
    sink_ = sink;
    continuation_ = stream;
    // Tasks run one after another, so the stop of an earlier session comes before this start.
    queue_.submit([session] { session->startRunning(); });
    return stream;
}

void AudioCaptureManager::stop() {
    if (session_) {
        // The task owns the session and keeps it alive until it has stopped, even if a new start
        // fills the member meanwhile.
        queue_.submit([session = std::move(session_)] { session->stopRunning(); });
    }
    session_.reset();
    sink_.reset();
    if (continuation_) {
        continuation_->finish();
        continuation_.reset();
    }
}

}  // namespace velmar
