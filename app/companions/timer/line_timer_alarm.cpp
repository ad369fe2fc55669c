/*
 * Makes an alarm audible and afterwards undoes what it changed. `ring` pauses the music, lets
 * `raiseForAlarm` lift the default output and keeps the earlier state, then loops the first sound
 * file that plays. `silence` reverses this from the saved state. The helpers find candidate
 * ringtones in the desktop's sound theme.
 */
#include "app/companions/timer/line_timer_alarm.h"

#include <cstdlib>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>

#include "platform/files/data_directory.h"

namespace velmar {

namespace {

constexpr float personalTarget = 0.6f;
constexpr float speakerTarget = 1.0f;

// $XDG_DATA_HOME, then each of $XDG_DATA_DIRS (its default when unset or empty).
std::vector<std::filesystem::path> dataDirectories() {
    std::vector<std::filesystem::path> folders;
    if (auto home = platform::applicationSupportDirectory()) folders.push_back(*home);
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::stringstream list(dirs && *dirs ? dirs : "/usr/local/share/:/usr/share/");
    std::string folder;
    while (std::getline(list, folder, ':')) {
        // Only absolute paths are accepted; empty and relative entries are skipped.
        if (!folder.empty() && folder.front() == '/') folders.emplace_back(folder);
    }
    return folders;
}

std::optional<std::filesystem::path> themeSound(const std::vector<std::filesystem::path>& folders,
                                                const std::string& name) {
    // The folder outranks the extension: a .wav in an earlier folder wins over an .oga in a later
    // one. The error code overload makes an unreadable path count as absent instead of throwing.
    for (const auto& folder : folders) {
        for (const char* extension : {".oga", ".ogg", ".wav"}) {
            auto file = folder / "sounds" / "freedesktop" / "stereo" / (name + extension);
            std::error_code error;
            if (std::filesystem::is_regular_file(file, error)) return file;
        }
    }
    return std::nullopt;
}

}  // namespace

// Both early returns come before any change, so no result means there is nothing to restore. An
// unreadable mute state counts as not muted. Headphones at 0.3 go to 0.6 and 0.3 is returned; at
// 0.8 they stay as they are.
std::optional<SavedVolume> raiseForAlarm(platform::OutputVolume& output) {
    const auto device = output.defaultOutputDevice();
    if (!device) return std::nullopt;
    const auto volume = output.volume(*device);
    if (!volume) return std::nullopt;
    const std::uint32_t muted = output.mute(*device).value_or(0);
    const float target = output.isHeadphones(*device) ? personalTarget : speakerTarget;
    if (muted != 0) output.setMute(*device, 0);
    if (*volume < target) output.setVolume(*device, target);
    return SavedVolume{*device, *volume, muted};
}

std::vector<std::filesystem::path> systemAlarmSounds() {
    const auto folders = dataDirectories();
    std::vector<std::filesystem::path> sounds;
    for (const char* name : {"alarm-clock-elapsed", "bell"}) {
        if (auto file = themeSound(folders, name)) sounds.push_back(std::move(*file));
    }
    return sounds;
}

LineTimerAlarm::LineTimerAlarm(Services services) : services_(std::move(services)), ducking_(services_.players) {}

// Quitting while it rings must not leave the output loud and the music paused: the saved state
// would go with this object.
LineTimerAlarm::~LineTimerAlarm() { silence(); }

void LineTimerAlarm::ring() {
    // Paused before the output is raised, so the music is not heard at the alarm's level.
    ducking_.pauseMusic();
    savedVolume_ = raiseForAlarm(services_.output);
    for (const auto& file : services_.soundFiles) {
        // The assignment is intended: a null sound moves on to the next file. If none plays,
        // `sound_` stays null and the alarm still counts as ringing.
        if ((sound_ = services_.sounds.playLooping(file))) break;
    }
    ringing_ = true;
}

// The sound stops before the volume returns, and the music resumes last, at the user's own level.
void LineTimerAlarm::silence() {
    if (!ringing_) return;
    if (sound_) {
        sound_->stop();
        sound_.reset();
    }
    ringing_ = false;
    // Restores the device that was raised, even if another has become the default since.
    if (savedVolume_) {
        // The volume goes back even when the alarm left it alone; mute only when it was on.
        services_.output.setVolume(savedVolume_->device, savedVolume_->volume);
        if (savedVolume_->muted != 0) services_.output.setMute(savedVolume_->device, savedVolume_->muted);
    }
    savedVolume_.reset();
    ducking_.resumeMusic();
}

}  // namespace velmar
