/*
 * Sends pointer events through XTest and runs Qt's event loop while a test waits for their effect.
 * Each event is followed by XSync, so the server has handled it when the call returns; the
 * application sees it only once its events are processed, as the two spin functions do.
 */
#include "app/support/testing/x11_test_pointer.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace velmar::testing {

void X11TestPointer::moveTo(int x, int y) {
    if (!ready()) return;
    // Screen -1 means the one the pointer is on.
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XSync(display_, False);
}

void X11TestPointer::button(unsigned button, bool press) {
    if (!ready()) return;
    XTestFakeButtonEvent(display_, button, press ? True : False, CurrentTime);
    XSync(display_, False);
}

void X11TestPointer::click(int x, int y, unsigned which) {
    moveTo(x, y);
    button(which, true);
    button(which, false);
}

bool spinQtUntil(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer elapsed;
    elapsed.start();
    // The condition is checked before the time, so one that already holds succeeds without
    // processing any event.
    while (!done()) {
        if (elapsed.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void spinQtFor(int ms) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace velmar::testing
