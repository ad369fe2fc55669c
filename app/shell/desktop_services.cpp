/*
 * Builds the backends and the controller's objects in one constructor, hooks some of them into
 * process-wide access points, and bundles them for the controller. The options are completed
 * first, because the bundle identifier and the replacements in them feed later members. One sound
 * server connection and one main queue are shared by the objects that need them.
 * controllerServices() then hands out pointers to members and closures over this object, so it has
 * to outlive whatever uses that bundle.
 */
#include "app/shell/desktop_services.h"

#include <system_error>
#include <unistd.h>
#include <utility>

#include "app/account/personalization_sync_controller.h"
#include "app/controller/audio_input_devices.h"
#include "app/overlay/qt/notch_companions.h"
#include "app/overlay/qt/qt_markers_window.h"
#include "app/overlay/screenshot_files.h"
#include "app/workspace/design/app_icons.h"
#include "awake/awake_helper.h"
#include "awake/awake_helper_connection.h"
#include "core/records/local_calendar.h"
#include "core/text/calendar_day.h"
#include "platform/defaults/defaults.h"
#include "platform/desktop/pulse/pulse_audio_device_enumerator.h"
#include "platform/desktop/pulse/pulse_capture_backend.h"
#include "platform/desktop/pulse/pulse_sound_player.h"
#include "platform/files/data_directory.h"
#include "speech/providers/stt_provider_factory.h"

#ifndef VELMAR_BUNDLE_IDENTIFIER
// Only a fallback: a definition given by the build takes precedence.
#define VELMAR_BUNDLE_IDENTIFIER "cz.tavrin.dictation.poc"
#endif

