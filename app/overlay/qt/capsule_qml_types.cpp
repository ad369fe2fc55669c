/*
 * Hands the layout rules of the capsule and the nudge to QML. Queries call plain C++ functions and
 * copy the results into maps and lists under key names that QML reads, so a renamed key breaks a
 * view without any compile error. The object keeps no state of its own.
 */
#include "app/overlay/qt/capsule_qml_types.h"

#include <QQmlEngine>

#include "app/overlay/qt/overlay_qml_types.h"
#include "app/overlay/view/capsule_rules.h"
#include "app/overlay/view/soft_shadow.h"

namespace velmar::overlay {

namespace {

DictationState stateFromRaw(const QString& raw) {
    // A state QML does not know shows as processing, as every state but the three named ones does.
    return fromRaw<DictationState>(raw.toStdString()).value_or(DictationState::idle);
}

}  // namespace

// width and height are the status box. For 50 × 16 the view tests expect bars 50 wide at amplitude
// 0.42 while polishing, and 32 at 0.25 on success.
QVariantMap CapsuleRulesObject::status(const QString& state, double width, double height) const {
    const CapsuleStatus status = capsuleStatus(stateFromRaw(state), QSizeF(width, height));
    // Sent as a plain number, so it matches the Indicator values exposed to QML only while both
    // enums keep the same order.
    return {{"indicator", int(status.indicator)},
            {"bars", status.bars},
            {"amplitude", status.amplitude},
            {"spacing", status.spacing},
            {"count", kCapsuleBarCount},
            {"barWidth", kCapsuleBarWidth},
            {"barSpacing", kCapsuleBarSpacing}};
}

QVariantMap CapsuleRulesObject::items(bool vertical, bool flipVertical) const {
    const CapsuleItems items = capsuleItems(vertical, flipVertical);
    return {{"logoFrame", items.logoFrame},   {"logoOffset", items.logoOffset}, {"statusBox", items.statusBox},
            {"statusFrame", items.statusFrame}, {"angle", items.angle},         {"spacing", items.spacing}};
}

QVariantMap CapsuleRulesObject::frame(bool silentWarning, bool vertical) const {
    const CapsuleFrame frame = capsuleFrame(silentWarning, vertical);
    return {{"size", frame.size}, {"leadingPadding", frame.leadingPadding}, {"trailingPadding", frame.trailingPadding}};
}

QVariantMap CapsuleRulesObject::silentLabel(bool vertical, bool flipVertical) const {
    const SilentLabelLayout layout = silentLabelLayout(vertical, flipVertical);
    // framed tells whether frame counts; when the layout has none, the size is 0 × 0 and must be
    // ignored.
    return {{"framed", layout.frame.has_value()},
            {"frame", layout.frame.value_or(QSizeF(0, 0))},
            {"angle", layout.angle},
            {"maximumLength", layout.maximumLength}};
}

QVariant CapsuleRulesObject::nudgeHint(int action) const {
    // Rejects an index outside the enum before the cast. This relies on dictate being the first
    // action and none the last.
    if (action < int(NudgeAction::dictate) || action > int(NudgeAction::none)) return {};
    const std::optional<QString> hint = velmar::nudgeHint(NudgeAction(action));
    return hint ? QVariant(*hint) : QVariant();
}

QString CapsuleRulesObject::nudgeAccessibleName(const QString& text, const QVariant& hint) const {
    // QML's undefined arrives as an invalid variant and null as a null one; both mean no hint.
    const bool present = hint.isValid() && !hint.isNull();
    return velmar::nudgeAccessibleName(text, present ? std::optional(hint.toString()) : std::nullopt);
}

QVariantMap CapsuleRulesObject::nudgeHost(bool narrow) const {
    const NudgeHostLayout layout = nudgeHostLayout(narrow);
    return {{"width", layout.width},
            {"horizontalPadding", layout.horizontalPadding},
            {"verticalPadding", layout.verticalPadding},
            {"spacing", layout.spacing},
            {"closeSize", layout.closeSize},
            {"textMaximumWidth", layout.textMaximumWidth},
            {"enterScale", layout.enterScale},
            {"transitionMilliseconds", layout.transitionSeconds * 1000}};
}

QVariantList CapsuleRulesObject::logoShadow() const {
    QVariantList copies;
    // Black at 30 %, blurred by 5, a point down.
    for (const SoftShadowCopy& copy : softShadowCopies(5, 0.3, QPointF(0, 1)))
        copies.append(QVariantMap{{"x", copy.offset.x()}, {"y", copy.offset.y()}, {"opacity", copy.opacity}});
    return copies;
}

void registerCapsuleTypes() {
    // The engine owns the object the callback returns. Registration has to come before loading QML
    // that imports the module.
    qmlRegisterSingletonType<CapsuleRulesObject>(kNativeUri, 1, 0, "CapsuleRules",
                                                 [](QQmlEngine*, QJSEngine*) -> QObject* { return new CapsuleRulesObject; });
}

}  // namespace velmar::overlay
