#include "app/settings/controller_pane_model.h"

#include <QQmlEngine>

#include "app/controller/app_controller.h"
#include "app/settings/app_settings.h"

namespace velmar {

ControllerPaneModel::ControllerPaneModel(QObject* parent) : QObject(parent) {}

ControllerPaneModel::~ControllerPaneModel() { detach(); }

QObject* ControllerPaneModel::controllerObject() const { return object_.data(); }

void ControllerPaneModel::setController(QObject* object) {
    auto* controller = qobject_cast<AppController*>(object);
    if (controller == this->controller()) return;
    detach();
    object_ = controller;
    controller_ = controller;
    if (controller) {
        // The settings outlive every pane; QML must never collect them.
        QQmlEngine::setObjectOwnership(&controller->settings(), QQmlEngine::CppOwnership);
        follow(connect(controller, &QObject::destroyed, this, [this] {
            detach();
            controller_ = nullptr;
            attach();
            emit controllerChanged();
        }));
    }
    attach();
    emit controllerChanged();
}

AppSettings* ControllerPaneModel::settings() const {
    AppController* c = controller();
    return c ? &c->settings() : nullptr;
}

QObject* ControllerPaneModel::settingsObject() const { return settings(); }

void ControllerPaneModel::detach() {
    for (const auto& connection : connections_) disconnect(connection);
    connections_.clear();
}

}  // namespace velmar
