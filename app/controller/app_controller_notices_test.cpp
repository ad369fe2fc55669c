/*
 * Checks how the controller answers events around it: devices, permissions, meeting launches,
 * sleep, leftover drafts, damaged settings files, the timer and the network. A test fills the
 * harness's fakes, lets startWatching make and start a controller, fires events or advances manual
 * time, and reads signals, settings, toasts, history and error events. The fakes outlive each
 * controller, so rows of a table share them and must set or clear what they depend on. Tests that
 * use callbacks of the concrete overlay or of keep-awake install those before startWatching,
 * because the controller sets the callbacks during it.
 */
#include "app/controller/app_controller.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "app/controller/keep_awake.h"
#include "app/controller/testing/app_controller_harness.h"
#include "app/overlay/overlay_controller.h"
#include "app/overlay/testing/fake_overlay_desktop.h"
#include "app/overlay/testing/fake_overlay_window.h"
#include "app/support/testing/recording_error_reporter.h"
#include "awake/awake_helper.h"
#include "awake/testing/fake_awake_helper_connection.h"
#include "platform/defaults/defaults.h"
#include "platform/desktop/logind/inhibitor_power_assertions.h"
#include "platform/desktop/testing/fake_accessibility.h"
#include "platform/desktop/testing/fake_daemon_service.h"
#include "platform/desktop/testing/fake_power_sources.h"
#include "platform/desktop/testing/fake_sleep_inhibitor.h"
#include "platform/files/file_access.h"
#include "tests/support/temp_dir.h"

namespace velmar::controllertest {
namespace {

using platform::AudioSystemProperty;
using platform::FakeAudioDevice;
using Phase = CameraMirrorPort::Phase;
using StopReason = KeepAwakePolicy::StopReason;

// The transport decides how a device is treated: the tests below expect the virtual and the
// aggregate one to count as virtual, the built-in and the USB one as physical.
FakeAudioDevice device(platform::AudioDeviceID id, std::string uid, std::string name, std::uint32_t transport) {
    return FakeAudioDevice{id, 1, transport, std::move(uid), std::move(name)};
}

const FakeAudioDevice builtIn =
    device(1, "BuiltInMicrophoneDevice", "MacBook Microphone", platform::audioTransportBuiltIn);
const FakeAudioDevice usbMic = device(2, "usb-mic", "USB Mic", platform::audioTransportUSB);
// No host word occurs in this name, unlike in the two below, so no running application can count
// as its host.
const FakeAudioDevice blackHole = device(3, "blackhole", "BlackHole 2ch", platform::audioTransportVirtual);
const FakeAudioDevice zoomAudio = device(4, "zoom-audio", "ZoomAudioDevice", platform::audioTransportVirtual);
const FakeAudioDevice loopback = device(5, "loopback-audio", "Loopback Audio", platform::audioTransportAggregate);

// The controller's own constant has internal linkage and cannot be named here, so the text is
// repeated; a new wording has to be changed in both places.
const std::string missingNotice = "Vybraný mikrofon není připojen.";
const std::string sleepMessage = "Diktování přerušilo uspání počítače.";

std::string virtualNotice(const std::string& name) {
    return "Výchozí vstup „" + name + "“ je virtuální zařízení – bez hostitelského softwaru posílá ticho.";
}
std::string switchNotice(const std::string& from, const std::string& to) {
    return "Systémový vstup „" + from + "“ je virtuální a bez běžící aplikace mlčí – vybrali jsme „" + to +
           "“. Změníte v nastavení.";
}

// Both texts are optional, so a case can leave out the identifier or the name and show that the
// other one alone is enough for a match.
platform::RunningApplication application(std::optional<std::string> bundle, std::optional<std::string> name) {
    return {77, std::move(bundle), std::move(name), false};
}

// The application's overlay controller over the overlay's own fakes, for the wiring that
// only the concrete overlay gets.
struct ConcreteOverlay {
    ConcreteOverlay(platform::ManualClock& clock, platform::ManualScheduler& scheduler,
                    platform::ManualMainQueue& queue) {
        // The screen has to be in the list before the overlay controller is made, since its
        // services refer to this list from the start.
        OverlayScreen screen;
        screen.frame = {0, 0, 1440, 900};
        screen.visibleFrame = {0, 0, 1440, 875};
        screen.displayID = 1;
        screens.list = {screen};
        controller = std::make_unique<OverlayController>(OverlayController::Services{
            .windowFactory = [&scheduler](OverlayModel&) { return std::make_unique<FakeOverlayWindow>(scheduler); },
            .tooltipFactory = [] { return std::make_unique<FakeTooltipWindow>(); },
            .screens = screens,
            .pointer = pointer,
            .pointerEvents = pointerEvents,
            .measurer = measurer,
            .pasteboard = pasteboard,
            .accessibility = ax,
            .workspace = workspace,
            .scheduler = scheduler,
            .clock = clock,
            .mainQueue = queue,
        });
    }
    // The services passed to the controller refer to these members, so they are declared before it
    // and destroyed after it.
    FakeScreenList screens;
    FakePointerSource pointer;
    FakePointerEventMonitor pointerEvents;
    FakeContentMeasurer measurer;
    platform::FakePasteboard pasteboard;
    platform::FakeAccessibilityApi ax;
    platform::FakeWorkspace workspace;
    // Declared last and therefore destroyed first, while all the fakes it refers to still exist.
    std::unique_ptr<OverlayController> controller;
};

// A keep-awake controller over fakes whose helper waits for the user's approval.
struct AwakeRig {
    AwakeRig(platform::ManualClock& clock, platform::ManualScheduler& scheduler, platform::ManualMainQueue& queue) {
        // The status is stored under the name derived from the same bundle that KeepAwake gets
        // below; under another name the helper would not be found waiting for approval. With this
        // status a start leads to the approval notice.
        daemon.statuses[awake::AwakeHelper::plistName(bundle)] = platform::DaemonServiceStatus::requiresApproval;
        keepAwake = std::make_unique<KeepAwake>(
            KeepAwake::Services{assertions, sources, daemon, helper.factory(), reporter, scheduler, clock, queue},
            bundle);
    }
    const std::string bundle = "cz.tavrin.test";
    platform::FakeSleepInhibitor inhibitor;
    // Built over the inhibitor, which must be declared above it, as members are initialised in the
    // order of their declaration.
    platform::InhibitorPowerAssertions assertions{inhibitor};
    platform::FakePowerSources sources;
    platform::FakeDaemonService daemon;
    awake::FakeAwakeHelper helper;
    RecordingErrorReporter reporter;
    std::unique_ptr<KeepAwake> keepAwake;
};

class NoticesTest : public AppControllerHarness {
protected:
    // Borrowed objects go after the controller that points at them.
    ~NoticesTest() override { controller.reset(); }

    void useConcreteOverlay() {
        // Assigning a new overlay destroys the previous one. A controller that still points at the
        // old overlay must be reset before this is called a second time.
        concrete = std::make_unique<ConcreteOverlay>(clock, scheduler, queue);
        overlay.concrete = concrete->controller.get();
    }
    OverlayController& theOverlay() { return *concrete->controller; }
    KeepAwake& useKeepAwake() {
        // The rig owns the object, and the harness gets only a plain pointer to it. The tests call
        // this before startWatching, during which the controller sets its callbacks on it.
        rig = std::make_unique<AwakeRig>(clock, scheduler, queue);
        keepAwake = rig->keepAwake.get();
        return *keepAwake;
    }

