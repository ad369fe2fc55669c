#include "app/overlay/qt/qml_content_measurer.h"

#include <QByteArrayView>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include "app/overlay/model/overlay_model.h"
#include "app/overlay/qt/flow_layout_row_item.h"
#include "app/overlay/qt/overlay_qml.h"
#include "app/support/qml_imports.h"
#include "platform/log/logger.h"

namespace velmar {

namespace {

const platform::Logger& log() {
    static const platform::Logger logger("cz.tavrin.dictation.poc", "overlay");
    return logger;
}

// The height offered with the proposed width: as good as unbounded.
constexpr double kProposedHeight = 10000;

// Whether the item sizes itself in its polish pass: Qt's positioners and layouts (private
// classes, known by name), and our wrapping row.
// Other items are left alone; some (shapes) cannot be polished without a window.
bool sizesInPolish(const QQuickItem* item) {
    for (const QMetaObject* meta = item->metaObject(); meta; meta = meta->superClass()) {
        const QByteArrayView name(meta->className());
        if (name == "QQuickBasePositioner" || name == "QQuickLayout") return true;
    }
    return qobject_cast<const overlay::FlowLayoutRowItem*>(item) != nullptr;
}

// Positioners and layouts size themselves in a polish pass, which only a window runs; the
// measuring instance has none, so they are polished here, innermost first.
void polishTree(QQuickItem* item) {
    for (QQuickItem* child : item->childItems()) polishTree(child);
    if (sizesInPolish(item)) item->ensurePolished();
}

// A size settles once an inner layout's new size has reached the outer ones.
QSizeF settledSize(QQuickItem* view) {
    QSizeF size{view->implicitWidth(), view->implicitHeight()};
    for (int pass = 0; pass < 4; ++pass) {
        polishTree(view);
        const QSizeF next{view->implicitWidth(), view->implicitHeight()};
        if (next == size && pass > 0) break;
        size = next;
    }
    return size;
}

}  // namespace

QmlContentMeasurer::QmlContentMeasurer()
    : engine_(std::make_unique<QQmlEngine>()) {
    addResourceImportPath(*engine_);
    component_ = std::make_unique<QQmlComponent>(engine_.get(), overlay::overlayViewUrl());
}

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
    return settledSize(view);
}

}  // namespace velmar
