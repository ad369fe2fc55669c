/*
 * Records microphone sound from the sound server and hands it to a delegate on a serial queue. The
 * backend looks up sources and makes sessions; a session is configured in order, first the input
 * and then the output, before it starts. Audio then arrives in callbacks on the connection's loop
 * thread, which copy each chunk and submit it to the queue. Failures while starting and a stream
 * that ends later both reach the delegate as one report of a lost device. The stream and its
 * callback state change only under the loop's lock.
 */
#include "platform/desktop/pulse/pulse_capture_backend.h"

#include <pulse/pulseaudio.h>

#include <cmath>

#include "platform/concurrency/serial_executor.h"
#include "platform/desktop/pulse/pulse_sources.h"

namespace platform {
namespace {

// The source's name serves as the unique id, which is what device() and makeInput() look sources
// up by.
CaptureDevice deviceFrom(const PulseSource& source) { return CaptureDevice{source.name, source.description}; }

// What the stream's callbacks share with the session; they run on the loop's thread, under its
// lock, as do all changes to it.
struct Recording {
    PulseConnection* connection;
    // Submitted tasks copy this pointer, so the delegate stays alive for them even after the
    // session has stopped.
    std::shared_ptr<CaptureSampleBufferDelegate> delegate;
    // Not owned: the queue must outlive the recording.
    SerialExecutor* queue;
    CaptureStreamDescription description;
    bool lost = false;
};

// Tells the delegate at most once per recording. A failing start can get here twice, from the
// state callback and again from startRunning.
void reportLost(Recording& recording) {
    if (recording.lost) {
        return;
    }
    recording.lost = true;
    recording.queue->submit([delegate = recording.delegate] { delegate->captureDeviceLost(); });
}

void onStreamState(pa_stream* stream, void* userdata) {
    auto* recording = static_cast<Recording*>(userdata);
    auto state = pa_stream_get_state(stream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
        reportLost(*recording);
    }
    // Wakes startRunning, which waits for the stream to leave its creating state.
    recording->connection->signal();
}

void onStreamRead(pa_stream* stream, std::size_t, void* userdata) {
    auto* recording = static_cast<Recording*>(userdata);
    while (pa_stream_readable_size(stream) > 0) {
        const void* data = nullptr;
        std::size_t length = 0;
        // A length of 0 means that the buffer is empty, in which case there is nothing to drop
        // either.
        if (pa_stream_peek(stream, &data, &length) < 0 || length == 0) {
            return;
        }
        if (data) {  // a hole (data lost by the server) has no bytes to hand on
            const auto* bytes = static_cast<const std::uint8_t*>(data);
            // The peeked memory belongs to the stream and is valid only until the drop below,
            // while the task runs later, so the bytes are copied.
            PcmSampleBuffer buffer(recording->description, std::vector<std::uint8_t>(bytes, bytes + length));
            recording->queue->submit(
                [delegate = recording->delegate, buffer = std::move(buffer)] { delegate->captureOutput(buffer); });
        }
        // Holes have to be dropped as well; otherwise the next peek would return the same one and
        // the loop would not end.
        pa_stream_drop(stream);
    }
}

// One recording from one source. The configuration calls mostly store values here; the record
// stream itself exists only between startRunning and stopRunning.
class PulseCaptureSession final : public CaptureSession {
public:
    explicit PulseCaptureSession(std::shared_ptr<PulseConnection> connection) : connection_(std::move(connection)) {}
    ~PulseCaptureSession() override { stopRunning(); }

    // There is nothing to batch, as settings take effect only when startRunning reads them.
    void beginConfiguration() override {}

    // Looks the source up now, so that an unknown device fails during configuration and not at the
    // start. On failure an earlier choice stays as it was.
    bool makeInput(const CaptureDevice& device) override {
        auto source = pulseSourceByName(*connection_, device.uniqueID);
        if (!source) {
            return false;
        }
        source_ = source->name;
        return true;
    }

    bool canAddInput() const override { return source_ && !inputAdded_; }
    void addInput() override { inputAdded_ = true; }

    void makeOutput(const CaptureAudioSettings& settings, std::shared_ptr<CaptureSampleBufferDelegate> delegate,
                    SerialExecutor& queue) override {
        settings_ = settings;
        delegate_ = std::move(delegate);
        queue_ = &queue;
    }

    // Needs the input added first and makeOutput called with a delegate. The rate must be whole
    // because startRunning casts it to an integer: 16000 passes, while 16000.5 would be cut to
    // 16000 and is refused.
    bool canAddOutput() const override {
        if (!inputAdded_ || outputAdded_ || !settings_ || !delegate_) {
            return false;
        }
        const auto& s = *settings_;
        // Only what the record stream delivers: one channel of interleaved signed 16-bit
        // little-endian integers at a whole rate the server accepts.
        return s.formatID == audioFormatLinearPCM && s.channels == 1 && s.bitDepth == 16 && !s.isFloat &&
               !s.isBigEndian && !s.isNonInterleaved && s.sampleRate >= 1 && s.sampleRate <= PA_RATE_MAX &&
               std::floor(s.sampleRate) == s.sampleRate;
    }

