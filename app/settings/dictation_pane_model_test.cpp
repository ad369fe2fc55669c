/*
 * Drives the model directly, without a view, against a real controller over fake devices. The
 * tests cover the two ends of the controller's life, a showing requested before it arrives and a
 * model that outlives it, and the passage of raw values between the strings of the view and the
 * stored enums.
 */
#include "app/settings/dictation_pane_model.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include "app/controller/testing/app_controller_harness.h"

namespace velmar {
namespace {

class DictationPaneModelTest : public controllertest::AppControllerHarness {
protected:
    // Only changes what the fake would report. The tests call it after make(), so the controller
    // learns of the microphone when a showing asks for a fresh list.
    void plugIn() {
        audioDevices->devices = {{2, 1, platform::audioTransportUSB, std::string("usb-mic"), std::string("USB Mic")}};
        audioDevices->defaultInput = 2;
    }
};

TEST_F(DictationPaneModelTest, AShowingBeforeTheControllerTakesEffectWhenItArrives) {
    make();
    plugIn();
    DictationPaneModel model;
    model.appear();
    EXPECT_FALSE(model.shown());
    model.setController(controller.get());
    EXPECT_TRUE(model.shown());
    // Two lines: the system default and the USB microphone.
    EXPECT_EQ(model.microphoneEntries().size(), 2) << "the devices were read at the showing";
    model.setInputDeviceUID("usb-mic");
    EXPECT_TRUE(settings->inputDeviceChosen());
}

TEST_F(DictationPaneModelTest, TheRawValuesOfHotkeyAndPlacementRoundTripAndUnknownOnesAreIgnored) {
    make();
    DictationPaneModel model;
    model.setController(controller.get());
    QSignalSpy hotkey(&model, &DictationPaneModel::hotkeyChanged);
    for (const char* raw : {"controlOptionSpace", "rightOption", "rightCommand", "rightShift", "leftControl"}) {
        model.setHotkey(raw);
        EXPECT_EQ(model.hotkey(), raw);
        EXPECT_EQ(std::string(rawValue(settings->hotkey())), raw);
    }
    // Each value differs from the one before, and the first differs from the default rightOption,
    // so five writes give exactly five signals.
    EXPECT_EQ(hotkey.count(), 5);
    EXPECT_EQ(model.hotkeyTitle(), "Levý Ctrl");
    // Neither a raw value that names nothing nor Fn, which this desktop never reports.
    for (const char* raw : {"RightOption", "fn"}) {
        model.setHotkey(raw);
        EXPECT_EQ(settings->hotkey(), HotkeyChoice::leftControl) << raw;
    }
    EXPECT_EQ(hotkey.count(), 5);
    for (const char* raw : {"bottomCenter", "topCenter", "leftCenter", "rightCenter"}) {
        model.setOverlayPlacement(raw);
        EXPECT_EQ(std::string(rawValue(settings->overlayPlacement())), raw);
    }
    model.setOverlayPlacement("");
    // The last valid value of the loop must survive the refused one.
    EXPECT_EQ(settings->overlayPlacement(), OverlayPlacement::rightCenter);
}

TEST_F(DictationPaneModelTest, AControllerThatGoesLeavesTheModelEmpty) {
    make();
    plugIn();
    DictationPaneModel model;
    model.setController(controller.get());
    model.appear();
    QSignalSpy changed(&model, &DictationPaneModel::controllerChanged);
    // The settings belong to the fixture and outlive the controller, so they can still be read
    // below to show that the model no longer writes to them.
    controller.reset();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model.controller(), nullptr);
    EXPECT_EQ(model.settingsObject(), nullptr);
    EXPECT_TRUE(model.microphoneEntries().isEmpty());
    EXPECT_EQ(model.hotkey(), "rightOption");
    // Must simply return: the model has no controller to pass the call to.
    model.refreshInputDevices();
    model.setHotkey("fn");
    EXPECT_EQ(settings->hotkey(), HotkeyChoice::rightOption);
}

}  // namespace
}  // namespace velmar
