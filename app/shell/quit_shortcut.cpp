#include "app/shell/quit_shortcut.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QWindow>

namespace velmar {

QuitShortcut::QuitShortcut(std::function<void()> quit, QObject* parent) : QObject(parent), quit_(std::move(quit)) {
    QGuiApplication::instance()->installEventFilter(this);
}

QuitShortcut::~QuitShortcut() {
    if (QCoreApplication* application = QGuiApplication::instance()) application->removeEventFilter(this);
}

bool QuitShortcut::eventFilter(QObject* watched, QEvent* event) {
    // A key press reaches the window first and its items after; the window's copy counts.
    if (event->type() != QEvent::KeyPress || !qobject_cast<QWindow*>(watched)) return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    if (key->key() != Qt::Key_Q || (key->modifiers() & ~Qt::KeypadModifier) != Qt::ControlModifier) return false;
    if (!key->isAutoRepeat() && quit_) quit_();
    return true;
}

}  // namespace velmar
