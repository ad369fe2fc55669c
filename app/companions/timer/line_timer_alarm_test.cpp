/*
 * Checks the alarm's rules on fakes that record volume writes, requested sounds and player calls.
 * Starting saves the default device's volume and mute, makes it audible, pauses the music that
 * plays and tries the sounds in turn. Stopping, starting again or destroying the timer undoes this
 * from the saved state. The fixture owns the timer that make() returns and logs its "ringing" and
 * "silent" notifications. The last test covers the search for the system's alarm sounds, which
 * needs no timer.
 */
#include "app/companions/timer/line_timer_alarm.h"

#include <gtest/gtest.h>

#include "app/companions/timer/testing/line_timer_fixture.h"
#include "platform/files/testing/scoped_data_home.h"

namespace velmar {
namespace {

using platform::FakeOutputVolume;
using timertest::LineTimerFixture;

// One device and what the alarm does to it. The writes are compared as whole lists, so their order
// and number matter as much as their values; "volume 7 0.600000" names the action, the device and
// the new value.
struct DeviceCase {
    const char* name;
    std::optional<std::uint32_t> defaultDevice;
    FakeOutputVolume::Device device;
    std::vector<std::string> writesWhileRinging;
    std::vector<std::string> writesWhenStopped;
    // Zero when the device has no volume to read, to match the value_or(0) in the check.
    float volumeWhileRinging;
};

TEST(LineTimerAlarmTest, MakesTheDeviceAudibleAndPutsItBackWhenStopped) {
    // The last field of a device marks headphones, whose target is 0.6 instead of 1.0. Headphones
    // at 0.2 are written to 0.6, while those at 0.8 get no write. Stopping writes the saved volume
    // even when ringing changed nothing. A muted device is unmuted before it is raised, and on the
    // way back the volume comes before the mute. Without a readable volume the device is left
    // alone, mute included.
    const std::vector<DeviceCase> cases{
        {"quiet speakers", 7, {0.3f, 0u, false}, {"volume 7 1.000000"}, {"volume 7 0.300000"}, 1.0f},
        {"headphones above their target", 7, {0.8f, 0u, true}, {}, {"volume 7 0.800000"}, 0.8f},
        {"quiet headphones", 7, {0.2f, 0u, true}, {"volume 7 0.600000"}, {"volume 7 0.200000"}, 0.6f},
        {"loud speakers", 7, {1.0f, 0u, false}, {}, {"volume 7 1.000000"}, 1.0f},
        {"muted speakers",
         7,
         {0.5f, 1u, false},
         {"mute 7 0", "volume 7 1.000000"},
         {"volume 7 0.500000", "mute 7 1"},
         1.0f},
        {"no mute to read", 7, {0.4f, std::nullopt, false}, {"volume 7 1.000000"}, {"volume 7 0.400000"}, 1.0f},
        {"no volume", 7, {std::nullopt, 1u, false}, {}, {}, 0},
        {"no default device", std::nullopt, {0.3f, 0u, false}, {}, {}, 0.3f},
    };
    for (const auto& c : cases) {
        LineTimerFixture f;
        f.output.defaultDevice = c.defaultDevice;
        // Device 7 exists even in the row without a default device, which shows that the alarm
        // does not pick some other device instead.
        f.output.devices[7] = c.device;
        LineTimer& timer = f.make();

        timer.startAlarm();
        EXPECT_TRUE(timer.isRinging()) << c.name;
        EXPECT_EQ(f.sounds.playing(), 1) << c.name;
        EXPECT_EQ(f.output.writes, c.writesWhileRinging) << c.name;
        EXPECT_EQ(f.output.volume(7).value_or(0), c.volumeWhileRinging) << c.name;

        // Dropping the writes made by ringing leaves just those made by stopping for the
        // comparison below.
        f.output.writes.clear();
        timer.stopAlarm();
        EXPECT_FALSE(timer.isRinging()) << c.name;
        EXPECT_EQ(f.sounds.playing(), 0) << c.name;
        EXPECT_EQ(f.output.writes, c.writesWhenStopped) << c.name;
        EXPECT_EQ(f.output.volume(7), c.device.volume) << c.name;
        EXPECT_EQ(f.output.mute(7), c.device.mute) << c.name;
        EXPECT_EQ(f.log, (std::vector<std::string>{"ringing", "silent"})) << c.name;
    }
}

TEST(LineTimerAlarmTest, StoppingWhileSilentDoesNothing) {
    LineTimerFixture f;
    f.output.defaultDevice = 7;
    f.output.devices[7] = {0.3f, 0u, false};
    f.players.launch("spotify", "playing");
    LineTimer& timer = f.make();
    // No alarm has rung, so there is no saved state to put back: the stop must not notify, write
    // to the device or call the players.
    timer.stopAlarm();
    EXPECT_TRUE(f.log.empty());
    EXPECT_TRUE(f.output.writes.empty());
    EXPECT_TRUE(f.players.calls().empty());
}

TEST(LineTimerAlarmTest, RingingAgainRestoresTheFirstStateBeforeSavingAnew) {
    LineTimerFixture f;
    f.output.defaultDevice = 7;
    f.output.devices[7] = {0.3f, 1u, false};
    LineTimer& timer = f.make();
    timer.startAlarm();
    // The second start first ends the first alarm, which is why "silent" stands between the two
    // "ringing" entries. Saving without that step would take the raised 1.0 and the lifted mute
    // for the user's own settings.
    timer.startAlarm();
    EXPECT_EQ(f.log, (std::vector<std::string>{"ringing", "silent", "ringing"}));
    EXPECT_EQ(f.sounds.playing(), 1);
    ASSERT_TRUE(timer.alarm().savedVolume());
    // Still the state from before the first alarm, 0.3 and muted, so the final stop can bring it
    // back.
    EXPECT_EQ(*timer.alarm().savedVolume(), (SavedVolume{7, 0.3f, 1u}));
    timer.stopAlarm();
    EXPECT_EQ(f.output.volume(7), 0.3f);
    EXPECT_EQ(f.output.mute(7), 1u);
}

// The saved state lives only in the timer: quitting while it rings must put the device and the
// music back on the way out, without telling a controller that may be gone already.
TEST(LineTimerAlarmTest, QuittingWhileItRingsRestoresTheDeviceAndResumesTheMusic) {
    LineTimerFixture f;
    f.output.defaultDevice = 7;
    f.output.devices[7] = {0.3f, 1u, false};
    f.players.launch("spotify", "playing");
    f.players.launch("vlc", "paused");
    f.make().startAlarm();
    ASSERT_EQ(f.output.volume(7), 1.0f);
    ASSERT_EQ(f.players.currentState("spotify"), "paused");
    ASSERT_EQ(f.sounds.playing(), 1);

    // Destroying the timer stands for quitting; the alarm is still ringing at this point.
    f.timer.reset();
    EXPECT_EQ(f.sounds.playing(), 0);
    EXPECT_EQ(f.output.volume(7), 0.3f);
    EXPECT_EQ(f.output.mute(7), 1u);
    EXPECT_EQ(f.players.currentState("spotify"), "playing");
    // It was paused before the alarm, so it must not start now.
    EXPECT_EQ(f.players.currentState("vlc"), "paused");
    EXPECT_EQ(f.log, (std::vector<std::string>{"ringing"}));
}

TEST(LineTimerAlarmTest, QuittingWhileSilentChangesNothing) {
    LineTimerFixture f;
    f.output.defaultDevice = 7;
    f.output.devices[7] = {0.3f, 0u, false};
    f.players.launch("spotify", "playing");
    LineTimer& timer = f.make();
    timer.startAlarm();
    timer.stopAlarm();
    // The writes are cleared and the calls counted after the stop, so whatever differs below comes
    // from destroying the timer.
    f.output.writes.clear();
    const auto calls = f.players.calls().size();
    f.timer.reset();
    EXPECT_TRUE(f.output.writes.empty());
    EXPECT_EQ(f.players.calls().size(), calls);
}

TEST(LineTimerAlarmTest, PausesPlayingMusicAndResumesOnlyThat) {
    LineTimerFixture f;
    f.players.launch("spotify", "playing");
    // Already paused by the user: the alarm has to remember which players it paused itself, or
    // stopping would start this one too.
    f.players.launch("vlc", "paused");
    LineTimer& timer = f.make();
    timer.startAlarm();
    EXPECT_EQ(f.players.currentState("spotify"), "paused");
    EXPECT_EQ(f.players.currentState("vlc"), "paused");
    timer.stopAlarm();
    EXPECT_EQ(f.players.currentState("spotify"), "playing");
    EXPECT_EQ(f.players.currentState("vlc"), "paused");
}

TEST(LineTimerAlarmTest, FallsBackToTheSecondSoundWhenTheRingtoneDoesNotPlay) {
    LineTimerFixture f;
    // Without its file the ringtone cannot play. The list of requests holds the failed attempt as
    // well, so it shows both the order and the fallback.
    std::filesystem::remove(f.ringtone);
    LineTimer& timer = f.make();
    timer.startAlarm();
    EXPECT_EQ(f.sounds.requested, (std::vector<std::filesystem::path>{f.ringtone, f.fallback}));
    EXPECT_EQ(f.sounds.playing(), 1);
    EXPECT_TRUE(timer.alarm().hasSound());
}

TEST(LineTimerAlarmTest, WithoutAnySoundItStillRingsAndStoppingPutsEverythingBack) {
    LineTimerFixture f;
    // Makes the requests for a sound fail, the fallback included. Ringing and having a sound are
    // separate states, and putting things back depends on the first.
    f.sounds.playingFails = true;
    f.output.defaultDevice = 7;
    f.output.devices[7] = {0.3f, 1u, false};
    f.players.launch("spotify", "playing");
    LineTimer& timer = f.make();

    timer.startAlarm();
    EXPECT_TRUE(timer.isRinging());
    EXPECT_FALSE(timer.alarm().hasSound());
    EXPECT_EQ(f.output.volume(7), 1.0f);
    EXPECT_EQ(f.players.currentState("spotify"), "paused");

    timer.stopAlarm();
    EXPECT_FALSE(timer.isRinging());
    EXPECT_EQ(f.output.volume(7), 0.3f);
    EXPECT_EQ(f.output.mute(7), 1u);
    // The saved state is used up by the stop, so a later one has no old values to write.
    EXPECT_FALSE(timer.alarm().savedVolume());
    EXPECT_EQ(f.players.currentState("spotify"), "playing");
    EXPECT_EQ(f.log, (std::vector<std::string>{"ringing", "silent"}));
}

TEST(LineTimerAlarmTest, FindsTheThemeSoundsInTheDataFoldersInOrder) {
    platform::testing::ScopedDataHome home;
    testsupport::TempDir system;
    const char* previous = std::getenv("XDG_DATA_DIRS");
    // A copy, because the setenv below may invalidate the pointer that getenv returned.
    const std::string saved = previous ? previous : "";
    ::setenv("XDG_DATA_DIRS", ("relative/ignored:" + system.path().string()).c_str(), 1);

    // Folders without sounds give an empty list, not paths that do not exist.
    EXPECT_TRUE(systemAlarmSounds().empty());

    const auto stereo = [](const std::filesystem::path& root) { return root / "sounds" / "freedesktop" / "stereo"; };
    testsupport::writeFile(stereo(system.path()) / "alarm-clock-elapsed.oga", "x");
    testsupport::writeFile(stereo(system.path()) / "bell.oga", "x");
    testsupport::writeFile(stereo(home.path()) / "bell.wav", "x");
    // The sound's name decides first and the folder second. "alarm-clock-elapsed" leads although
    // it is found in the system folder alone, and for "bell" the user's data folder wins over the
    // system's, so bell.oga is left out.
    EXPECT_EQ(systemAlarmSounds(), (std::vector<std::filesystem::path>{stereo(system.path()) / "alarm-clock-elapsed.oga",
                                                                        stereo(home.path()) / "bell.wav"}));

    // Here the old pointer merely tells whether the variable was set: an unset variable has to be
    // removed again, not left behind as an empty one.
    if (previous) ::setenv("XDG_DATA_DIRS", saved.c_str(), 1);
    else ::unsetenv("XDG_DATA_DIRS");
}

}  // namespace
}  // namespace velmar
