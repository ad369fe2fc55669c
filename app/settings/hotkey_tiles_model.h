#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>

namespace velmar {

// The hotkey tiles for the bound choice (a HotkeyChoice raw value): which tiles show, which is
// selected, and the hint below them.
class HotkeyTilesModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString choice READ choice WRITE setChoice NOTIFY choiceChanged)
    // Each tile: choice, keyCaps, title, caption, recommended, accessibleName, selected.
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY choiceChanged)
    Q_PROPERTY(QString hint READ hint NOTIFY choiceChanged)

public:
    using QObject::QObject;

    QString choice() const { return choice_; }
    void setChoice(const QString& choice);
    QVariantList tiles() const;
    QString hint() const;

signals:
    void choiceChanged();

private:
    QString choice_;
};

}  // namespace velmar