    // Changes what the fake system would answer but fires no event, so a running controller knows
    // nothing of it until something makes it refresh.
    void connectDevices(std::vector<FakeAudioDevice> devices, platform::AudioDeviceID defaultID) {
        audioDevices->devices = std::move(devices);
        audioDevices->defaultInput = defaultID;
    }

    // Makes and starts the controller, recording every published input notice.
    void startWatching() {
        // The old controller goes before the new one is made, so that it lets go of the shared
        // fakes first and can add nothing to the cleared list.
        controller.reset();
        notices.clear();
        make();
        // Connected between make and start, because the start itself already refreshes the devices
        // and publishes the first notices.
        QObject::connect(controller.get(), &AppController::inputNoticeChanged,
                         [this] { notices.push_back(controller->inputNotice()); });
        controller->start();
        settle();
    }

    std::optional<std::string> suggestedUID() const {
        const auto& suggestion = controller->suggestedInput();
        return suggestion ? std::optional(suggestion->uid) : std::nullopt;
    }

    // Without a partial the dictation is running and has received sound, but no text has been
    // recognised; a partial gives it a draft that could be rescued.
    void dictateWithDraft(const std::optional<std::string>& partial) {
        press();
        settle();
        sendChunk();
        if (partial) {
            provider->partials->send(*partial);
            settle();
        }
    }

