// Tavrin, the menu-bar dictation program.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>

#include "app/shell/command_line.h"
#include "app/shell/tavrin_app.h"

int main(int argc, char** argv) {
    // Read before Qt, which would abort without a display and takes options of its own.
    const velmar::CommandLineRequest request = velmar::readCommandLine(std::vector<std::string>(argv, argv + argc));
    switch (request.kind) {
        case velmar::CommandLineRequest::Kind::help:
            std::fputs(velmar::commandLineUsage().c_str(), stdout);
            return 0;
        case velmar::CommandLineRequest::Kind::version:
            std::fputs(velmar::versionLine().c_str(), stdout);
            return 0;
        case velmar::CommandLineRequest::Kind::invalid:
            std::fprintf(stderr, "Tavrin: %s\nTry 'Tavrin --help'.\n", request.problem.c_str());
            return 2;
        case velmar::CommandLineRequest::Kind::run:
            break;
    }
    // Every X connection of the program (the hotkey listener, the pointer monitor, the window
    // list) opens the display Qt's windows are on.
    if (request.display) ::setenv("DISPLAY", request.display->c_str(), 1);
    // A write past the file size limit fails and is told like a full disk, instead of ending the
    // program halfway through replacing a store.
    std::signal(SIGXFSZ, SIG_IGN);
    if (const std::string problem = velmar::x11DisplayProblem(request.display); !problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 1;
    }
    // The tray menu needs Qt Widgets.
    QApplication application(argc, argv);
    const std::vector<std::string> arguments(argv, argv + argc);
    return velmar::runTavrin(arguments);
}
