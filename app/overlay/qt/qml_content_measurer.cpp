#include "app/overlay/qt/qml_content_measurer.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include "app/overlay/model/overlay_model.h"
#include "app/overlay/qt/overlay_qml.h"
#include "platform/log/logger.h"

namespace velmar {

namespace {

const platform::Logger& log() {
    static const platform::Logger logger("cz.tavrin.dictation.poc", "overlay");
    return logger;
}

// The height offered with the proposed width: as good as unbounded.
constexpr double kProposedHeight = 10000;

}  // namespace

QmlContentMeasurer::QmlContentMeasurer()
    : engine_(std::make_unique<QQmlEngine>()),
      component_(std::make_unique<QQmlComponent>(engine_.get(), overlay::overlayViewUrl())) {}

QmlContentMeasurer::~QmlContentMeasurer() = default;

QSizeF QmlContentMeasurer::fittingSize(OverlayModel& model, double proposedWidth, bool measuring) {
    std::unique_ptr<QObject> created(component_->createWithInitialProperties(
        {{"model", QVariant::fromValue<QObject*>(&model)}, {"measuring", measuring}}));
    auto* view = qobject_cast<QQuickItem*>(created.get());
    if (!view) {
        log().error("the overlay view does not load for measuring: %s", component_->errorString().toUtf8().constData());
        return {};
    }
    view->setSize({proposedWidth, kProposedHeight});
    return {view->implicitWidth(), view->implicitHeight()};
}

}  // namespace velmar