    std::vector<std::optional<std::string>> notices;
    std::unique_ptr<ConcreteOverlay> concrete;
    std::unique_ptr<AwakeRig> rig;
};

// MARK: input devices

TEST_F(NoticesTest, TheNoticeAndTheSuggestionFollowTheChosenAndTheDefaultInput) {
    // The field published lists the values in the order the signal announced them, and an empty
    // list means no signal at all. The last three fields describe the state after the start has
    // settled.
    struct Case {
        std::string name;
        std::vector<FakeAudioDevice> devices;
        platform::AudioDeviceID defaultID;
        std::string chosenUID;
        bool chosenBefore;
        std::vector<platform::RunningApplication> running;
        std::vector<std::optional<std::string>> published;
        std::optional<std::string> suggestion;
        std::string uidAfter;
        bool chosenAfter;
    };
    // A switch publishes two values. The first refresh stores the built-in microphone and tells of
    // it; the changed uid then causes a second refresh, which finds the chosen device connected
    // and clears the notice. In the second row "headset" is missing and no built-in microphone is
    // listed, so the first physical device, "usb-mic", is suggested.
    const std::vector<Case> cases = {
        {"chosen unplugged, built-in there", {builtIn, blackHole}, 1, "usb-mic", true, {}, {missingNotice},
         "BuiltInMicrophoneDevice", "usb-mic", true},
        {"chosen unplugged, first physical", {blackHole, usbMic}, 2, "headset", true, {}, {missingNotice}, "usb-mic",
         "headset", true},
        {"chosen connected", {builtIn, usbMic}, 1, "usb-mic", true, {}, {}, std::nullopt, "usb-mic", true},
        {"physical default", {builtIn, blackHole}, 1, "", false, {}, {}, std::nullopt, "", false},
        {"zoom default while zoom runs",
         {builtIn, zoomAudio},
         4,
         "",
         false,
         {application("us.zoom.xos", "zoom.us")},
         {virtualNotice("ZoomAudioDevice")},
         "BuiltInMicrophoneDevice",
         "",
         false},
        {"loopback host found by its name",
         {usbMic, loopback},
         5,
         "",
         false,
         {application(std::nullopt, "Loopback")},
         {virtualNotice("Loopback Audio")},
         "usb-mic",
         "",
         false},
        {"zoom default without zoom switches",
         {builtIn, zoomAudio},
         4,
         "",
         false,
         {application("org.example.editor", "Editor")},
         {switchNotice("ZoomAudioDevice", "MacBook Microphone"), std::nullopt},
         std::nullopt,
         "BuiltInMicrophoneDevice",
         true},
        {"blackhole switches to the built-in before other microphones",
         {usbMic, builtIn, blackHole},
         3,
         "",
         false,
         {application("com.existential.BlackHole", "BlackHole")},
         {switchNotice("BlackHole 2ch", "MacBook Microphone"), std::nullopt},
         std::nullopt,
         "BuiltInMicrophoneDevice",
         true},
        {"blackhole once an input was chosen", {usbMic, builtIn, blackHole}, 3, "", true, {},
         {virtualNotice("BlackHole 2ch")}, "BuiltInMicrophoneDevice", "", true},
        {"only virtual devices", {blackHole, loopback}, 3, "", false, {}, {virtualNotice("BlackHole 2ch")},
         std::nullopt, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        connectDevices(c.devices, c.defaultID);
        // The settings outlive the row and a switch writes to both values, so each row sets both
        // before its start.
        settings->setInputDeviceUID(c.chosenUID);
        settings->setInputDeviceChosen(c.chosenBefore);
        workspace.running = c.running;
        startWatching();
        EXPECT_EQ(notices, c.published);
        EXPECT_EQ(controller->inputNotice(), c.published.empty() ? std::nullopt : c.published.back());
        EXPECT_EQ(suggestedUID(), c.suggestion);
        EXPECT_EQ(settings->inputDeviceUID(), c.uidAfter);
        EXPECT_EQ(settings->inputDeviceChosen(), c.chosenAfter);
        EXPECT_EQ(controller->inputDevices().size(), c.devices.size());
        // An assertion and not an expectation, since the next line reads through the value.
        ASSERT_TRUE(controller->defaultInput());
        EXPECT_EQ(controller->defaultInput()->id, c.defaultID);
    }
}

TEST_F(NoticesTest, AnUnpluggedMicrophoneIsNoticedAndItsReturnClearsTheNoticeAfterTheLastChange) {
    connectDevices({builtIn, usbMic}, 1);
    settings->setInputDeviceUID("usb-mic");
    // The chosen microphone is connected at the start, so there is no notice yet. The counter is
    // connected afterwards and sees only later changes of the list.
    startWatching();
    int lists = 0;
    QObject::connect(controller.get(), &AppController::inputDevicesChanged, [&lists] { ++lists; });
    EXPECT_FALSE(controller->inputNotice());

    audioDevices->devices = {builtIn};
    audioDevices->fire(AudioSystemProperty::devices);
    audioDevices->fire(AudioSystemProperty::defaultInputDevice);
    // Just below the delay of 0.3 s nothing has been refreshed; the next 0.02 s reach 0.31 s and
    // the notice appears.
    advance(0.29);
    EXPECT_FALSE(controller->inputNotice());
    advance(0.02);
    EXPECT_EQ(controller->inputNotice(), missingNotice);
    EXPECT_EQ(suggestedUID(), "BuiltInMicrophoneDevice");
    // Two events were fired, but they led to one refresh and so to one change of the list.
    EXPECT_EQ(lists, 1);

    // A burst of changes: one refresh, 0.3 s after the last of them.
    audioDevices->devices = {builtIn, usbMic};
    audioDevices->fire(AudioSystemProperty::devices);
    advance(0.2);
    audioDevices->fire(AudioSystemProperty::defaultInputDevice);
    // Now 0.4 s after the first event and 0.2 s after the second. The first delay would have ended
    // at 0.3 s, so the old notice still standing proves that the second event restarted it; 0.11 s
    // more reach 0.31 s after the last one.
    advance(0.2);
    EXPECT_EQ(controller->inputNotice(), missingNotice);
    advance(0.11);
    EXPECT_FALSE(controller->inputNotice());
    EXPECT_FALSE(controller->suggestedInput());
    EXPECT_EQ(lists, 2);
    // Unplugging never touched the chosen uid, which is why the return of the device was enough to
    // clear the notice.
    EXPECT_EQ(settings->inputDeviceUID(), "usb-mic");
}

TEST_F(NoticesTest, AcceptingTheSuggestionChoosesItAndTheFollowingRefreshClearsTheNotice) {
    connectDevices({builtIn}, 1);
    settings->setInputDeviceUID("usb-mic");
    // Stored as not chosen, to show at the end that accepting the suggestion does not raise the
    // flag.
    settings->setInputDeviceChosen(false);
    startWatching();
    ASSERT_EQ(suggestedUID(), "BuiltInMicrophoneDevice");
    controller->acceptSuggestedInput();
    EXPECT_EQ(settings->inputDeviceUID(), "BuiltInMicrophoneDevice");
    // The uid is stored at once, but the refresh it causes runs from the queue, so the notice is
    // checked only after settling.
    settle();
    EXPECT_FALSE(controller->inputNotice());
    EXPECT_FALSE(controller->suggestedInput());
    EXPECT_FALSE(settings->inputDeviceChosen());
}

TEST_F(NoticesTest, ADictationFromAMicrophoneUnpluggedSinceTheLastRefreshRecordsFromTheFreshSuggestion) {
    connectDevices({usbMic}, 2);
    settings->setInputDeviceUID("usb-mic");
    startWatching();
    ASSERT_FALSE(controller->suggestedInput());
    // Gone without a word from the system yet.
    connectDevices({builtIn}, 1);
    // The press has to refresh the devices itself, as no event was fired and no time passes: the
    // missing device is noticed and the suggestion is found before the recording starts.
    controller->handlePress(now());
    settle();
    ASSERT_EQ(audio.starts.size(), 1u);
    EXPECT_EQ(audio.starts[0].second, "BuiltInMicrophoneDevice");
    // The recording uses the suggested device for this dictation only; the user's choice stays
    // stored.
    EXPECT_EQ(settings->inputDeviceUID(), "usb-mic");
    EXPECT_EQ(controller->inputNotice(), missingNotice);
}

TEST_F(NoticesTest, TheHostOfAVirtualInputIsTheFirstHostWordInItsName) {
    struct Case {
        std::string deviceName;
        std::vector<platform::RunningApplication> running;
        bool hostRunning;
    };
    // The third row matches through its identifier, because the lowercased name has "ø" where the
    // host word has "o". The last device name but one holds no host word, so even an application
    // of the same name does not count as its host. Missing identifiers and names match nothing.
    const std::vector<Case> cases = {
        {"ZoomAudioDevice", {application("us.zoom.xos", std::nullopt)}, true},
        {"Microsoft Teams Audio", {application(std::nullopt, "Microsoft Teams")}, true},
        {"RODE Connect Virtual", {application("com.rode.RODEConnect", "RØDE Connect")}, true},
        // "loopback" comes before "zoom": a running Zoom is not its host.
        {"Zoom Loopback", {application("us.zoom.xos", "zoom.us")}, false},
        {"Zoom Loopback", {application("com.rogueamoeba.Loopback", "Loopback")}, true},
        {"BlackHole 2ch", {application("com.existential.BlackHole", "BlackHole")}, false},
        {"ZoomAudioDevice", {application(std::nullopt, std::nullopt), application("org.example", "Editor")}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deviceName);
        workspace.running = c.running;
        // The function is static and needs no controller; of the device given here only the name
        // matters for the result.
        EXPECT_EQ(AppController::virtualInputHostRunning({9, "uid", c.deviceName, true}, workspace), c.hostRunning);
    }
}

TEST_F(NoticesTest, TheDeviceListenerCoversTheListAndTheDefaultInputAndGoesWithTheController) {
    startWatching();
    // One listener is for the list of devices and one for the default input.
    EXPECT_EQ(audioDevices->listenerCount(), 2u);
    // A listener left behind would call into a destroyed controller at the next device event.
    controller.reset();
    EXPECT_EQ(audioDevices->listenerCount(), 0u);
}

// MARK: hotkey

TEST_F(NoticesTest, ATapThatCannotBeInstalledIsReportedAndTheNextHotkeyChangeTriesAgain) {
    // Set before the start, so that the very first attempt to install the tap is refused.
    keys.setRefusing(true);
    startWatching();
    EXPECT_FALSE(controller->hotkeyActive());
    const std::string failure = "Globální klávesa není dostupná. Povolte Přístupnost a čtení klávesnice.";
    EXPECT_EQ(controller->lastError(), failure);
    ASSERT_FALSE(errors.events.empty());
    // How often the start tries is left open, but each report must carry the same kind and text
    // and an empty context.
    for (const auto& event : errors.events) {
        EXPECT_EQ(event.kind, "hotkey_failed");
        EXPECT_EQ(event.message, failure);
        EXPECT_TRUE(event.context.empty());
    }

    // Cleared so that the next count covers only the change of the hotkey: one change makes one
    // attempt and one report.
    errors.events.clear();
    settings->setHotkey(HotkeyChoice::rightShift);
    settle();
    EXPECT_EQ(errors.events.size(), 1u);

    errors.events.clear();
    // From here the tap may be installed; the next change of the hotkey succeeds without a
    // restart.
    keys.setRefusing(false);
    settings->setHotkey(HotkeyChoice::rightCommand);
    settle();
    EXPECT_TRUE(controller->hotkeyActive());
    EXPECT_EQ(keys.liveTaps(), 1);
    EXPECT_TRUE(errors.events.empty());
}

TEST_F(NoticesTest, ANewHotkeyReplacesTheTapAndTheSameOneLeavesItAlone) {
    startWatching();
    ASSERT_EQ(keys.createdTaps(), 1);
    settings->setHotkey(HotkeyChoice::rightCommand);
    settle();
    // The number of created taps grows while only one stays alive, so the old tap was removed and
    // not just joined by a new one.
    EXPECT_EQ(keys.createdTaps(), 2);
    EXPECT_EQ(keys.liveTaps(), 1);
    // Neither storing the same key nor checking the permissions again with nothing changed may
    // rebuild a working tap.
    settings->setHotkey(HotkeyChoice::rightCommand);
    permissions->refresh();
    settle();
    EXPECT_EQ(keys.createdTaps(), 2);
}

TEST_F(NoticesTest, LosingAPermissionDuringADictationRemovesTheTapAndCancelsTheDictation) {
    startWatching();
    press();
    settle();
    ASSERT_TRUE(controller->activeID());
    // The changed permission has no effect until the refresh below makes the controller look at
    // it.
    inputMonitoring.setPermitted(false);
    permissions->refresh();
    settle();
    EXPECT_FALSE(controller->hotkeyActive());
    EXPECT_EQ(keys.liveTaps(), 0);
    // Without the tap the release of the key could not be seen any more, so the dictation must not
    // stay open. It is recorded once, as cancelled.
    EXPECT_FALSE(controller->activeID());
    ASSERT_EQ(latency->records().size(), 1u);
    EXPECT_EQ(latency->records().front().outcome, "cancelled");
}

// MARK: meeting applications

TEST_F(NoticesTest, AMeetingLaunchOffersTheMirrorOnlyWhenNothingElseIsGoingOn) {
    struct Case {
        std::string name;
        bool reminder;
        std::optional<std::string> bundle;
        bool dictating;
        Phase mirrorPhase;
        bool offered;
    };
    // The first three rows are offers, and each later row breaks a single condition. A mirror that
    // is only revealing counts as not closed.
    const std::vector<Case> cases = {
        {"zoom", true, "us.zoom.xos", false, Phase::closed, true},
        {"new teams", true, "com.microsoft.teams2", false, Phase::closed, true},
        {"webex", true, "Cisco-Systems.Spark", false, Phase::closed, true},
        {"reminder off", false, "us.zoom.xos", false, Phase::closed, false},
        {"not a meeting", true, "org.example.editor", false, Phase::closed, false},
        {"no identifier", true, std::nullopt, false, Phase::closed, false},
        {"compared exactly", true, "US.ZOOM.XOS", false, Phase::closed, false},
        {"during a dictation", true, "us.zoom.xos", true, Phase::closed, false},
        {"mirror open", true, "us.zoom.xos", false, Phase::live, false},
        {"mirror asking for the camera", true, "us.zoom.xos", false, Phase::revealing, false},
    };
    useConcreteOverlay();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings->setMirrorMeetingReminder(c.reminder);
        mirror.current = c.mirrorPhase;
        // A new controller for each row also forgets the time of the last offer; with the old one,
        // the interval of 15 minutes would refuse the rows after the first.
        startWatching();
        if (c.dictating) {
            press();
            settle();
            ASSERT_TRUE(controller->activeID());
        }
        // Removes toasts that the start or the dictation may have shown, so that only the launch
        // is counted.
        overlay.toasts.clear();
        workspaceEvents.launch(c.bundle);
        // The size must be certain before the first toast is read below.
        ASSERT_EQ(overlay.toasts.size(), c.offered ? 1u : 0u);
        if (c.offered) {
            const auto& toast = overlay.toasts[0];
            EXPECT_EQ(toast.emoji, "📷");
            EXPECT_EQ(toast.title, "Zkontrolovat se před hovorem?");
            EXPECT_EQ(toast.subtitle, "Náhled kamery a mikrofonu, nic se nenahrává.");
            EXPECT_EQ(toast.primary, "Zrcátko");
            EXPECT_FALSE(toast.secondary);
            EXPECT_FALSE(toast.compact);
            EXPECT_FALSE(toast.sticky);
        }
    }
}

TEST_F(NoticesTest, MeetingOffersComeAtMostOnceIn15MinutesAndAnUnavailableOverlayUsesOneUp) {
    startWatching();
    // Without the application's overlay the offer is attempted but not shown.
    workspaceEvents.launch("us.zoom.xos");
    EXPECT_TRUE(overlay.toasts.empty());
    useConcreteOverlay();
    // Exactly 900 s after the attempt that could not be shown. The limit itself still belongs to
    // the interval, so nothing is offered; the next second makes it 901.
    advance(900);
    workspaceEvents.launch("us.zoom.xos");
    EXPECT_TRUE(overlay.toasts.empty());
    advance(1);
    // Another program than the one that used up the interval: the interval is shared by all
    // meeting programs.
    workspaceEvents.launch("com.apple.FaceTime");
    EXPECT_EQ(overlay.toasts.size(), 1u);
    // Refused offers leave the window as it was.
    advance(1000);
    settings->setMirrorMeetingReminder(false);
    workspaceEvents.launch("us.zoom.xos");
    settings->setMirrorMeetingReminder(true);
    // No time passes between the two launches. The one refused by the setting did not start a new
    // interval, so this one is offered at once.
    workspaceEvents.launch("us.zoom.xos");
    EXPECT_EQ(overlay.toasts.size(), 2u);
    // The same programs under their Linux names.
    for (const char* id : {"us.zoom.Zoom", "zoom", "teams-for-linux"}) {
        // One second more than the interval, so each of the three names gets its own offer: 2 + 3
        // = 5 toasts.
        advance(901);
        workspaceEvents.launch(id);
    }
    EXPECT_EQ(overlay.toasts.size(), 5u);
}

TEST_F(NoticesTest, TheOfferOpensTheMirrorWithThePhysicalMicrophonesAndASecondClickClosesIt) {
    useConcreteOverlay();
    // The virtual device stands between the two physical ones, to show that it is left out and the
    // order of the others kept.
    connectDevices({builtIn, blackHole, usbMic}, 1);
    settings->setInputDeviceUID("usb-mic");
    startWatching();
    // The companions open beside the overlay at the placement the setting gives.
    settings->setOverlayPlacement(OverlayPlacement::bottomCenter);
    countdown.panelOpen = true;
    workspaceEvents.launch("us.zoom.xos");
    ASSERT_EQ(overlay.primaries.size(), 1u);
    ASSERT_TRUE(overlay.primaries[0]);
    // Pressing the button runs toggleMirror: it closes the timer's panel, passes on the
    // microphones and opens the mirror with the chosen uid.
    overlay.primaries[0]();
    EXPECT_EQ(countdown.calls, std::vector<std::string>{"close"});
    EXPECT_EQ(mirror.calls, std::vector<std::string>{"open usb-mic"});
    ASSERT_EQ(mirror.mics.size(), 2u);
    EXPECT_EQ(mirror.mics[0].uid, "BuiltInMicrophoneDevice");
    EXPECT_EQ(mirror.mics[1].uid, "usb-mic");
    // The placement was changed after the start, so it must have been read when the button was
    // pressed.
    EXPECT_EQ(mirror.placement, OverlayPlacement::bottomCenter);
    ASSERT_TRUE(mirror.anchor);
    // The mirror holds a function and not a fixed rectangle, so it can ask again where the overlay
    // is.
    EXPECT_EQ(mirror.anchor(), theOverlay().anchorFrame());

    ASSERT_TRUE(theOverlay().onMirrorClick);
    // A click on the overlay runs the same toggle as the button of the toast; with the mirror open
    // it closes it.
    theOverlay().onMirrorClick();
    EXPECT_EQ(mirror.calls, (std::vector<std::string>{"open usb-mic", "close"}));

    // The mirror may ask for its anchor after the controller is gone.
    controller.reset();
    EXPECT_EQ(mirror.anchor(), QRectF());
}

TEST_F(NoticesTest, ThePickedPlacementMovesTheOverlayAndOutlivesARestart) {
    struct Case {
        OverlayPlacement placement;
        bool notch;
        bool vertical;
    };
    // The notch belongs to the top placement alone and the vertical form to the two sides. The
    // overlay's style and its model must both follow the change.
    const std::vector<Case> cases = {
        {OverlayPlacement::bottomCenter, false, false},
        {OverlayPlacement::leftCenter, false, true},
        {OverlayPlacement::rightCenter, false, true},
        {OverlayPlacement::topCenter, true, false},
    };
    useConcreteOverlay();
    // Stored before the start: the overlay takes it, and the start writes nothing back.
    settings->setOverlayPlacement(OverlayPlacement::rightCenter);
    startWatching();
    EXPECT_EQ(theOverlay().placement(), OverlayPlacement::rightCenter);
    EXPECT_FALSE(theOverlay().style().notch);
    EXPECT_EQ(settings->overlayPlacement(), OverlayPlacement::rightCenter);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.placement)));
        // The overlay follows the stored setting and nothing else is called here; the move arrives
        // once the queue has settled.
        settings->setOverlayPlacement(c.placement);
        settle();
        EXPECT_EQ(theOverlay().placement(), c.placement);
        EXPECT_EQ(theOverlay().style().notch, c.notch);
        EXPECT_EQ(theOverlay().model().notch(), c.notch);
        EXPECT_EQ(theOverlay().model().vertical(), c.vertical);
        EXPECT_EQ(settings->overlayPlacement(), c.placement);
    }
    settings->setOverlayPlacement(OverlayPlacement::bottomCenter);
    settle();
    // The controller goes before its overlay is replaced, since it still holds callbacks on the
    // old one.
    controller.reset();
    useConcreteOverlay();
    startWatching();
    // The overlay is a new object that knows nothing of the earlier choice, so the stored setting
    // must decide and must not be overwritten at the start.
    EXPECT_EQ(settings->overlayPlacement(), OverlayPlacement::bottomCenter);
    EXPECT_EQ(theOverlay().placement(), OverlayPlacement::bottomCenter);
    EXPECT_FALSE(theOverlay().model().notch());
}

