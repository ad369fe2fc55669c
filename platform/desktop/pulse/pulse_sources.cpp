/*
 * Asks the PulseAudio server about its sources and turns the replies into PulseSource values. The
 * three source lookups differ in the request they start; querySources takes the lock, runs that
 * request and waits, while collectSource gathers the entries. The default source's name comes from
 * a separate server query. nullopt stands for no connection, a failed request or a time-out, and
 * in the single lookups also for no match.
 */
#include "platform/desktop/pulse/pulse_sources.h"

#include <pulse/pulseaudio.h>

namespace platform {
namespace {

struct SourceQuery {
    PulseConnection* connection;
    std::vector<PulseSource> sources = {};
    bool finished = false;
    bool failed = false;
};

PulseSource sourceFrom(const pa_source_info& info) {
    PulseSource source;
    source.index = info.index;
    // info and its texts are valid only during the callback, so they are copied here, with null
    // stored as empty text.
    source.name = info.name ? info.name : "";
    source.description = info.description ? info.description : "";
    source.channels = info.sample_spec.channels;
    source.sampleRate = info.sample_spec.rate;
    // A source that monitors no sink, such as a microphone, carries PA_INVALID_INDEX here.
    source.isMonitor = info.monitor_of_sink != PA_INVALID_INDEX;
    source.isHardware = (info.flags & PA_SOURCE_HARDWARE) != 0;
    if (const char* bus = pa_proplist_gets(info.proplist, PA_PROP_DEVICE_BUS)) {
        source.bus = bus;
    }
    return source;
}

void collectSource(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto* query = static_cast<SourceQuery*>(userdata);
    if (eol != 0) {
        // Negative means an error, such as an unknown index. Without this flag a failed list would
        // look like a finished, empty one.
        query->failed = eol < 0;
        query->finished = true;
        query->connection->signal();
        return;
    }
    if (info) {
        query->sources.push_back(sourceFrom(*info));
    }
}

// Start is called with the context and the query while the lock is held, and must return the
// pa_operation to wait for, with the query as its userdata.
template <class Start>
std::optional<std::vector<PulseSource>> querySources(PulseConnection& connection, Start start) {
    PulseConnection::Lock lock(connection);
    pa_context* context = lock.context();
    if (!context) {
        return std::nullopt;
    }
    SourceQuery query{&connection};
    if (!lock.await(start(context, &query), query.finished, connection.deadline()) || query.failed) {
        return std::nullopt;
    }
    return std::move(query.sources);
}

// Lookups by index or name reply through the same list callback, so their one entry is taken from
// the front.
std::optional<PulseSource> single(std::optional<std::vector<PulseSource>> sources) {
    if (!sources || sources->empty()) {
        return std::nullopt;
    }
    return std::move(sources->front());
}

}  // namespace

std::optional<std::vector<PulseSource>> listPulseSources(PulseConnection& connection) {
    return querySources(connection, [](pa_context* context, SourceQuery* query) {
        return pa_context_get_source_info_list(context, &collectSource, query);
    });
}

std::optional<PulseSource> pulseSourceByIndex(PulseConnection& connection, std::uint32_t index) {
    return single(querySources(connection, [index](pa_context* context, SourceQuery* query) {
        return pa_context_get_source_info_by_index(context, index, &collectSource, query);
    }));
}

std::optional<PulseSource> pulseSourceByName(PulseConnection& connection, const std::string& name) {
    if (name.empty()) {
        return std::nullopt;
    }
    return single(querySources(connection, [&name](pa_context* context, SourceQuery* query) {
        return pa_context_get_source_info_by_name(context, name.c_str(), &collectSource, query);
    }));
}

std::optional<std::string> pulseDefaultSourceName(PulseConnection& connection) {
    PulseConnection::Lock lock(connection);
    pa_context* context = lock.context();
    if (!context) {
        return std::nullopt;
    }
    struct Query {
        PulseConnection* connection;
        std::string name = {};
        bool finished = false;
    } query{&connection};
    pa_operation* operation = pa_context_get_server_info(
        context,
        [](pa_context*, const pa_server_info* info, void* userdata) {
            auto* q = static_cast<Query*>(userdata);
            if (info && info->default_source_name) {
                q->name = info->default_source_name;
            }
            q->finished = true;
            q->connection->signal();
        },
        &query);
    if (!lock.await(operation, query.finished, connection.deadline())) {
        return std::nullopt;
    }
    // Empty when the server answered but named no default source, unlike nullopt, which means that
    // no answer came.
    return query.name;
}

}  // namespace platform
