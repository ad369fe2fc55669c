#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include <QObject>

#include "platform/concurrency/main_queue.h"
#include "platform/concurrency/scheduler.h"
#include "platform/desktop/accessibility_trust.h"
#include "platform/desktop/application_activation.h"
#include "platform/desktop/input_monitoring.h"
#include "platform/desktop/microphone_access.h"
#include "platform/desktop/system_settings.h"

namespace velmar {

// Whether dictation has the three permissions it needs (microphone, Accessibility, input
// monitoring), kept current by polling and by each activation of the application, and the ways
// of asking for them. Main thread only. The services must outlive the manager; the main queue
// must also outlive any microphone request still open when the manager goes.
class PermissionManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool microphone READ microphone NOTIFY microphoneChanged)
    Q_PROPERTY(bool accessibility READ accessibility NOTIFY accessibilityChanged)
    Q_PROPERTY(bool inputMonitoring READ inputMonitoring NOTIFY inputMonitoringChanged)
    Q_PROPERTY(bool allGranted READ allGranted NOTIFY allGrantedChanged)
    Q_PROPERTY(QString unopenedPane READ unopenedPane NOTIFY unopenedPaneChanged)

public:
    static constexpr std::chrono::milliseconds pollingIntervalWhileMissing{1000};
    static constexpr std::chrono::milliseconds pollingIntervalWhileGranted{10000};

    struct Services {
        platform::MicrophoneAccess& microphone;
        platform::AccessibilityTrust& accessibility;
        platform::InputMonitoring& inputMonitoring;
        platform::SystemSettings& systemSettings;
        platform::ApplicationActivation& activation;
        // Runs the polling ticks on the main thread.
        platform::Scheduler& scheduler;
        platform::MainQueue& mainQueue;
    };

    // Reads the permissions at once, starts polling for the resulting state and refreshes on
    // every activation of the application.
    explicit PermissionManager(Services services, QObject* parent = nullptr);
    ~PermissionManager() override;

    bool microphone() const { return microphone_; }
    bool accessibility() const { return accessibility_; }
    bool inputMonitoring() const { return inputMonitoring_; }
    bool allGranted() const { return microphone_ && accessibility_ && inputMonitoring_; }
    // The pane of the last request that found no settings program to show it ("Microphone",
    // "Accessibility", "ListenEvent"); empty once a pane opened. The permission steps then say
    // in words where to grant it.
    QString unopenedPane() const { return unopenedPane_; }

    // Reads the three permissions now and announces only the flags that changed. The polling
    // interval changes only when allGranted flips.
    Q_INVOKABLE void refresh();
    // Asks for the microphone while the user has not decided yet; otherwise opens its pane.
    Q_INVOKABLE void requestMicrophone();
    // Asks for trust and opens the Accessibility pane; the answer arrives with a later refresh.
    Q_INVOKABLE void requestAccessibility();
    // X11 has no listen-event prompt (XInput2 serves raw key events or it does not), so this
    // only asks for the "ListenEvent" pane.
    Q_INVOKABLE void requestInputMonitoring();
    // Opens the named privacy pane ("Microphone", "Accessibility", "ListenEvent"). A name that
    // does not make a valid address does nothing.
    void openPrivacyPane(std::string_view name);

signals:
    void microphoneChanged();
    void accessibilityChanged();
    void inputMonitoringChanged();
    void allGrantedChanged();
    void unopenedPaneChanged();

private:
    void schedulePolling();
    void armTick(std::chrono::milliseconds interval);

    Services services_;
    bool microphone_ = false;
    bool accessibility_ = false;
    bool inputMonitoring_ = false;
    QString unopenedPane_;
    platform::TimerHandle timer_;
    platform::ObservationToken observer_;
    // Callbacks that outlive a call hold this weakly and do nothing once it is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmar
