/*
 * Decodes sound files, uploads them into the PulseAudio server's sample cache and plays them from
 * there by name. createSound waits for the upload and maps a new id to the sample's name; play
 * looks the name up and sends a request. Two locks are in use: mutex_ guards the ids and names,
 * the connection's lock the PulseAudio calls. Where both are held the connection's is taken first,
 * and play releases mutex_ before taking the other; the reverse order could deadlock.
 */
#include "platform/desktop/pulse/pulse_sound_player.h"

#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <atomic>
#include <vector>

#include "platform/desktop/pulse/pulse_decoded_sound.h"

namespace platform {
namespace {

Logger soundLog() { return Logger("cz.tavrin.dictation.poc", "sound"); }

struct Upload {
    PulseConnection* connection;
};

}  // namespace

PulseSoundPlayer::PulseSoundPlayer(std::shared_ptr<PulseConnection> connection)
    : connection_(std::move(connection)), log_(soundLog()) {}

PulseSoundPlayer::~PulseSoundPlayer() {
    // At exit a lost server is not worth a wait: its cache went with it.
    PulseConnection::Lock lock(*connection_);
    pa_context* context = lock.liveContext();
    if (!context) {
        return;
    }
    std::lock_guard guard(mutex_);
    for (const auto& [id, name] : samples_) {
        // Not waited for: giving up the reference does not cancel the request.
        if (pa_operation* operation = pa_context_remove_sample(context, name.c_str(), nullptr, nullptr)) {
            pa_operation_unref(operation);
        }
    }
}

std::optional<SoundID> PulseSoundPlayer::createSound(const std::filesystem::path& file) {
    auto sound = decodeSound(file);
    if (!sound) {
        return std::nullopt;
    }
    SoundID id;
    {
        std::lock_guard guard(mutex_);
        // Taken before the upload, so a failed one leaves a gap: if sound 1 fails, the next gets
        // 2.
        id = nextSound_++;
    }
    // Sample names are shared by every client of the server.
    static std::atomic<unsigned> uploads{0};
    // The process id keeps programs apart, and the counter, shared by all players in this process,
    // keeps their sounds apart.
    std::string name = "tavrin-" + std::to_string(::getpid()) + "-" + std::to_string(++uploads);

    PulseConnection::Lock lock(*connection_);
    pa_context* context = lock.context();
    if (!context) {
        return std::nullopt;
    }
    pa_sample_spec format{PA_SAMPLE_S16LE, sound->sampleRate, sound->channels};
    if (!pa_sample_spec_valid(&format)) {
        return std::nullopt;
    }
    pa_stream* stream = pa_stream_new(context, name.c_str(), &format, nullptr);
    if (!stream) {
        return std::nullopt;
    }
    Upload upload{connection_.get()};
    pa_stream_set_state_callback(
        stream, [](pa_stream*, void* userdata) { static_cast<Upload*>(userdata)->connection->signal(); }, &upload);
    // The upload needs its full size up front: 8820 mono samples are 17640 bytes.
    std::size_t bytes = sound->samples.size() * sizeof(std::int16_t);
    bool uploaded = false;
    if (pa_stream_connect_upload(stream, bytes) == 0) {
        // One deadline covers both waits, so together they are bounded by a single time-out.
        auto deadline = connection_->deadline();
        lock.waitUntil([stream] { return pa_stream_get_state(stream) != PA_STREAM_CREATING; }, deadline);
        if (pa_stream_get_state(stream) == PA_STREAM_READY &&
            pa_stream_write(stream, sound->samples.data(), bytes, nullptr, 0, PA_SEEK_RELATIVE) == 0 &&
            pa_stream_finish_upload(stream) == 0) {
            // The server ends an upload stream once the sample is in its cache.
            lock.waitUntil([stream] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(stream)); }, deadline);
            // A time-out leaves the stream in a good state and an error ends in PA_STREAM_FAILED,
            // so only PA_STREAM_TERMINATED means success.
            uploaded = pa_stream_get_state(stream) == PA_STREAM_TERMINATED;
        }
    }
    // upload lives on this stack frame, so the callback must be gone before the function returns.
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
        pa_stream_disconnect(stream);
    }
    pa_stream_unref(stream);
    if (!uploaded) {
        return std::nullopt;
    }
    std::lock_guard guard(mutex_);
    samples_[id] = std::move(name);
    return id;
}

void PulseSoundPlayer::play(SoundID sound) {
    std::string name;
    {
        std::lock_guard guard(mutex_);
        auto found = samples_.find(sound);
        if (found == samples_.end()) {
            return;
        }
        name = found->second;
    }
    PulseConnection::Lock lock(*connection_);
    pa_context* context = lock.context();
    if (!context) {
        log_.error("sound server unavailable, cue not played");
        return;
    }
    // The answer comes on the loop's thread; a failure is only worth a log line.
    pa_operation* operation = pa_context_play_sample(
        context, name.c_str(), nullptr, PA_VOLUME_NORM,
        [](pa_context* context, int success, void*) {
            // Uses soundLog() and not log_, because the answer may come after the player is gone.
            if (!success) {
                soundLog().error("cue not played: %{public}s", pa_strerror(pa_context_errno(context)));
            }
        },
        nullptr);
    if (!operation) {
        log_.error("cue not played: %{public}s", pa_strerror(pa_context_errno(context)));
        return;
    }
    pa_operation_unref(operation);
}

}  // namespace platform
