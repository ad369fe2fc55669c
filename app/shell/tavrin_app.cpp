/*
 * Brings the program up, runs its event loop and takes it down again. The instance check comes
 * first, so a start that finds another one running hands its arguments over and returns before any
 * service is built. The services, controller, tray and delegate are locals that refer to earlier
 * ones, so their order of declaration is also what keeps them valid during teardown. Links reach
 * the delegate from later starts through the hand-over handler and from this start through a zero
 * timer. The tray row, the quit shortcut and the signals all end in QCoreApplication::quit, and
 * the aboutToQuit step then lets a running insertion finish.
 */
#include "app/shell/tavrin_app.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QObject>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>

#include "app/controller/app_controller.h"
#include "app/controller/software_update_controller.h"
#include "app/settings/developer_pane_model.h"
#include "app/shell/app_delegate.h"
#include "app/shell/desktop_services.h"
#include "app/shell/latency_window.h"
#include "app/shell/quit_shortcut.h"
#include "app/shell/single_instance.h"
#include "app/shell/tray_menu.h"
#include "app/shell/url_scheme_registration.h"
#include "app/support/interface_font.h"
#include "app/support/workspace_preview.h"
#include "platform/desktop/software_updater.h"
#include "platform/log/logger.h"

namespace velmar {

namespace {

// Built at first use, so there is no dependence on the order in which globals are initialised.
const platform::Logger& shellLog() {
    static const platform::Logger log("cz.tavrin.dictation.poc", "shell");
    return log;
}

// SIGTERM and SIGINT reach the event loop through a socket pair: the handler only writes a byte.
int signalSockets[2] = {-1, -1};

// Runs in signal context, where few calls are allowed; write is one of them, while logging or
// calling Qt is not. The byte's value carries no meaning.
void onQuitSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalSockets[0], &byte, 1);
}

// The caller has to keep the returned notifier, since destroying it ends the watch. When the pair
// cannot be made the result is null and the signals keep their previous action.
std::unique_ptr<QSocketNotifier> quitOnSignals() {
    // The pair exists before the handlers are installed, so the handler does not write to
    // descriptor -1. Close-on-exec keeps both ends out of programs started from here.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalSockets) != 0) {
        shellLog().error("quit signals not watched: socketpair failed");
        return nullptr;
    }
    auto notifier = std::make_unique<QSocketNotifier>(signalSockets[1], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [] {
        char byte = 0;
        // Takes the byte out, otherwise the socket stays readable and the notifier fires again for
        // the same signal.
        [[maybe_unused]] const auto read = ::read(signalSockets[1], &byte, 1);
        shellLog().notice("quit signal received");
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    // Lets interrupted calls such as read resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    return notifier;
}

// The insertion bounds each of its own steps; this only keeps a field that hangs from holding the
// exit for good.
constexpr std::chrono::seconds insertionFinishLimit{10};

// Quitting cancels a dictation that still records or transcribes, but one whose text is going into
// a field ends as it would have: its record (history, usage) is written before the process exits.
void letInsertionFinish(const AppController& controller) {
    if (controller.state() != DictationState::inserting) return;
    shellLog().notice("quit waits for the insertion to finish");
    // A loop of its own keeps events running at a point where the main loop is already ending;
    // without it the insertion could not report its end.
    QEventLoop loop;
    // The loop is the context object, so the connection goes away with it and the captured
    // reference cannot be used afterwards.
    QObject::connect(&controller, &AppController::stateChanged, &loop, [&controller, &loop] {
        if (controller.state() != DictationState::inserting) loop.quit();
    });
    // Bound to the loop as well: if the insertion ends first, the pending timer has no receiver
    // left.
    QTimer::singleShot(insertionFinishLimit, &loop, &QEventLoop::quit);
    loop.exec();
}

// The values are positional, so their order has to match MenuInputs.
MenuInputs menuInputs(const AppController& controller) {
    return {controller.state(), controller.isOffline(), controller.lastError(), controller.inputNotice(),
            controller.lastTranscript(), controller.insertLastKeyHeldElsewhere()};
}

}  // namespace

std::vector<std::string> deepLinks(const std::vector<std::string>& arguments) {
    std::vector<std::string> links;
    for (const std::string& argument : arguments) {
        // Searching backwards from position 0 can match just at the start, so this is a
        // case-sensitive prefix test.
        if (argument.rfind("velmar:", 0) == 0) links.push_back(argument);
    }
    return links;
}

