/*
 * Checks the logic behind the microphone setting with plain values and no view: the entries
 * offered, the warning about a virtual default, the refresh offer, the suggestion's title, and the
 * watch that tells a real choice from a mere assignment. A choice travels through it as a device
 * uid, and the empty string stands for following the system default. The larger tests walk a table
 * of inputs and expected results, and the tests share the three devices fixed at the top.
 */
#include "app/settings/microphone_choice.h"

#include <gtest/gtest.h>

namespace velmar::microphone_choice {
namespace {

// The last field marks a device as virtual. Of these three only blackHole is, and the warning test
// rests on that.
const AudioInputDevice builtIn{1, "BuiltInMicrophoneDevice", "MacBook Microphone", false};
const AudioInputDevice usb{2, "usb-mic", "USB Mic", false};
const AudioInputDevice blackHole{3, "blackhole", "BlackHole 2ch", true};
// The expected entries below follow this order, which is not the order of the ids. The refresh
// test also uses this list to decide which stored uids count as missing, so a change here reaches
// both tests.
const std::vector<AudioInputDevice> listed{blackHole, builtIn, usb};

TEST(MicrophoneChoiceTest, EntriesListTheDefaultTheDevicesAndAStoredDeviceThatIsGone) {
    struct Case {
        const char* name;
        std::string chosen;
        std::vector<AudioInputDevice> devices;
        std::optional<AudioInputDevice> defaultInput;
        // Each entry is the label shown, then the uid it stands for.
        std::vector<Entry> expected;
    };
    const std::vector<Case> cases{
        {"no default known: the first line has no middle dot", "", listed, std::nullopt,
         {{"Systémový výchozí", ""}, {"BlackHole 2ch", "blackhole"}, {"MacBook Microphone", "BuiltInMicrophoneDevice"},
          {"USB Mic", "usb-mic"}}},
        {"the default is named after a middle dot; virtual devices are listed too", "", listed, blackHole,
         {{"Systémový výchozí · BlackHole 2ch", ""}, {"BlackHole 2ch", "blackhole"},
          {"MacBook Microphone", "BuiltInMicrophoneDevice"}, {"USB Mic", "usb-mic"}}},
        {"a listed stored device adds nothing", "usb-mic", listed, builtIn,
         {{"Systémový výchozí · MacBook Microphone", ""}, {"BlackHole 2ch", "blackhole"},
          {"MacBook Microphone", "BuiltInMicrophoneDevice"}, {"USB Mic", "usb-mic"}}},
        {"an unplugged stored device comes last, tagged with its uid", "old-headset", {builtIn}, builtIn,
         {{"Systémový výchozí · MacBook Microphone", ""}, {"MacBook Microphone", "BuiltInMicrophoneDevice"},
          {"Odpojené zařízení", "old-headset"}}},
        {"uids compare exactly", "USB-MIC", {usb}, std::nullopt,
         {{"Systémový výchozí", ""}, {"USB Mic", "usb-mic"}, {"Odpojené zařízení", "USB-MIC"}}},
        {"no devices at all", "", {}, std::nullopt, {{"Systémový výchozí", ""}}},
    };
    // EXPECT lets the remaining rows run after a failure, and the name tells which row failed.
    for (const auto& c : cases) EXPECT_EQ(entries(c.chosen, c.devices, c.defaultInput), c.expected) << c.name;
}

TEST(MicrophoneChoiceTest, TheWarningShowsOnlyWhileFollowingAVirtualDefault) {
    const std::string text = "Výchozí vstup je virtuální zařízení; bez jeho aplikace posílá ticho.";
    struct Case {
        std::string chosen;
        std::optional<AudioInputDevice> defaultInput;
        bool warns;
    };
    // Rows one, four and five share the same virtual default, and only the empty choice warns.
    // "unplugged" is silent too, because warning() gets no device list and any chosen uid means
    // the default is not being followed.
    for (const auto& c : std::vector<Case>{{"", blackHole, true},
                                           {"", builtIn, false},
                                           {"", std::nullopt, false},
                                           {"usb-mic", blackHole, false},
                                           {"unplugged", blackHole, false}}) {
        const auto shown = warning(c.chosen, c.defaultInput);
        EXPECT_EQ(shown.has_value(), c.warns) << c.chosen;
        // The check above does not stop the test, so this guards the dereference when a warning
        // was expected but none came.
        if (shown) {
            EXPECT_EQ(*shown, text);
        }
    }
}

TEST(MicrophoneChoiceTest, RefreshIsOfferedForANoticeOrAMissingStoredDevice) {
    const std::optional<std::string> notice = "Vybraný mikrofon není připojen.";
    struct Case {
        std::optional<std::string> notice;
        std::string chosen;
        bool shows;
    };
    // "gone" is not in the list, so refresh is offered without a notice. With a notice it is
    // offered even for "usb-mic", which is present.
    for (const auto& c : std::vector<Case>{{std::nullopt, "", false},
                                           {std::nullopt, "usb-mic", false},
                                           {std::nullopt, "gone", true},
                                           {notice, "", true},
                                           {notice, "usb-mic", true}})
        EXPECT_EQ(showsRefresh(c.notice, c.chosen, listed), c.shows) << c.chosen;
    // The empty uid names no device, so it cannot be missing even when the list is empty; a real
    // uid against the same empty list is.
    EXPECT_FALSE(storedDeviceMissing("", {}));
    EXPECT_TRUE(storedDeviceMissing("usb-mic", {}));
}

TEST(MicrophoneChoiceTest, TheSuggestionButtonNamesTheDevice) {
    EXPECT_EQ(suggestionTitle(builtIn), "Použít MacBook Microphone");
    EXPECT_EQ(suggestionTitle(std::nullopt), std::nullopt);
}

TEST(MicrophoneChoiceTest, OnlyRealChangesWhileShownCountAsAChoice) {
    ChangeWatch watch;
    EXPECT_FALSE(watch.change("usb-mic")) << "not shown";
    watch.show("usb-mic");
    EXPECT_TRUE(watch.shown());
    EXPECT_FALSE(watch.change("usb-mic")) << "the value first shown, assigned again";
    EXPECT_TRUE(watch.change("")) << "back to the system default";
    // The accepted change moved the remembered value to "", so repeating it is no longer a change.
    EXPECT_FALSE(watch.change(""));
    EXPECT_TRUE(watch.change("blackhole"));
    watch.hide();
    EXPECT_FALSE(watch.shown());
    EXPECT_FALSE(watch.change("usb-mic")) << "hidden again";
    // The last accepted choice was "blackhole"; show() has to replace that with the value it is
    // given, or the next line would count as a choice.
    watch.show("usb-mic");
    EXPECT_FALSE(watch.change("usb-mic")) << "a new showing starts from what it shows";
}

}  // namespace
}  // namespace velmar::microphone_choice