// MARK: sleep and session switch

TEST_F(NoticesTest, SleepOrASessionSwitchEndsTheDictationRescuingTheTextSoFar) {
    struct Case {
        std::string name;
        std::function<void(platform::FakeWorkspaceEvents&)> event;
        std::optional<std::string> partial;
    };
    // Each event comes with a text and without one. The row with only spaces shows that a draft
    // must hold more than blanks to be rescued.
    const std::vector<Case> cases = {
        {"sleep with text", [](auto& events) { events.sleep(); }, "tohle jsem stihl říct"},
        {"session switch with text", [](auto& events) { events.resignSession(); }, "tohle jsem stihl říct"},
        {"sleep before any text", [](auto& events) { events.sleep(); }, std::nullopt},
        {"sleep with only spaces", [](auto& events) { events.sleep(); }, "   "},
        {"session switch before any text", [](auto& events) { events.resignSession(); }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new provider for each row, set before the controller is made, so that partials of an
        // earlier row cannot reach this dictation.
        provider = std::make_shared<FakeProvider>();
        startWatching();
        // Cleared after the start and before the dictation, so that the records counted below come
        // from this row alone.
        history->clear();
        latency->clear();
        pasteboard.clearContents();
        errors.events.clear();
        dictateWithDraft(c.partial);
        ASSERT_TRUE(controller->activeID());
        c.event(workspaceEvents);
        // Checked without settling: the dictation has to end within the event itself, as the
        // computer may sleep right after it.
        EXPECT_FALSE(controller->activeID());
        ASSERT_EQ(latency->records().size(), 1u);
        // Works out from the row whether there is something to rescue: a partial is needed that
        // has at least one character other than a space.
        const bool rescued = c.partial && c.partial->find_first_not_of(' ') != std::string::npos;
        if (rescued) {
            EXPECT_EQ(latency->records().front().outcome, "error");
            // The user is told where the text went by the added suffix, while the error report
            // below carries the message alone.
            EXPECT_EQ(controller->lastError(), sleepMessage + " " + std::string(AppController::rescuedSuffix));
            ASSERT_EQ(history->entries().size(), 1u);
            EXPECT_EQ(history->entries()[0].method, "recovered");
            // Only a part of the text is looked for, so the test does not fix the form the rescue
            // gives it; the pasteboard must hold exactly what the history has.
            EXPECT_NE(history->entries()[0].text.find("stihl"), std::string::npos);
            EXPECT_EQ(pasteboard.plainText(), history->entries()[0].text);
            ASSERT_EQ(errors.events.size(), 1u);
            EXPECT_EQ(errors.events[0].kind, "dictation_failed");
            EXPECT_EQ(errors.events[0].message, sleepMessage);
        } else {
            EXPECT_EQ(latency->records().front().outcome, "cancelled");
            EXPECT_FALSE(controller->lastError());
            EXPECT_TRUE(history->entries().empty());
            // A cancelled dictation leaves the pasteboard as it was, which here means empty.
            EXPECT_EQ(pasteboard.itemCount(), 0u);
            EXPECT_TRUE(errors.events.empty());
        }
    }
}

TEST_F(NoticesTest, SleepWithoutADictationChangesNothing) {
    startWatching();
    workspaceEvents.sleep();
    workspaceEvents.resignSession();
    settle();
    // With no dictation running neither event leaves a record, so it is not counted as cancelled
    // either.
    EXPECT_TRUE(latency->records().empty());
    EXPECT_EQ(controller->state(), DictationState::idle);
    EXPECT_TRUE(errors.events.empty());
}

// MARK: draft recovery

TEST_F(NoticesTest, ADraftLeftByAnInterruptedRunIsRescuedAtStartAndABlankOneIsDropped) {
    struct Case {
        std::string text;
        bool rescued;
    };
    const std::vector<Case> cases = {{"tohle zůstalo rozdiktované", true}, {"  \n\t ", false}};
    const auto folder = temp.path() / "Tavrin";
    std::filesystem::create_directories(folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        controller.reset();
        history->clear();
        pasteboard.clearContents();
        {
            // The store lives in a block of its own and is gone before the controller starts and
            // reads the same folder. The file is checked first, since otherwise the blank row
            // would pass with nothing stored.
            DictationDraftStore store(folder, 1.0, clock, scheduler);
            store.save(DictationDraft{c.text, clock.wallNow(), "Poznámky", "org.example.notes"});
            ASSERT_TRUE(std::filesystem::exists(store.file()));
        }
        startWatching();
        // The file is gone in both rows: a blank draft is dropped at this start and not kept for
        // the next one.
        EXPECT_FALSE(std::filesystem::exists(folder / "draft.json"));
        EXPECT_FALSE(controller->draft());
        if (c.rescued) {
            ASSERT_EQ(history->entries().size(), 1u);
            const auto& entry = history->entries()[0];
            EXPECT_EQ(entry.outcome, "error");
            EXPECT_EQ(entry.method, "recovered");
            // The application comes from the stored draft and not from the one in front now.
            EXPECT_EQ(entry.applicationName, "Poznámky");
            EXPECT_EQ(entry.applicationBundleID, "org.example.notes");
            EXPECT_NE(entry.text.find("rozdiktované"), std::string::npos);
            // The history, the last text and the pasteboard must all hold the same rescued text.
            EXPECT_EQ(controller->lastTranscript(), entry.text);
            EXPECT_EQ(pasteboard.plainText(), entry.text);
            EXPECT_EQ(controller->lastError(),
                      "Minulé spuštění skončilo uprostřed diktátu. Rozdiktovaný text je ve schránce a v historii.");
        } else {
            EXPECT_TRUE(history->entries().empty());
            EXPECT_FALSE(controller->lastTranscript());
            EXPECT_EQ(pasteboard.itemCount(), 0u);
            EXPECT_FALSE(controller->lastError());
        }
    }
}

// MARK: settings that could not be read

// A slip in the settings file (a trailing comma made by hand) makes every setting its default: the
// start says so once and names the copy kept, an earlier copy staying too; the next start, with the
// file it wrote, says nothing. A draft's notice stays beside it.
TEST_F(NoticesTest, AnUnreadableSettingsFileIsToldOnceAndItsCopyKept) {
    struct Case {
        std::string name;
        bool earlierCopy;
        bool draft;
        std::string told;
    };
    const std::string reset = "Nastavení se nepodařilo načíst, proto platí výchozí nastavení. ";
    // An existing copy is not overwritten: with defaults.json.unreadable already there, the new
    // copy takes the name with 2 in it. In the last row the message about the draft comes first
    // and the one about the settings follows it.
    const std::vector<Case> cases = {
        {"a trailing comma", false, false, reset + "Původní soubor byl odložen jako defaults.json.unreadable."},
        {"a second slip", true, false, reset + "Původní soubor byl odložen jako defaults.json.2.unreadable."},
        {"with a rescued draft", false, true,
         "Minulé spuštění skončilo uprostřed diktátu. Rozdiktovaný text je ve schránce a v historii. " + reset +
             "Původní soubor byl odložen jako defaults.json.unreadable."},
    };
    // The comma before the closing brace is not valid JSON, so the file cannot be read although
    // each of its values is well formed.
    const std::string slip = R"({"credentialMode":"developerKey","hotkey":"rightCommand","onboardingCompleted":true,})";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each row, so that a copy set aside in one row does not change the name
        // used in the next.
        testsupport::TempDir config;
        const auto file = config.path() / "Tavrin" / "defaults.json";
        std::filesystem::create_directories(file.parent_path());
        platform::writeFileAtomically(file, slip);
        if (c.earlierCopy) platform::writeFileAtomically(config.path() / "Tavrin" / "defaults.json.unreadable", "{");
        if (c.draft) {
            const auto folder = temp.path() / "Tavrin";
            std::filesystem::create_directories(folder);
            DictationDraftStore store(folder, 1.0, clock, scheduler);
            store.save(DictationDraft{"tohle zůstalo rozdiktované", clock.wallNow(), "Poznámky", std::nullopt});
        }
        // The controller uses the settings, so it goes before they are replaced.
        controller.reset();
        // The settings refer to this object, which lives only as long as the row. The harness's
        // own defaults are therefore put back at the end of the loop body.
        auto fileDefaults = std::make_unique<platform::FileDefaults>(file);
        settings = std::make_unique<AppSettings>(*fileDefaults, loginItem);
        startWatching();
        EXPECT_EQ(controller->lastError(), c.told);
        EXPECT_EQ(controller->settingsResetNotice(),
                  reset.substr(0, reset.size() - 1) + (c.earlierCopy ? " Původní soubor byl odložen jako defaults.json.2.unreadable."
                                                                     : " Původní soubor byl odložen jako defaults.json.unreadable."));
        const auto aside =
            config.path() / "Tavrin" / (c.earlierCopy ? "defaults.json.2.unreadable" : "defaults.json.unreadable");
        // The copy must hold the user's file unchanged, the slip included, so that it can still be
        // mended by hand.
        EXPECT_EQ(platform::readFile(aside), slip);
        if (c.earlierCopy) {
            // The copy from before keeps its own content.
            EXPECT_EQ(platform::readFile(config.path() / "Tavrin" / "defaults.json.unreadable"), "{");
        }

        // The next start reads the file this one wrote.
        controller.reset();
        // The settings go before the defaults they refer to; the assignment below destroys the old
        // defaults.
        settings.reset();
        fileDefaults = std::make_unique<platform::FileDefaults>(file);
        settings = std::make_unique<AppSettings>(*fileDefaults, loginItem);
        startWatching();
        // The file written in the meantime can be read, so neither the error nor the notice comes
        // back.
        EXPECT_FALSE(controller->lastError());
        EXPECT_FALSE(controller->settingsResetNotice());
        controller.reset();
        // Returns to the harness's defaults before the file's defaults and the folder vanish with
        // the end of the row.
        settings = std::make_unique<AppSettings>(defaults, loginItem);
    }
}

