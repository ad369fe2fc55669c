#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>
#include <QString>
#include <QVariantList>

#include "app/stores/user_defaults.h"
#include "core/records/local_calendar.h"
#include "core/account/synced_rows.h"
#include "core/text/snippet.h"
#include "platform/concurrency/clock.h"
#include "platform/files/store_file.h"
#include "platform/json/uuid.h"

namespace velmar {

// The user's snippets in "snippets.json", in the order they were added; checks edits from the
// snippets page, applies synced rows and remembers when each snippet last fired. A file that
// fails to load is never overwritten during the run. Main thread only.
class SnippetStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList snippets READ snippetsForView NOTIFY snippetsChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)

public:
    static constexpr std::string_view loadFailedMessage =
        "Zkratky se nepodařilo načíst. Existující soubor nebude přepsán.";
    static constexpr std::string_view saveFailedMessage = "Zkratky se nepodařilo uložit na disk.";
    static constexpr std::string_view invalidMessage =
        "Fráze musí mít 1–60 znaků na jednom řádku; text nejvýše 4000 znaků.";
    static constexpr std::size_t maxTriggerCharacters = 60;
    static constexpr std::size_t maxExpansionCharacters = 4000;

    // Loads the file. Defaults and clock must outlive the store; the calendar decides what
    // "today" and "yesterday" are.
    SnippetStore(UserDefaults& defaults, const platform::Clock& clock, LocalCalendar calendar,
                 std::filesystem::path directory = defaultDirectory(), QObject* parent = nullptr);

    static std::filesystem::path defaultDirectory();
    static std::filesystem::path fileURL();
    const std::filesystem::path& file() const { return file_.path(); }

    const std::vector<Snippet>& snippets() const { return snippets_; }
    const std::optional<std::string>& error() const { return error_; }
    bool loadFailed() const { return loadFailed_; }

    // Adds a snippet, or updates the one whose trigger is the same but for case. A refused edit
    // changes nothing and leaves its reason in `error`.
    void upsert(std::string_view trigger, std::string_view expansion, Snippet::Mode mode, bool tolerant,
                bool editing);
    void toggleEnabled(platform::Uuid id);
    void deleteSnippet(platform::Uuid id);
    // The sync plan's creations and updates, taken as they come.
    void upsertSynced(const std::vector<SyncedSnippet>& rows);
    // The sync plan's removals, by lower-cased trigger.
    void removeSynced(const std::vector<std::string>& keys);
    void markUsed(const std::vector<platform::Uuid>& ids);
    // "zatím nikdy nepoužito", "naposledy dnes v 9:05", "naposledy včera v 18:30",
    // "naposledy 3. 2."
    std::string lastUsedLabel(const platform::Uuid& id) const;

    void save();

    QVariantList snippetsForView() const;
    QString errorText() const;

signals:
    void snippetsChanged();
    void errorChanged();

private:
    void load();
    void setSnippets(std::vector<Snippet> snippets);
    void setError(std::optional<std::string> error);
    std::vector<Snippet>::iterator findTrigger(std::vector<Snippet>& snippets, std::string_view trigger);

    UserDefaults& defaults_;
    const platform::Clock& clock_;
    LocalCalendar calendar_;
    platform::StoreFile file_;
    std::vector<Snippet> snippets_;
    std::optional<std::string> error_;
    bool loadFailed_ = false;
};

}  // namespace velmar
