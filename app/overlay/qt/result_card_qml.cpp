/*
 * Gives the result card's QML its native side: two item types and a singleton with the card's
 * rules. The rules object holds no state; it converts QML's dates and texts, calls the plain
 * functions and packs the result for QML.
 */
#include "app/overlay/qt/result_card_qml.h"

#include <chrono>
#include <optional>

#include <QQmlEngine>

#include "app/overlay/qt/flow_layout_row_item.h"
#include "app/overlay/qt/ring_arc_item.h"
#include "app/overlay/qt/overlay_qml_types.h"
#include "app/overlay/view/result_card_rules.h"

namespace velmar::overlay {

namespace {

// Both sides count from the Unix epoch in UTC, so the date's own time zone drops out.
std::chrono::system_clock::time_point timePoint(const QDateTime& date) {
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(date.toMSecsSinceEpoch()));
}

}  // namespace

int ResultCardRulesObject::readOnlyMaxLines() const { return kResultReadOnlyMaxLines; }

QVariantMap ResultCardRulesObject::look(bool isFinal, bool copied, const QString& editedText,
                                        const QString& transcript) const {
    const ResultCardLook look = resultCardLook(isFinal, copied, editedText, transcript);
    // QML reads these entries by key, and a missing key is just undefined there, so a renamed one
    // has to change in the QML too.
    return {
        {"hint", look.hint},
        {"editor", look.editor},
        {"ring", look.ring},
        {"closeName", look.closeName},
        {"closeCloses", look.closeCloses},
        {"correctionsHint", look.correctionsHint},
        {"correctionsHintText", look.correctionsHintText},
        {"copyLabel", look.copyLabel},
        {"copyEnabled", look.copyEnabled},
        {"copyFillOpacity", look.copyFillOpacity},
    };
}

QString ResultCardRulesObject::shownText(const QString& editedText, const QString& transcript) const {
    return resultShownText(editedText, transcript);
}

double ResultCardRulesObject::countdownDegrees(const QDateTime& start, bool paused, const QDateTime& at) const {
    const auto from = start.isValid() ? std::optional(timePoint(start)) : std::nullopt;
    // The fraction comes first from start, pause and time; only then is it turned into degrees for
    // the ring.
    return resultCountdownDegrees(resultCountdownFraction(from, paused, timePoint(at)));
}

double ResultCardRulesObject::editorHeight(double idealHeight) const { return resultEditorHeight(idealHeight); }

double ResultCardRulesObject::readOnlyHeight(double contentHeight, int lineCount) const {
    return resultReadOnlyHeight(contentHeight, lineCount);
}

// Has to run before any QML that uses these names is loaded. The engine owns the singleton its
// callback returns, so nothing here deletes it.
void registerCardTypes() {
    qmlRegisterType<FlowLayoutRowItem>(kNativeUri, 1, 0, "FlowLayoutRow");
    qmlRegisterType<RingArcItem>(kNativeUri, 1, 0, "RingArc");
    qmlRegisterSingletonType<ResultCardRulesObject>(
        kNativeUri, 1, 0, "ResultCardRules",
        [](QQmlEngine*, QJSEngine*) -> QObject* { return new ResultCardRulesObject(); });
}

}  // namespace velmar::overlay
