/*
 * Runs the enumerator against a live sound server whose session provides a pipe source and a null
 * sink. One test reads the properties of these known sources; the other loads and unloads a
 * further null sink and changes the default source, then drains a hand-driven main queue to see
 * what the listeners hear. The second test changes server-wide state, so it has to set the default
 * source back for the first.
 */
#include "platform/desktop/pulse/pulse_audio_device_enumerator.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/desktop/pulse/testing/pulse_test_session.h"

namespace platform {
namespace {

using pulsetest::sessionVariable;

// A source that goes away between the listing and the read gives none, which equals no uid, so the
// search just moves on.
std::optional<AudioDeviceID> findByUniqueID(PulseAudioDeviceEnumerator& devices, const std::string& uid) {
    auto ids = devices.deviceIDs();
    if (!ids) {
        return std::nullopt;
    }
    for (AudioDeviceID id : *ids) {
        if (devices.uniqueID(id) == uid) {
            return id;
        }
    }
    return std::nullopt;
}

// Drains the queue until `heard` holds `property` or a few seconds passed.
bool waitToHear(ManualMainQueue& queue, const std::vector<AudioSystemProperty>& heard, AudioSystemProperty property) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        queue.drain();
        // Reports heard before the call count too, so a test clears `heard` before the change it
        // wants to observe.
        if (std::find(heard.begin(), heard.end(), property) != heard.end()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class PulseAudioDeviceEnumeratorTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so a machine without the session
    // fails the test instead of skipping it.
    void SetUp() override {
        if (auto missing = pulsetest::missingSession()) {
            FAIL() << *missing;
        }
    }

    // The connection and the queue are declared before the enumerator because it is built from
    // them and must be destroyed first.
    std::shared_ptr<PulseConnection> connection = std::make_shared<PulseConnection>("velmar-test");
    ManualMainQueue queue;
    PulseAudioDeviceEnumerator devices{connection, queue};
};

TEST_F(PulseAudioDeviceEnumeratorTest, PipeSourceIsTheDefaultVirtualInput) {
    auto pipe = findByUniqueID(devices, sessionVariable("VELMAR_PIPE_SOURCE_NAME"));
    ASSERT_TRUE(pipe) << "the pipe source is not listed";
    EXPECT_EQ(devices.inputChannelCount(*pipe), 1u);
    EXPECT_EQ(devices.transportType(*pipe), audioTransportVirtual);
    ASSERT_TRUE(devices.name(*pipe));
    EXPECT_FALSE(devices.name(*pipe)->empty());
    EXPECT_NE(devices.name(*pipe), devices.uniqueID(*pipe)) << "the name is the source's description";
    // Compares the index found by listing with the one resolved through the server's default name.
    EXPECT_EQ(devices.defaultInputDeviceID(), *pipe);

    auto monitor = findByUniqueID(devices, sessionVariable("VELMAR_NULL_SINK_NAME") + ".monitor");
    ASSERT_TRUE(monitor) << "the null sink's monitor is not listed";
    EXPECT_EQ(devices.transportType(*monitor), audioTransportVirtual);

    // An index far above both known ones stands for a device that does not exist; its reads must
    // give none, not a zero or an empty text.
    AudioDeviceID unknown = std::max(*pipe, *monitor) + 1000;
    EXPECT_FALSE(devices.inputChannelCount(unknown));
    EXPECT_FALSE(devices.uniqueID(unknown));
}

TEST_F(PulseAudioDeviceEnumeratorTest, ListenersHearSourcesAndTheDefaultInputChangeOnTheMainQueue) {
    std::vector<AudioSystemProperty> heard;
    auto listener = std::make_shared<const AudioPropertyListener>(
        [&heard](const std::vector<AudioSystemProperty>& changed) { heard.insert(heard.end(), changed.begin(), changed.end()); });
    // The same listener is registered once for each property, so it also has to be removed once
    // for each.
    ASSERT_TRUE(devices.addListener(AudioSystemProperty::devices, listener));
    ASSERT_TRUE(devices.addListener(AudioSystemProperty::defaultInputDevice, listener));

    // A null sink brings its own monitor source, so loading it adds a source and has to be heard
    // as a devices change.
    pulsetest::LoadedModule sink("module-null-sink sink_name=velmar_extra_sink");
    ASSERT_TRUE(findByUniqueID(devices, "velmar_extra_sink.monitor"));
    // The event may already be posted by now, but tasks wait in the manual queue until it is
    // drained.
    EXPECT_TRUE(heard.empty()) << "delivered before the main queue ran";
    ASSERT_TRUE(waitToHear(queue, heard, AudioSystemProperty::devices));

    heard.clear();
    pulsetest::run("pactl set-default-source velmar_extra_sink.monitor");
    ASSERT_TRUE(waitToHear(queue, heard, AudioSystemProperty::defaultInputDevice));
    EXPECT_EQ(devices.defaultInputDeviceID(), findByUniqueID(devices, "velmar_extra_sink.monitor"));
    // Puts the default back before the sink goes, as the other test expects the pipe source to be
    // the default.
    pulsetest::run("pactl set-default-source " + sessionVariable("VELMAR_PIPE_SOURCE_NAME"));

    heard.clear();
    sink.unload();
    ASSERT_TRUE(waitToHear(queue, heard, AudioSystemProperty::devices));
    EXPECT_FALSE(findByUniqueID(devices, "velmar_extra_sink.monitor"));

    // Removed listeners hear nothing more: the server's event comes before the answer to the
    // read that sees the new source.
    EXPECT_TRUE(devices.removeListener(AudioSystemProperty::devices, listener));
    EXPECT_TRUE(devices.removeListener(AudioSystemProperty::defaultInputDevice, listener));
    // The first removal took this registration away, so a second one finds nothing and says so.
    EXPECT_FALSE(devices.removeListener(AudioSystemProperty::devices, listener));
    heard.clear();
    pulsetest::LoadedModule again("module-null-sink sink_name=velmar_extra_sink");
    ASSERT_TRUE(findByUniqueID(devices, "velmar_extra_sink.monitor"));
    // The enumerator is still subscribed, so the event does reach the queue; draining runs its
    // task, which must find no listener to tell.
    queue.drain();
    EXPECT_TRUE(heard.empty());
}

}  // namespace
}  // namespace platform