    void addOutput() override { outputAdded_ = true; }
    void commitConfiguration() override {}

    // Blocks until the stream is ready, has failed or the connection's deadline has passed. It
    // returns nothing; a failed start is reported to the delegate through its queue. Calling it
    // before addOutput or while a stream exists does nothing.
    void startRunning() override {
        if (!outputAdded_ || stream_) {
            return;
        }
        PulseConnection::Lock lock(*connection_);
        auto rate = static_cast<std::uint32_t>(settings_->sampleRate);
        // Made before the context is checked, since reportLost needs its delegate and queue even
        // when there is no connection.
        recording_ = std::make_unique<Recording>(Recording{
            connection_.get(), delegate_, queue_, CaptureStreamDescription{audioFormatLinearPCM, 1, 16, double(rate), false}});
        pa_context* context = lock.context();
        if (!context) {
            reportLost(*recording_);
            return;
        }
        pa_sample_spec format{PA_SAMPLE_S16LE, rate, 1};
        stream_ = pa_stream_new(context, "Dictation", &format, nullptr);
        if (!stream_) {
            reportLost(*recording_);
            return;
        }
        pa_stream_set_state_callback(stream_, &onStreamState, recording_.get());
        pa_stream_set_read_callback(stream_, &onStreamRead, recording_.get());
        // Fragments of about 20 ms keep the first chunk close to the key press.
        pa_buffer_attr attributes{};
        // The largest value leaves the buffer's maximum length to the server.
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        // At 16000 Hz, 20 ms are 320 frames of 2 bytes, so 640 bytes.
        attributes.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(20 * PA_USEC_PER_MSEC, &format));
        // The first flag lets the server adjust the source's latency to the fragment size. The
        // second keeps the stream on the chosen source, so that it ends when that source goes away
        // and does not carry on with another microphone.
        auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(stream_, source_->c_str(), &attributes, flags) < 0) {
            reportLost(*recording_);
            return;
        }
        pa_stream* stream = stream_;
        lock.waitUntil([stream] { return pa_stream_get_state(stream) != PA_STREAM_CREATING; }, connection_->deadline());
        // Covers the timeout too, when the stream is still being created. The stream is kept in
        // any case; stopRunning releases it.
        if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
            reportLost(*recording_);
        }
    }

    // May be called at any time and more than once; the destructor relies on it too. Chunks
    // already submitted to the queue are still delivered.
    void stopRunning() override {
        PulseConnection::Lock lock(*connection_);
        if (!stream_) {
            return;
        }
        // The callbacks go first: disconnecting ends the stream, which onStreamState would report
        // as a lost device, and they point into recording_, which is freed below.
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
        recording_.reset();
    }

private:
    std::shared_ptr<PulseConnection> connection_;
    std::optional<std::string> source_;
    bool inputAdded_ = false;
    std::optional<CaptureAudioSettings> settings_;
    std::shared_ptr<CaptureSampleBufferDelegate> delegate_;
    SerialExecutor* queue_ = nullptr;
    bool outputAdded_ = false;
    pa_stream* stream_ = nullptr;  // with recording_, changed under the loop's lock
    std::unique_ptr<Recording> recording_;
};

}  // namespace

PulseCaptureBackend::PulseCaptureBackend(std::shared_ptr<PulseConnection> connection)
    : connection_(std::move(connection)) {}

std::optional<CaptureDevice> PulseCaptureBackend::defaultDevice() {
    auto name = pulseDefaultSourceName(*connection_);
    if (!name) {
        return std::nullopt;
    }
    auto source = pulseSourceByName(*connection_, *name);
    // With the last input gone the server falls back to a sink's monitor, which records only what
    // plays: no microphone.
    if (!source || source->isMonitor) {
        return std::nullopt;
    }
    return deviceFrom(*source);
}

// Unlike defaultDevice and discoverDevices, this also returns a sink's monitor when it is asked
// for by name.
std::optional<CaptureDevice> PulseCaptureBackend::device(const std::string& uniqueID) {
    auto source = pulseSourceByName(*connection_, uniqueID);
    if (!source) {
        return std::nullopt;
    }
    return deviceFrom(*source);
}

// An unanswered listing gives an empty result, the same as having no microphone.
std::vector<CaptureDevice> PulseCaptureBackend::discoverDevices() {
    std::vector<CaptureDevice> devices;
    if (auto sources = listPulseSources(*connection_)) {
        for (const auto& source : *sources) {
            if (!source.isMonitor) {
                devices.push_back(deviceFrom(source));
            }
        }
    }
    return devices;
}

// The session shares ownership of the connection, so it can outlive this backend.
std::unique_ptr<CaptureSession> PulseCaptureBackend::makeSession() {
    return std::make_unique<PulseCaptureSession>(connection_);
}

}  // namespace platform
