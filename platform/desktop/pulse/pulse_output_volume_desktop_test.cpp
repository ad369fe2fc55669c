/*
 * Checks the volume class against a running sound server, with pactl as an independent second view
 * of the same sink. Values are set on one side and read on the other, so an error in the class
 * cannot hide behind its own reading. The tests fail, rather than skip, when missingSession
 * reports something, and the first two use the sink named by a session variable, which must be the
 * server's default.
 */
#include "platform/desktop/pulse/pulse_output_volume.h"

#include <gtest/gtest.h>

#include "platform/desktop/pulse/testing/pulse_test_session.h"

namespace platform {
namespace {

// The sink's index as the server lists it.
OutputVolume::DeviceID sinkIndex(const std::string& name) {
    return static_cast<OutputVolume::DeviceID>(
        std::stoul(pulsetest::run("pactl list short sinks | awk '$2 == \"" + name + "\" {print $1}'")));
}

// Takes the first percentage pactl prints, which is the first channel's.
std::string sinkVolume(const std::string& name) {
    return pulsetest::run("pactl get-sink-volume " + name + " | grep -o '[0-9]*%' | head -n 1");
}

std::string sinkMute(const std::string& name) { return pulsetest::run("pactl get-sink-mute " + name); }

TEST(PulseOutputVolume, ReadsAndWritesTheDefaultSinksVolumeAndMute) {
    if (auto missing = pulsetest::missingSession()) FAIL() << *missing;
    const std::string sink = pulsetest::sessionVariable("VELMAR_NULL_SINK_NAME");
    PulseOutputVolume output(std::make_shared<PulseConnection>("velmar-test"));

    const auto device = output.defaultOutputDevice();
    ASSERT_TRUE(device);
    EXPECT_EQ(*device, sinkIndex(sink));

    pulsetest::run("pactl set-sink-volume " + sink + " 30%");
    pulsetest::run("pactl set-sink-mute " + sink + " 1");
    ASSERT_TRUE(output.volume(*device));
    // The tolerance of half a percentage point absorbs the rounding of 30% to a whole step of the
    // server's scale.
    EXPECT_NEAR(*output.volume(*device), 0.30f, 0.005f);
    EXPECT_EQ(output.mute(*device), 1u);
    EXPECT_FALSE(output.isHeadphones(*device));

    output.setVolume(*device, 0.8f);
    output.setMute(*device, 0);
    EXPECT_EQ(sinkVolume(sink), "80%");
    EXPECT_EQ(sinkMute(sink), "Mute: no");
    EXPECT_NEAR(*output.volume(*device), 0.8f, 0.005f);
    EXPECT_EQ(output.mute(*device), 0u);

    // A sink that is gone reads as none and takes no writes.
    const OutputVolume::DeviceID gone = *device + 1000;
    EXPECT_FALSE(output.volume(gone));
    EXPECT_FALSE(output.mute(gone));
    output.setVolume(gone, 0.1f);
    // The default sink still stands at 80%, so the write to the unknown index did not land on it.
    EXPECT_EQ(sinkVolume(sink), "80%");
}

TEST(PulseOutputVolume, SettingTheVolumeKeepsTheBalance) {
    if (auto missing = pulsetest::missingSession()) FAIL() << *missing;
    const std::string sink = pulsetest::sessionVariable("VELMAR_NULL_SINK_NAME");
    PulseOutputVolume output(std::make_shared<PulseConnection>("velmar-test"));
    // Unequal channels show whether the ratio survives: raising the loudest from 40% to 80%
    // doubles both, so 20% must become 40%.
    pulsetest::run("pactl set-sink-volume " + sink + " 40% 20%");
    const auto device = output.defaultOutputDevice();
    ASSERT_TRUE(device);
    EXPECT_NEAR(*output.volume(*device), 0.40f, 0.005f) << "the loudest channel";
    output.setVolume(*device, 0.8f);
    EXPECT_EQ(pulsetest::run("pactl get-sink-volume " + sink + " | grep -o '[0-9]*%' | head -n 2 | tr '\\n' ' '"),
              "80% 40%");
}

TEST(PulseOutputVolume, BluetoothAndHeadphoneSinksAreForPersonalListening) {
    if (auto missing = pulsetest::missingSession()) FAIL() << *missing;
    PulseOutputVolume output(std::make_shared<PulseConnection>("velmar-test"));
    // Null sinks have no real bus or form factor, so the properties are given when the module is
    // loaded. The speaker row shows that having a form factor is not enough by itself.
    const struct {
        const char* name;
        const char* properties;
        bool personal;
    } cases[] = {
        {"velmar_bluetooth_sink", "device.bus=bluetooth", true},
        {"velmar_headset_sink", "device.form_factor=headset", true},
        {"velmar_headphone_sink", "device.form_factor=headphone", true},
        {"velmar_speaker_sink", "device.form_factor=speaker", false},
    };
    for (const auto& c : cases) {
        pulsetest::LoadedModule module(std::string("module-null-sink sink_name=") + c.name +
                                       " sink_properties=" + c.properties);
        EXPECT_EQ(output.isHeadphones(sinkIndex(c.name)), c.personal) << c.name;
    }
}

}  // namespace
}  // namespace platform
