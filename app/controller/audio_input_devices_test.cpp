/*
 * Checks the device reader and its listener token against a fake enumerator whose devices, default
 * input and refusals each test sets directly. Because the reader asks the enumerator again at
 * every call, a test can change the fake between two calls and expect the second to see the
 * change. The token tests fire properties by hand and count the listeners left after release.
 */
#include "app/controller/audio_input_devices.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "platform/desktop/testing/fake_audio_device_enumerator.h"

namespace velmar {
namespace {

using platform::AudioSystemProperty;
using platform::FakeAudioDevice;

FakeAudioDevice builtInMicrophone() {
    return {.id = 41, .inputChannels = 1, .transport = platform::audioTransportBuiltIn,
            .uniqueID = "BuiltInMicrophoneDevice", .name = "Vestavěný mikrofon"};
}

// With 0 input channels this device stands for the output-only case that listing, the default
// input and the uid search must all leave out.
FakeAudioDevice speakers() {
    return {.id = 50, .inputChannels = 0, .transport = platform::audioTransportBuiltIn,
            .uniqueID = "BuiltInSpeakerDevice", .name = "Reproduktory"};
}

class AudioInputDevicesTest : public ::testing::Test {
protected:
    // Declared before devices, because members are initialised in declaration order and devices is
    // built from this pointer.
    std::shared_ptr<platform::FakeAudioDeviceEnumerator> enumerator =
        std::make_shared<platform::FakeAudioDeviceEnumerator>();
    AudioInputDevices devices{enumerator};
};

TEST_F(AudioInputDevicesTest, ListsInputDevicesInSystemOrderAndSkipsOutputOnlyOnes) {
    FakeAudioDevice usb{.id = 77, .inputChannels = 2, .transport = platform::audioTransportUSB,
                        .uniqueID = "AppleUSBAudioEngine:Blue:Yeti", .name = "Yeti"};
    // A channel count of nullopt becomes 0 in record(), so this device must be missing from the
    // result although its uid and name are readable.
    FakeAudioDevice unreadableChannels{.id = 60, .inputChannels = std::nullopt, .transport = std::nullopt,
                                       .uniqueID = "x", .name = "y"};
    enumerator->devices = {usb, speakers(), builtInMicrophone(), unreadableChannels};

    std::vector<AudioInputDevice> expected{
        {77, "AppleUSBAudioEngine:Blue:Yeti", "Yeti", false},
        {41, "BuiltInMicrophoneDevice", "Vestavěný mikrofon", false},
    };
    EXPECT_EQ(devices.list(), expected);
}

TEST_F(AudioInputDevicesTest, MissingPropertiesFallBack) {
    // Only the id and the channel count are set, so the uid becomes "93", the name is built from
    // the id, and the missing transport counts as not virtual.
    enumerator->devices = {{.id = 93, .inputChannels = 1}};
    ASSERT_EQ(devices.list().size(), 1u);
    EXPECT_EQ(devices.list()[0], (AudioInputDevice{93, "93", "Zařízení 93", false}));
}

TEST_F(AudioInputDevicesTest, VirtualAndAggregateTransportsAreVirtual) {
    struct Case {
        std::optional<std::uint32_t> transport;
        bool isVirtual;
    } cases[] = {
        {platform::audioTransportVirtual, true},   {platform::audioTransportAggregate, true},
        {platform::audioTransportBuiltIn, false},  {platform::audioTransportUSB, false},
        {std::nullopt, false},
    };
    // Each case replaces the single device, and the input channels stay at 2 so that only the
    // transport decides the outcome.
    for (const auto& c : cases) {
        enumerator->devices = {{.id = 5, .inputChannels = 2, .transport = c.transport, .uniqueID = "u", .name = "n"}};
        ASSERT_EQ(devices.list().size(), 1u);
        EXPECT_EQ(devices.list()[0].isVirtual, c.isVirtual) << (c.transport ? *c.transport : 0);
    }
}

TEST_F(AudioInputDevicesTest, UnreadableListIsEmpty) {
    enumerator->devices = {builtInMicrophone()};
    // The microphone is still present in the fake, so an empty answer can only come from the
    // unreadable list; the uid search goes through the same list and finds nothing either.
    enumerator->listReadable = false;
    EXPECT_TRUE(devices.list().empty());
    EXPECT_FALSE(devices.device("BuiltInMicrophoneDevice"));
}

TEST_F(AudioInputDevicesTest, DefaultInputNeedsInputChannels) {
    enumerator->devices = {builtInMicrophone(), speakers()};
    struct Case {
        std::optional<platform::AudioDeviceID> defaultID;
        // 41 has a channel and is returned; 50 exists but has no input channels; 0 and nullopt
        // mean no default; 99 belongs to no device in the fake.
        std::optional<std::uint32_t> expected;
    } cases[] = {{41, 41}, {50, std::nullopt}, {0, std::nullopt}, {std::nullopt, std::nullopt}, {99, std::nullopt}};
    for (const auto& c : cases) {
        enumerator->defaultInput = c.defaultID;
        auto found = devices.defaultInput();
        EXPECT_EQ(found ? std::optional<std::uint32_t>(found->id) : std::nullopt, c.expected)
            << (c.defaultID ? *c.defaultID : 12345);
    }
}

TEST_F(AudioInputDevicesTest, DeviceByUidMatchesExactlyAndForgetsUnpluggedDevices) {
    // The twin shares the uid but has id 42 and comes second, so getting 41 back shows that the
    // first match wins.
    FakeAudioDevice twin = builtInMicrophone();
    twin.id = 42;
    twin.name = "Druhý";
    enumerator->devices = {builtInMicrophone(), twin, speakers()};
    ASSERT_TRUE(devices.device("BuiltInMicrophoneDevice"));
    EXPECT_EQ(devices.device("BuiltInMicrophoneDevice")->id, 41u);
    EXPECT_FALSE(devices.device("builtinmicrophonedevice"));
    EXPECT_FALSE(devices.device("BuiltInSpeakerDevice"));  // output only

    // Unplugging is played by replacing the list; the same uid that was found above must now give
    // nothing.
    enumerator->devices = {speakers()};
    EXPECT_FALSE(devices.device("BuiltInMicrophoneDevice"));
}

TEST_F(AudioInputDevicesTest, EqualityAndHashCoverEveryField) {
    AudioInputDevice base{1, "u", "n", false};
    std::unordered_set<AudioInputDevice, AudioInputDeviceHash> set{base};
    // Each variant differs from base in exactly one field, so leaving any field out of the
    // comparison would make one of them equal to base and fail here.
    for (AudioInputDevice other : {AudioInputDevice{2, "u", "n", false}, AudioInputDevice{1, "v", "n", false},
                                   AudioInputDevice{1, "u", "m", false}, AudioInputDevice{1, "u", "n", true}}) {
        EXPECT_NE(other, base);
        EXPECT_FALSE(set.contains(other));
    }
    EXPECT_TRUE(set.contains(AudioInputDevice{1, "u", "n", false}));
}

TEST_F(AudioInputDevicesTest, TokenListensToBothPropertiesUntilReleased) {
    std::vector<AudioSystemProperty> heard;
    auto token = devices.listen([&heard](const std::vector<AudioSystemProperty>& changed) {
        heard.insert(heard.end(), changed.begin(), changed.end());
    });
    EXPECT_EQ(token->addresses(),
              (std::vector<AudioSystemProperty>{AudioSystemProperty::devices, AudioSystemProperty::defaultInputDevice}));
    enumerator->fire(AudioSystemProperty::devices);
    enumerator->fire(AudioSystemProperty::defaultInputDevice);
    EXPECT_EQ(heard,
              (std::vector<AudioSystemProperty>{AudioSystemProperty::devices, AudioSystemProperty::defaultInputDevice}));

    // After release the fake has no listeners, so firing again must leave heard at the 2 entries
    // it already had.
    token.reset();
    EXPECT_EQ(enumerator->listenerCount(), 0u);
    enumerator->fire(AudioSystemProperty::devices);
    EXPECT_EQ(heard.size(), 2u);
}

TEST_F(AudioInputDevicesTest, FailedRegistrationIsNotRecorded) {
    // Refusing one of the two registrations must not stop the other: the token lists only
    // defaultInputDevice, still hears it, and leaves no listener behind when released.
    enumerator->refusedRegistrations = {AudioSystemProperty::devices};
    int calls = 0;
    auto token = devices.listen([&calls](const auto&) { ++calls; });
    EXPECT_EQ(token->addresses(), (std::vector<AudioSystemProperty>{AudioSystemProperty::defaultInputDevice}));
    enumerator->fire(AudioSystemProperty::defaultInputDevice);
    EXPECT_EQ(calls, 1);
    token.reset();
    EXPECT_EQ(enumerator->listenerCount(), 0u);
}

}  // namespace
}  // namespace velmar
