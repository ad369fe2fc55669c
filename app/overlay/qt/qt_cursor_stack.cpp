/*
 * Counts its own pushes, so that pops, the destructor's included, restore no more override cursors
 * than it has set.
 */
#include "app/overlay/qt/qt_cursor_stack.h"

#include <QCursor>
#include <QGuiApplication>

namespace velmar {

QtCursorStack::~QtCursorStack() {
    while (depth_ > 0) pop();
}

void QtCursorStack::pushPointingHand() {
    QGuiApplication::setOverrideCursor(QCursor(Qt::PointingHandCursor));
    ++depth_;
}

void QtCursorStack::pop() {
    if (depth_ == 0) return;
    QGuiApplication::restoreOverrideCursor();
    --depth_;
}

}  // namespace velmar
