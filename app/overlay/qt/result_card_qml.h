#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace velmar::overlay {

// The result card's rules for QML ("ResultCardRules"); each forwards to result_card_rules.h.
class ResultCardRulesObject : public QObject {
    Q_OBJECT
    Q_PROPERTY(int readOnlyMaxLines READ readOnlyMaxLines CONSTANT)

public:
    using QObject::QObject;

    int readOnlyMaxLines() const;

    // The card's look by its flags and texts: hint, editor, ring, closeName, closeCloses,
    // correctionsHint, correctionsHintText, copyLabel, copyEnabled, copyFillOpacity.
    Q_INVOKABLE QVariantMap look(bool isFinal, bool copied, const QString& editedText, const QString& transcript) const;
    Q_INVOKABLE QString shownText(const QString& editedText, const QString& transcript) const;
    // An invalid start is no start.
    Q_INVOKABLE double countdownDegrees(const QDateTime& start, bool paused, const QDateTime& at) const;
    Q_INVOKABLE double editorHeight(double idealHeight) const;
    Q_INVOKABLE double readOnlyHeight(double contentHeight, int lineCount) const;
};

}  // namespace velmar::overlay
