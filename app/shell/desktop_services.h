#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/account/account_controller.h"
#include "app/account/error_reporter.h"
#include "app/companions/agents/agent_monitor.h"
#include "app/companions/agents/agent_window_focus.h"
#include "app/companions/levels/music_levels.h"
#include "app/companions/mirror/camera_mirror.h"
#include "app/companions/mirror/mirror_panel.h"
#include "app/companions/nowplaying/mpris_player_broadcasts.h"
#include "app/companions/nowplaying/now_playing.h"
#include "app/companions/timer/line_timer.h"
#include "app/controller/app_controller.h"
#include "app/controller/audio_capture_manager.h"
#include "app/controller/context_engine.h"
#include "app/controller/keep_awake.h"
#include "app/controller/media_ducking.h"
#include "app/controller/menu_focus.h"
#include "app/controller/permission_manager.h"
#include "app/controller/sound_feedback.h"
#include "app/controller/text_insertion_manager.h"
#include "app/hotkey/hotkey_manager.h"
#include "app/overlay/overlay_controller.h"
#include "app/overlay/overlay_recording_surface.h"
#include "app/overlay/qt/overlay_panel.h"
#include "app/overlay/qt/qml_content_measurer.h"
#include "app/overlay/qt/qt_cursor_stack.h"
#include "app/overlay/qt/qt_pointer_source.h"
#include "app/overlay/qt/qt_screen_list.h"
#include "app/overlay/qt/qt_tooltip_window.h"
#include "app/overlay/qt/x11_pointer_event_monitor.h"
#include "app/settings/app_settings.h"
#include "app/shell/app_windows.h"
#include "app/shell/desktop_motion.h"
#include "app/stores/dictionary_store.h"
#include "app/stores/history_store.h"
#include "app/stores/latency_store.h"
#include "app/stores/snippet_store.h"
#include "app/stores/usage_store.h"
#include "app/support/browser.h"
#include "app/support/qt_application_activation.h"
#include "app/support/qt_main_queue.h"
#include "app/support/qt_pasteboard.h"
#include "platform/concurrency/clock.h"
#include "platform/desktop/accessibility_trust.h"
#include "platform/desktop/atspi/atspi_accessibility.h"
#include "platform/desktop/gnome/desktop_motion_preference.h"
#include "platform/desktop/input_monitoring.h"
#include "platform/desktop/login_item.h"
#include "platform/desktop/logind/inhibitor_power_assertions.h"
#include "platform/desktop/logind/linux_workspace_events.h"
#include "platform/desktop/logind/logind_sleep_inhibitor.h"
#include "platform/desktop/mpris/mpris_media_players.h"
#include "platform/desktop/mpris/mpris_player_scripting.h"
#include "platform/desktop/netlink/netlink_network_monitor.h"
#include "platform/desktop/pulse/pulse_capture_backend.h"
#include "platform/desktop/pulse/pulse_connection.h"
#include "platform/desktop/pulse/pulse_looping_sound_player.h"
#include "platform/desktop/pulse/pulse_microphone_access.h"
#include "platform/desktop/pulse/pulse_output_volume.h"
#include "platform/desktop/pulse/pulse_playback_capture.h"
#include "platform/desktop/system_settings.h"
#include "platform/desktop/systemd/systemd_daemon_service.h"
#include "platform/desktop/upower/upower_power_sources.h"
#include "platform/desktop/user_notifications.h"
#include "platform/desktop/x11/x11_key_event_source.h"
#include "platform/desktop/x11/x11_window_activation.h"
#include "platform/desktop/x11/x11_window_list.h"
#include "platform/desktop/x11/x11_workspace.h"
#include "platform/desktop/x11/xtest_key_event_poster.h"

namespace velmar {

// Every Linux backend of the application and the objects the controller owns, built once, in the
// controller's construction order, on the main thread of a running QApplication. Members are
// destroyed in reverse: the objects before the backends they use.
struct DesktopServices {
    // What an end-to-end test replaces; everything else is the real thing.
    struct Options {
        // This build's identifier when empty.
        std::string bundleIdentifier;
        std::vector<std::string> arguments;
        // The insertion adapter the controller uses instead of the real one; kept by the caller.
        TextInserting* insertion = nullptr;
        // Makes the provider of each dictation; STTProviderFactory::make when empty.
        AppController::ProviderMaker makeProvider;
        std::shared_ptr<const PolishTransport> polishTransport;
        std::optional<KeychainStore> keychain;
        // The account-service configuration file; the bundled resource when none.
        std::optional<std::filesystem::path> supabaseConfig;
    };

    explicit DesktopServices(Options options);
    ~DesktopServices();
    DesktopServices(const DesktopServices&) = delete;
    DesktopServices& operator=(const DesktopServices&) = delete;

    // The controller's services, over the members below.
    AppController::Services controllerServices();
    // This build's bundle identifier.
    static std::string buildBundleIdentifier();
    // Reads the account-service configuration as the options say.
    std::optional<SupabaseConfigResult> readSupabaseConfig() const;

    Options options;

