/*
 * Keeps three permission flags in step with the system and opens the settings panes where they are
 * granted. Ticks, activations and microphone answers all lead to refresh, which compares fresh
 * readings with the stored flags, adjusts the polling and emits the signals. The timer re-arms
 * itself, and its interval depends on whether all flags are set. Callbacks check a shared life
 * token before they touch the manager.
 */
#include "app/controller/permission_manager.h"

#include <string>
#include <utility>

namespace velmar {

namespace {

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Whether `text` may follow the pane address's "?" in a URL (RFC 3986): query characters, then
// at most one "#" with a fragment, percent escapes complete.
bool formsQuery(std::string_view text) {
    // Letters and digits are tested separately below; "%" and "#" have their own branches and so
    // are not listed.
    constexpr std::string_view allowed = "-._~!$&'()*+,;=:@/?";
    bool inFragment = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // In "50%2" the sign is at index 2 and the size is 4, so 2 + 2 reaches the end and the
            // escape is incomplete.
            if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) return false;
            i += 2;
        } else if (c == '#') {
            if (inFragment) return false;
            inFragment = true;
        } else if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) &&
                   allowed.find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

}  // namespace

PermissionManager::PermissionManager(Services services, QObject* parent) : QObject(parent), services_(services) {
    refresh();
    // With something missing, refresh flips nothing and arms no timer, so this call is needed.
    // After a flip it only replaces the timer just armed.
    schedulePolling();
    observer_ = services_.activation.observe([alive = std::weak_ptr(alive_), this] {
        if (alive.lock()) refresh();
    });
}

PermissionManager::~PermissionManager() {
    // From here on the weak pointers held by callbacks no longer lock.
    alive_.reset();
    timer_.cancel();
}

void PermissionManager::refresh() {
    // Taken before the flags are overwritten, as allGranted is computed from them.
    const bool wasAllGranted = allGranted();
    const bool microphone = services_.microphone.status() == platform::MicrophoneAuthorization::authorized;
    const bool accessibility = services_.accessibility.isTrusted();
    const bool inputMonitoring = services_.inputMonitoring.canListen();

    const bool microphoneChanges = microphone != microphone_;
    const bool accessibilityChanges = accessibility != accessibility_;
    const bool inputMonitoringChanges = inputMonitoring != inputMonitoring_;
    microphone_ = microphone;
    accessibility_ = accessibility;
    inputMonitoring_ = inputMonitoring;
    const bool allGrantedFlips = allGranted() != wasAllGranted;
    // Polling is changed before the signals, so listeners run with the new interval already in
    // force.
    if (allGrantedFlips) schedulePolling();

    // Announced once every flag holds its new value, so a listener reads a consistent state.
    if (microphoneChanges) emit microphoneChanged();
    if (accessibilityChanges) emit accessibilityChanged();
    if (inputMonitoringChanges) emit inputMonitoringChanged();
    if (allGrantedFlips) emit allGrantedChanged();
}

void PermissionManager::schedulePolling() {
    timer_.cancel();
    armTick(allGranted() ? pollingIntervalWhileGranted : pollingIntervalWhileMissing);
}

void PermissionManager::armTick(std::chrono::milliseconds interval) {
    timer_ = services_.scheduler.schedule(interval, [alive = std::weak_ptr(alive_), this, interval] {
        if (!alive.lock()) return;
        // A repeating timer: the next tick is due one interval on, unless this refresh
        // reschedules.
        armTick(interval);
        // Comes after the re-arm: a flip cancels that timer and sets the other interval.
        // Refreshing first would let the old interval replace the new one.
        refresh();
    });
}

void PermissionManager::requestMicrophone() {
    // Reads the status itself, because the stored flag is false both for undecided and for denied.
    if (services_.microphone.status() != platform::MicrophoneAuthorization::notDetermined) {
        openPrivacyPane("Microphone");
        return;
    }
    // The answer may come on another thread, so it only posts; the life check and the refresh run
    // on the main queue. The queue is captured by reference on its own because the manager may be
    // gone by then.
    services_.microphone.requestAccess([alive = std::weak_ptr(alive_), this, &queue = services_.mainQueue](bool) {
        queue.post([alive, this] {
            if (alive.lock()) refresh();
        });
    });
}

void PermissionManager::requestAccessibility() {
    services_.accessibility.prompt();
    openPrivacyPane("Accessibility");
}

void PermissionManager::requestInputMonitoring() { openPrivacyPane("ListenEvent"); }

void PermissionManager::openPrivacyPane(std::string_view name) {
    // A rejected name also leaves unopenedPane_ as it was.
    if (!formsQuery(name)) return;
    const bool opened = services_.systemSettings.open(std::string(platform::privacyPaneURLPrefix) + std::string(name));
    const QString unopened = opened ? QString() : QString::fromUtf8(name.data(), qsizetype(name.size()));
    // The same pane failing twice in a row is announced once.
    if (unopened == unopenedPane_) return;
    unopenedPane_ = unopened;
    emit unopenedPaneChanged();
}

}  // namespace velmar
