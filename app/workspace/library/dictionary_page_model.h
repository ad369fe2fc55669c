#pragma once

#include <QString>
#include <QVariantList>

#include "app/settings/controller_pane_model.h"

namespace velmar {
class DictionaryStore;
}  // namespace velmar

namespace velmar::library {

// The dictionary page's view state over the controller's dictionary store: the search, the
// editor's fields and whether its sheet is shown, and what the page draws from the store's
// entries and message. The entries change only through the store's operations. Main thread only.
class DictionaryPageModel : public ControllerPaneModel {
    Q_OBJECT
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY changed)
    Q_PROPERTY(bool adding READ adding NOTIFY changed)
    Q_PROPERTY(QString canonical READ canonical WRITE setCanonical NOTIFY changed)
    Q_PROPERTY(QString aliases READ aliases WRITE setAliases NOTIFY changed)
    Q_PROPERTY(bool editing READ editing NOTIFY changed)
    // The rows the search keeps, in the store's order: {id, canonical, badge, variants, last}.
    Q_PROPERTY(QVariantList entries READ entries NOTIFY changed)
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY changed)
    Q_PROPERTY(QString emptyDetail READ emptyDetail NOTIFY changed)
    // The store's message, empty when it has none; after a failed read always the read message.
    Q_PROPERTY(QString error READ error NOTIFY changed)
    // False once the dictionary file could not be read: the store keeps nothing the page would
    // change, so the page offers no change.
    Q_PROPERTY(bool canEdit READ canEdit NOTIFY changed)
    Q_PROPERTY(QString editorTitle READ editorTitle NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)

public:
    explicit DictionaryPageModel(QObject* parent = nullptr);

    QString search() const { return search_; }
    void setSearch(const QString& search);
    bool adding() const { return adding_; }
    QString canonical() const { return canonical_; }
    void setCanonical(const QString& canonical);
    QString aliases() const { return aliases_; }
    void setAliases(const QString& aliases);
    bool editing() const { return editing_; }

    QVariantList entries() const;
    QString countText() const;
    QString emptyTitle() const;
    QString emptyDetail() const;
    QString error() const;
    bool canEdit() const;
    QString editorTitle() const;
    bool canSave() const;

    Q_INVOKABLE void startAdding();
    // The entry of that id (as the rows give it); nothing when the store has none.
    Q_INVOKABLE void startEditing(const QString& id);
    Q_INVOKABLE void deleteEntry(const QString& id);
    Q_INVOKABLE void cancelEditor();
    // Hands the fields to the store; the sheet closes when the store is left without a message.
    Q_INVOKABLE void saveWord();

    // The first user-perceived character as written; empty for an empty text.
    static QString badge(const QString& canonical);

signals:
    void changed();

protected:
    void attach() override;

private:
    DictionaryStore* store() const;

    QString search_;
    bool adding_ = false;
    QString canonical_;
    QString aliases_;
    bool editing_ = false;
};

}  // namespace velmar::library
