// Tavrin, the menu-bar dictation program.
#include <string>
#include <vector>

#include <QApplication>

#include "app/shell/tavrin_app.h"

int main(int argc, char** argv) {
    // The tray menu needs Qt Widgets.
    QApplication application(argc, argv);
    const std::vector<std::string> arguments(argv, argv + argc);
    return velmar::runTavrin(arguments);
}
