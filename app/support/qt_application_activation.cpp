/*
 * Links the activation interface to the running QGuiApplication: observing hooks its state signal,
 * activating picks one of its top-level windows and brings it forward. Both look the application
 * up at each call and keep nothing in the object, so a token does not depend on it.
 */
#include "app/support/qt_application_activation.h"

#include <stdexcept>
#include <utility>

#include <QGuiApplication>
#include <QObject>
#include <QWindow>

namespace velmar {

platform::ObservationToken QtApplicationActivation::observe(std::function<void()> onActive) {
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application) throw std::logic_error("observing activation needs a QGuiApplication");
    const auto connection = QObject::connect(application, &QGuiApplication::applicationStateChanged, application,
                                             [onActive = std::move(onActive)](Qt::ApplicationState state) {
                                                 // The signal reports changes only, so an application
                                                 // that is already active calls back after it has
                                                 // left that state and returned.
                                                 if (state == Qt::ApplicationActive) onActive();
                                             });
    // Disconnecting from an application that is gone is harmless.
    return platform::ObservationToken([connection] { QObject::disconnect(connection); });
}

void QtApplicationActivation::activateIgnoringOtherApps() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    // Panels and tooltips (the overlay) never take the focus; only ordinary windows count.
    const auto ordinary = [](QWindow* window) {
        if (!window || !window->isVisible()) return false;
        const auto type = window->type();
        return (type == Qt::Window || type == Qt::Dialog) && !window->flags().testFlag(Qt::WindowDoesNotAcceptFocus);
    };
    QWindow* chosen = QGuiApplication::focusWindow();
    // A focused panel does not count either; the search then takes the first ordinary window in
    // Qt's list.
    if (!chosen || !ordinary(chosen)) {
        chosen = nullptr;
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (ordinary(window)) {
                chosen = window;
                break;
            }
        }
    }
    if (!chosen) return;
    chosen->raise();
    chosen->requestActivate();
}

}  // namespace velmar