int runTavrin(const std::vector<std::string>& arguments) {
    // The program lives on in the tray, so closing its last window must not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    applyInterfaceFont();
    const std::string bundleIdentifier = DesktopServices::buildBundleIdentifier();

    // Set once the delegate exists; a hand-over before that only finds nothing to do.
    AppDelegate* delegate = nullptr;
    // Declared ahead of the services, so it is destroyed after them: the lock stays held until the
    // rest is torn down.
    SingleInstance instance(SingleInstance::defaultFolder(bundleIdentifier), bundleIdentifier);
    try {
        // Captures the variable and not its value, which is still null here and is set once the
        // delegate exists.
        const auto role = instance.start(arguments, [&delegate](std::vector<std::string> handed) {
            if (!delegate) return;
            const auto links = deepLinks(handed);
            // Only the count: a link may carry a one-time code.
            shellLog().notice("second start handed over %{public}s link(s)", std::to_string(links.size()));
            // A second start without links is a reopen.
            if (links.empty()) {
                delegate->applicationShouldHandleReopen();
            } else {
                delegate->openURLs(links);
            }
        });
        if (role == SingleInstance::Role::handedOver) {
            shellLog().notice("another instance runs: arguments handed over");
            return 0;
        }
    } catch (const std::exception& error) {
        shellLog().error("single instance failed: %{public}s", std::string(error.what()));
        // Repeated on stderr so that someone starting it from a terminal sees why it ended with
        // status 1.
        std::fprintf(stderr, "Tavrin: %s\n", error.what());
        return 1;
    }

    // The browser hands the sign-in callback to whatever the desktop registered for the scheme.
    if (!isWorkspacePreview(bundleIdentifier, arguments)) {
        // Reached by the running instance alone, since a hand-over has already returned; a preview
        // start leaves the registration as it is.
        registerUrlSchemeHandler(bundleIdentifier, QCoreApplication::applicationFilePath().toStdString());
    }

    DesktopServices::Options options;
    options.bundleIdentifier = bundleIdentifier;
    options.arguments = arguments;
    // Options is moved from here on; later code uses bundleIdentifier and arguments directly.
    DesktopServices services(std::move(options));
    AppController controller(services.controllerServices());
    // A pointer to a local, so it has to be cleared before this function returns, as happens after
    // the event loop.
    AppController::setShared(&controller);
    services.windows.setWorkspaceWindowMaker([&controller, &services](WorkspaceNavigation& navigation) {
        return std::make_unique<QtWorkspaceWindow>(controller, services.account, *services.defaults, navigation);
    });
    services.windows.setLatencyWindowMaker([&controller] {
        return std::make_unique<QtLatencyWindow>(controller.latency(), controller.settings());
    });

    // Ignores its flag and supplies the updater that is not available, so the update controller
    // can be built without a real one.
    const platform::SoftwareUpdaterFactory noUpdater = [](bool) {
        return std::make_unique<platform::UnavailableSoftwareUpdater>();
    };
    SoftwareUpdateController updates(noUpdater, services.mainQueue, bundleIdentifier, arguments);

    // Shared by the tray row and the quit shortcut: the controller is ended before the event loop
    // is told to stop.
    const auto quit = [&controller] {
        controller.terminate();
        QCoreApplication::quit();
    };
    TrayMenu tray(TrayMenuActions{
        [&services] { services.windows.showWorkspace(WorkspaceRoute::overview); },
        [&controller] { controller.insertLast(); },
        [&controller] { controller.cancel(); },
        quit,
    });
    const QuitShortcut quitKeys(quit);
    const auto refreshMenu = [&tray, &controller] { tray.refresh(menuInputs(controller)); };
    // The list deduces one element type, so a signal with another signature cannot simply be added
    // here.
    for (auto changed : {&AppController::stateChanged, &AppController::lastErrorChanged,
                        &AppController::isOfflineChanged, &AppController::inputNoticeChanged,
                        &AppController::lastTranscriptChanged, &AppController::hotkeyActiveChanged,
                        &AppController::insertLastKeyHeldElsewhereChanged}) {
        // The tray is the context object, so a change signalled after the tray is gone no longer
        // calls the refresh.
        QObject::connect(&controller, changed, &tray, refreshMenu);
    }
    // Fills the menu once, since the connections react just to later changes.
    refreshMenu();
    // Not a reason to stop: it is logged, and the start goes on.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        shellLog().notice("no system tray in this session: the menu-bar item is not shown");
    }
    tray.show();

    AppDelegate appDelegate(
        AppDelegate::Targets{
            [&controller] { controller.start(); },
            [&controller] { controller.terminate(); },
            [&controller](const std::string& url) { return controller.account().handleDeepLink(url); },
            [&services] { return services.settings.credentialMode(); },
            [&controller] { return controller.account().phase(); },
            [&services] { return services.permissions.allGranted(); },
            [&controller](std::string message) { controller.setLastError(std::move(message)); },
            [] { QCoreApplication::quit(); },
            {},
        },
        services.windows, {bundleIdentifier, arguments});
    // From here on hand-overs are acted on. Handler and assignment are on the main thread, so the
    // plain pointer needs no lock.
    delegate = &appDelegate;
    setDeveloperActions({
        .showLatencyWindow = [&services] { services.windows.showLatencyWindow(); },
        .showWorkspace = [&services](WorkspaceRoute route) { services.windows.showWorkspace(route); },
        .relaunch = [&appDelegate] { appDelegate.relaunch(); },
        .bundleIdentifier = bundleIdentifier,
    });

    // Launching has finished once the event loop runs; links given to the first start follow.
    QTimer::singleShot(0, [&appDelegate, links = deepLinks(arguments)] {
        // Launching is completed before the links are opened, so a link meets a delegate that has
        // started.
        appDelegate.applicationDidFinishLaunching();
        if (!links.empty()) appDelegate.openURLs(links);
        shellLog().notice("launch finished");
    });
    // Emitted before exec() returns, while the locals captured here are still alive. Termination
    // comes first and cancels what may be cancelled; the wait then covers an insertion under way.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&appDelegate, &controller] {
        appDelegate.applicationWillTerminate();
        letInsertionFinish(controller);
    });
    // Keeps the notifier alive while the loop runs.
    const auto quitWatch = quitOnSignals();

    const int status = QApplication::exec();
    // The delegate and the objects behind the developer actions are about to be destroyed, so each
    // route to them is cut before the locals go.
    delegate = nullptr;
    setDeveloperActions({});
    AppController::setShared(nullptr);
    shellLog().notice("quit");
    return status;
}

}  // namespace velmar
