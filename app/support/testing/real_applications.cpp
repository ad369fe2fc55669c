/*
 * Runs real desktop programs for tests and carries a dictated text into whichever of them has the
 * focus. ProgramProcess gives a program a private home and process group, the X11 helpers set and
 * read the keyboard focus, and runInsertionStage captures the focused field, chooses a route and
 * waits for the insertion to end. Apart from starting and stopping a process, which block, the
 * waits go through spinUntilTrue and keep the Qt event loop turning.
 */
#include "app/support/testing/real_applications.h"

#include <signal.h>

#include <array>
#include <thread>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcessEnvironment>

#include <X11/Xlib.h>

#include "core/wire/tavrin_error.h"
#include "platform/desktop/x11/x11_window_properties.h"

namespace velmar::testing {

using namespace std::chrono_literals;

bool ProgramProcess::start(const std::string& program, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment, std::string& problem) {
    // A second start ends the earlier group first. The home folder stays the same, so files from
    // the earlier run are still in it.
    stop();
    process_ = std::make_unique<QProcess>();
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    variables.insert("HOME", QString::fromStdString(home_.path().string()));
    for (const char* folder : {"config", "cache", "data", "tmp"}) {
        std::filesystem::create_directories(home_.path() / folder);
    }
    // Programs that keep to one instance find each other through sockets in the temp folder:
    // one of its own keeps two tests that run side by side apart.
    variables.insert("TMPDIR", QString::fromStdString((home_.path() / "tmp").string()));
    variables.insert("XDG_CONFIG_HOME", QString::fromStdString((home_.path() / "config").string()));
    variables.insert("XDG_CACHE_HOME", QString::fromStdString((home_.path() / "cache").string()));
    variables.insert("XDG_DATA_HOME", QString::fromStdString((home_.path() / "data").string()));
    // The caller's entries go in last, so they win over HOME, TMPDIR and the XDG folders set
    // above.
    for (const auto& [name, value] : environment) variables.insert(QString::fromStdString(name), QString::fromStdString(value));
    process_->setProcessEnvironment(variables);
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_->setStandardOutputFile(QProcess::nullDevice());
    // A group of its own, so that the helpers the program starts go with it.
    process_->setChildProcessModifier([] { ::setpgid(0, 0); });
    QStringList list;
    for (const std::string& argument : arguments) list << QString::fromStdString(argument);
    process_->start(QString::fromStdString(program), list);
    // On failure pid_ is still 0 from the stop() above, and dropping process_ makes a later stop()
    // return at once.
    if (!process_->waitForStarted(10000)) {
        problem = program + " does not start (scripts/install-deps installs it): " + process_->errorString().toStdString();
        process_.reset();
        return false;
    }
    pid_ = process_->processId();
    return true;
}

void ProgramProcess::stop() {
    if (!process_) return;
    // A negative id addresses a whole process group, and setpgid(0, 0) made the program's pid the
    // group's id: pid 4242 is signalled as -4242. The check for a positive pid matters because
    // kill with 0 would hit the test's own group.
    if (pid_ > 0) ::kill(-static_cast<pid_t>(pid_), SIGTERM);
    // Only the program itself is waited for here, not its helpers. The two waits add up to 5
    // seconds at worst.
    if (!process_->waitForFinished(3000) && pid_ > 0) {
        ::kill(-static_cast<pid_t>(pid_), SIGKILL);
        process_->waitForFinished(2000);
    }
    // What the group left behind goes too.
    if (pid_ > 0) ::kill(-static_cast<pid_t>(pid_), SIGKILL);
    process_.reset();
    pid_ = 0;
}

bool spinUntilTrue(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done() && elapsed.elapsed() < limit.count()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked once more after the loop, so a condition that comes true during the last pass still
    // counts. `done` therefore has to bear repeated calls, and with a limit of zero no events are
    // processed.
    return done();
}

// Opens a display connection for each call. A missing display, no focused client and a client
// without a pid all give 0.
std::int32_t focusedWindowPid() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 0;
    std::int32_t pid = 0;
    {
        // A window can vanish between two requests, and Xlib's default handler ends the process on
        // such an error. The inner scope destroys the trap while the display is still open.
        platform::x11::ErrorTrap trap(display);
        const Window focused = platform::x11::focusedClient(display);
        if (focused != None) pid = platform::x11::windowPid(display, focused).value_or(0);
    }
    XCloseDisplay(display);
    return pid;
}

