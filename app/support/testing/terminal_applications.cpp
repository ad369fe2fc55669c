/*
 * Starts GNOME Terminal and xterm as targets for text insertion and reads back the bytes they pass
 * to the program inside. A start keeps a fixed order: end the previous run, write the recorder and
 * clear its old files, launch the terminal with the recorder as its command, wait for the ready
 * file, then focus the window. Recorder and test communicate only through files in the terminal's
 * temporary home. GNOME Terminal needs more steps, because a server owns the window and a separate
 * client asks for it.
 */
#include "app/support/testing/terminal_applications.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>

#include <QProcessEnvironment>

#include <X11/Xlib.h>

#include "platform/desktop/x11/x11_window_properties.h"
#include "tests/support/temp_dir.h"

namespace velmar::testing {

using namespace std::chrono_literals;

namespace {

// Runs inside the terminal: raw mode (every byte as it comes, no echo, no line editing, no
// signals), bracketed paste on, then a cursor-position request, whose answer proves that the
// terminal has taken the request before it. Only then is the ready file made; the answer itself
// is not recorded.
constexpr const char* kRecorder = R"(import os, sys, tty
record, ready = sys.argv[1], sys.argv[2]
tty.setraw(0)
os.write(1, b"\x1b[?2004h\x1b[6n")
answer = b""
while not answer.endswith(b"R"):
    byte = os.read(0, 1)
    if not byte:
        sys.exit(1)
    answer += byte
with open(record, "wb", buffering=0) as out:
    open(ready, "w").close()
    while True:
        try:
            data = os.read(0, 4096)
        except OSError:
            break
        if not data:
            break
        out.write(data)
)";

// The system's own Python, which every supported desktop has.
constexpr const char* kPython = "/usr/bin/python3";

// LC_ALL outranks LANG and the other LC_ variables, so the locale of the session running the test
// has no effect.
const std::map<std::string, std::string> kUtf8Locale = {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}};

// Goes from the application to its focused element and from there to the role. A missing value or
// one of another type at either step gives an empty string, which lets a caller simply poll until
// the role appears.
std::string focusedRole(platform::AccessibilityApi& accessibility, std::int32_t pid) {
    const platform::AXElement application = accessibility.createApplication(pid);
    if (!application) return {};
    const auto focused = accessibility.copyAttributeValue(application, "AXFocusedUIElement");
    const auto* element = focused.value ? std::get_if<platform::AXElement>(&*focused.value) : nullptr;
    if (!element) return {};
    const auto role = accessibility.copyAttributeValue(*element, "AXRole");
    const auto* name = role.value ? std::get_if<std::string>(&*role.value) : nullptr;
    return name ? *name : std::string();
}

// Asks the bus daemon through the dbus-send tool. A tool that does not start, a timeout and an
// error reply all count as false, so the caller can ask again. Each call blocks for up to 3
// seconds.
bool ownsBusName(const std::string& name) {
    QProcess query;
    query.start("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus.NameHasOwner", QString::fromStdString("string:" + name)});
    if (!query.waitForFinished(3000)) return false;
    return query.readAllStandardOutput().contains("boolean true");
}

}  // namespace

// --- The recorder ---------------------------------------------------------------------------------

std::vector<std::string> TerminalApplication::prepareRecorder() {
    testsupport::writeFile(recorderFile(), kRecorder);
    // The home outlives a restart of the same object. A ready file left from the last run would
    // end the wait in awaitRecorderFocused too early, and an old record would pass for new input.
    // This has to happen before the terminal starts, since the recorder creates both files.
    std::filesystem::remove(recordFile());
    std::filesystem::remove(readyFile());
    // The order matters: the script takes the record file as its first argument and the ready file
    // as its second.
    return {kPython, recorderFile().string(), recordFile().string(), readyFile().string()};
}

// The recorder writes unbuffered, so the bytes can be read while it is still running.
std::optional<std::string> TerminalApplication::received() const { return testsupport::readFile(recordFile()); }

std::optional<std::string> TerminalApplication::fieldText(platform::AccessibilityApi&) {
    auto text = received();
    if (!text) return std::nullopt;
    for (std::string_view marker : {pasteStart, pasteEnd}) {
        // After an erase the search resumes at the same position, so a marker that directly
        // follows another is found too. Each marker is 6 bytes long: a recorded paste of "hi"
        // shrinks from 14 bytes to 2.
        for (auto at = text->find(marker); at != std::string::npos; at = text->find(marker, at)) {
            text->erase(at, marker.size());
        }
    }
    return text;
}

