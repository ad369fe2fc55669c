/*
 * Keeps the editor's fields and the search text, and turns the snippet store's contents into
 * values for the page. Edits go from the page through save(), toggleEnabled() and deleteSnippet()
 * to the store, and the store's signals, connected in attach(), make the page read the properties
 * again. A store whose load failed blocks opening the editor, saving, switching and deleting. The
 * opening actions fill the fields first and raise the adding flag last; save() does nothing unless
 * that flag is up.
 */
#include "app/workspace/library/snippets_page_model.h"

#include <QVariantMap>

#include "app/controller/app_controller.h"
#include "app/settings/app_settings.h"
#include "app/stores/snippet_store.h"
#include "app/support/qt_text.h"
#include "app/workspace/library/library_search.h"
#include "app/workspace/library/snippet_rules.h"
#include "core/text/calendar_day.h"

namespace velmar::library {

namespace {

constexpr EmptyStateChoice kEmptyTexts{
    {"Ušetřete si opakování", "Přidejte první frázi a text, který za vás vloží."},
    {"Žádná odpovídající zkratka", "Zkuste jiné hledání."},
};

// Gives nullopt for text that is no valid id; the callers then do nothing.
std::optional<platform::Uuid> uuid(const QString& id) { return platform::Uuid::fromString(id.toStdString()); }

}  // namespace

SnippetsPageModel::SnippetsPageModel(QObject* parent) : ControllerPaneModel(parent) {}

SnippetStore* SnippetsPageModel::store() const {
    AppController* c = controller();
    return c ? &c->snippets() : nullptr;
}

void SnippetsPageModel::attach() {
    if (SnippetStore* s = store()) {
        follow(connect(s, &SnippetStore::snippetsChanged, this, &SnippetsPageModel::listChanged));
        follow(connect(s, &SnippetStore::errorChanged, this, &SnippetsPageModel::errorChanged));
        follow(connect(settings(), &AppSettings::normalizationChanged, this, &SnippetsPageModel::previewChanged));
    }
    // Sent with or without a store, so the page also drops values read from an earlier one.
    emit listChanged();
    emit errorChanged();
    emit previewChanged();
}

void SnippetsPageModel::setSearch(const QString& search) {
    if (search == search_) return;
    search_ = search;
    emit searchChanged();
    // The list and the empty card notify through listChanged, the empty card's texts through
    // searchChanged, so a new search needs both signals.
    emit listChanged();
}

void SnippetsPageModel::setAdding(bool adding) {
    if (adding == adding_) return;
    adding_ = adding;
    emit addingChanged();
}

void SnippetsPageModel::setTrigger(const QString& trigger) {
    if (trigger == trigger_) return;
    trigger_ = trigger;
    emit editorChanged();
}

void SnippetsPageModel::setExpansion(const QString& expansion) {
    if (expansion == expansion_) return;
    expansion_ = expansion;
    emit editorChanged();
    emit previewChanged();
}

void SnippetsPageModel::setMode(const QString& mode) {
    // An unknown raw value is dropped and the old mode stays, so mode_ holds a value that save()
    // can convert back.
    if (mode == mode_ || !fromRaw<Snippet::Mode>(mode.toStdString())) return;
    mode_ = mode;
    emit editorChanged();
}

void SnippetsPageModel::setTolerant(bool tolerant) {
    if (tolerant == tolerant_) return;
    tolerant_ = tolerant;
    emit editorChanged();
}

// Builds the list anew on each call from the store and the current search; without a store it is
// empty.
QVariantList SnippetsPageModel::snippets() const {
    QVariantList list;
    const SnippetStore* s = store();
    if (!s) return list;
    for (const Snippet& snippet : filtered(s->snippets(), search_.toStdString())) {
        list.push_back(QVariantMap{
            {"id", toQString(snippet.id.uuidString())},
            {"trigger", toQString(snippet.trigger)},
            {"expansion", toQString(snippet.expansion)},
            {"mode", toQString(rawValue(snippet.mode))},
            {"modeTitle", toQString(title(snippet.mode))},
            {"enabled", snippet.enabled},
            {"lastUsed", toQString(s->lastUsedLabel(snippet.id))},
        });
    }
    return list;
}

QString SnippetsPageModel::emptyTitle() const {
    return toQString(emptyStateTexts(kEmptyTexts, search_.toStdString()).title);
}

QString SnippetsPageModel::emptyDetail() const {
    return toQString(emptyStateTexts(kEmptyTexts, search_.toStdString()).detail);
}

QString SnippetsPageModel::error() const {
    const SnippetStore* s = store();
    if (!s) return {};
    // The unread file is what the page has to say, whatever else the store last reported.
    if (s->loadFailed()) return toQString(SnippetStore::loadFailedMessage);
    return s->error() ? toQString(*s->error()) : QString();
}

bool SnippetsPageModel::readOnly() const {
    const SnippetStore* s = store();
    return s && s->loadFailed();
}

bool SnippetsPageModel::emptyCardShown() const {
    // With an unreadable file and no search the card stays hidden; a search such as "podpis" that
    // finds nothing brings it back.
    return snippets().isEmpty() && !(readOnly() && search_.isEmpty());
}

QString SnippetsPageModel::editorTitle() const {
    return editing_ ? QStringLiteral("Upravit zkratku") : QStringLiteral("Nová textová zkratka");
}

bool SnippetsPageModel::canSave() const {
    return !readOnly() && canSaveSnippet(trigger_.toStdString(), expansion_.toStdString());
}

// A fresh expander for each call takes up the current writing settings, time and time zone.
QString SnippetsPageModel::preview() const {
    AppController* c = controller();
    if (!c) return {};
    const SnippetExpander expander(c->settings().normalization(), c->clock().wallNow(),
                                   [] { return std::optional<std::string>(kPreviewClipboardText); },
                                   CalendarDay::hostTimeZoneID());
    const std::optional<std::string> line = snippetPreview(expansion_.toStdString(), expander);
    return line ? toQString(*line) : QString();
}

void SnippetsPageModel::startAdding() {
    if (!store() || readOnly()) return;
    trigger_.clear();
    expansion_.clear();
    mode_ = QStringLiteral("anywhere");
    tolerant_ = true;
    editing_ = false;
    emit editorChanged();
    emit previewChanged();
    // Comes last, so the fields are already reset when addingChanged goes out. If the editor is
    // already open this sends nothing, and the two signals above refresh it.
    setAdding(true);
}

// An id that is malformed or not in the store leaves the editor as it was.
void SnippetsPageModel::startEditing(const QString& id) {
    SnippetStore* s = store();
    const std::optional<platform::Uuid> wanted = uuid(id);
    if (!s || readOnly() || !wanted) return;
    for (const Snippet& snippet : s->snippets()) {
        if (snippet.id != *wanted) continue;
        trigger_ = toQString(snippet.trigger);
        expansion_ = toQString(snippet.expansion);
        mode_ = toQString(rawValue(snippet.mode));
        tolerant_ = snippet.tolerant;
        editing_ = true;
        emit editorChanged();
        emit previewChanged();
        setAdding(true);
        return;
    }
}

void SnippetsPageModel::save() {
    SnippetStore* s = store();
    if (!s || !adding_ || !canSave()) return;
    // The last argument tells the store whether this is an edit. An edit keeps a switched-off
    // snippet off, while adding a trigger the store already has switches it on.
    s->upsert(trigger_.toStdString(), expansion_.toStdString(),
              fromRaw<Snippet::Mode>(mode_.toStdString()).value_or(Snippet::Mode::anywhere), tolerant_, editing_);
    // While the store reports a message the flag stays up, so the fields remain for another try.
    if (!s->error()) setAdding(false);
}

// The fields keep their text here; the next startAdding() or startEditing() replaces it.
void SnippetsPageModel::cancel() { setAdding(false); }

void SnippetsPageModel::toggleEnabled(const QString& id) {
    SnippetStore* s = store();
    const std::optional<platform::Uuid> wanted = uuid(id);
    // The row is not touched here: it changes when the store's snippetsChanged comes back as
    // listChanged.
    if (s && !readOnly() && wanted) s->toggleEnabled(*wanted);
}

void SnippetsPageModel::deleteSnippet(const QString& id) {
    SnippetStore* s = store();
    const std::optional<platform::Uuid> wanted = uuid(id);
    if (s && !readOnly() && wanted) s->deleteSnippet(*wanted);
}

}  // namespace velmar::library
