#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>

namespace velmar::library {

// The snippet cards' and demos' rules for QML (a singleton of Velmar.Library.Native).
class SnippetIllustrationRules : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    Q_INVOKABLE QString displayTrigger(const QString& trigger) const;
    // [{lead, trigger, tail, fires}]; `mode` is a raw value ("standalone", "anywhere").
    Q_INVOKABLE QVariantList triggerDemoRows(const QString& mode, const QString& trigger) const;
    // [{word, matched}]
    Q_INVOKABLE QVariantList matchChips(bool tolerant) const;
    Q_INVOKABLE double shrinkScale(double available, double natural, double minimum) const;
};

}  // namespace velmar::library