bool TerminalApplication::awaitRecorderFocused(std::string& problem) {
    if (!spinUntilTrue([&] { return std::filesystem::exists(readyFile()); }, 15s)) {
        problem = name() + ": the program inside the terminal never started reading";
        return false;
    }
    // Each round requests the focus anew and gives it 500 ms to arrive, because the window may not
    // be mapped yet at the first try. The 5 second limit is checked between rounds, so the last
    // one can run slightly past it.
    const auto focused = [&] { return focusWindowOf(pid()) && awaitKeyboardFocus(pid(), 500ms); };
    if (!spinUntilTrue(focused, 5s)) {
        problem = name() + ": its window never took the keyboard focus";
        return false;
    }
    return true;
}

void TerminalApplication::stop() { process_.stop(); }

// --- GNOME Terminal -------------------------------------------------------------------------------

bool GnomeTerminal::start(platform::AccessibilityApi& accessibility, std::string& problem) {
    stop();
    const std::vector<std::string> recorder = prepareRecorder();
    // A name of our own, so that the client reaches this server and no other.
    static std::atomic<int> started{0};
    // The process id separates test processes that run side by side, the counter separates starts
    // within one: process 4242 gets a name ending in p4242n2 for its second start. The letter in
    // front is needed because an element of a D-Bus well-known name may not begin with a digit.
    const std::string appId =
        "org.velmar.TerminalTest.p" + std::to_string(::getpid()) + "n" + std::to_string(++started);
    // A copy, so that the settings entry added below reaches the server but not the client.
    auto environment = kUtf8Locale;
    // Settings in memory: nothing of the session's settings service is read or written.
    environment["GSETTINGS_BACKEND"] = "memory";
    if (!process_.start("/usr/libexec/gnome-terminal-server", {"--app-id", appId}, environment, problem)) {
        return false;
    }
    // The client finds the server by this name, so it is launched only once the name is owned.
    if (!spinUntilTrue([&] { return ownsBusName(appId); }, 10s)) {
        problem = "gnome-terminal-server never took its name on the session bus";
        return false;
    }

    client_ = std::make_unique<QProcess>();
    QProcessEnvironment clientEnvironment = QProcessEnvironment::systemEnvironment();
    // The terminal's program gets the client's environment.
    for (const auto& [variable, value] : kUtf8Locale) {
        clientEnvironment.insert(QString::fromStdString(variable), QString::fromStdString(value));
    }
    // The recorder thus sees the same private home as the server.
    clientEnvironment.insert("HOME", QString::fromStdString(process_.home().string()));
    client_->setProcessEnvironment(clientEnvironment);
    client_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments{"--app-id", QString::fromStdString(appId), "--"};
    for (const std::string& part : recorder) arguments << QString::fromStdString(part);
    client_->start("gnome-terminal", arguments);
    // The client only requests the window and then exits, while the server keeps it open. Its end
    // is therefore expected, and the exit status tells whether the request succeeded.
    if (!spinUntilTrue([&] { return client_->state() == QProcess::NotRunning; }, 15s) ||
        client_->exitStatus() != QProcess::NormalExit || client_->exitCode() != 0) {
        problem = "gnome-terminal did not open a window: " + client_->errorString().toStdString();
        return false;
    }
    if (!awaitRecorderFocused(problem)) return false;
    // The X focus alone is not enough here: the field is also looked up over the accessibility
    // bus, which can lag behind the window.
    if (!spinUntilTrue([&] { return focusedRole(accessibility, pid()) == ContextEngine::terminalRole; }, 10s)) {
        problem = "the accessibility bus never showed the terminal focused (role: " + focusedRole(accessibility, pid()) +
                  ")";
        return false;
    }
    return true;
}

// May be called when nothing runs: without a client the first part is skipped, and the base class
// then finds no process to end.
void GnomeTerminal::stop() {
    if (client_) {
        client_->kill();
        client_->waitForFinished(2000);
        client_.reset();
    }
    // The terminal's program lives in a session of its own and ends when its terminal goes.
    TerminalApplication::stop();
}

// --- xterm ----------------------------------------------------------------------------------------

bool Xterm::start(platform::AccessibilityApi&, std::string& problem) {
    stop();
    // -e has to come last, because xterm takes everything after it as the command to run.
    std::vector<std::string> arguments{"-u8", "+sb", "-geometry", "80x24", "-e"};
    for (std::string& part : prepareRecorder()) arguments.push_back(std::move(part));
    if (!process_.start("xterm", arguments, kUtf8Locale, problem)) return false;
    // There is no role to wait for as with GNOME Terminal, so the keyboard focus is the last
    // condition.
    return awaitRecorderFocused(problem);
}

}  // namespace velmar::testing
