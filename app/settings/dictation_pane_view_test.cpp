/*
 * Renders the dictation pane offscreen over a started controller and checks both directions: what
 * a control does to the settings and what the settings do to the controls. Tests prepare the fake
 * devices and stored values first, then call load(), which creates the controller once and a new
 * view each time. Every action ends in layout(), which lets the controller react before the view
 * is drawn. Controls are mostly driven by emitting their signals, while buttons get real mouse
 * clicks.
 */
#include <functional>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "app/controller/testing/app_controller_harness.h"
#include "app/settings/settings_qml_types.h"
#include "app/support/testing/qml_view_harness.h"

namespace velmar::settings {
namespace {

using platform::FakeAudioDevice;
using velmar::testing::QmlViewHarness;

// Takes the arguments in the order that reads well in the tests and puts them in the order of the
// struct, with the same second value for every device.
FakeAudioDevice device(platform::AudioDeviceID id, std::string uid, std::string name, std::uint32_t transport) {
    return FakeAudioDevice{id, 1, transport, std::move(uid), std::move(name)};
}

// The ids of these three devices are what connectDevices() takes as its default input: 3 makes
// this virtual device the default, 1 the built-in microphone and 2 the USB one.
const FakeAudioDevice blackHole = device(3, "blackhole", "BlackHole 2ch", platform::audioTransportVirtual);
const FakeAudioDevice builtIn =
    device(1, "BuiltInMicrophoneDevice", "MacBook Microphone", platform::audioTransportBuiltIn);
const FakeAudioDevice usbMic = device(2, "usb-mic", "USB Mic", platform::audioTransportUSB);

const QString warningText = "Výchozí vstup je virtuální zařízení; bez jeho aplikace posílá ticho.";

// The dictation pane over the started controller on fakes: its subscriptions to the settings
// run as in the application.
class DictationPaneViewTest : public controllertest::AppControllerHarness {
protected:
    // Changes what the fake reports without sending a notification. Before load() the new list is
    // there when the controller starts; afterwards it takes a refresh to be seen.
    void connectDevices(std::vector<FakeAudioDevice> devices, platform::AudioDeviceID defaultID) {
        audioDevices->devices = std::move(devices);
        audioDevices->defaultInput = defaultID;
    }
    QQuickItem* load() {
        // A second load() keeps the controller and its state and only builds another pane on it.
        // The start and the settling come before the view, so the pane opens on a controller that
        // has finished its first reactions.
        if (!controller) {
            make();
            controller->start();
            settle();
        }
        QQuickItem* item = harness.load(settingsComponentUrl("DictationPane.qml"),
                                        {{"controller", QVariant::fromValue<QObject*>(controller.get())}}, {640, 1260});
        layout();
        return item;
    }
    // Lets the controller's queued reactions run, then the view.
    void layout() {
        settle();
        harness.settle();
        // Drawing a frame makes the window finish its pending layout, so geometry read afterwards
        // is up to date.
        harness.window()->grabWindow();
    }
    void click(const QString& name) {
        QTest::mouseClick(harness.window(), Qt::LeftButton, {}, harness.geometry(name).center().toPoint());
        layout();
    }
    // The blocks are driven through their interfaces: a switch's toggled, a tile's chosen.
    void emitSignal(const QString& name, const char* signal, QGenericArgument argument) {
        // The call fails when the item has no signal with this name and argument type, so a
        // renamed signal is reported here and not as a setting that failed to change.
        ASSERT_TRUE(QMetaObject::invokeMethod(harness.find(name), signal, argument)) << name.toStdString();
        layout();
    }
    // Emitting the signal does not itself set `checked`. A switch found in the new position
    // afterwards has therefore followed the setting that the signal wrote.
    void toggle(const QString& name, bool on) { emitSignal(name, "toggled", Q_ARG(bool, on)); }
    bool checked(const QString& name) { return harness.find(name)->property("checked").toBool(); }
    QString subtitle(const QString& row) { return harness.find(row)->property("subtitle").toString(); }

    QQuickItem* picker() { return harness.find("microphonePicker"); }
    // Asks the combo box for the text of each line, so the list can be read without opening the
    // popup.
    QStringList pickerEntries() {
        QStringList entries;
        const int count = picker()->property("count").toInt();
        for (int i = 0; i < count; ++i) {
            QString text;
            QMetaObject::invokeMethod(picker(), "textAt", Q_RETURN_ARG(QString, text), Q_ARG(int, i));
            entries << text;
        }
        return entries;
    }
    QString pickerShows() { return picker()->property("currentText").toString(); }
    // Emits only the signal that a user's pick would send, without moving the current index. The
    // picker shows the new line because the stored uid changed, which is the path the tests want
    // to see.
    void pick(int index) {
        ASSERT_TRUE(QMetaObject::invokeMethod(picker(), "activated", Q_ARG(int, index)));
        layout();
    }

