/*
 * Gives QML the idle line's rules as plain values: each call goes to a function or constant of
 * `idleline` or to KeepAwakePolicy, and structs come back as maps and lists under string keys. The
 * object keeps no state, so a result depends on nothing but the arguments passed in.
 * registerIdleLineTypes() has to run before any QML that imports these types is loaded.
 */
#include "app/overlay/qt/idle_line_qml_types.h"

#include <QQmlEngine>

#include "app/overlay/qt/overlay_qml_types.h"
#include "app/overlay/qt/popup_menu_window.h"
#include "app/overlay/view/idle_line_rules.h"
#include "app/support/qt_text.h"
#include "core/policies/keep_awake_policy.h"

namespace velmar::overlay {

namespace {

// QML calls the model's method by this name, so the strings change together with those methods.
// With no default case, a compiler can warn of an enumerator left out; a value outside the enum
// gives an empty string.
QString methodName(idleline::ButtonAction action) {
    switch (action) {
        case idleline::ButtonAction::timerClick: return QStringLiteral("timerClick");
        case idleline::ButtonAction::mirrorClick: return QStringLiteral("mirrorClick");
        case idleline::ButtonAction::awakeClick: return QStringLiteral("awakeClick");
    }
    return {};
}

}  // namespace

QVariantMap IdleLineRulesObject::face(bool notch) const {
    return {{"side", idleline::faceSide(notch)},
            {"glyphSize", idleline::glyphPointSize(notch)},
            {"ringInset", idleline::kRingInset},
            {"ringLineWidth", idleline::kRingLineWidth}};
}

double IdleLineRulesObject::highlightOpacity(bool active, bool hovered, bool notch) const {
    return idleline::highlightOpacity(active, hovered, notch);
}

bool IdleLineRulesObject::backdropShown(bool backdrop, bool notch) const {
    return idleline::backdropShown(backdrop, notch);
}

double IdleLineRulesObject::ringDegrees(double progress) const { return idleline::ringDegrees(progress); }

QVariantList IdleLineRulesObject::buttons(bool timerRunning, double timerProgress, bool timerOpen, bool timerRinging,
                                          bool mirrorOpen, bool awakeActive, bool hoverDictate, bool hoverInsert,
                                          bool hoverAwake) const {
    // Filled by position. Eight of the nine values are bools, so two of them swapped would still
    // compile.
    const idleline::ButtonInputs inputs{timerRunning, timerProgress, timerOpen,   timerRinging, mirrorOpen,
                                        awakeActive,  hoverDictate,  hoverInsert, hoverAwake};
    QVariantList list;
    for (const idleline::Button& b : idleline::buttons(inputs)) {
        // An absent progress becomes an invalid QVariant, while a progress of 0 stays a number;
        // that keeps "no ring" apart from "ring at its start".
        list.append(QVariantMap{{"symbol", b.symbol},
                                {"progress", b.progress ? QVariant(*b.progress) : QVariant()},
                                {"backdrop", b.backdrop},
                                {"active", b.active},
                                {"hovered", b.hovered},
                                {"action", methodName(b.action)},
                                {"hoverIndex", b.hoverIndex},
                                {"hoverTimer", b.hoverTimer},
                                {"hoverAwake", b.hoverAwake},
                                {"accessibleName", b.accessibleName},
                                {"hasMenu", b.hasMenu}});
    }
    return list;
}

bool IdleLineRulesObject::buttonsShown(bool idleHovered, bool companionActive) const {
    return idleline::buttonsShown(idleHovered, companionActive);
}

QRectF IdleLineRulesObject::buttonFrame(int index, bool vertical) const { return idleline::buttonFrame(index, vertical); }

QRectF IdleLineRulesObject::pairFrame(bool vertical) const { return idleline::pairFrame(vertical); }

double IdleLineRulesObject::hiddenScale() const { return idleline::kHiddenScale; }

QRectF IdleLineRulesObject::awakeDotFrame(bool vertical) const { return idleline::awakeDotFrame(vertical); }

QVariantList IdleLineRulesObject::awakeDurations() const {
    QVariantList list;
    // The list follows allCases, so a duration added there appears here without a change.
    for (const KeepAwakePolicy::Duration duration : KeepAwakePolicy::allCases)
        list.append(QVariantMap{{"id", toQString(KeepAwakePolicy::id(duration))}, {"title", toQString(KeepAwakePolicy::title(duration))}});
    return list;
}

void registerIdleLineTypes() {
    // The engine calls this on the first use of the singleton and owns the object it returns, so
    // nothing here deletes it.
    qmlRegisterSingletonType<IdleLineRulesObject>(kNativeUri, 1, 0, "IdleLineRules",
                                                  [](QQmlEngine*, QJSEngine*) -> QObject* { return new IdleLineRulesObject; });
    qmlRegisterType<PopupMenuWindow>(kNativeUri, 1, 0, "PopupMenuWindow");
}

}  // namespace velmar::overlay
