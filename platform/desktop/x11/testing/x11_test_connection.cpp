#include "platform/desktop/x11/testing/x11_test_connection.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace platform {

X11TestConnection::X11TestConnection(const std::string& displayName) {
    display_ = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (!display_) {
        problem_ = "cannot open the X display";
        return;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) problem_ = "the X server has no XTest";
}

X11TestConnection::~X11TestConnection() {
    if (display_) XCloseDisplay(display_);
}

}  // namespace platform
