#include "app/support/qt_application_activation.h"

#include <stdexcept>
#include <utility>

#include <QGuiApplication>
#include <QObject>

namespace velmar {

platform::ObservationToken QtApplicationActivation::observe(std::function<void()> onActive) {
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application) throw std::logic_error("observing activation needs a QGuiApplication");
    const auto connection = QObject::connect(application, &QGuiApplication::applicationStateChanged, application,
                                             [onActive = std::move(onActive)](Qt::ApplicationState state) {
                                                 if (state == Qt::ApplicationActive) onActive();
                                             });
    // Disconnecting from an application that is gone is harmless.
    return platform::ObservationToken([connection] { QObject::disconnect(connection); });
}

}  // namespace velmar
