/*
 * Lists the streams playing on the PulseAudio server and records chosen ones from the monitor
 * source of their sink. playbackStreams collects one reply; tap builds a PulsePlaybackTap and adds
 * one record stream per playback stream, all or nothing. From then on the loop's thread drives it:
 * onRecorderRead hands samples to the Delivery, and onRecorderState reports the loss once the last
 * recorder has ended. The recorders point into the tap's Shared, so the tap must detach its
 * callbacks before it goes.
 */
#include "platform/desktop/pulse/pulse_playback_capture.h"

#include <pulse/pulseaudio.h>

#include <cmath>
#include <optional>

namespace platform {
namespace {

std::string property(const pa_proplist* list, const char* key) {
    const char* value = list ? pa_proplist_gets(list, key) : nullptr;
    return value ? value : "";
}

struct StreamList {
    PulseConnection* connection;
    bool finished = false;
    std::vector<PlaybackStream> streams;
};

void onSinkInput(pa_context*, const pa_sink_input_info* info, int eol, void* userdata) {
    auto* list = static_cast<StreamList*>(userdata);
    if (eol != 0) {
        list->finished = true;
        list->connection->signal();
        return;
    }
    if (info) {
        // The rate is the stream's own, which may differ from its sink's and from a tap's.
        list->streams.push_back({info->index, property(info->proplist, PA_PROP_APPLICATION_ID),
                                 property(info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY),
                                 property(info->proplist, PA_PROP_APPLICATION_NAME),
                                 static_cast<double>(info->sample_spec.rate)});
    }
}

// The index of one object's field, read through a by-index info call.
struct IndexQuery {
    PulseConnection* connection;
    bool finished = false;
    std::optional<std::uint32_t> value;
};

void onSinkOfInput(pa_context*, const pa_sink_input_info* info, int eol, void* userdata) {
    auto* query = static_cast<IndexQuery*>(userdata);
    if (eol != 0) {
        query->finished = true;
        query->connection->signal();
        return;
    }
    if (info && !query->value) query->value = info->sink;
}

void onMonitorOfSink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto* query = static_cast<IndexQuery*>(userdata);
    if (eol != 0) {
        query->finished = true;
        query->connection->signal();
        return;
    }
    if (info && !query->value && info->monitor_source != PA_INVALID_INDEX) query->value = info->monitor_source;
}

// The monitor source of the sink the stream plays on now.
std::optional<std::uint32_t> monitorSourceOf(PulseConnection& connection, PulseConnection::Lock& lock,
                                             pa_context* context, std::uint32_t sinkInput) {
    // Two round trips: the stream's sink first, then that sink's monitor. With stream 12 on sink 3
    // and sink 3 monitored by source 4, the result is 4. The second value can be empty even after
    // a finished reply and is then returned as nullopt.
    IndexQuery sink{&connection, false, std::nullopt};
    if (!lock.await(pa_context_get_sink_input_info(context, sinkInput, onSinkOfInput, &sink), sink.finished,
                    connection.deadline()) ||
        !sink.value || *sink.value == PA_INVALID_INDEX) {
        return std::nullopt;
    }
    IndexQuery monitor{&connection, false, std::nullopt};
    if (!lock.await(pa_context_get_sink_info_by_index(context, *sink.value, onMonitorOfSink, &monitor),
                    monitor.finished, connection.deadline())) {
        return std::nullopt;
    }
    return monitor.value;
}

// What the record streams' callbacks share with the tap; they run on the loop's thread, under
// its lock, as do all changes to it.
struct Shared {
    PulseConnection* connection;
    PlaybackCapture::Delivery delivery;
    std::size_t live = 0;
    bool lost = false;
};

struct Recorder {
    Shared* shared;
    pa_stream* stream = nullptr;
    bool ended = false;
};

void onRecorderState(pa_stream* stream, void* userdata) {
    auto* recorder = static_cast<Recorder*>(userdata);
    const auto state = pa_stream_get_state(stream);
    // ended keeps a stream from being counted out twice. With two recorders, live goes from 2 to 1
    // at the first end, silently, and to 0 at the second, when the lost callback runs; the lost
    // flag limits that to one call per tap.
    if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && !recorder->ended) {
        recorder->ended = true;
        Shared& shared = *recorder->shared;
        if (shared.live > 0) --shared.live;
        if (shared.live == 0 && !shared.lost) {
            shared.lost = true;
            if (shared.delivery.lost) shared.delivery.lost();
        }
    }
    recorder->shared->connection->signal();
}

void onRecorderRead(pa_stream* stream, std::size_t, void* userdata) {
    auto* recorder = static_cast<Recorder*>(userdata);
    while (pa_stream_readable_size(stream) > 0) {
        const void* data = nullptr;
        std::size_t length = 0;
        // A length of zero means there is nothing to read, and then drop must not be called. A
        // hole has null data but a length, and has to be dropped to move on.
        if (pa_stream_peek(stream, &data, &length) < 0 || length == 0) return;
        if (data && recorder->shared->delivery.samples) {  // a hole has no bytes to hand on
            // The 2 is the channel count and must match the format in add. The bytes are valid
            // only until the drop below, so the receiver must use or copy them within the call.
            recorder->shared->delivery.samples({static_cast<const std::byte*>(data), length}, 2);
        }
        pa_stream_drop(stream);
    }
}