// A change the settings file cannot take is told, once until a write succeeds again; the file the
// user made read-only stays as it was.
TEST_F(NoticesTest, ASettingsChangeThatReachesNoFileIsTold) {
    struct Case {
        std::string name;
        bool readOnly;  // else the folder of the file is a file, so nothing can be written there
        std::string told;
    };
    testsupport::TempDir config;
    const auto file = config.path() / "Tavrin" / "defaults.json";
    const std::vector<Case> cases = {
        {"read-only", true,
         "Soubor nastavení " + file.string() +
             " je jen pro čtení, změny nastavení se do něj neuloží a platí jen do ukončení Velmaru."},
        {"no folder to write in", false,
         "Změnu nastavení se nepodařilo uložit do souboru " + file.string() + ", platí jen do ukončení Velmaru."},
    };
    const std::string stored = R"({"credentialMode":"developerKey","soundFeedback":true})";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both rows use the same path: the first leaves a folder with a read-only file there, and
        // the second needs a plain file under the folder's name.
        std::filesystem::remove_all(config.path() / "Tavrin");
        if (c.readOnly) {
            std::filesystem::create_directories(file.parent_path());
            platform::writeFileAtomically(file, stored);
            // The file can still be read, so the settings load, and only writing them back fails.
            std::filesystem::permissions(file, std::filesystem::perms::owner_read);
        } else {
            // A file stands where the folder should be, so neither the folder nor the settings
            // file in it can be created.
            platform::writeFileAtomically(config.path() / "Tavrin", "");
        }
        controller.reset();
        auto fileDefaults = std::make_unique<platform::FileDefaults>(file);
        settings = std::make_unique<AppSettings>(*fileDefaults, loginItem);
        // The start's own writes fail already: said at the start.
        startWatching();
        EXPECT_EQ(controller->lastError(), c.told);
        // Said once: the next change that fails too adds nothing, and holds for this run.
        controller->setLastError(std::nullopt);
        // This write fails as well, but the failure was already told at the start. The value still
        // has to hold for this run, which the last expectation here checks.
        settings->setSoundFeedback(false);
        settle();
        EXPECT_FALSE(controller->lastError());
        EXPECT_FALSE(settings->soundFeedback());
        // Once a write succeeds again, the next failure is told again.
        if (c.readOnly) {
            EXPECT_EQ(platform::readFile(file), stored) << "the read-only file was replaced";
            std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
            // This write succeeds and ends the silence about failures. The file is then made
            // read-only again, and the following change has to be told anew.
            settings->setDuckingEnabled(true);
            std::filesystem::permissions(file, std::filesystem::perms::owner_read);
            settings->setDuckingEnabled(false);
            settle();
            EXPECT_EQ(controller->lastError(), c.told);
        }
        controller.reset();
        // Put back before the row ends, because the settings refer to defaults that are destroyed
        // with it.
        settings = std::make_unique<AppSettings>(defaults, loginItem);
    }
}