    // Comes before the harness so that the application is built first and destroyed last.
    velmar::testing::OffscreenGuiApplication app;
    QmlViewHarness harness;
};

TEST_F(DictationPaneViewTest, WithNothingStoredTheControlsShowTheDefaults) {
    ASSERT_TRUE(load());
    EXPECT_EQ(harness.find("hotkeyTiles")->property("choice").toString(), "rightOption");
    EXPECT_EQ(harness.find("permissionStatusBar")->property("hotkeyTitle").toString(), "Pravý Alt");
    for (const char* on : {"handsFreeToggle", "soundFeedbackToggle", "typingNudgeEnabledToggle",
                           "mirrorMeetingReminderToggle"})
        EXPECT_TRUE(checked(on)) << on;
    EXPECT_FALSE(checked("duckingEnabledToggle"));
    EXPECT_FALSE(checked("loginToggle")) << "the login item is not registered";
    // With no devices connected the system default is the one line left, and it has no device name
    // to add.
    EXPECT_EQ(pickerEntries(), QStringList{"Systémový výchozí"});
    EXPECT_EQ(pickerShows(), "Systémový výchozí");
    EXPECT_EQ(harness.find("placementPicker")->property("placement").toString(), "topCenter");
    EXPECT_FALSE(harness.shown("deviceNotice"));
    EXPECT_FALSE(harness.shown("refreshButton"));
    EXPECT_EQ(subtitle("microphoneRow"), "");
    EXPECT_EQ(subtitle("loginRow"), "");
    EXPECT_FALSE(settings->inputDeviceChosen()) << "opening the pane chooses nothing";

    // The parts in order, 24 apart; the rows with their texts and switch labels.
    EXPECT_LE(harness.geometry("permissionStatusBar").bottom(), harness.geometry("controlsGroup").top());
    EXPECT_DOUBLE_EQ(harness.geometry("soundGroup").top() - harness.geometry("controlsGroup").bottom(), 24);
    EXPECT_EQ(harness.find("controlsGroup")->property("title").toString(), "Ovládání");
    EXPECT_EQ(harness.find("soundGroup")->property("title").toString(), "Zvuk a indikátor");
    struct Row {
        const char* name;
        const char* symbol;
        const char* title;
        const char* subtitle;
        bool divider;
        // Null for the microphone row, which holds a picker and no switch.
        const char* toggle;
    };
    const std::vector<Row> rows{
        {"handsFreeRow", "hand.tap", "Dvojité klepnutí pro diktování bez držení",
         "Klepněte dvakrát, mluvte volně; další klepnutí nebo Esc diktování ukončí.", true, "handsFreeToggle"},
        {"loginRow", "power", "Spouštět Velmar po přihlášení", "", false, "loginToggle"},
        {"soundFeedbackRow", "speaker.wave.2", "Zvuková odezva", "Krátký tón při zahájení a po ukončení diktování.",
         true, "soundFeedbackToggle"},
        {"duckingEnabledRow", "speaker.slash", "Pozastavit hudbu při diktování",
         "Spotify, Rhythmbox a další přehrávače se při stisku klávesy pozastaví a po puštění pokračují. Vypnuto, dokud "
         "si to "
         "nezapnete.",
         true, "duckingEnabledToggle"},
        {"typingNudgeEnabledRow", "keyboard", "Připomínat diktování po psaní",
         "Když rychle napíšete aspoň 200 úhozů, pruh nahoře uprostřed obrazovky na chvíli ukáže, že to šlo "
         "nadiktovat. Počítá se jen počet úhozů, nikdy obsah.",
         true, "typingNudgeEnabledToggle"},
        {"mirrorMeetingReminderRow", "video", "Nabídnout zrcátko před hovorem",
         "Když spustíte Zoom, Teams nebo Webex, pruh nahoře uprostřed obrazovky nabídne rychlý náhled kamery a "
         "mikrofonu. Nic se nenahrává.",
         true, "mirrorMeetingReminderToggle"},
        {"microphoneRow", "mic", "Mikrofon", "", true, nullptr},
    };
    // Starting from the tiles makes the first row lie below them too. Each row then becomes the
    // mark for the next, and the last one for the placement block.
    double previous = harness.geometry("hotkeyTiles").top();
    for (const auto& row : rows) {
        QQuickItem* item = harness.find(row.name);
        ASSERT_TRUE(item) << row.name;
        EXPECT_EQ(item->property("symbol").toString(), row.symbol) << row.name;
        EXPECT_EQ(item->property("title").toString(), QString::fromUtf8(row.title)) << row.name;
        EXPECT_EQ(item->property("subtitle").toString(), QString::fromUtf8(row.subtitle)) << row.name;
        EXPECT_EQ(item->property("divider").toBool(), row.divider) << row.name;
        if (row.toggle) {
            // The switch carries the row's title as its own label, so the two must not drift
            // apart.
            EXPECT_EQ(harness.find(row.toggle)->property("label").toString(), QString::fromUtf8(row.title)) << row.name;
        }
        EXPECT_GT(harness.geometry(row.name).top(), previous) << row.name;
        previous = harness.geometry(row.name).top();
    }
    EXPECT_GT(harness.geometry("placementBlock").top(), previous);
    EXPECT_LE(picker()->width(), 260);
    harness.grab("dictation-pane");
}

TEST_F(DictationPaneViewTest, EverySwitchWritesItsSetting) {
    ASSERT_TRUE(load());
    using Getter = bool (AppSettings::*)() const;
    const std::vector<std::pair<const char*, Getter>> switches{
        {"handsFreeToggle", &AppSettings::handsFreeEnabled},
        {"soundFeedbackToggle", &AppSettings::soundFeedback},
        {"duckingEnabledToggle", &AppSettings::duckingEnabled},
        {"typingNudgeEnabledToggle", &AppSettings::typingNudgeEnabled},
        {"mirrorMeetingReminderToggle", &AppSettings::mirrorMeetingReminder},
        {"loginToggle", &AppSettings::launchAtLogin},
    };
    for (const auto& [name, get] : switches) {
        // Starts from the stored value, so the same steps fit switches that are on and off by
        // default. Each is turned over and back, which tests both directions and leaves the
        // settings as they were.
        const bool before = (settings.get()->*get)();
        toggle(name, !before);
        EXPECT_EQ((settings.get()->*get)(), !before) << name;
        EXPECT_EQ(checked(name), !before) << name;
        toggle(name, before);
        EXPECT_EQ((settings.get()->*get)(), before) << name;
    }
    // A setting changed elsewhere shows at once.
    settings->setDuckingEnabled(true);
    layout();
    EXPECT_TRUE(checked("duckingEnabledToggle"));
}

TEST_F(DictationPaneViewTest, ATileWritesTheHotkeyAndThePlacementPickerThePlacement) {
    ASSERT_TRUE(load());
    emitSignal("hotkeyTiles", "chosen", Q_ARG(QString, "leftControl"));
    EXPECT_EQ(settings->hotkey(), HotkeyChoice::leftControl);
    EXPECT_EQ(harness.find("hotkeyTiles")->property("choice").toString(), "leftControl");
    EXPECT_EQ(harness.find("permissionStatusBar")->property("hotkeyTitle").toString(), "Levý Ctrl");
    // Checks the stored value as well as the setting in memory: the choice is kept under its raw
    // name.
    EXPECT_EQ(defaults.value("hotkey"), nlohmann::json("leftControl"));
    // Fn never reaches this desktop's key source: asking for it changes nothing.
    emitSignal("hotkeyTiles", "chosen", Q_ARG(QString, "fn"));
    EXPECT_EQ(settings->hotkey(), HotkeyChoice::leftControl);
    EXPECT_EQ(defaults.value("hotkey"), nlohmann::json("leftControl"));

    emitSignal("placementPicker", "chosen", Q_ARG(QString, "leftCenter"));
    EXPECT_EQ(settings->overlayPlacement(), OverlayPlacement::leftCenter);
    EXPECT_EQ(harness.find("placementPicker")->property("placement").toString(), "leftCenter");
    // Beside the screen's edge the overlay is the line, and the switches that speak of it say so.
    EXPECT_EQ(subtitle("typingNudgeEnabledRow"),
              "Když rychle napíšete aspoň 200 úhozů, čárečka na chvíli ukáže, že to šlo nadiktovat. Počítá se jen "
              "počet úhozů, nikdy obsah.");
    // Both subtitles are built from the placement, so one pick has to change them together.
    EXPECT_EQ(subtitle("mirrorMeetingReminderRow"),
              "Když spustíte Zoom, Teams nebo Webex, čárečka nabídne rychlý náhled kamery a mikrofonu. Nic se "
              "nenahrává.");
    harness.grab("dictation-pane-line-at-the-left");

    // A value that names nothing is not written.
    emitSignal("placementPicker", "chosen", Q_ARG(QString, "middle"));
    EXPECT_EQ(settings->overlayPlacement(), OverlayPlacement::leftCenter);
    // Changed behind the pane after picks had been made in it, which shows that the tiles still
    // follow the setting and did not keep their own choice.
    settings->setHotkey(HotkeyChoice::rightShift);
    layout();
    EXPECT_EQ(harness.find("hotkeyTiles")->property("choice").toString(), "rightShift");
}

TEST_F(DictationPaneViewTest, AVirtualDefaultWarnsUntilADeviceIsChosenAndTheSuggestionChoosesOne) {
    // Chosen before, so that the controller proposes instead of switching by itself.
    settings->setInputDeviceChosen(true);
    // Device 3, the virtual one, is the default input while two physical microphones are there to
    // be suggested.
    connectDevices({blackHole, builtIn, usbMic}, 3);
    ASSERT_TRUE(load());
    EXPECT_EQ(subtitle("microphoneRow"), warningText);
    // The first line adds the current default's name to the system choice, so that device appears
    // twice: once as the default and once as a choice of its own.
    EXPECT_EQ(pickerEntries(),
              (QStringList{"Systémový výchozí · BlackHole 2ch", "BlackHole 2ch", "MacBook Microphone", "USB Mic"}));
    EXPECT_EQ(pickerShows(), "Systémový výchozí · BlackHole 2ch");
    ASSERT_TRUE(harness.shown("deviceNotice"));
    EXPECT_EQ(harness.text("deviceNoticeText"),
              "Výchozí vstup „BlackHole 2ch“ je virtuální zařízení – bez hostitelského softwaru posílá ticho.");
    EXPECT_EQ(harness.find("deviceNoticeSymbol")->property("name").toString(), "exclamationmark.triangle");
    ASSERT_TRUE(harness.shown("suggestionButton"));
    EXPECT_EQ(harness.text("suggestionButton"), "Použít MacBook Microphone");
    EXPECT_TRUE(harness.shown("refreshButton")) << "offered with a notice";
    // Only the order is checked, not exact distances: the button to the right of the text, and the
    // notice between the microphone row and the placement block.
    EXPECT_GT(harness.geometry("suggestionButton").left(), harness.geometry("deviceNoticeText").right());
    EXPECT_GT(harness.geometry("deviceNotice").top(), harness.geometry("microphoneRow").top());
    EXPECT_LT(harness.geometry("deviceNotice").top(), harness.geometry("placementBlock").top());
    harness.grab("dictation-pane-virtual-default");

    click("suggestionButton");
    // The suggestion passes over the virtual device although it comes first in the list, and takes
    // the built-in microphone.
    EXPECT_EQ(settings->inputDeviceUID(), "BuiltInMicrophoneDevice");
    EXPECT_EQ(pickerShows(), "MacBook Microphone");
    EXPECT_EQ(subtitle("microphoneRow"), "") << "a chosen device never warns, though the default is still virtual";
    EXPECT_FALSE(harness.shown("deviceNotice")) << "the controller refreshed after the change";
    EXPECT_FALSE(harness.shown("refreshButton"));
}

TEST_F(DictationPaneViewTest, AStoredDeviceThatIsUnpluggedIsListedAsDisconnectedUntilItComesBack) {
    settings->setInputDeviceUID("usb-mic");
    settings->setInputDeviceChosen(true);
    // The stored uid matches no connected device, so the picker needs an extra line to have
    // something to show. It comes last and carries no device name.
    connectDevices({builtIn}, 1);
    ASSERT_TRUE(load());
    EXPECT_EQ(pickerEntries(),
              (QStringList{"Systémový výchozí · MacBook Microphone", "MacBook Microphone", "Odpojené zařízení"}));
    EXPECT_EQ(pickerShows(), "Odpojené zařízení");
    EXPECT_TRUE(harness.shown("refreshButton"));
    EXPECT_EQ(harness.text("refreshButton"), "Obnovit");
    EXPECT_EQ(harness.text("deviceNoticeText"), "Vybraný mikrofon není připojen.");
    EXPECT_EQ(harness.text("suggestionButton"), "Použít MacBook Microphone");
    harness.grab("dictation-pane-unplugged");

    // The microphone returns without a notification, so nothing changes until the refresh button
    // is pressed.
    connectDevices({builtIn, usbMic}, 1);
    click("refreshButton");
    EXPECT_EQ(pickerEntries(), (QStringList{"Systémový výchozí · MacBook Microphone", "MacBook Microphone", "USB Mic"}));
    // The stored uid was never touched: once the device is listed again, its line matches and the
    // name replaces the placeholder.
    EXPECT_EQ(pickerShows(), "USB Mic");
    EXPECT_FALSE(harness.shown("refreshButton"));
    EXPECT_FALSE(harness.shown("deviceNotice"));
}

TEST_F(DictationPaneViewTest, DeviceNamesInTheOpenPickerAreShownAsTheyAre) {
    // The name contains markup on purpose. It must appear letter for letter, with its tags, and
    // not in bold.
    connectDevices({device(7, "odd", "<b>Bold</b> Mic", platform::audioTransportUSB)}, 7);
    ASSERT_TRUE(load());
    QObject* popup = picker()->property("popup").value<QObject*>();
    ASSERT_TRUE(popup);
    // The lines are searched for as items, and those of a popup are in the scene only once it is
    // open.
    QMetaObject::invokeMethod(popup, "open");
    layout();
    QStringList shown;
    // Walks the item tree depth first, so the texts come in the order of the list. It is a
    // std::function because a lambda held in `auto` could not call itself by name.
    std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
        for (QQuickItem* child : item->childItems()) {
            if (child->objectName() == "microphoneEntryText") {
                shown << child->property("text").toString();
                EXPECT_EQ(child->property("textFormat").toInt(), Qt::PlainText);
            }
            collect(child);
        }
    };
    // Starts from the window's content and not from the pane's root, as the open popup lies
    // outside that root.
    collect(harness.window()->contentItem());
    EXPECT_EQ(shown, (QStringList{"Systémový výchozí · <b>Bold</b> Mic", "<b>Bold</b> Mic"}));
    harness.grab("dictation-pane-picker-open");
}

TEST_F(DictationPaneViewTest, ALongDeviceNameEndsBeforeThePickersArrow) {
    const std::string name = "Built-in Audio Analog Stereo Microphone of the Docking Station USB-C Gen 2";
    connectDevices({device(7, "long", name, platform::audioTransportUSB)}, 7);
    // Storing the device makes the picker show its bare name. On the system default the name would
    // follow a prefix and the comparison below would not hold.
    settings->setInputDeviceUID("long");
    ASSERT_TRUE(load());
    EXPECT_EQ(pickerShows().toStdString(), name);
    QQuickItem* text = harness.find("microphonePickerText");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->property("textFormat").toInt(), Qt::PlainText);
    EXPECT_TRUE(text->property("truncated").toBool());
    EXPECT_LE(picker()->width(), 260);
    // The drawn text stops before the arrow.
    const QRectF arrow = harness.geometry("microphonePickerIndicator");
    // The text item may reach further than its letters, so the drawn part is measured: with a left
    // padding of 10 and a content width of 200 it runs from 10 to 210. Mapping it to the root puts
    // it in the same coordinates as the arrow.
    const QRectF shown = text->mapRectToItem(harness.root(), QRectF(text->property("leftPadding").toReal(), 0,
                                                                      text->property("contentWidth").toReal(),
                                                                      text->height()));
    EXPECT_LT(shown.right(), arrow.left());
    harness.grab("dictation-pane-long-microphone-name");
}