bool focusWindowOf(std::int32_t pid) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    bool focused = false;
    {
        platform::x11::ErrorTrap trap(display);
        Window root = None, parent = None, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
            // XQueryTree lists children from bottom to top, so counting down visits the topmost
            // first. With count 3, i takes 2, 1 and 0, and the test before the decrement keeps the
            // unsigned index from wrapping inside the loop.
            for (unsigned i = count; i-- > 0 && !focused;) {
                XWindowAttributes attributes;
                // X refuses the input focus to a window that is not viewable, so unmapped ones are
                // passed over.
                if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) {
                    continue;
                }
                const Window client = platform::x11::clientOf(display, children[i]);
                // A client without a pid compares unequal and is skipped as well.
                if (platform::x11::windowPid(display, client) != pid) continue;
                XRaiseWindow(display, client);
                XSetInputFocus(display, client, RevertToParent, CurrentTime);
                // When the trap reports a failure, `focused` stays false and the loop moves on to
                // the next window down.
                focused = !trap.failed();
            }
        }
        if (children) XFree(children);
    }
    XCloseDisplay(display);
    return focused;
}

bool awaitKeyboardFocus(std::int32_t pid, std::chrono::milliseconds limit) {
    // `pid` has to be a real process id, since 0 is also the answer when nothing holds the focus.
    return spinUntilTrue([pid] { return focusedWindowPid() == pid; }, limit);
}

namespace {

// The controller's release-time retries: the immediate attempt, then these delays.
constexpr std::array<std::chrono::milliseconds, 5> kReleaseRetries{60ms, 120ms, 200ms, 300ms, 450ms};

}  // namespace

std::optional<FocusTarget> captureReleaseTarget(ContextEngine& context) {
    // Six attempts in all: attempt 0 at once, attempts 1 to 5 after their delays, which add up to
    // 1130 ms.
    for (std::size_t attempt = 0; attempt <= kReleaseRetries.size(); ++attempt) {
        // The condition is never true, so this waits out the full delay while events are still
        // handled.
        if (attempt > 0) spinUntilTrue([] { return false; }, kReleaseRetries[attempt - 1]);
        try {
            // Only a TavrinError leads to another attempt; other exceptions reach the caller.
            return context.captureTarget(false);
        } catch (const TavrinError&) {
        }
    }
    return std::nullopt;
}

InsertionStageOutcome runInsertionStage(ContextEngine& context, TextInsertionManager& manager,
                                        const std::string& text, std::int32_t frontmostPid,
                                        std::chrono::milliseconds limit) {
    InsertionStageOutcome outcome;
    std::optional<platform::Task<InsertionResult>> task;
    const std::optional<FocusTarget> release = captureReleaseTarget(context);
    // The retries can take over a second, so the focus is compared again before the text goes into
    // the captured field.
    if (release && context.isFocusUnchanged(*release)) {
        outcome.route = "release field";
        task.emplace(manager.insert(text, *release, {}));
    } else if (context.hasEditableFocus(frontmostPid)) {
        outcome.route = "release blind";
        task.emplace(manager.insertBlind(text, frontmostPid, {}));
    } else {
        outcome.route = "card";
        // No task was started: result and error both stay empty, and the route alone tells the
        // caller.
        return outcome;
    }
    std::optional<platform::TaskResult<InsertionResult>> ended;
    // Works whether the callback runs inside start or in a later pass of the event loop, because
    // the wait below looks only at `ended`.
    task->start([&](platform::TaskResult<InsertionResult> result) { ended.emplace(std::move(result)); });
    if (!spinUntilTrue([&] { return ended.has_value(); }, limit)) {
        outcome.error = "<still running>";
        return outcome;
    }
    try {
        // A failed insertion leaves get() as an exception, so result stays absent and error is
        // filled instead. Angle brackets mark texts that do not come from a TavrinError.
        outcome.result = std::move(*ended).get();
    } catch (const TavrinError& error) {
        outcome.error = error.text();
    } catch (const std::exception& error) {
        outcome.error = std::string("<") + error.what() + ">";
    }
    return outcome;
}

}  // namespace velmar::testing
