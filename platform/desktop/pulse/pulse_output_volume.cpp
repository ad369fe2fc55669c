/*
 * Answers volume questions by asking the PulseAudio server afresh and blocking until the reply
 * arrives. A request carries a small struct on the caller's stack; its callback fills the struct,
 * sets finished and signals, and await watches that flag up to the connection's deadline. Volume,
 * mute and headphone reads go through readSink, while the default device is looked up by name
 * first. Nothing is cached between calls, so a change made by another program shows up in the next
 * read.
 */
#include "platform/desktop/pulse/pulse_output_volume.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

namespace platform {
namespace {

struct Sink {
    std::uint32_t index = PA_INVALID_INDEX;
    pa_cvolume volume{};
    bool muted = false;
    bool personal = false;
};

// One hint is enough, tried from the device's bus and API to its form factor and then its active
// port. The port name is the last resort where the port's type does not tell:
// analog-output-headphones matches by substring.
bool isPersonal(const pa_sink_info& info) {
    auto property = [&](const char* key) {
        const char* value = pa_proplist_gets(info.proplist, key);
        return std::string_view(value ? value : "");
    };
    if (property(PA_PROP_DEVICE_BUS) == "bluetooth" || property(PA_PROP_DEVICE_API).starts_with("bluez")) return true;
    const auto form = property(PA_PROP_DEVICE_FORM_FACTOR);
    if (form == "headphone" || form == "headset") return true;
    if (const pa_sink_port_info* port = info.active_port) {
        if (port->type == PA_DEVICE_PORT_TYPE_HEADPHONES || port->type == PA_DEVICE_PORT_TYPE_HEADSET) return true;
        if (port->name && std::string_view(port->name).find("headphone") != std::string_view::npos) return true;
    }
    return false;
}

struct SinkQuery {
    PulseConnection* connection;
    bool finished = false;
    std::optional<Sink> sink;
};

void onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto* query = static_cast<SinkQuery*>(userdata);
    // A non-zero eol closes the reply and brings no sink: positive at the normal end, negative on
    // an error such as an unknown index. Both end the wait, and after an error query->sink is
    // still empty, which readSink passes on as nullopt.
    if (eol != 0) {
        query->finished = true;
        query->connection->signal();
        return;
    }
    if (info && !query->sink) {
        query->sink = Sink{info->index, info->volume, info->mute != 0, isPersonal(*info)};
    }
}

// The sink by index, or by name when `name` is given.
std::optional<Sink> readSink(PulseConnection& connection, PulseConnection::Lock& lock, std::uint32_t index,
                             const char* name = nullptr) {
    pa_context* context = lock.context();
    if (!context) return std::nullopt;
    SinkQuery query{&connection, false, std::nullopt};
    pa_operation* operation = name ? pa_context_get_sink_info_by_name(context, name, onSinkInfo, &query)
                                   : pa_context_get_sink_info_by_index(context, index, onSinkInfo, &query);
    if (!lock.await(operation, query.finished, connection.deadline())) return std::nullopt;
    return query.sink;
}

struct Completion {
    PulseConnection* connection;
    bool finished = false;
};

void onSuccess(pa_context*, int, void* userdata) {
    auto* completion = static_cast<Completion*>(userdata);
    completion->finished = true;
    completion->connection->signal();
}

}  // namespace

PulseOutputVolume::PulseOutputVolume(std::shared_ptr<PulseConnection> connection)
    : connection_(std::move(connection)) {}

std::optional<OutputVolume::DeviceID> PulseOutputVolume::defaultOutputDevice() {
    PulseConnection::Lock lock(*connection_);
    pa_context* context = lock.context();
    if (!context) return std::nullopt;
    struct ServerQuery {
        PulseConnection* connection;
        bool finished = false;
        std::optional<std::string> sinkName;
    } query{connection_.get(), false, std::nullopt};
    pa_operation* operation = pa_context_get_server_info(
        context,
        [](pa_context*, const pa_server_info* info, void* userdata) {
            auto* query = static_cast<ServerQuery*>(userdata);
            if (info && info->default_sink_name) query->sinkName = info->default_sink_name;
            query->finished = true;
            query->connection->signal();
        },
        &query);
    if (!lock.await(operation, query.finished, connection_->deadline()) || !query.sinkName) return std::nullopt;
    // The lock is still held from the first request. With a name given readSink ignores the index,
    // so PA_INVALID_INDEX is only a filler.
    const auto sink = readSink(*connection_, lock, PA_INVALID_INDEX, query.sinkName->c_str());
    if (!sink) return std::nullopt;
    return sink->index;
}

std::optional<float> PulseOutputVolume::volume(DeviceID device) {
    PulseConnection::Lock lock(*connection_);
    const auto sink = readSink(*connection_, lock, device);
    if (!sink || sink->volume.channels == 0) return std::nullopt;
    // PA_VOLUME_NORM is 100%, so channels at 40% and 20% give 0.4, and a sink amplified past 100%
    // gives more than 1.
    return static_cast<float>(pa_cvolume_max(&sink->volume)) / static_cast<float>(PA_VOLUME_NORM);
}

std::optional<std::uint32_t> PulseOutputVolume::mute(DeviceID device) {
    PulseConnection::Lock lock(*connection_);
    const auto sink = readSink(*connection_, lock, device);
    if (!sink) return std::nullopt;
    return sink->muted ? 1u : 0u;
}

bool PulseOutputVolume::isHeadphones(DeviceID device) {
    PulseConnection::Lock lock(*connection_);
    const auto sink = readSink(*connection_, lock, device);
    return sink && sink->personal;
}

void PulseOutputVolume::setVolume(DeviceID device, float volume) {
    if (!std::isfinite(volume)) return;
    PulseConnection::Lock lock(*connection_);
    auto sink = readSink(*connection_, lock, device);
    pa_context* context = lock.liveContext();
    if (!sink || sink->volume.channels == 0 || !context) return;
    // PA_VOLUME_NORM is 65536, so 0.8 becomes about 52428.8 and rounds to 52429. The clamp works
    // on the double, before the cast, because converting a negative or too large double to an
    // unsigned integer is undefined; -0.5 ends as 0.
    const double scaled = std::round(double(volume) * PA_VOLUME_NORM);
    const auto target = static_cast<pa_volume_t>(std::clamp(scaled, 0.0, double(PA_VOLUME_MAX)));
    // Brings the loudest channel to target and the others along in proportion, which is why the
    // sink is read first. Channels that are all at zero have no ratio to keep and are all set to
    // target.
    pa_cvolume_scale(&sink->volume, target);
    Completion completion{connection_.get()};
    lock.await(pa_context_set_sink_volume_by_index(context, device, &sink->volume, onSuccess, &completion),
               completion.finished, connection_->deadline());
}

void PulseOutputVolume::setMute(DeviceID device, std::uint32_t mute) {
    PulseConnection::Lock lock(*connection_);
    pa_context* context = lock.context();
    if (!context) return;
    Completion completion{connection_.get()};
    lock.await(pa_context_set_sink_mute_by_index(context, device, mute != 0 ? 1 : 0, onSuccess, &completion),
               completion.finished, connection_->deadline());
}

}  // namespace platform