TEST_F(DictationPaneViewTest, ANoticeWithoutASuggestionShowsNoButton) {
    settings->setInputDeviceUID("usb-mic");
    // The only connected device is virtual, so the missing microphone gives a notice but there is
    // nothing to propose in its place.
    connectDevices({blackHole}, 3);
    ASSERT_TRUE(load());
    ASSERT_TRUE(harness.shown("deviceNotice"));
    EXPECT_EQ(harness.text("deviceNoticeText"), "Vybraný mikrofon není připojen.");
    EXPECT_FALSE(harness.shown("suggestionButton"));
}

TEST_F(DictationPaneViewTest, OnlyAPickThatChangesTheDeviceMarksItChosen) {
    // The lines are 0 for the system default, 1 for the built-in microphone and 2 for the USB one;
    // the picks below use these numbers.
    connectDevices({builtIn, usbMic}, 1);
    ASSERT_TRUE(load());
    ASSERT_FALSE(settings->inputDeviceChosen());
    // Writes the value that is already stored, so there is no change to count as a choice.
    pick(0);
    EXPECT_FALSE(settings->inputDeviceChosen()) << "the current entry again";
    EXPECT_EQ(settings->inputDeviceUID(), "");
    pick(2);
    EXPECT_EQ(settings->inputDeviceUID(), "usb-mic");
    EXPECT_TRUE(settings->inputDeviceChosen());
    EXPECT_EQ(pickerShows(), "USB Mic");

    // Back to the system default counts too.
    settings->setInputDeviceChosen(false);
    pick(0);
    EXPECT_EQ(settings->inputDeviceUID(), "");
    EXPECT_TRUE(settings->inputDeviceChosen());
    EXPECT_EQ(pickerShows(), "Systémový výchozí · MacBook Microphone");

    // So does a change from elsewhere while shown, but not one while hidden.
    settings->setInputDeviceChosen(false);
    settings->setInputDeviceUID("BuiltInMicrophoneDevice");
    layout();
    EXPECT_TRUE(settings->inputDeviceChosen());
    EXPECT_EQ(pickerShows(), "MacBook Microphone") << "the picker still follows the stored choice";

    // The picker's own keyboard path writes the choice as a pick does.
    picker()->forceActiveFocus();
    QTest::keyClick(harness.window(), Qt::Key_Down);
    layout();
    EXPECT_EQ(settings->inputDeviceUID(), "usb-mic");
    EXPECT_EQ(pickerShows(), "USB Mic");
    harness.root()->setVisible(false);
    layout();
    settings->setInputDeviceChosen(false);
    settings->setInputDeviceUID("usb-mic");
    layout();
    EXPECT_FALSE(settings->inputDeviceChosen());
}

