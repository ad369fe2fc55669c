#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>

#include "core/text/correction_evidence_ledger.h"
#include "core/text/czech_language_pack.h"
#include "core/text/dictionary_entry.h"
#include "platform/concurrency/clock.h"
#include "platform/files/store_file.h"
#include "platform/json/uuid.h"

namespace velmar {

// The personal dictionary, the language pack's terms, how often each term was dictated and the
// correction evidence, kept in "dictionary.json". A file that could not be read is never
// overwritten during the run. Main thread only.
class DictionaryStore : public QObject {
    Q_OBJECT

public:
    static constexpr std::string_view loadFailedMessage =
        "Slovník se nepodařilo načíst. Existující soubor nebude přepsán.";
    static constexpr std::string_view saveFailedMessage = "Slovník se nepodařilo uložit na disk.";
    static constexpr std::string_view invalidTermMessage =
        "Termín musí mít 1–80 znaků, bez nového řádku; alias nejvýše 120 znaků.";
    static constexpr std::size_t maxTermCharacters = 80;
    static constexpr std::size_t maxAliasCharacters = 120;

    struct Usage {
        int64_t count = 0;
        DictionaryEntry::Date lastUsedAt;
        bool operator==(const Usage&) const = default;
    };

    // One dictionary row as the account service syncs it.
    struct SyncedRow {
        std::string canonical;
        std::vector<std::string> aliases;
        std::string source;
        int64_t correctionCount = 0;
        double confidence = 0;
        bool enabled = true;
    };

    using PackLoader = std::function<CzechLanguagePack()>;

    // Loads the pack and the file. The clock must outlive the store.
    DictionaryStore(const platform::Clock& clock, std::filesystem::path directory = defaultDirectory(),
                    PackLoader loadPack = [] { return CzechLanguagePack::bundled(); }, QObject* parent = nullptr);

    static std::filesystem::path defaultDirectory();
    const std::filesystem::path& fileURL() const { return file_.path(); }

    const std::vector<DictionaryEntry>& personal() const { return personal_; }
    const std::string& packVersion() const { return packVersion_; }
    const std::optional<std::string>& error() const { return error_; }
    const std::vector<DictionaryEntry>& global() const { return global_; }
    const std::map<std::string, Usage>& usage() const { return usage_; }
    const CorrectionEvidenceLedger& correctionEvidence() const { return correctionEvidence_; }
    bool loadFailed() const { return loadFailed_; }
    // Waits for the polish preparation that the load starts off the main thread.
    void waitUntilPrepared() const;

    std::vector<DictionaryEntry> allEntries() const;
    void recordUsage(std::string_view text);
    void upsert(std::string_view canonical, const std::vector<std::string>& aliases, bool replaceAliases);
    void deleteEntry(const platform::Uuid& id);
    void upsertSynced(const std::vector<SyncedRow>& rows);
    void removeSynced(const std::vector<std::string>& keys);

    // Learns `alias` as a spelling of `canonical`: at once for a personal term, otherwise once the
    // same correction has been seen twice. True when the correction was learned; a pair outside
    // the term and alias limits is refused before any evidence is counted.
    bool observeCorrection(std::string_view canonical, std::string_view alias);
    // Takes a learned alias back; a learned entry left without aliases goes too.
    void unlearn(std::string_view canonical, std::string_view alias);
    // Removes the learned entries and all evidence; usage stays.
    void forgetLearned();
    int64_t learnedCount() const;

    static constexpr int64_t evidenceThreshold = 2;

    // Splits at commas, semicolons and line feeds, trims, drops empty pieces; keeps order.
    static std::vector<std::string> normalizedAliases(const std::vector<std::string>& aliases);
    // The usage table's key: the default Unicode lower-casing, without locale.
    static std::string usageKey(std::string_view canonical);
    // Same term: equal ignoring letter case under the user's locale; accents count.
    static bool isSameTerm(std::string_view a, std::string_view b);

signals:
    void personalChanged();
    void packVersionChanged();
    void errorChanged();

private:
    void load(const PackLoader& loadPack);
    void save();
    void learnAlias(const std::string& canonical, const std::string& alias);
    void dropUsageOfRemoved(const std::set<std::string>& keys);
    void setError(std::optional<std::string> error);
    void setPersonal(std::vector<DictionaryEntry> personal);

    const platform::Clock& clock_;
    platform::StoreFile file_;
    std::vector<DictionaryEntry> personal_;
    std::string packVersion_;
    std::optional<std::string> error_;
    std::vector<DictionaryEntry> global_;
    std::map<std::string, Usage> usage_;
    CorrectionEvidenceLedger correctionEvidence_;
    bool loadFailed_ = false;
    // Last member: it waits for the preparation when the store goes.
    std::shared_future<void> prepared_;
};

}  // namespace velmar
