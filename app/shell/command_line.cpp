#include "app/shell/command_line.h"

#include <cstdlib>

#include "app/settings/settings_pane.h"
#include "platform/desktop/login_item.h"

// Last: its macros clash with Qt's names.
#include <X11/Xlib.h>

namespace velmar {

CommandLineRequest readCommandLine(const std::vector<std::string>& arguments) {
    CommandLineRequest request;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            request.kind = CommandLineRequest::Kind::help;
        } else if (argument == "--version") {
            if (request.kind == CommandLineRequest::Kind::run) request.kind = CommandLineRequest::Kind::version;
        } else if (argument == "--workspace-preview" || argument == platform::loginItemArgument ||
                   argument.rfind("velmar:", 0) == 0) {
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
           "A velmar:// link (the sign-in callback) goes to the running instance.\n"
           "Tavrin needs an X11 session (DISPLAY).\n";
}

std::string versionLine() { return "Tavrin (" + settings::versionText("") + ")\n"; }

std::string x11DisplayProblem() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return "Tavrin: needs an X11 session, and DISPLAY is not set.";
    if (Display* display = XOpenDisplay(name)) {
        XCloseDisplay(display);
        return {};
    }
    return "Tavrin: needs an X11 session, and the X display \"" + std::string(name) + "\" (DISPLAY) could not be opened.";
}

}  // namespace velmar