namespace velmar {

namespace {

// Fills in the identifier before any member reads the options, so the login item, the awake
// helper's socket and the controller are all given the same one.
DesktopServices::Options completed(DesktopServices::Options options) {
    if (options.bundleIdentifier.empty()) options.bundleIdentifier = DesktopServices::buildBundleIdentifier();
    return options;
}

// Linux keeps a link to the running binary at this path, so the login item gets the real location
// however the program was started.
std::filesystem::path runningExecutable() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    // Without a readable link the bare program name has to do; it holds no folder.
    return error ? std::filesystem::path("Tavrin") : path;
}

// The settings live in the application's defaults file; without a configuration folder there is
// nowhere to keep them, so they last only as long as the process.
std::unique_ptr<UserDefaults> applicationDefaults() {
    if (auto file = platform::defaultsFile(platform::applicationDefaultsDomain)) {
        return std::make_unique<platform::FileDefaults>(*file);
    }
    return std::make_unique<InMemoryUserDefaults>();
}

// The name this machine shows on the network; empty when it has none.
std::string localHostName() {
    // The buffer starts zeroed and gethostname is told of 255 bytes, so the last byte stays zero
    // and the name ends properly even if a long one is cut off.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

}  // namespace

std::string DesktopServices::buildBundleIdentifier() { return VELMAR_BUNDLE_IDENTIFIER; }

// The lookup installed by the constructor captures this object. The destructor's body runs before
// the members are destroyed, so the lookup is replaced while the workspace it reads still exists.
DesktopServices::~DesktopServices() { setAppIconRunningApplications({}); }

// Members are built in the order the header declares them, whatever the order written here, so an
// initializer may use only what is declared above its own member. That is why pulse precedes the
// microphone access, defaults precede the settings, and errors precede keepAwake. The call to
// readSupabaseConfig() for the account runs on a half-built object and works because it reads
// nothing but options, the first member. Moving a declaration in the header can break this without
// any change here.
DesktopServices::DesktopServices(Options given)
    : options(completed(std::move(given))),
      pulse(std::make_shared<platform::PulseConnection>("Tavrin")),
      keyEvents(mainQueue),
      microphoneAccess(pulse),
      loginItem(options.bundleIdentifier, runningExecutable(), "Velmar"),
      defaults(applicationDefaults()),
      settings(*defaults, loginItem),
      permissions(PermissionManager::Services{microphoneAccess, accessibilityTrust, inputMonitoring, systemSettings,
                                              activation, scheduler, mainQueue}),
      latency(clock),
      dictionary(clock),
      history(*defaults, clock),
      usage(),
      snippets(*defaults, clock, LocalCalendar::current()),
      account(AccountController::Services{readSupabaseConfig(), nullptr,
                                           options.keychain ? *options.keychain : KeychainStore(), *defaults,
                                           scheduler, clock, mainQueue, openInBrowser, localHostName(),
                                           std::nullopt, {}}),
      errors(ErrorReporter::Services{nullptr, *defaults, scheduler, clock, mainQueue, platform::homeDirectory(),
                                     std::nullopt, ErrorReporter::systemVersion()}),
      inputDevices(std::make_shared<platform::PulseAudioDeviceEnumerator>(pulse, mainQueue)),
      audio(std::make_shared<platform::PulseCaptureBackend>(pulse), microphoneAccess, inputDevices, clock),
      sounds(std::make_shared<platform::PulseSoundPlayer>(pulse)),
      hotkeys(keyEvents, mainQueue, clock, &keyPoster, &scheduler),
      context(accessibility, workspace, windowList),
      insertion(accessibility, workspace, pasteboard, keyPoster, context, scheduler, clock),
      overlayController(OverlayController::Services{.windowFactory = overlayPanelFactory(),
                                                    .tooltipFactory = qtTooltipWindowFactory(),
                                                    .screens = screens,
                                                    .pointer = pointerSource,
                                                    .pointerEvents = pointerEvents,
                                                    .measurer = measurer,
                                                    .pasteboard = pasteboard,
                                                    .accessibility = accessibility,
                                                    .workspace = workspace,
                                                    .scheduler = scheduler,
                                                    .clock = clock,
                                                    .mainQueue = mainQueue,
                                                    .cursors = &cursors,
                                                    .agents = &agentMonitor,
                                                    .nowPlaying = &nowPlaying,
                                                    .musicLevels = &musicLevels,
                                                    .mirror = &cameraMirror,
                                                    .screenCapture = std::make_shared<platform::ImportScreenCapture>(),
                                                    .fileRevealer = std::make_shared<platform::DesktopFileRevealer>(),
                                                    .screenshotFolder = overlay::systemScreenshotFolder,
                                                    .markersWindowFactory = qtMarkersWindowFactory()}),
      keepAwake(KeepAwake::Services{powerAssertions, powerSources, daemonService,
                                    [id = options.bundleIdentifier] {
                                        // The closure owns a copy of the identifier and works out
                                        // the socket path on each call, so it does not depend on
                                        // this object.
                                        return awake::makeAwakeHelperConnection(awake::AwakeHelper::socketPath(id));
                                    },
                                    errors, scheduler, clock, mainQueue},
                options.bundleIdentifier) {
    ErrorReporter::setShared(&errors);
    // Applications that have no desktop entry on disk still show their icon while they run.
    setAppIconRunningApplications([this] {
        // Built afresh on each call, so the answer follows the applications running at that
        // moment.
        std::vector<AppIconLookup::RunningApplication> running;
        for (const auto& application : workspace.runningApplications()) {
            // The name is the first half of the entry, so an application without one is left out.
            if (!application.localizedName) continue;
            // The second half is the bundle identifier or, failing that, the name: an application
            // called "Notes" with no identifier gives "Notes" twice.
            const std::string icon = application.bundleIdentifier.value_or(*application.localizedName);
            running.push_back({QString::fromStdString(*application.localizedName), QString::fromStdString(icon)});
        }
        return running;
    });
    // The notification center is held by shared_ptr because the account's worker threads use it
    // too.
    account.setUserNotifications(notifications);
    // The notch's views reach the companions through this.
    overlay::NotchCompanions::shared().setAgentMonitor(&agentMonitor);
    // These are plain pointers to members; ownership stays with this object.
    overlay::NotchCompanions::shared().setLineTimer(&lineTimer);
    overlay::NotchCompanions::shared().setCameraMirror(&cameraMirror);
    overlay::NotchCompanions::shared().setNowPlaying(&nowPlaying);
    overlay::NotchCompanions::shared().setMusicLevels(&musicLevels);
}

// Called once while the account is being built and again whenever the controller's loadConfig
// runs. A path in the options replaces the default lookup entirely; the two are not merged.
std::optional<SupabaseConfigResult> DesktopServices::readSupabaseConfig() const {
    return options.supabaseConfig ? AccountController::loadConfig(*options.supabaseConfig)
                                  : AccountController::loadConfig();
}

// Replacements from the options win over the real parts, and the gaps are filled here. The options
// are copied from, not moved from, so they remain whole after the call.
AppController::Services DesktopServices::controllerServices() {
    AppController::ProviderMaker makeProvider = options.makeProvider;
    if (!makeProvider) {
        makeProvider = [](STTProviderID provider, std::shared_ptr<const CredentialSource> credentials) {
            // The factory's result becomes a shared_ptr to the interface, the type that both this
            // default and a replacement return.
            return std::shared_ptr<STTProvider>(STTProviderFactory::make(provider, std::move(credentials)));
        };
    }
    // The real transport is created only when the options bring none.
    std::shared_ptr<const PolishTransport> polish = options.polishTransport;
    if (!polish) polish = std::make_shared<URLSessionPolishTransport>();

    // In the insertion entry the cast gives both branches of the conditional the type
    // TextInserting&; the replacement is an interface pointer, while the member is the concrete
    // manager.
    AppController::Services services{
        .settings = settings,
        .permissions = permissions,
        .latency = latency,
        .dictionary = dictionary,
        .history = history,
        .usage = usage,
        .snippets = snippets,
        .account = account,
        .loadConfig = [this] {
            // Reads the configuration anew on each call. Both a missing result and one that
            // configOrNone turns down reach the controller as no configuration.
            const auto config = readSupabaseConfig();
            return config ? configOrNone(*config) : std::nullopt;
        },
        .errors = errors,
        .audio = audio,
        .inputDevices = &inputDevices,
        .sounds = sounds,
        .hotkeys = hotkeys,
        .context = context,
        .insertion = options.insertion ? *options.insertion : static_cast<TextInserting&>(insertion),
        .overlay = overlay,
        .ducking = ducking,
        .keepAwake = &keepAwake,
        .timer = &lineTimer,
        .mirror = &cameraMirror,
        .windows = windows,
        .workspace = workspace,
        .network = &network,
        .workspaceEvents = &workspaceEvents,
        .systemSettings = &systemSettings,
        .pasteboard = pasteboard,
        .makeProvider = std::move(makeProvider),
        .polishTransport = std::move(polish),
        .keychain = options.keychain ? *options.keychain : KeychainStore(),
        .dataDirectory = HistoryStore::defaultDirectory(),
        .scheduler = scheduler,
        .clock = clock,
        .mainQueue = mainQueue,
        .bundleIdentifier = options.bundleIdentifier,
        .arguments = options.arguments,
    };
    // The caller passes in the dictionary, snippets and settings to sync, while the account,
    // defaults, scheduler, clock and queue come from this object, which must therefore outlive the
    // controller made here.
    services.makePersonalizationSync = [this](DictionaryStore& dictionaryStore, SnippetStore& snippetStore,
                                              AppSettings& appSettings) {
        return std::make_unique<PersonalizationSyncController>(PersonalizationSyncController::Services{
            account, dictionaryStore, snippetStore, appSettings, *defaults, scheduler, clock, mainQueue});
    };
    services.menus = &menus;
    // The time zone is read once, at this call, and travels as a plain value.
    services.timeZone = CalendarDay::hostTimeZoneID();
    return services;
}

}  // namespace velmar
