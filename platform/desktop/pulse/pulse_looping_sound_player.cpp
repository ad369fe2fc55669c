/*
 * Plays a decoded file in an endless loop on a playback stream of its own. The file is decoded
 * first, then the stream is connected while the caller waits; from then on the server asks for
 * data through the write callback, which copies from the samples and wraps at their end. The
 * stream belongs to the sound object and is released under the loop's lock, by an explicit stop, a
 * failed start or the destructor.
 */
#include "platform/desktop/pulse/pulse_looping_sound_player.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <utility>

#include "platform/desktop/pulse/pulse_decoded_sound.h"

namespace platform {
namespace {

class PulseLoopingSound final : public LoopingSound {
public:
    PulseLoopingSound(std::shared_ptr<PulseConnection> connection, DecodedSound sound)
        : connection_(std::move(connection)), sound_(std::move(sound)) {}
    // Must run before the members go, because the callbacks hold a raw pointer to this object and
    // stopping needs the connection.
    ~PulseLoopingSound() override { stop(); }

    // True once the stream plays.
    bool start() {
        PulseConnection::Lock lock(*connection_);
        pa_context* context = lock.context();
        if (!context) return false;
        const pa_sample_spec format{PA_SAMPLE_S16LE, sound_.sampleRate, sound_.channels};
        // The rate and channel count come from the file, so they are checked against the library's
        // limits before a stream is made of them.
        if (!pa_sample_spec_valid(&format)) return false;
        stream_ = pa_stream_new(context, "alarm", &format, nullptr);
        if (!stream_) return false;
        pa_stream_set_state_callback(stream_, onState, this);
        // Set before connecting, as the server may ask for the first data while start is still
        // waiting.
        pa_stream_set_write_callback(stream_, onWrite, this);
        if (pa_stream_connect_playback(stream_, nullptr, nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr) != 0) {
            stopLocked();
            return false;
        }
        // The result is not needed: whether the stream failed, the connection died or the time ran
        // out, the state is then something other than ready, and the check below cleans up.
        lock.waitUntil([this] { return pa_stream_get_state(stream_) != PA_STREAM_CREATING; }, connection_->deadline());
        if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
            stopLocked();
            return false;
        }
        return true;
    }

    void stop() override {
        PulseConnection::Lock lock(*connection_);
        stopLocked();
    }

private:
    void stopLocked() {
        // Makes stopping repeatable: after a failed start or an earlier stop there is no stream
        // left to release.
        if (!stream_) return;
        // Cleared before disconnecting, so that no callback reaches this object once it has let go
        // of the stream.
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }

    static void onState(pa_stream*, void* userdata) { static_cast<PulseLoopingSound*>(userdata)->connection_->signal(); }

    // On the loop's thread, with its lock held: the file again and again, from where it left off.
    static void onWrite(pa_stream* stream, std::size_t bytes, void* userdata) {
        auto* self = static_cast<PulseLoopingSound*>(userdata);
        const auto* data = reinterpret_cast<const std::uint8_t*>(self->sound_.samples.data());
        const std::size_t length = self->sound_.samples.size() * sizeof(std::int16_t);
        while (bytes > 0) {
            // Writes at most up to the end of the file, then wraps. With 8820 bytes of samples,
            // offset 8000 and 2000 bytes asked for, it writes 820, returns to offset 0, writes
            // 1180 and stops at offset 1180. decodeSound refuses empty files, so the length is not
            // zero and each pass makes progress.
            const std::size_t chunk = std::min(bytes, length - self->offset_);
            // Without a free callback the library copies the data, so the same samples can be
            // written again and again.
            if (pa_stream_write(stream, data + self->offset_, chunk, nullptr, 0, PA_SEEK_RELATIVE) != 0) return;
            self->offset_ = (self->offset_ + chunk) % length;
            bytes -= chunk;
        }
    }

    std::shared_ptr<PulseConnection> connection_;
    const DecodedSound sound_;
    std::size_t offset_ = 0;  // bytes into the samples; touched on the loop's thread only
    pa_stream* stream_ = nullptr;  // guarded by the loop's lock
};

}  // namespace

PulseLoopingSoundPlayer::PulseLoopingSoundPlayer(std::shared_ptr<PulseConnection> connection)
    : connection_(std::move(connection)) {}

std::unique_ptr<LoopingSound> PulseLoopingSoundPlayer::playLooping(const std::filesystem::path& file) {
    // Decoded before the server is contacted, so an unreadable file costs no connection attempt.
    auto decoded = decodeSound(file);
    if (!decoded) return nullptr;
    auto sound = std::make_unique<PulseLoopingSound>(connection_, std::move(*decoded));
    if (!sound->start()) return nullptr;
    return sound;
}

}  // namespace platform
