/*
 * Runs the line timer's alarm against a real PulseAudio session with null sinks and reads the
 * results back through pactl. PulseTimer joins the real volume control and looping player, which
 * share one connection, to the fixture's clock, scheduler, players and screens. The tests set the
 * sink's volume and mute before the alarm starts, because those are the values that stopping must
 * bring back. Ringing raises a sink to its target but never lowers one that is louder.
 */
#include "app/companions/timer/line_timer.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <thread>

#include "app/companions/timer/testing/line_timer_fixture.h"
#include "platform/audio/testing/test_audio.h"
#include "platform/desktop/pulse/pulse_looping_sound_player.h"
#include "platform/desktop/pulse/pulse_output_volume.h"
#include "platform/desktop/pulse/testing/pulse_test_session.h"

namespace velmar {
namespace {

namespace pulsetest = platform::pulsetest;
namespace testaudio = platform::testaudio;

// Keeps the first percentage that pactl prints, so of several channels the first one counts. The
// sign stays in the text, so a result compares directly with a setting such as "30%".
std::string sinkVolume(const std::string& sink) {
    return pulsetest::run("pactl get-sink-volume " + sink + " | grep -o '[0-9]*%' | head -n 1");
}
std::string sinkMute(const std::string& sink) { return pulsetest::run("pactl get-sink-mute " + sink); }

// Streams come and go on the server a little after the player's call returns, so this polls every
// 20 ms for up to 3 seconds. It returns the last count even when that is wrong, so a failed
// expectation shows the actual number.
int sinkInputsSettlingAt(int expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    auto count = [] { return std::stoi(pulsetest::run("pactl list short sink-inputs | wc -l")); };
    int now = count();
    while (now != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        now = count();
    }
    return now;
}

// The timer over the session's sound server: its default null sink and a ringtone in a
// temporary folder.
struct PulseTimer {
    // Stands before the volume control and the player because both are built from it, and members
    // are initialised in the order of their declaration.
    std::shared_ptr<platform::PulseConnection> pulse = std::make_shared<platform::PulseConnection>("velmar-test");
    platform::PulseOutputVolume output{pulse};
    platform::PulseLoopingSoundPlayer sounds{pulse};
    timertest::LineTimerFixture f;
    // Declared last, so it is destroyed first, while the services it was given still exist.
    std::unique_ptr<LineTimer> timer;

