/*
 * Feeds the dictionary page: it turns the store's entries, count and message into what the page
 * draws, and holds the search and editor fields itself. Each property shares the one changed()
 * signal, so any change makes the page read them all again. Editing runs from startAdding() or
 * startEditing(), through the field setters, to saveWord() or cancelEditor(). The store is looked
 * up for each use and may be absent, in which case the page shows no rows and changes nothing.
 */
#include "app/workspace/library/dictionary_page_model.h"

#include <algorithm>
#include <string>
#include <vector>

#include <QTextBoundaryFinder>
#include <QVariantMap>

#include "app/controller/app_controller.h"
#include "app/stores/dictionary_store.h"
#include "app/workspace/library/library_search.h"
#include "app/workspace/rules/dashboard_stats_rules.h"

namespace velmar::library {

namespace {

// The first pair invites the user to add words, the second reports a search without a match;
// emptyStateTexts picks between them from the search text.
const EmptyStateChoice kEmptyState{{"Jaká slova používáte vy?", "Začněte třeba názvem vaší firmy nebo jménem kolegy."},
                                   {"Slovo jsme nenašli", "Zkuste jiný výraz."}};

// A string_view need not end in a zero byte, so the length is passed along.
QString fromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QString joined(const std::vector<std::string>& parts, const QString& separator) {
    QStringList list;
    for (const auto& part : parts) list << QString::fromStdString(part);
    return list.join(separator);
}

}  // namespace

DictionaryPageModel::DictionaryPageModel(QObject* parent) : ControllerPaneModel(parent) {}

// Null while there is no controller; callers have to check.
DictionaryStore* DictionaryPageModel::store() const {
    AppController* c = controller();
    return c ? &c->dictionary() : nullptr;
}

// Forwards both store signals to changed(). The final emit comes even without a store, so the page
// drops what it read before.
void DictionaryPageModel::attach() {
    if (DictionaryStore* s = store()) {
        follow(connect(s, &DictionaryStore::personalChanged, this, &DictionaryPageModel::changed));
        follow(connect(s, &DictionaryStore::errorChanged, this, &DictionaryPageModel::changed));
    }
    emit changed();
}

void DictionaryPageModel::setSearch(const QString& search) {
    // Stopping at an equal value keeps a two-way binding with the text field from signalling in
    // circles.
    if (search == search_) return;
    search_ = search;
    emit changed();
}

void DictionaryPageModel::setCanonical(const QString& canonical) {
    if (canonical == canonical_) return;
    canonical_ = canonical;
    emit changed();
}

void DictionaryPageModel::setAliases(const QString& aliases) {
    if (aliases == aliases_) return;
    aliases_ = aliases;
    emit changed();
}

QString DictionaryPageModel::badge(const QString& canonical) {
    if (canonical.isEmpty()) return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, canonical);
    // The boundary is counted in UTF-16 units: "c" with a combining caron ends at 2, as does an
    // emoji stored as a surrogate pair, so neither is cut in half. If no boundary is found, one
    // unit is taken.
    const qsizetype end = finder.toNextBoundary();
    return canonical.left(end > 0 ? end : 1);
}

QVariantList DictionaryPageModel::entries() const {
    QVariantList rows;
    DictionaryStore* s = store();
    if (!s) return rows;
    // An empty result skips the loop, so kept.back() is reached only when there is a last row.
    const auto kept = filtered(s->personal(), search_.toStdString());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const DictionaryEntry& entry = kept[i];
        const QString canonical = QString::fromStdString(entry.canonical);
        rows.append(QVariantMap{
            {"id", QString::fromStdString(entry.id.uuidString())},
            {"canonical", canonical},
            {"badge", badge(canonical)},
            {"variants", entry.aliases.empty() ? QStringLiteral("Bez dalších variant")
                                               : joined(entry.aliases, QStringLiteral(" · "))},
            // By identity: only the list's final row goes without a divider.
            {"last", entry.id == kept.back().id},
        });
    }
    return rows;
}

