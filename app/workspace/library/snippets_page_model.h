#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>

#include "app/settings/controller_pane_model.h"

namespace velmar {
class SnippetStore;
}

namespace velmar::library {

// The snippets page's view state and what it shows, over the controller's snippet store: the
// search, the filtered list, the editor's fields and its save, and the store's message. Made by
// the page from its controller, so it lives exactly as long as the page.
class SnippetsPageModel : public ControllerPaneModel {
    Q_OBJECT
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    Q_PROPERTY(bool adding READ adding NOTIFY addingChanged)
    // The editor's fields; the page's opening actions fill them.
    Q_PROPERTY(QString trigger READ trigger WRITE setTrigger NOTIFY editorChanged)
    Q_PROPERTY(QString expansion READ expansion WRITE setExpansion NOTIFY editorChanged)
    // A raw value of Snippet.Mode: "standalone" or "anywhere".
    Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY editorChanged)
    Q_PROPERTY(bool tolerant READ tolerant WRITE setTolerant NOTIFY editorChanged)
    Q_PROPERTY(bool editing READ editing NOTIFY editorChanged)

    // [{id, trigger, expansion, mode, modeTitle, enabled, lastUsed}] in the store's order.
    Q_PROPERTY(QVariantList snippets READ snippets NOTIFY listChanged)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY searchChanged)
    Q_PROPERTY(QString emptyDetail READ emptyDetail NOTIFY searchChanged)
    // The store's message, "" when it has none.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    // The store could not read its file at start and keeps nothing it is given: the page offers
    // no edit then.
    Q_PROPERTY(bool readOnly READ readOnly NOTIFY listChanged)
    // The empty card stands in the list's place; never on a read-only page without a search, whose
    // error line says why nothing can be added and whose card would ask for it.
    Q_PROPERTY(bool emptyCardShown READ emptyCardShown NOTIFY listChanged)

    Q_PROPERTY(QString editorTitle READ editorTitle NOTIFY editorChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY editorChanged)
    // "Náhled: …", "" when the text holds no "{".
    Q_PROPERTY(QString preview READ preview NOTIFY previewChanged)

public:
    explicit SnippetsPageModel(QObject* parent = nullptr);

    QString search() const { return search_; }
    void setSearch(const QString& search);
    bool adding() const { return adding_; }
    QString trigger() const { return trigger_; }
    void setTrigger(const QString& trigger);
    QString expansion() const { return expansion_; }
    void setExpansion(const QString& expansion);
    QString mode() const { return mode_; }
    void setMode(const QString& mode);
    bool tolerant() const { return tolerant_; }
    void setTolerant(bool tolerant);
    bool editing() const { return editing_; }

    QVariantList snippets() const;
    QString emptyTitle() const;
    QString emptyDetail() const;
    QString error() const;
    bool readOnly() const;
    bool emptyCardShown() const;
    QString editorTitle() const;
    bool canSave() const;
    QString preview() const;

    // "Přidat zkratku": an empty editor for a new snippet.
    Q_INVOKABLE void startAdding();
    // "Upravit": the editor filled from the stored snippet with that id.
    Q_INVOKABLE void startEditing(const QString& id);
    // "Uložit zkratku": hands the fields to the store; the sheet closes only when the store
    // reports no message afterwards.
    Q_INVOKABLE void save();
    // "Zrušit": closes the sheet and changes nothing else.
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void toggleEnabled(const QString& id);
    Q_INVOKABLE void deleteSnippet(const QString& id);

signals:
    void searchChanged();
    void addingChanged();
    void editorChanged();
    void listChanged();
    void errorChanged();
    void previewChanged();

protected:
    void attach() override;

private:
    SnippetStore* store() const;
    void setAdding(bool adding);

    QString search_;
    bool adding_ = false;
    QString trigger_;
    QString expansion_;
    QString mode_ = QStringLiteral("anywhere");
    bool tolerant_ = true;
    bool editing_ = false;
};

}  // namespace velmar::library
