/*
 * Turns events around a dictation into controller state and into notices: network reports, device
 * changes, a draft left behind, unusable settings files, sleep and meeting launches. A device
 * change passes through a delayed task into refreshInputDevices, which compares with the stored
 * state and emits signals only for what differs. Offers, timer and keep-awake events end as toasts
 * on the overlay. The network monitor, the mirror and the timer are optional pointers checked for
 * null, and the callbacks given to the overlay, the mirror and the monitor are guarded against
 * outliving the controller.
 */
#include "app/controller/app_controller.h"

#include <algorithm>
#include <array>

#include "app/overlay/overlay_controller.h"
#include "app/settings/app_settings.h"
#include "app/stores/history_store.h"
#include "core/policies/line_timer_policy.h"
#include "platform/text/text.h"

namespace velmar {

namespace {

constexpr std::string_view builtInMicrophoneUID = "BuiltInMicrophoneDevice";
// Looked for in this order in the lowercased name of a virtual input.
constexpr std::array<std::string_view, 4> virtualInputHosts = {"rode", "loopback", "zoom", "teams"};
// Seconds without a further device change before the list is read again.
constexpr double inputRefreshDelay = 0.3;
// An offer exactly 900 s after the last one is still refused, because the check below uses <=.
constexpr auto meetingOfferInterval = std::chrono::seconds(900);
constexpr std::string_view missingInputNotice = "Vybraný mikrofon není připojen.";
constexpr std::string_view recoveredDraftMessage =
    "Minulé spuštění skončilo uprostřed diktátu. Rozdiktovaný text je ve schránce a v historii.";

}  // namespace

// MARK: network

void AppController::startNetworkMonitor() {
    platform::NetworkMonitor* monitor = services_.network;
    if (!monitor) {
        return;
    }
    // Reports come on the monitor's own thread; only the queue and the token may be touched there.
    monitor->start([this, queue = &services_.mainQueue, alive = std::weak_ptr<bool>(alive_)](bool online) {
        // The token is checked inside the posted task, on the main queue, and not when the report
        // arrives: the controller may go while the task waits. The captured this is used only
        // after the lock has succeeded.
        queue->post([this, alive, online] {
            if (alive.lock()) {
                applyNetworkState(online);
            }
        });
    });
}

// MARK: input devices

void AppController::refreshInputDevices() {
    const AudioInputDevices* devices = services_.inputDevices;
    if (!devices) {
        return;
    }
    // The list and the default are stored before anything is decided, since the rest of the method
    // reads the members. A refresh that finds no difference emits nothing.
    auto listed = devices->list();
    if (listed != inputDevices_) {
        inputDevices_ = std::move(listed);
        emit inputDevicesChanged();
    }
    auto systemDefault = devices->defaultInput();
    if (systemDefault != defaultInput_) {
        defaultInput_ = std::move(systemDefault);
        emit defaultInputChanged();
    }

    // The built-in microphone wins, otherwise the first physical device, and with virtual devices
    // alone it stays empty. For a USB microphone followed by the built-in one, the loop first
    // takes the USB one, then replaces it and stops.
    std::optional<AudioInputDevice> fallback;
    for (const auto& device : inputDevices_) {
        if (device.isVirtual) {
            continue;
        }
        if (device.uid == builtInMicrophoneUID) {
            fallback = device;
            break;
        }
        if (!fallback) {
            fallback = device;
        }
    }

    auto& settings = services_.settings;
    // Both start empty on each refresh, so a problem that has gone away clears the old notice and
    // suggestion at the end.
    std::optional<std::string> notice;
    std::optional<AudioInputDevice> suggestion;
    // An empty uid stands for the system's default input. The default is looked at only in that
    // case; a chosen uid is judged by its own presence in the list.
    if (const std::string chosen = settings.inputDeviceUID(); !chosen.empty()) {
        const bool connected = std::any_of(inputDevices_.begin(), inputDevices_.end(),
                                           [&chosen](const AudioInputDevice& device) { return device.uid == chosen; });
        if (!connected) {
            // The chosen uid stays in the settings, so the notice goes away by itself once the
            // device is back.
            notice = std::string(missingInputNotice);
            suggestion = fallback;
        }
    } else if (defaultInput_ && defaultInput_->isVirtual) {
        // A copy, so the name stays usable for the notice even if the writes to the settings below
        // lead to defaultInput_ being replaced.
        const AudioInputDevice virtualDefault = *defaultInput_;
        // Switching without asking needs three things: no input chosen so far, a physical
        // microphone to switch to and no running host of the virtual input. If one is missing, the
        // user gets a notice and, where there is a fallback, a suggestion.
        if (!settings.inputDeviceChosen() && fallback &&
            !virtualInputHostRunning(virtualDefault, services_.workspace)) {
            settings.setInputDeviceUID(fallback->uid);
            // Kept apart from the uid: when the uid is emptied later, the flag leads to the notice
            // and not to another switch.
            settings.setInputDeviceChosen(true);
            notice = "Systémový vstup „" + virtualDefault.name +
                     "“ je virtuální a bez běžící aplikace mlčí – vybrali jsme „" + fallback->name +
                     "“. Změníte v nastavení.";
        } else {
            notice = "Výchozí vstup „" + virtualDefault.name +
                     "“ je virtuální zařízení – bez hostitelského softwaru posílá ticho.";
            suggestion = fallback;
        }
    }
    if (notice != inputNotice_) {
        inputNotice_ = std::move(notice);
        emit inputNoticeChanged();
    }
    // Compared apart from the notice, since the suggestion can change under the same text, for
    // example when the built-in microphone appears while the chosen one is still missing.
    if (suggestion != suggestedInput_) {
        suggestedInput_ = std::move(suggestion);
        emit suggestedInputChanged();
    }
}

void AppController::scheduleInputRefresh() {
    // A plug-in changes the list and the default several times; only the last change refreshes.
    inputRefreshTask_.cancel();
    inputRefreshTask_ = tasks_.start([this](std::stop_token stop) { return runInputRefresh(std::move(stop)); });
}

platform::Task<void> AppController::runInputRefresh(std::stop_token stop) {
    co_await sleepFor(inputRefreshDelay);
    // A cancelled task may still wake from its sleep; without this check each change of a burst
    // would cause its own refresh.
    if (stop.stop_requested()) {
        co_return;
    }
    refreshInputDevices();
}

// Picks the first host word found in the device name and then looks for that word alone among the
// running applications. A name with both "zoom" and "loopback" belongs to "loopback", which stands
// earlier in the list.
bool AppController::virtualInputHostRunning(const AudioInputDevice& device, platform::Workspace& workspace) {
    const std::string name = platform::text::lowercased(device.name);
    const auto host = std::find_if(virtualInputHosts.begin(), virtualInputHosts.end(),
                                   [&name](std::string_view word) { return name.find(word) != std::string::npos; });
    // A virtual input without a known word counts as having no running host, which allows the
    // automatic switch.
    if (host == virtualInputHosts.end()) {
        return false;
    }
    const std::vector<std::string> words{std::string(*host)};
    const auto running = workspace.runningApplications();
    return std::any_of(running.begin(), running.end(), [&words](const platform::RunningApplication& application) {
        return applicationMatchesHost(application, words);
    });
}

// Looks for a host word anywhere in the identifier or the name. Only the application's texts are
// lowercased here, so the words must come in lowercase. A missing identifier or name becomes an
// empty text, in which no word is found.
bool AppController::applicationMatchesHost(const platform::RunningApplication& application,
                                           const std::vector<std::string>& hosts) {
    const std::string bundle = platform::text::lowercased(application.bundleIdentifier.value_or(""));
    const std::string name = platform::text::lowercased(application.localizedName.value_or(""));
    return std::any_of(hosts.begin(), hosts.end(), [&](const std::string& host) {
        return bundle.find(host) != std::string::npos || name.find(host) != std::string::npos;
    });
}

void AppController::acceptSuggestedInput() {
    // The inputDeviceUID subscription refreshes and finds the device chosen.
    if (suggestedInput_) {
        // Only the uid is written; inputDeviceChosen keeps its value.
        services_.settings.setInputDeviceUID(suggestedInput_->uid);
    }
}

// MARK: draft left by an interrupted run

void AppController::recoverDraft() {
    // Taking the draft also removes its file, so a draft, blank or not, is dealt with at one start
    // only.
    auto left = drafts_->take();
    if (!left || left->isEmpty()) {
        return;
    }
    // rescueDraftText takes no argument, so the draft goes into the member for the length of the
    // rescue; the history entry reads its application from there too.
    draft_ = std::move(left);
    if (auto text = rescueDraftText()) {
        services_.history.add(*text, "error", "recovered", draft_->applicationName, draft_->applicationBundleID);
        setLastTranscript(*text);
        copyToPasteboard(*text);
        setLastError(std::string(recoveredDraftMessage));
        log_.log(platform::LogLevel::notice, "recovered a draft from the previous launch");
    }
    // Cleared with or without a rescued text, because interruptForSleep reads draft_ to choose
    // between a failure and a plain cancel.
    draft_.reset();
}

std::string AppController::unreadableSettingsMessage(const platform::Defaults::UnreadableFile& file) {
    std::string message = "Nastavení se nepodařilo načíst, proto platí výchozí nastavení. ";
    // A file moved aside is named by its new file name alone; one that stayed in place is given
    // with its whole path.
    if (file.setAsideAs) {
        return message + "Původní soubor byl odložen jako " + file.setAsideAs->filename().string() + ".";
    }
    return message + "Soubor " + file.file.string() + " zůstal, jak byl, a změny nastavení se do něj neuloží.";
}

void AppController::reportUnreadableSettings() {
    const auto unreadable = services_.settings.defaults().takeUnreadableFile();
    if (!unreadable) return;
    // Beside the notice of a rescued draft, should there be one.
    std::string message = lastError_ ? *lastError_ + " " : std::string();
    settingsResetNotice_ = unreadableSettingsMessage(*unreadable);
    // Taken from the same value that picks the text above, so the flag and the message agree.
    unreadableKeptInPlace_ = !unreadable->setAsideAs;
    emit settingsResetNoticeChanged();
    // The last error joins an earlier message with this one, while settingsResetNotice_ holds only
    // the part about the settings.
    setLastError(message + *settingsResetNotice_);
    log_.log(platform::LogLevel::notice, "the settings file could not be read; the user was told");
}

std::string AppController::unstoredSettingsMessage(const platform::Defaults::WriteFailure& failure) {
    if (failure.readOnly) {
        return "Soubor nastavení " + failure.file.string() +
               " je jen pro čtení, změny nastavení se do něj neuloží a platí jen do ukončení Velmaru.";
    }
    return "Změnu nastavení se nepodařilo uložit do souboru " + failure.file.string() +
           ", platí jen do ukončení Velmaru.";
}

QString AppController::settingsResetNoticeText() const {
    // An empty text stands for no notice.
    return settingsResetNotice_ ? QString::fromStdString(*settingsResetNotice_) : QString();
}

void AppController::reportUnstoredSettings(const platform::Defaults::WriteFailure& failure) {
    setLastError(unstoredSettingsMessage(failure));
    log_.log(platform::LogLevel::notice, "a settings change could not be stored; the user was told");
}

// MARK: workspace events

const std::set<std::string, std::less<>>& AppController::meetingBundleIDs() {
    // Built at the first call and then shared. Identifiers are compared exactly, case included,
    // which is why "Zoom" and "zoom" both have an entry.
    static const std::set<std::string, std::less<>> identifiers{
        "us.zoom.xos",         "com.microsoft.teams2",       "com.microsoft.teams",
        "com.apple.FaceTime",  "com.cisco.webexmeetingsapp", "Cisco-Systems.Spark",
        // The same programs on Linux: desktop-file ids and window classes.
        "Zoom", "zoom", "us.zoom.Zoom", "teams-for-linux", "com.github.IsmaelMartinez.teams_for_linux", "webex",
        "Webex",
    };
    return identifiers;
}

void AppController::offerMirrorForMeeting(const std::optional<std::string>& bundleID) {
    if (!bundleID || !services_.settings.mirrorMeetingReminder()) {
        return;
    }
    if (!meetingBundleIDs().contains(*bundleID)) {
        return;
    }
    // Without a mirror there is nothing to offer.
    CameraMirrorPort* mirror = services_.mirror;
    if (activeID_ || !mirror || mirror->phase() != CameraMirrorPort::Phase::closed) {
        return;
    }
    const auto now = clock_.wallNow();
    if (lastMeetingOffer_ && now - *lastMeetingOffer_ <= meetingOfferInterval) {
        return;
    }
    // Recorded before the overlay is looked up, so an offer that cannot be shown uses up the
    // interval too. The refusals above return earlier and leave the time as it was.
    lastMeetingOffer_ = now;
    if (!overlayController()) {
        return;
    }
    OverlayToast toast;
    toast.emoji = "\U0001F4F7";
    toast.title = "Zkontrolovat se před hovorem?";
    toast.subtitle = "Náhled kamery a mikrofonu, nic se nenahrává.";
    toast.primary = "Zrcátko";
    services_.overlay.showToast(toast, whileAlive([this] { toggleMirror(); }));
}

void AppController::interruptForSleep(const std::string& message) {
    // The release of a key held into the sleep or away from the session may never come.
    if (heldPressAt_) {
        dropHeldPress();
    }
    if (!activeID_) {
        return;
    }
    if (draft_ && !draft_->isEmpty()) {
        // The failure path rescues the draft into the pasteboard and the history.
        reportFailure(message, *activeID_);
        return;
    }
    // Nothing but blanks was recognised so far, so there is nothing to rescue, and the dictation
    // ends as cancelled and without an error.
    cancel();
}

// MARK: companions

OverlayController* AppController::overlayController() { return services_.overlay.overlayController(); }

void AppController::toggleMirror() {
    OverlayController* overlay = overlayController();
    CameraMirrorPort* mirror = services_.mirror;
    if (!overlay || !mirror) {
        return;
    }
    // The timer and the mirror both open at the overlay's anchor, so each closes the other first;
    // handleTimerClick does the reverse.
    if (services_.timer) {
        services_.timer->close();
    }
    std::vector<AudioInputDevice> microphones;
    std::copy_if(inputDevices_.begin(), inputDevices_.end(), std::back_inserter(microphones),
                 [](const AudioInputDevice& device) { return !device.isVirtual; });
    // The list has to be set before the open below; a click that closes the mirror updates it as
    // well.
    mirror->setMics(std::move(microphones));
    if (mirror->phase() != CameraMirrorPort::Phase::closed) {
        mirror->close();
        return;
    }
    auto& settings = services_.settings;
    // The mirror keeps this callback and may ask again at any time. Once the controller is gone,
    // whileAlive returns an empty rectangle and does not touch the overlay.
    mirror->open(whileAlive([overlay] { return overlay->anchorFrame(); }), settings.overlayPlacement(),
                 settings.inputDeviceUID());
}

void AppController::handleTimerClick() {
    if (services_.mirror) {
        services_.mirror->close();
    }
    CountdownTimerPort* timer = services_.timer;
    if (!timer) {
        return;
    }
    // Ringing is tested before open, as both can hold at once: the click then stops the alarm and
    // leaves the panel open.
    if (timer->isRinging()) {
        timer->stopAlarm();
    } else if (timer->isOpen()) {
        timer->close();
    } else if (OverlayController* overlay = overlayController()) {
        timer->open(overlay->anchorFrame(), services_.settings.overlayPlacement());
    }
}

void AppController::showKeepAwakeStopped(std::optional<KeepAwakePolicy::StopReason> reason) {
    // A stop the user or the program asked for needs no notice.
    if (!reason) {
        return;
    }
    OverlayToast toast;
    toast.emoji = *reason == KeepAwakePolicy::StopReason::lowBattery ? "\U0001FAAB" : "\U0001F634";
    toast.title = KeepAwakePolicy::message(*reason);
    toast.compact = true;
    services_.overlay.showToast(toast);
}

void AppController::showLidApprovalNotice() {
    OverlayToast toast;
    toast.emoji = "\u2615";
    toast.title = "Teď nespí jen s otevřeným víkem";
    // The helper is a system service here; enabling it takes an administrator.
    toast.subtitle = "Pro zavřené víko musí správce počítače povolit službu Velmar.";
    toast.primary = "Otevřít";
    services_.overlay.showToast(toast, whileAlive([this] { openLoginItemsSettings(); }));
}

void AppController::showHelperMissingNotice(const std::string& title, const std::string& command) {
    OverlayToast toast;
    toast.emoji = "\u2615";
    toast.title = title;
    // The command is shown as text, and the toast has no button: running it is left to the user.
    toast.subtitle = command;
    services_.overlay.showToast(toast);
}

void AppController::openLoginItemsSettings() {
    platform::SystemSettings* system = services_.systemSettings;
    // A missing service and a failed open end the same way, in one logged error.
    if (!system || !system->open(std::string(platform::loginItemsSettingsURL))) {
        log_.error("the settings of the login items cannot be opened");
    }
}

void AppController::showTimeUpToast() {
    OverlayToast toast;
    toast.emoji = "\u23F0";
    toast.title = "Čas vypršel";
    toast.primary = "Vypnout";
    toast.sticky = true;
    services_.overlay.showToast(toast, whileAlive([this] {
        // The timer is looked up when the button is pressed, not when the toast is shown.
        if (services_.timer) {
            services_.timer->stopAlarm();
        }
    }));
}

}  // namespace velmar
