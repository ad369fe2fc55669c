#pragma once

#include <functional>
#include <string>

#include "platform/desktop/x11/testing/x11_test_connection.h"

namespace velmar::testing {

// Moves and clicks the X server's pointer through XTest, on a connection of its own, as a real
// mouse would. Positions are the X screen's (y down).
class X11TestPointer : public platform::X11TestConnection {
public:
    using X11TestConnection::X11TestConnection;

    void moveTo(int x, int y);
    void button(unsigned button, bool press);
    void click(int x, int y, unsigned button = 1);
};

// Runs the Qt event loop until `done` holds or a generous limit passed; whether it holds.
bool spinQtUntil(const std::function<bool()>& done, int limitMs = 5000);
// Runs the Qt event loop for a while (to see that nothing comes).
void spinQtFor(int ms);

}  // namespace velmar::testing