// MARK: sign-in

TEST_F(NoticesTest, SigningInClearsOnlyTheSignInPrompt) {
    // The prompt is compared as a whole: with one space added it counts as another message and
    // stays, as does any unrelated error.
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases = {
        {std::string(AppController::signInPrompt), std::nullopt},
        {std::string("Spojení selhalo."), std::string("Spojení selhalo.")},
        {std::string(AppController::signInPrompt) + " ", std::string(AppController::signInPrompt) + " "},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [before, after] : cases) {
        SCOPED_TRACE(before.value_or("<none>"));
        // Set without announcing a change, so the controller starts signed out; setPhase below is
        // what announces the sign-in.
        account.current = AccountPhase{AccountPhase::Kind::signedOut, ""};
        startWatching();
        // Set after the start, so that whatever the start itself reported is replaced by the
        // message of the row.
        controller->setLastError(before);
        account.setPhase(AccountPhase{AccountPhase::Kind::signedIn, ""});
        settle();
        EXPECT_EQ(controller->lastError(), after);
    }
}

// MARK: keep-awake and the countdown timer

TEST_F(NoticesTest, KeepAwakeStopsAndTheLidApprovalReachTheOverlayAsToasts) {
    useConcreteOverlay();
    KeepAwake& awake = useKeepAwake();
    startWatching();

    // The rig's helper waits for approval, so the start itself brings up the first toast.
    awake.start(KeepAwakePolicy::Duration::twoHours);
    ASSERT_EQ(overlay.toasts.size(), 1u);
    const OverlayToast lid = overlay.toasts[0];
    EXPECT_EQ(lid.emoji, "☕");
    EXPECT_EQ(lid.title, "Teď nespí jen s otevřeným víkem");
    EXPECT_EQ(lid.subtitle, "Pro zavřené víko musí správce počítače povolit službu Velmar.");
    EXPECT_EQ(lid.primary, "Otevřít");
    EXPECT_FALSE(lid.compact);
    EXPECT_FALSE(lid.sticky);
    ASSERT_TRUE(overlay.primaries[0]);
    // Pressing the button has to open the settings page, and the fake records which one was asked
    // for.
    overlay.primaries[0]();
    EXPECT_EQ(systemSettings.opened, std::vector<std::string>{std::string(platform::loginItemsSettingsURL)});

    awake.stop(StopReason::lowBattery);
    ASSERT_EQ(overlay.toasts.size(), 2u);
    EXPECT_EQ(overlay.toasts[1].title, "Baterie pod 15 %, počítač zase může spát");

    // The user's own stop is not announced.
    awake.start(KeepAwakePolicy::Duration::oneHour);
    awake.stop();
    // The third toast is the approval notice of the second start, as the next line confirms; the
    // stop, which gives no reason, added none.
    EXPECT_EQ(overlay.toasts.size(), 3u);
    EXPECT_EQ(overlay.toasts[2].title, lid.title);
}