    // The main thread and time.
    QtMainQueue mainQueue;
    QtScheduler scheduler;
    platform::SystemClock clock;

    // Linux backends.
    std::shared_ptr<platform::PulseConnection> pulse;
    platform::X11KeyEventSource keyEvents;
    platform::XTestKeyEventPoster keyPoster;
    platform::AtspiAccessibilityApi accessibility;
    platform::X11Workspace workspace;
    // Started by the controller; their reports reach it through the main queue.
    platform::LinuxWorkspaceEvents workspaceEvents{mainQueue};
    platform::NetlinkNetworkMonitor network;
    // GNOME's animation switch, GTK's settings as the fallback.
    platform::DesktopMotionPreference motionPreference;
    platform::X11WindowList windowList;
    QtPasteboard pasteboard;
    platform::PulseMicrophoneAccess microphoneAccess;
    platform::AtspiAccessibilityTrust accessibilityTrust;
    platform::XInputMonitoring inputMonitoring;
    platform::DesktopSystemSettings systemSettings;
    QtApplicationActivation activation;
    platform::MprisMediaPlayers mediaPlayers;
    platform::LogindSleepInhibitor sleepInhibitor;
    platform::InhibitorPowerAssertions powerAssertions{sleepInhibitor};
    platform::UPowerPowerSources powerSources;
    platform::SystemdDaemonService daemonService;
    platform::XdgAutostartLoginItem loginItem;
    // Shared with the account controller's worker threads.
    std::shared_ptr<platform::FreedesktopNotificationCenter> notifications =
        std::make_shared<platform::FreedesktopNotificationCenter>();
    std::unique_ptr<UserDefaults> defaults;
    // The overlay's Qt backends.
    QtScreenList screens;
    QtPointerSource pointerSource;
    X11PointerEventMonitor pointerEvents{mainQueue};
    QmlContentMeasurer measurer;
    QtCursorStack cursors;
    // The notch companions.
    // The coding agents' monitor, made before the overlay controller that watches it.
    platform::X11WindowActivation windowActivation;
    agents::AgentWindowFocus agentFocus{workspace, windowActivation, accessibilityTrust};
    agents::AgentMonitor agentMonitor{agents::currentAgentPaths(), clock, scheduler, &agentFocus};
    // The countdown timer, its alarm and the sink whose volume the alarm raises.
    platform::PulseOutputVolume outputVolume{pulse};
    platform::PulseLoopingSoundPlayer alarmSounds{pulse};
    LineTimer lineTimer{LineTimer::Services{
        *defaults, clock, scheduler, mainQueue,
        LineTimerAlarm::Services{mediaPlayers, outputVolume, alarmSounds, systemAlarmSounds()},
        qtLineTimerPanelFactory(), screens, pointerSource, pointerEvents}};
    // The camera mirror: the camera and the chosen microphone's level, shown in a panel beside the overlay.
    CameraMirror cameraMirror{CameraMirror::Services{
        clock, scheduler, mainQueue,
        std::make_unique<mirror::QtMirrorCaptureSession>(std::make_shared<platform::PulseCaptureBackend>(pulse),
                                                         std::make_shared<platform::PulseMicrophoneAccess>(pulse),
                                                         mainQueue),
        anchoredMirrorPanelFactory({qtMirrorPanelWindowFactory(systemSettings), screens, pointerSource, pointerEvents,
                                    mainQueue})}};
    // Now playing: the players' broadcasts and scripts over MPRIS, made before the overlay
    // controller that starts it.
    MprisPlayerBroadcasts playerBroadcasts{mainQueue};
    platform::MprisPlayerScripting playerScripting;
    NowPlaying nowPlaying{NowPlaying::Services{*defaults, mainQueue, playerBroadcasts, playerScripting,
                                               NowPlaying::defaultCoverFile()}};
    // The music bars: the followed player's own streams, made before the overlay controller
    // that points them at the playing player.
    platform::PulsePlaybackCapture playbackCapture{pulse};
    MusicLevels musicLevels{MusicLevels::Services{playbackCapture, clock, mainQueue}};

    // The controller's objects, in its construction order.
    AppSettings settings;
    PermissionManager permissions;
    LatencyStore latency;
    DictionaryStore dictionary;
    HistoryStore history;
    UsageStore usage;
    SnippetStore snippets;
    AccountController account;
    // Installed as ErrorReporter::shared() for the life of these services.
    ErrorReporter errors;
    AudioInputDevices inputDevices;
    AudioCaptureManager audio;
    SoundFeedback sounds;
    HotkeyManager hotkeys;
    ContextEngine context;
    TextInsertionManager insertion;
    MenuFocus menus{accessibility, keyPoster};
    OverlayController overlayController;
    OverlayRecordingSurface overlay{overlayController};
    // The desktop's reduce motion for every view and the overlay, from here on.
    DesktopMotion motion{motionPreference, mainQueue, &overlayController.model()};
    MediaDucking ducking{mediaPlayers};
    KeepAwake keepAwake;
    AppWindows windows{activation};
};

}  // namespace velmar
