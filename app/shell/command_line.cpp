/*
 * Sorts every argument into one of the program's own options, a link, an option of Qt's, or an
 * error. Qt's options are recognised only so that they are not refused; of their values just the
 * display is kept, for x11DisplayProblem() to try in place of $DISPLAY. The first error ends the
 * reading and replaces whatever was asked before it, so "--help --bogus" is invalid.
 */
#include "app/shell/command_line.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string_view>

#include "app/settings/settings_pane.h"
#include "platform/desktop/login_item.h"

// Last: its macros clash with Qt's names.
#include <X11/Xlib.h>

namespace velmar {

namespace {

// Qt's documented options, which Qt takes out of the arguments itself: the restart command a
// session-saving desktop stores starts with "-session <id>". Qt reads them with one dash or two.
constexpr std::string_view qtValueOptions[] = {"platform",        "platformpluginpath", "platformtheme", "plugin",
                                               "qwindowgeometry", "qwindowicon",        "qwindowtitle",  "session",
                                               "display",         "geometry",           "style",         "stylesheet"};
// These take no value, so the argument after one of them is read on its own.
constexpr std::string_view qtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};
// Also written as "-name=value".
constexpr std::string_view qtJoinedOptions[] = {"style", "stylesheet", "qmljsdebugger"};

// The option's name without its one or two dashes; empty for no option.
std::string_view optionName(std::string_view argument) {
    // Two dashes are tried first: "--style" also starts with one, and cutting only that would
    // leave "-style", which no list contains.
    if (argument.starts_with("--")) return argument.substr(2);
    if (argument.starts_with("-")) return argument.substr(1);
    return {};
}

template <std::size_t N>
bool among(std::string_view name, const std::string_view (&names)[N]) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

}  // namespace

CommandLineRequest readCommandLine(const std::vector<std::string>& arguments) {
    CommandLineRequest request;
    // Starts at 1, since the first entry is the program name; an empty list gives a plain run.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            request.kind = CommandLineRequest::Kind::help;
        } else if (argument == "--version") {
            // Help wins over version in either order: it is not overwritten here, and above it
            // replaces a version already read.
            if (request.kind == CommandLineRequest::Kind::run) request.kind = CommandLineRequest::Kind::version;
        } else if (argument == "--workspace-preview" || argument == platform::loginItemArgument ||
                   argument.rfind("velmar:", 0) == 0) {
            // Accepted but not noted in the request: the caller learns only that the arguments are
            // valid.
            continue;
        } else if (const std::string_view name = optionName(argument); among(name, qtValueOptions)) {
            // With "-session" as the last argument, i + 1 equals the size and there is no value to
            // skip.
            if (i + 1 >= arguments.size()) {
                return {CommandLineRequest::Kind::invalid, "option " + argument + " needs a value"};
            }
            // The value is skipped unread, whatever it looks like: in "-session --help" no help is
            // asked for. A repeated display option keeps the last name.
            ++i;
            if (name == "display") request.display = arguments[i];
        } else if (among(name, qtFlagOptions) ||
                   (name.find('=') != std::string_view::npos && among(name.substr(0, name.find('=')), qtJoinedOptions))) {
            // For "-style=Fusion" the part before the "=" is "style", which may be joined.
            // "-session=1" fails that test and ends as an unknown option below.
            continue;
        } else if (argument.starts_with("-")) {
            return {CommandLineRequest::Kind::invalid, "unknown option: " + argument};
        } else {
            return {CommandLineRequest::Kind::invalid, "unexpected argument: " + argument};
        }
    }
    return request;
}

std::string commandLineUsage() {
    return "Usage: Tavrin [--workspace-preview] [velmar://…]\n"
           "Velmar, dictation from the tray: hold the hotkey, speak, let go.\n"
           "\n"
           "  --workspace-preview  show only the workspace window, without dictation\n"
           "  --help               show this text and exit\n"
           "  --version            show the version and exit\n"
           "\n"
           "Qt's own options (-session, -platform, -display, -style, ...) are passed to Qt.\n"
           "A velmar:// link (the sign-in callback) goes to the running instance.\n"
           "Tavrin needs an X11 session (DISPLAY).\n";
}

std::string versionLine() { return "Tavrin (" + settings::versionText("") + ")\n"; }

std::string x11DisplayProblem(const std::optional<std::string>& display) {
    const char* variable = std::getenv("DISPLAY");
    // An empty DISPLAY counts as unset. A display named on the command line makes the variable
    // irrelevant, so it is not looked at then.
    if (!display && (!variable || !*variable)) return "Tavrin: needs an X11 session, and DISPLAY is not set.";
    const std::string name = display ? *display : std::string(variable);
    // Opening is the only test made: XOpenDisplay gives null when the name is malformed or no
    // server answers. The connection is closed at once, as only the answer is needed.
    if (Display* opened = XOpenDisplay(name.c_str())) {
        XCloseDisplay(opened);
        return {};
    }
    return "Tavrin: needs an X11 session, and the X display \"" + name + "\" (" + (display ? "-display" : "DISPLAY") +
           ") could not be opened.";
}

}  // namespace velmar