TEST_F(NoticesTest, AMissingAwakeHelperReachesTheOverlayWithTheInstallCommand) {
    useConcreteOverlay();
    KeepAwake& awake = useKeepAwake();
    // Without a stored status, and with a registration that fails because the unit does not exist,
    // the helper counts as missing and no longer as waiting for approval.
    rig->daemon.statuses.clear();
    rig->daemon.registerFailure = "Unit cz.tavrin.test.awake.socket does not exist.";
    startWatching();

    awake.start(KeepAwakePolicy::Duration::twoHours);
    ASSERT_EQ(overlay.toasts.size(), 1u);
    const OverlayToast& missing = overlay.toasts[0];
    EXPECT_EQ(missing.title, "Pomocníka pro zavřené víko nainstalujete ve složce se zdroji Velmaru:");
    EXPECT_EQ(missing.subtitle, "sudo scripts/install-awake-helper");
    // No button: the command is shown for the user to run.
    EXPECT_FALSE(missing.primary);
    EXPECT_FALSE(missing.sticky);
}

TEST_F(NoticesTest, AKeepAwakeStopShowsItsReasonCompactly) {
    startWatching();
    const std::vector<std::pair<StopReason, std::string>> cases = {{StopReason::lowBattery, "🪫"},
                                                                   {StopReason::expired, "😴"}};
    for (const auto& [reason, emoji] : cases) {
        overlay.toasts.clear();
        // Called directly and without the concrete overlay, because the toast needs only the
        // overlay port of the harness.
        controller->showKeepAwakeStopped(reason);
        ASSERT_EQ(overlay.toasts.size(), 1u);
        const auto& toast = overlay.toasts[0];
        EXPECT_EQ(toast.emoji, emoji);
        EXPECT_EQ(toast.title, KeepAwakePolicy::message(reason));
        EXPECT_FALSE(toast.subtitle);
        EXPECT_FALSE(toast.primary);
        EXPECT_TRUE(toast.compact);
        EXPECT_FALSE(toast.sticky);
    }
    overlay.toasts.clear();
    // No reason means that the stop was asked for, and such a stop is not announced.
    controller->showKeepAwakeStopped(std::nullopt);
    EXPECT_TRUE(overlay.toasts.empty());
}

TEST_F(NoticesTest, WithoutLoginItemSettingsTheRequestIsLoggedAsUnavailable) {
    startWatching();
    systemSettings.result = false;
    controller->openLoginItemsSettings();
    EXPECT_EQ(systemSettings.opened, std::vector<std::string>{std::string(platform::loginItemsSettingsURL)});
}

TEST_F(NoticesTest, TheTimersEventsDriveTheOverlayAndItsEndRingsAStickyToast) {
    useConcreteOverlay();
    startWatching();
    auto& model = theOverlay().model();

    ASSERT_TRUE(countdown.onOpenChange);
    countdown.onOpenChange(true);
    EXPECT_TRUE(model.timerOpen());
    countdown.running = true;
    countdown.fraction = 0.25;
    // The callback carries no values, so the controller has to read them from the timer; they are
    // set just before it is called.
    countdown.onRunningChange();
    EXPECT_TRUE(model.timerRunning());
    EXPECT_DOUBLE_EQ(model.timerProgress(), 0.25);
    countdown.onAlarmChange(true);
    EXPECT_TRUE(model.timerRinging());
    // The time left is rounded up to whole seconds: 64.2 becomes 65, shown as 01:05.
    countdown.secondsLeft = 64.2;
    EXPECT_EQ(theOverlay().timerStatus(), "01:05");

    countdown.ringing = true;
    countdown.onFinished();
    ASSERT_EQ(overlay.toasts.size(), 1u);
    const auto& toast = overlay.toasts[0];
    EXPECT_EQ(toast.emoji, "⏰");
    EXPECT_EQ(toast.title, "Čas vypršel");
    EXPECT_FALSE(toast.subtitle);
    EXPECT_EQ(toast.primary, "Vypnout");
    EXPECT_FALSE(toast.compact);
    EXPECT_TRUE(toast.sticky);
    // The button stops the alarm of the timer, which is all it does here.
    overlay.primaries[0]();
    EXPECT_EQ(countdown.alarmsStopped, 1);

    ASSERT_TRUE(mirror.onOpenChange);
    mirror.onOpenChange(true);
    EXPECT_TRUE(model.mirrorOpen());
    // A microphone picked in the mirror goes straight into the settings, so it also applies to
    // later dictations.
    mirror.onPickMic("usb-mic");
    EXPECT_EQ(settings->inputDeviceUID(), "usb-mic");

    countdown.calls.clear();
    mirror.calls.clear();
    // Once a dictation is shown, both companions are closed to leave the overlay to it.
    theOverlay().onDictationShown();
    EXPECT_EQ(mirror.calls, std::vector<std::string>{"close"});
    EXPECT_EQ(countdown.calls, std::vector<std::string>{"close"});
}