TEST_F(DictationPaneViewTest, EachShowingAsksForAFreshDeviceList) {
    connectDevices({builtIn}, 1);
    ASSERT_TRUE(load());
    // The system default and the one connected device.
    EXPECT_EQ(pickerEntries().size(), 2);
    // Plugged in without a notification: only a refresh can see it.
    connectDevices({builtIn, usbMic}, 1);
    // Hiding the root is how the test leaves the pane. The count stays at 2 because nothing has
    // asked for the devices yet, so the increase that follows belongs to the new showing.
    harness.root()->setVisible(false);
    layout();
    EXPECT_EQ(pickerEntries().size(), 2);
    harness.root()->setVisible(true);
    layout();
    EXPECT_EQ(pickerEntries().size(), 3) << "shown again";
    // A second pane, as opening the settings again builds it.
    connectDevices({builtIn, usbMic, blackHole}, 1);
    // The controller is kept, so the fourth line comes from the showing of the new pane and not
    // from a controller that starts again.
    ASSERT_TRUE(load());
    EXPECT_EQ(pickerEntries().size(), 4);
    // Showing the pane several times and refreshing the devices must not count as a choice by the
    // user.
    EXPECT_FALSE(settings->inputDeviceChosen());
}

TEST_F(DictationPaneViewTest, AFailedLoginItemChangeShowsUnderTheRowUntilASuccessfulOne) {
    // Set before the pane is loaded and kept until it is cleared below, so the first attempt to
    // switch the login item on fails.
    loginItem.setFailure("Access denied");
    ASSERT_TRUE(load());
    toggle("loginToggle", true);
    // The setting keeps the wish even though the system refused it. The row's subtitle is where
    // the failure can be seen.
    EXPECT_TRUE(settings->launchAtLogin());
    EXPECT_TRUE(checked("loginToggle")) << "the switch keeps the position chosen";
    EXPECT_EQ(subtitle("loginRow"), "Spouštění po přihlášení se nepodařilo změnit: Access denied");
    harness.grab("dictation-pane-login-error");

    loginItem.setFailure(std::nullopt);
    // Switched off first because the setting is already on: writing true again would change
    // nothing. The second toggle is then a real attempt, and its success clears the message.
    toggle("loginToggle", false);
    toggle("loginToggle", true);
    EXPECT_EQ(loginItem.status(), platform::LoginItemStatus::enabled);
    EXPECT_EQ(subtitle("loginRow"), "");
}

}  // namespace
}  // namespace velmar::settings
