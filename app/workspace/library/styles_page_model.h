#pragma once

#include <QString>
#include <QVariantList>

#include "app/settings/controller_pane_model.h"

namespace velmar::library {

// The styles page over the controller: the cards of the style grid, the header note and the
// web-domain switch, all read afresh from the settings and the dictation state whenever either
// changes. Its actions write the settings at once. Main thread.
class StylesPageModel : public ControllerPaneModel {
    Q_OBJECT
    // [{id, name, symbol, description, usesAI}] in the grid's order. Only a change of the
    // styles themselves renews it, so the cards stay (and animate) when the choice moves.
    Q_PROPERTY(QVariantList styles READ styles NOTIFY stylesChanged)
    // A card is selected when its id equals this exactly.
    Q_PROPERTY(QString styleID READ styleID NOTIFY changed)
    // The style rules apply: the header says they may change the style.
    Q_PROPERTY(bool rulesNote READ rulesNote NOTIFY changed)
    Q_PROPERTY(bool webDomainOn READ webDomainOn NOTIFY changed)
    // A dictation runs: the grid takes no clicks.
    Q_PROPERTY(bool busy READ busy NOTIFY changed)

public:
    explicit StylesPageModel(QObject* parent = nullptr);

    QVariantList styles() const;
    QString styleID() const;
    bool rulesNote() const;
    bool webDomainOn() const;
    bool busy() const;

    // A card was clicked: it becomes the default style, also when it already is.
    Q_INVOKABLE void choose(const QString& id);
    // The web-domain switch: turning it on is the consent, and it needs the rules on too;
    // turning it off leaves the rules as they are.
    Q_INVOKABLE void setWebDomain(bool on);

signals:
    void stylesChanged();
    void changed();

protected:
    void attach() override;
};

}  // namespace velmar::library