TEST_F(NoticesTest, ATimerClickSilencesTheAlarmClosesTheOpenPanelOrOpensItAtTheOverlay) {
    struct Case {
        bool ringing;
        bool open;
        std::vector<std::string> calls;
    };
    // In the first row the timer rings with its panel open. The click only stops the alarm;
    // closing the panel takes another click, which is the second row.
    const std::vector<Case> cases = {
        {true, true, {"stopAlarm"}},
        {false, true, {"close"}},
        {false, false, {"open"}},
    };
    useConcreteOverlay();
    startWatching();
    settings->setOverlayPlacement(OverlayPlacement::bottomCenter);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.calls[0]);
        countdown.ringing = c.ringing;
        countdown.panelOpen = c.open;
        countdown.calls.clear();
        mirror.calls.clear();
        countdown.openedAt.reset();
        theOverlay().onTimerClick();
        // The mirror is closed on each click, even when the click only silences the alarm.
        EXPECT_EQ(mirror.calls, std::vector<std::string>{"close"});
        EXPECT_EQ(countdown.calls, c.calls);
        if (c.calls[0] == "open") {
            ASSERT_TRUE(countdown.openedAt);
            // Opened at the overlay's place at the moment of the click and with the placement
            // stored by then.
            EXPECT_EQ(countdown.openedAt->first, theOverlay().anchorFrame());
            EXPECT_EQ(countdown.openedAt->second, OverlayPlacement::bottomCenter);
        }
    }
}

// MARK: network and the controller's end

TEST_F(NoticesTest, NetworkReportsFromTheMonitorsThreadReachTheControllerOnTheMainQueue) {
    startWatching();
    EXPECT_EQ(network.starts, 1);
    // Once the thread is joined, the report waits in the main queue but has not run, so the
    // controller is still online; settling runs it. Joining first makes the order certain.
    std::thread([this] { network.report(false); }).join();
    EXPECT_FALSE(controller->isOffline());
    settle();
    EXPECT_TRUE(controller->isOffline());
    // The monitor may still report after the controller is gone. The task finds its token expired
    // and must not touch the destroyed object.
    controller.reset();
    std::thread([this] { network.report(false); }).join();
    settle();
}

TEST_F(NoticesTest, ANudgeButtonOpensItsSettingsPaneOrStartsADictation) {
    useConcreteOverlay();
    startWatching();
    struct Case {
        NudgeAction action;
        std::vector<std::string> shown;
        bool dictates;
    };
    // The row that starts a dictation has to come last: the loop never ends it, and the rows
    // before expect none to be active.
    const Case cases[] = {
        {NudgeAction::none, {}, false},
        {NudgeAction::openSettings, {"settings dictation"}, false},
        {NudgeAction::openAccount, {"settings account"}, false},
        {NudgeAction::dictate, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.action));
        windows.shown.clear();
        theOverlay().showNudge("Tip", true, c.action);
        ASSERT_TRUE(theOverlay().model().nudgeVisible());
        // The same callback is called for each action, so it is the stored action that decides
        // what happens. The nudge closes in every case.
        theOverlay().model().onNudgeDictate();
        settle();
        EXPECT_FALSE(theOverlay().model().nudgeVisible());
        EXPECT_EQ(windows.shown, c.shown);
        EXPECT_EQ(controller->activeID().has_value(), c.dictates);
    }
}

TEST_F(NoticesTest, TheControllerLeavesNoCallbackBehindInObjectsThatOutliveIt) {
    useConcreteOverlay();
    KeepAwake& awake = useKeepAwake();
    startWatching();
    // A second start must change nothing: the workspace events stay started once.
    controller->start();
    EXPECT_EQ(workspaceEvents.starts, 1);

    auto& o = theOverlay();
    // Each entry looks at its callback when it is called and not when the table is built, so the
    // same table can show that all are set now and all are empty once the controller is gone.
    const std::vector<std::pair<std::string, std::function<bool()>>> callbacks = {
        {"overlay learn", [&] { return bool(o.onLearn); }},
        {"overlay unlearn", [&] { return bool(o.onUnlearn); }},
        {"overlay cancel", [&] { return bool(o.onCancel); }},
        {"overlay mirror click", [&] { return bool(o.onMirrorClick); }},
        {"overlay dictation shown", [&] { return bool(o.onDictationShown); }},
        {"overlay timer click", [&] { return bool(o.onTimerClick); }},
        {"overlay timer status", [&] { return bool(o.timerStatus); }},
        {"overlay awake click", [&] { return bool(o.onAwakeClick); }},
        {"overlay nudge dismiss", [&] { return bool(o.onNudgeDismiss); }},
        {"overlay nudge dictate", [&] { return bool(o.onNudgeDictate); }},
        {"overlay nudge settings", [&] { return bool(o.onNudgeOpenSettings); }},
        {"overlay nudge account", [&] { return bool(o.onNudgeOpenAccount); }},
        {"timer open", [&] { return bool(countdown.onOpenChange); }},
        {"timer running", [&] { return bool(countdown.onRunningChange); }},
        {"timer finished", [&] { return bool(countdown.onFinished); }},
        {"timer alarm", [&] { return bool(countdown.onAlarmChange); }},
        {"mirror open", [&] { return bool(mirror.onOpenChange); }},
        {"mirror microphone", [&] { return bool(mirror.onPickMic); }},
        {"keep-awake stopped", [&] { return bool(awake.onStopped); }},
        {"keep-awake approval", [&] { return bool(awake.onNeedsApproval); }},
        {"keep-awake helper missing", [&] { return bool(awake.onHelperMissing); }},
        {"launched", [&] { return bool(workspaceEvents.onApplicationLaunched); }},
        {"will sleep", [&] { return bool(workspaceEvents.onWillSleep); }},
        {"session resigned", [&] { return bool(workspaceEvents.onSessionResignActive); }},
    };
    for (const auto& [name, isSet] : callbacks) {
        EXPECT_TRUE(isSet()) << name;
    }
    // A copy kept elsewhere answers nothing once the controller is gone.
    auto learn = o.onLearn;
    auto finished = countdown.onFinished;
    // The overlay, the timer, the mirror, the keep-awake object and the workspace events all
    // outlive the controller, so its end has to clear what it set on them.
    controller.reset();
    for (const auto& [name, isSet] : callbacks) {
        EXPECT_FALSE(isSet()) << name;
    }
    // Clearing the members does not reach a copy made earlier, so the copy itself must notice the
    // end of the controller: one returns an empty list, the other shows no toast.
    EXPECT_TRUE(learn("původní", "upravený").empty());
    finished();
    EXPECT_TRUE(overlay.toasts.empty());
}

}  // namespace
}  // namespace velmar::controllertest
