#pragma once

#include <string>
#include <vector>

namespace velmar {

// The program: one instance per session, the desktop's services, the controller, the tray menu
// and the application delegate, run on the event loop of the QApplication that the caller has
// made. Returns the exit status.
int runTavrin(const std::vector<std::string>& arguments);

// The arguments a second start hands over that are links of our scheme.
std::vector<std::string> deepLinks(const std::vector<std::string>& arguments);

}  // namespace velmar
