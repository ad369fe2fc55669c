#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "app/controller/media_ducking.h"
#include "platform/desktop/looping_sound.h"
#include "platform/desktop/media_players.h"
#include "platform/desktop/output_volume.h"

namespace velmar {

// The output device's state from before an alarm changed it.
struct SavedVolume {
    platform::OutputVolume::DeviceID device = 0;
    float volume = 0;
    std::uint32_t muted = 0;
    bool operator==(const SavedVolume&) const = default;
};

// Unmutes the default output device and raises it to 0.6 (headphones, Bluetooth) or 1.0 when it
// is quieter; returns what it read before changing anything, or none (and nothing changed) when
// there is no default device or it has no volume.
std::optional<SavedVolume> raiseForAlarm(platform::OutputVolume& output);

// The desktop sound theme's alarm ringtone and, as the fallback, its alert bell: those of the
// freedesktop theme that exist in the data folders ($XDG_DATA_HOME, then $XDG_DATA_DIRS), in
// that order. Empty when the theme is not installed.
std::vector<std::filesystem::path> systemAlarmSounds();

// The ringing part of the line timer: music paused, the output made audible, a ringtone looping
// until `silence`. Ringing is a state of its own, so silencing always puts the device and the
// music back, also when no sound could be played. Main thread only.
class LineTimerAlarm {
public:
    struct Services {
        platform::MediaPlayers& players;
        platform::OutputVolume& output;
        platform::LoopingSoundPlayer& sounds;
        // Tried in order; the first that plays rings.
        std::vector<std::filesystem::path> soundFiles;
    };

    explicit LineTimerAlarm(Services services);
    // Silences a ringing alarm, restoring the device and the music.
    ~LineTimerAlarm();
    LineTimerAlarm(const LineTimerAlarm&) = delete;
    LineTimerAlarm& operator=(const LineTimerAlarm&) = delete;

    bool isRinging() const { return ringing_; }
    // Starts ringing; the caller silences an earlier alarm first.
    void ring();
    // Stops the sound, restores the saved volume and mute, resumes the paused music. Does
    // nothing while silent.
    void silence();

    const std::optional<SavedVolume>& savedVolume() const { return savedVolume_; }
    // Whether a sound plays (none when no file could be played).
    bool hasSound() const { return sound_ != nullptr; }

private:
    Services services_;
    MediaDucking ducking_;
    bool ringing_ = false;
    std::unique_ptr<platform::LoopingSound> sound_;
    std::optional<SavedVolume> savedVolume_;
};

}  // namespace velmar