QString DictionaryPageModel::countText() const {
    DictionaryStore* s = store();
    // Counts the whole dictionary, whatever the search keeps. Czech needs three forms: 1 položka,
    // 3 položky, 5 položek.
    const auto count = s ? static_cast<qlonglong>(s->personal().size()) : 0;
    return QString::number(count) + QStringLiteral(" ") + workspace::czechForm(count, "položka", "položky", "položek");
}

QString DictionaryPageModel::emptyTitle() const { return fromUtf8(emptyStateTexts(kEmptyState, search_.toStdString()).title); }

QString DictionaryPageModel::emptyDetail() const {
    return fromUtf8(emptyStateTexts(kEmptyState, search_.toStdString()).detail);
}

QString DictionaryPageModel::error() const {
    DictionaryStore* s = store();
    if (!s) return {};
    // Nothing is written after a failed read, so that stays the page's news whatever the store
    // said last (a refused input, say).
    if (s->loadFailed()) return fromUtf8(DictionaryStore::loadFailedMessage);
    return s->error() ? QString::fromStdString(*s->error()) : QString();
}

bool DictionaryPageModel::canEdit() const {
    DictionaryStore* s = store();
    return s && !s->loadFailed();
}

QString DictionaryPageModel::editorTitle() const {
    return editing_ ? QStringLiteral("Upravit varianty slova") : QStringLiteral("Nové slovo");
}

bool DictionaryPageModel::canSave() const {
    // Spaces and tabs only; the store trims the rest and refuses what remains empty.
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    // An empty field has no character to find, so it cannot be saved either; "\t a" can.
    return std::any_of(canonical_.begin(), canonical_.end(), [&](QChar c) { return !blank(c); });
}

// Clears what an earlier edit or a cancelled sheet left behind. The signal follows once all four
// fields are set, so the page never sees a mix of old and new.
void DictionaryPageModel::startAdding() {
    if (!canEdit()) return;
    canonical_.clear();
    aliases_.clear();
    editing_ = false;
    adding_ = true;
    emit changed();
}

void DictionaryPageModel::startEditing(const QString& id) {
    DictionaryStore* s = store();
    if (!s || !canEdit()) return;
    const auto& personal = s->personal();
    const auto it = std::find_if(personal.begin(), personal.end(), [&](const DictionaryEntry& entry) {
        // Compares text with text, so the id must be spelled as entries() wrote it.
        return QString::fromStdString(entry.id.uuidString()) == id;
    });
    if (it == personal.end()) return;
    canonical_ = QString::fromStdString(it->canonical);
    // saveWord() splits at the semicolon again: "a; b" goes back as "a" and " b", and the store
    // trims the space.
    aliases_ = joined(it->aliases, QStringLiteral("; "));
    editing_ = true;
    adding_ = true;
    emit changed();
}

void DictionaryPageModel::deleteEntry(const QString& id) {
    DictionaryStore* s = store();
    if (!s || !canEdit()) return;
    const auto uuid = platform::Uuid::fromString(id.toStdString());
    if (!uuid) return;
    // No changed() here: the store's personalChanged, connected in attach(), brings the page up to
    // date.
    s->deleteEntry(*uuid);
}

// The typed texts stay in the fields; both ways of opening the editor overwrite them.
void DictionaryPageModel::cancelEditor() {
    if (!adding_) return;
    adding_ = false;
    emit changed();
}

void DictionaryPageModel::saveWord() {
    DictionaryStore* s = store();
    // Checking adding_ turns a second save after the sheet has closed into nothing.
    if (!s || !adding_ || !canEdit() || !canSave()) return;
    // Empty pieces and the spaces around them go to the store as typed; it cleans them.
    std::vector<std::string> pieces;
    // An empty field still yields one empty piece.
    for (const QString& piece : aliases_.split(u';', Qt::KeepEmptyParts)) pieces.push_back(piece.toStdString());
    // editing_ tells the store whether an existing word was opened or a new one typed.
    s->upsert(canonical_.toStdString(), pieces, editing_);
    // With a message the sheet stays open and the fields keep their text, so the user can correct
    // it and save again.
    if (!s->error()) {
        adding_ = false;
        emit changed();
    }
}

}  // namespace velmar::library