    PulseTimer(std::vector<std::filesystem::path> files) {
        // The null takes the place of the panel factory: these tests ring the alarm without a
        // panel.
        timer = std::make_unique<LineTimer>(LineTimer::Services{
            f.defaults, f.clock, f.scheduler, f.mainQueue,
            LineTimerAlarm::Services{f.players, output, sounds, std::move(files)}, nullptr, f.screens, f.pointer,
            f.pointerEvents});
        timer->onAlarmChange = [this](bool ringing) { f.log.push_back(ringing ? "ringing" : "silent"); };
    }
};

TEST(LineTimerAlarmDesktopTest, TheEndOfACountdownRingsLoudAndStoppingRestoresTheSink) {
    // FAIL() returns from the test, so without a session none of the pactl commands below run.
    if (auto missing = pulsetest::missingSession()) FAIL() << *missing;
    const std::string sink = pulsetest::sessionVariable("VELMAR_NULL_SINK_NAME");
    testsupport::TempDir folder;
    const auto ringtone = folder.path() / "alarm-clock-elapsed.oga";
    testaudio::writeAudioFile(ringtone, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 1,
                              testaudio::tone(880, 44100, 4410, 0.3f));

    struct Case {
        const char* name;
        const char* volume;
        const char* mute;
        const char* ringingVolume;
    };
    // 100% is a floor for speakers: 30% rises to it, 120% stays, and 45% muted has to be both
    // raised and unmuted.
    for (const Case& c : {Case{"quiet speakers", "30%", "0", "100%"}, Case{"muted speakers", "45%", "1", "100%"},
                          Case{"loud speakers", "120%", "0", "120%"}}) {
        pulsetest::run(std::string("pactl set-sink-volume ") + sink + " " + c.volume);
        pulsetest::run(std::string("pactl set-sink-mute ") + sink + " " + c.mute);
        // The first file does not exist, so a sound below proves that the alarm went on to the
        // second one.
        PulseTimer t({folder.path() / "missing.oga", ringtone});
        t.f.players.launch("spotify", "playing");
        t.timer->setMinutes(1);
        t.timer->start();
        // The countdown is one minute long, so 60 seconds bring it to its end and the alarm rings
        // without a call to startAlarm.
        t.f.advance(60);

        EXPECT_TRUE(t.timer->isRinging()) << c.name;
        EXPECT_TRUE(t.timer->alarm().hasSound()) << c.name;
        EXPECT_EQ(sinkVolume(sink), c.ringingVolume) << c.name;
        EXPECT_EQ(sinkMute(sink), "Mute: no") << c.name;
        EXPECT_EQ(sinkInputsSettlingAt(1), 1) << c.name;
        EXPECT_EQ(t.f.players.currentState("spotify"), "paused") << c.name;

        t.timer->stopAlarm();
        EXPECT_EQ(sinkVolume(sink), c.volume) << c.name;
        // pactl is given 0 or 1 but answers in words, so a case with "1" expects "Mute: yes".
        EXPECT_EQ(sinkMute(sink), std::string("Mute: ") + (c.mute[0] == '1' ? "yes" : "no")) << c.name;
        // Waiting for zero also keeps a lingering stream out of the next case's count of one.
        EXPECT_EQ(sinkInputsSettlingAt(0), 0) << c.name;
        EXPECT_EQ(t.f.players.currentState("spotify"), "playing") << c.name;
        EXPECT_EQ(t.f.log, (std::vector<std::string>{"ringing", "silent"})) << c.name;
    }
}

TEST(LineTimerAlarmDesktopTest, WithoutASoundStoppingStillRestoresTheSink) {
    if (auto missing = pulsetest::missingSession()) FAIL() << *missing;
    const std::string sink = pulsetest::sessionVariable("VELMAR_NULL_SINK_NAME");
    pulsetest::run("pactl set-sink-volume " + sink + " 25%");
    pulsetest::run("pactl set-sink-mute " + sink + " 1");
    // With no files to try there is nothing to play, yet the sink must still be raised and put
    // back.
    PulseTimer t({});
    t.timer->startAlarm();
    EXPECT_TRUE(t.timer->isRinging());
    EXPECT_FALSE(t.timer->alarm().hasSound());
    EXPECT_EQ(sinkVolume(sink), "100%");
    EXPECT_EQ(sinkMute(sink), "Mute: no");
    t.timer->stopAlarm();
    EXPECT_EQ(sinkVolume(sink), "25%");
    EXPECT_EQ(sinkMute(sink), "Mute: yes");
}

TEST(LineTimerAlarmDesktopTest, HeadphonesAboveTheirTargetStayAsTheyAre) {
    if (auto missing = pulsetest::missingSession()) FAIL() << *missing;
    pulsetest::LoadedModule headphones("module-null-sink sink_name=velmar_headphones "
                                       "sink_properties=device.form_factor=headphone");
    // The alarm acts on the default sink, so the headphones have to become it. That setting
    // belongs to the server and outlasts this test, hence the note of the previous one.
    const std::string previous = pulsetest::run("pactl get-default-sink");
    pulsetest::run("pactl set-default-sink velmar_headphones");
    pulsetest::run("pactl set-sink-volume velmar_headphones 80%");
    PulseTimer t({});
    t.timer->startAlarm();
    EXPECT_EQ(sinkVolume("velmar_headphones"), "80%");
    t.timer->stopAlarm();
    EXPECT_EQ(sinkVolume("velmar_headphones"), "80%");
    // Below the headphones' target the alarm does act: 40% rises to 60%, not to the 100% used for
    // speakers.
    pulsetest::run("pactl set-sink-volume velmar_headphones 40%");
    t.timer->startAlarm();
    EXPECT_EQ(sinkVolume("velmar_headphones"), "60%");
    t.timer->stopAlarm();
    EXPECT_EQ(sinkVolume("velmar_headphones"), "40%");
    // EXPECT failures do not leave the test, so this line is still reached after one.
    pulsetest::run("pactl set-default-sink " + previous);
}

}  // namespace
}  // namespace velmar