class PulsePlaybackTap final : public PlaybackTap {
public:
    PulsePlaybackTap(std::shared_ptr<PulseConnection> connection, PlaybackCapture::Delivery delivery)
        : connection_(std::move(connection)), shared_{connection_.get(), std::move(delivery)} {}

    ~PulsePlaybackTap() override {
        PulseConnection::Lock lock(*connection_);
        for (auto& recorder : recorders_) {
            if (!recorder->stream) continue;
            // Both callbacks go before the disconnect, so ending the tap on purpose is not
            // reported as a loss. The lock keeps them from running meanwhile, and none can reach a
            // recorder after it is freed.
            pa_stream_set_state_callback(recorder->stream, nullptr, nullptr);
            pa_stream_set_read_callback(recorder->stream, nullptr, nullptr);
            pa_stream_disconnect(recorder->stream);
            pa_stream_unref(recorder->stream);
        }
    }

    // Starts recording the stream; false when it cannot. Holds the loop's lock.
    bool add(PulseConnection::Lock& lock, const PlaybackStream& playback, std::uint32_t rate) {
        pa_context* context = lock.context();
        if (!context) return false;
        const auto monitor = monitorSourceOf(*connection_, lock, context, playback.id);
        if (!monitor) return false;
        pa_sample_spec format{PA_SAMPLE_FLOAT32LE, rate, 2};
        // Held by pointer so that its address, given to the callbacks below as userdata, stays the
        // same when the vector grows. It is stored before the stream is made, so a failure at a
        // later step leaves the cleanup to the destructor.
        auto& recorder = recorders_.emplace_back(std::make_unique<Recorder>(Recorder{&shared_}));
        recorder->stream = pa_stream_new(context, "Music levels", &format, nullptr);
        if (!recorder->stream) return false;
        pa_stream_set_state_callback(recorder->stream, &onRecorderState, recorder.get());
        pa_stream_set_read_callback(recorder->stream, &onRecorderRead, recorder.get());
        // Must come before connecting; it narrows the recording from the sink's whole mix to this
        // one stream.
        if (pa_stream_set_monitor_stream(recorder->stream, playback.id) < 0) return false;
        // Fragments of about one capture cycle (10 ms), the pace at which the levels move.
        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        // 10 ms at 48000 Hz are 480 frames of two 4-byte floats, so 3840 bytes.
        attributes.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(10 * PA_USEC_PER_MSEC, &format));
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        const std::string source = std::to_string(*monitor);
        // Counted before connecting, because onRecorderState takes the count down again if the
        // stream fails.
        ++shared_.live;
        if (pa_stream_connect_record(recorder->stream, source.c_str(), &attributes, flags) < 0) return false;
        pa_stream* stream = recorder->stream;
        lock.waitUntil([stream] { return pa_stream_get_state(stream) != PA_STREAM_CREATING; }, connection_->deadline());
        // The wait also ends at the deadline or when the stream fails, so only READY counts as
        // started.
        return pa_stream_get_state(stream) == PA_STREAM_READY;
    }

private:
    std::shared_ptr<PulseConnection> connection_;
    // Initialised from connection_, so it must stay declared after it.
    Shared shared_;
    std::vector<std::unique_ptr<Recorder>> recorders_;
};

}  // namespace

PulsePlaybackCapture::PulsePlaybackCapture(std::shared_ptr<PulseConnection> connection)
    : connection_(std::move(connection)) {}

std::vector<PlaybackStream> PulsePlaybackCapture::playbackStreams() {
    PulseConnection::Lock lock(*connection_);
    pa_context* context = lock.context();
    if (!context) return {};
    StreamList list{connection_.get(), false, {}};
    if (!lock.await(pa_context_get_sink_input_info_list(context, onSinkInput, &list), list.finished,
                    connection_->deadline())) {
        // To the caller a failed request looks the same as a server with no streams.
        return {};
    }
    return std::move(list.streams);
}

std::unique_ptr<PlaybackTap> PulsePlaybackCapture::tap(const std::vector<PlaybackStream>& streams, double sampleRate,
                                                       Delivery delivery) {
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too.
    if (streams.empty() || !(sampleRate >= 1 && sampleRate <= PA_RATE_MAX)) return nullptr;
    const auto rate = static_cast<std::uint32_t>(std::lround(sampleRate));
    auto tap = std::make_unique<PulsePlaybackTap>(connection_, std::move(delivery));
    bool started = true;
    {
        PulseConnection::Lock lock(*connection_);
        for (const auto& stream : streams) {
            started = tap->add(lock, stream, rate);
            if (!started) break;
        }
    }
    // The tap's destructor takes the lock itself.
    if (!started) return nullptr;
    return tap;
}

}  // namespace platform
