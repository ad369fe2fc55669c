/*
 * Keeps the dictation dictionary: the user's own entries, how often terms were used and the
 * evidence of corrections, saved together in dictionary.json beside global entries that come from
 * a language pack and are not saved. An edit of the personal list works on a copy, installs it
 * through setPersonal(), which tells the listeners, and then has save() rewrite the whole file.
 * Corrections gather in the evidence ledger until they are promoted to aliases. Terms are matched
 * with isSameTerm() while usage is filed under the lowercased term. After a failed load nothing is
 * written, so the file on disk stays as it was.
 */
#include "app/stores/dictionary_store.h"

#include <algorithm>
#include <exception>
#include <set>

#include <nlohmann/json.hpp>

#include "app/stores/app_data_folder.h"
#include "app/stores/localized_compare.h"
#include "core/text/literal_terms.h"
#include "core/text/polish_warm_up.h"
#include "platform/json/json_date.h"
#include "platform/numeric/saturating.h"
#include "platform/text/text.h"

namespace velmar {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Exact duplicates (canonically equivalent texts) removed, then sorted by code point.
std::vector<std::string> dedupedSorted(const std::vector<std::string>& aliases) {
    // The composed form serves only for comparing and sorting, and the caller gets back the
    // spelling it passed in. An "é" written as one code point and one written as "e" with a
    // combining accent count as one alias, and the first given is kept. Case still matters, so
    // "Foo" and "foo" both stay.
    std::vector<std::pair<std::string, std::string>> keyed;  // (composed form, original)
    std::set<std::string> seen;
    for (const auto& alias : aliases) {
        auto composed = platform::text::normalizedNFC(alias);
        if (seen.insert(composed).second) keyed.emplace_back(std::move(composed), alias);
    }
    // UTF-8 byte order is code point order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> result;
    result.reserve(keyed.size());
    for (auto& [composed, original] : keyed) result.push_back(std::move(original));
    return result;
}

// Stricter than a plain conversion, because get<int64_t>() would silently cut 2.7 down to 2. A
// missing key throws as well, and load() then treats the whole file as unreadable.
DictionaryStore::Usage decodeUsage(const json& j) {
    const auto& count = j.at("count");
    const auto& lastUsedAt = j.at("lastUsedAt");
    if (!count.is_number_integer()) throw std::runtime_error("usage count is not an integer");
    if (!lastUsedAt.is_number()) throw std::runtime_error("usage date is not a number");
    return {count.get<int64_t>(), platform::dateFromSecondsSinceReferenceDate(lastUsedAt.get<double>())};
}

}  // namespace

DictionaryStore::DictionaryStore(const platform::Clock& clock, std::filesystem::path directory, PackLoader loadPack,
                                 QObject* parent)
    : QObject(parent), clock_(clock), file_(std::move(directory) / "dictionary.json") {
    // What the first dictation would otherwise build is built while the
    // dictionary loads: the stages' side on threads of their own, started
    // first and ready long before anyone can have spoken, then the entries'
    // side, which the load waits for.
    prepared_ = PolishWarmUp::prepareStages().share();
    load(loadPack);
    // The usage that allEntries() adds changes nothing prepared, so the two
    // lists are prepared as they are kept, without copying them into one.
    if (!loadFailed_) PolishWarmUp::prepare(personal_, global_);
}

// Covers only the stages' side, which runs on threads of its own; the entries' side is finished
// when the constructor returns. The validity check is needed because waiting on a future without a
// shared state is undefined.
void DictionaryStore::waitUntilPrepared() const {
    if (prepared_.valid()) prepared_.wait();
}

std::filesystem::path DictionaryStore::defaultDirectory() { return appDataFolder(mainBundleIdentifier()); }

// Runs inside the constructor and lets no std::exception out. A failing pack stops it before the
// file is read; a failing file leaves the global entries loaded and the personal list empty.
// Errors are set without a signal, as nobody can be connected yet, so an owner has to read the
// error after construction.
void DictionaryStore::load(const PackLoader& loadPack) {
    try {
        CzechLanguagePack pack = loadPack();
        packVersion_ = pack.version;
        global_ = std::move(pack).entries();
    } catch (const std::exception&) {
        loadFailed_ = true;
        error_ = std::string(loadFailedMessage);
        return;
    }
    // No file yet is the normal first start, not a failure: loadFailed_ stays false and the first
    // save() creates it.
    if (!file_.exists()) return;
    try {
        const json snapshot = file_.readJson();
        // Everything is decoded into locals and moved into the members only at the end, so an
        // error halfway through cannot leave entries without their usage.
        std::vector<DictionaryEntry> personal;
        for (const auto& item : snapshot.at("personal")) {
            auto entry = item.get<DictionaryEntry>();
            // A stored alias such as "a, b" becomes two aliases here.
            entry.aliases = normalizedAliases(entry.aliases);
            personal.push_back(std::move(entry));
        }
        const auto& usageJson = snapshot.at("usage");
        // Needed because items() also accepts an array and would hand out the indices "0", "1" as
        // terms.
        if (!usageJson.is_object()) throw std::runtime_error("usage is not an object");
        std::map<std::string, Usage> usage;
        for (const auto& [key, value] : usageJson.items()) usage.emplace(key, decodeUsage(value));
        CorrectionEvidenceLedger ledger;
        // The only optional part: a file without it loads with an empty ledger, while a missing
        // "personal" or "usage" is a failure.
        if (auto it = snapshot.find("correctionEvidence"); it != snapshot.end()) ledger = it->get<CorrectionEvidenceLedger>();
        personal_ = std::move(personal);
        usage_ = std::move(usage);
        correctionEvidence_ = std::move(ledger);
    } catch (const std::exception&) {
        loadFailed_ = true;
        error_ = std::string(loadFailedMessage);
    }
}

void DictionaryStore::save() {
    // Writing now would replace the unreadable file with nearly empty lists. Changes made in this
    // session therefore live only in memory.
    if (loadFailed_) return;
    try {
        ordered_json snapshot = ordered_json::object();
        ordered_json personal = ordered_json::array();
        for (const auto& entry : personal_) personal.push_back(ordered_json(entry));
        snapshot["personal"] = std::move(personal);
        ordered_json usage = ordered_json::object();
        for (const auto& [key, record] : usage_) {
            usage[key] = {{"count", record.count},
                          {"lastUsedAt", platform::secondsSinceReferenceDate(record.lastUsedAt)}};
        }
        snapshot["usage"] = std::move(usage);
        // The ledger becomes plain json first, whose keys are sorted, and reaches the ordered type
        // by way of its text.
        snapshot["correctionEvidence"] = ordered_json::parse(json(correctionEvidence_).dump());
        file_.write(snapshot.dump());
        // A successful save clears whatever error was showing, a rejected term included. After a
        // failed one the change stays in memory, and the next save tries again with the complete
        // state.
        setError(std::nullopt);
    } catch (const std::exception&) {
        setError(std::string(saveFailedMessage));
    }
}

void DictionaryStore::setError(std::optional<std::string> error) {
    if (error_ == error) return;
    error_ = std::move(error);
    emit errorChanged();
}

// Listeners are told before the file is written, so a slot sees the new list while the disk still
// holds the old one.
void DictionaryStore::setPersonal(std::vector<DictionaryEntry> personal) {
    personal_ = std::move(personal);
    emit personalChanged();
}

std::string DictionaryStore::usageKey(std::string_view canonical) { return platform::text::lowercased(canonical); }

bool DictionaryStore::isSameTerm(std::string_view a, std::string_view b) { return localizedCaseInsensitiveEquals(a, b); }

// Splits each alias at commas, semicolons and line breaks, trims the pieces and drops the empty
// ones: "a, b;;c" gives "a", "b" and "c". Order is kept and duplicates stay; removing those is
// left to dedupedSorted().
std::vector<std::string> DictionaryStore::normalizedAliases(const std::vector<std::string>& aliases) {
    std::vector<std::string> result;
    for (const auto& alias : aliases) {
        std::size_t start = 0;
        // With "a," the second round starts at 2, the length of the text, where substr() still
        // returns an empty piece. Start then becomes 3 and the loop ends; an empty alias ends
        // after one round in the same way.
        while (start <= alias.size()) {
            const std::size_t end = std::min(alias.find_first_of(",;\n", start), alias.size());
            auto piece = platform::text::trimmingWhitespaceAndNewlines(std::string_view(alias).substr(start, end - start));
            if (!piece.empty()) result.push_back(std::move(piece));
            start = end + 1;
        }
    }
    return result;
}

// Returns copies, personal entries first. The counts are laid over the copies only, so the kept
// lists do not carry them, and a term found in both lists shows the same usage twice.
std::vector<DictionaryEntry> DictionaryStore::allEntries() const {
    std::vector<DictionaryEntry> entries;
    entries.reserve(personal_.size() + global_.size());
    for (const auto* list : {&personal_, &global_}) {
        for (const auto& entry : *list) {
            auto& copy = entries.emplace_back(entry);
            if (auto it = usage_.find(usageKey(entry.canonical)); it != usage_.end()) {
                copy.frequency = it->second.count;
                copy.lastUsedAt = it->second.lastUsedAt;
            }
        }
    }
    return entries;
}

// Adds one to each term that occurs in the text, however often it occurs there, and gives them all
// the same time. It saves even when nothing matched.
void DictionaryStore::recordUsage(std::string_view text) {
    const auto now = clock_.wallNow();
    const LiteralTerms::Text searchable(text);
    // A term in both lists occurred in one dictation, so it counts once.
    std::set<std::string> counted;
    for (const auto& entry : allEntries()) {
        auto key = usageKey(entry.canonical);
        if (counted.count(key) != 0) continue;
        if (!LiteralTerms::contains(entry.canonical, searchable)) continue;
        const int64_t previous = usage_.count(key) != 0 ? usage_.at(key).count : 0;
        // At the largest int64_t the count stays where it is instead of overflowing. The loop runs
        // over copies from allEntries(), so changing usage_ here does not disturb it.
        usage_.insert_or_assign(key, Usage{platform::saturatingAdd<int64_t>(previous, 1), now});
        counted.insert(std::move(key));
    }
    save();
}

// Adds a term or changes the one that matches it apart from case, which keeps its id and stored
// spelling. The input is taken whole or not at all: a single alias over the limit sets the error
// and leaves the list and the file alone.
void DictionaryStore::upsert(std::string_view canonical, const std::vector<std::string>& aliases, bool replaceAliases) {
    const std::string term = platform::text::trimmingWhitespaceAndNewlines(canonical);
    std::vector<std::string> cleaned;
    for (auto& alias : normalizedAliases(aliases)) {
        // An alias that only repeats the term is dropped: for "Kubernetes", "kubernetes, k8s"
        // leaves "k8s".
        if (!isSameTerm(alias, term)) cleaned.push_back(std::move(alias));
    }
    const bool termValid = !term.empty() && platform::text::graphemeCount(term) <= maxTermCharacters &&
                           term.find_first_of("<>\r\n") == std::string::npos;
    const bool aliasesValid = std::all_of(cleaned.begin(), cleaned.end(), [](const std::string& alias) {
        return platform::text::graphemeCount(alias) <= maxAliasCharacters;
    });
    if (!termValid || !aliasesValid) {
        setError(std::string(invalidTermMessage));
        return;
    }
    auto personal = personal_;
    auto it = std::find_if(personal.begin(), personal.end(),
                           [&](const DictionaryEntry& entry) { return isSameTerm(entry.canonical, term); });
    if (it != personal.end()) {
        // Replacing keeps only the new aliases, otherwise they join the old ones: stored "b" with
        // new "a" and "b" ends as "a", "b".
        std::vector<std::string> merged = replaceAliases ? cleaned : it->aliases;
        if (!replaceAliases) merged.insert(merged.end(), cleaned.begin(), cleaned.end());
        it->aliases = dedupedSorted(merged);
        it->confidence = 1.0;
        // Editing by hand turns a learned term into a manual one, which forgetLearned() and
        // unlearn() then leave in the list.
        it->source = DictionaryEntry::Source::manual;
    } else {
        personal.emplace_back(platform::Uuid::random(), term, cleaned, "personal", DictionaryEntry::Source::manual, 0, 0,
                              1.0, 0.0, std::nullopt, true);
    }
    setPersonal(std::move(personal));
    save();
}

void DictionaryStore::deleteEntry(const platform::Uuid& id) {
    auto personal = personal_;
    std::set<std::string> keys;
    std::erase_if(personal, [&](const DictionaryEntry& entry) {
        if (entry.id != id) return false;
        // The key is noted while the entry still exists, because the usage is found by the term
        // and not by the id.
        keys.insert(usageKey(entry.canonical));
        return true;
    });
    setPersonal(std::move(personal));
    // Must follow setPersonal(), since it looks through personal_ for terms that still use the
    // key; before that the deleted entry would still count as listed.
    dropUsageOfRemoved(keys);
    save();
}

void DictionaryStore::dropUsageOfRemoved(const std::set<std::string>& keys) {
    // How often a deleted term was dictated goes with it, unless a term still listed counts there.
    for (const std::string& key : keys) {
        // Deleting a personal "Praha" while the global list has "praha" keeps the count, because
        // both are filed under the same key.
        const auto listed = [&](const DictionaryEntry& entry) { return usageKey(entry.canonical) == key; };
        if (std::none_of(personal_.begin(), personal_.end(), listed) &&
            std::none_of(global_.begin(), global_.end(), listed)) {
            usage_.erase(key);
        }
    }
}

// Merges rows into the personal list by term. A row overrides the aliases, source, confidence and
// enabled flag, and an unknown source counts as manual. New rows join the working copy at once, so
// a second row for the same term updates the first instead of adding a duplicate.
void DictionaryStore::upsertSynced(const std::vector<SyncedRow>& rows) {
    if (rows.empty()) return;
    auto personal = personal_;
    for (const auto& row : rows) {
        const auto source = fromRaw<DictionaryEntry::Source>(row.source).value_or(DictionaryEntry::Source::manual);
        auto it = std::find_if(personal.begin(), personal.end(),
                               [&](const DictionaryEntry& entry) { return isSameTerm(entry.canonical, row.canonical); });
        if (it != personal.end()) {
            it->aliases = dedupedSorted(row.aliases);
            it->source = source;
            it->confidence = row.confidence;
            // The larger count wins: 5 here and 3 in the row stay 5, so a merge never lowers it.
            it->correctionCount = std::max(it->correctionCount, row.correctionCount);
            it->enabled = row.enabled;
        } else {
            personal.emplace_back(platform::Uuid::random(), row.canonical, dedupedSorted(row.aliases), "personal", source,
                                  0, row.correctionCount, row.confidence, 0.0, std::nullopt, row.enabled);
        }
    }
    setPersonal(std::move(personal));
    save();
}

// The keys must already be in the form usageKey() gives, as they are compared exactly: "Praha"
// would match nothing, "praha" finds the entry.
void DictionaryStore::removeSynced(const std::vector<std::string>& keys) {
    if (keys.empty()) return;
    const std::set<std::string> removed(keys.begin(), keys.end());
    auto personal = personal_;
    std::erase_if(personal, [&](const DictionaryEntry& entry) { return removed.count(usageKey(entry.canonical)) != 0; });
    setPersonal(std::move(personal));
    dropUsageOfRemoved(removed);
    save();
}

namespace {

// Lengths count graphemes, not bytes, so an accented letter is one character. The term must not be
// empty, but the alias may be.
bool withinLearningLimits(const std::string& canonical, const std::string& alias) {
    return !canonical.empty() && platform::text::graphemeCount(canonical) <= DictionaryStore::maxTermCharacters &&
           platform::text::graphemeCount(alias) <= DictionaryStore::maxAliasCharacters;
}

}  // namespace

// Returns true when the correction went into the dictionary and false when it was refused or only
// noted as evidence. A term already in the personal list skips the threshold and learns at once.
bool DictionaryStore::observeCorrection(std::string_view canonical, std::string_view alias) {
    const auto term = platform::text::trimmingWhitespaceAndNewlines(canonical);
    const auto spelling = platform::text::trimmingWhitespaceAndNewlines(alias);
    // Checked before the ledger: a promotion that could not be learned would lose its evidence.
    if (!withinLearningLimits(term, spelling)) return false;
    const bool personalTerm = std::any_of(personal_.begin(), personal_.end(),
                                          [&](const DictionaryEntry& entry) { return isSameTerm(entry.canonical, term); });
    if (personalTerm) {
        learnAlias(term, spelling);
        return true;
    }
    const auto observation = correctionEvidence_.observe(term, spelling, evidenceThreshold, clock_.wallNow());
    if (observation.promoted) {
        learnAlias(term, spelling);
        return true;
    }
    // Evidence below the threshold has to survive a restart, so it is saved here. On promotion
    // learnAlias() does the saving, and that writes the changed ledger too.
    save();
    return false;
}

void DictionaryStore::learnAlias(const std::string& canonical, const std::string& alias) {
    const auto term = platform::text::trimmingWhitespaceAndNewlines(canonical);
    const auto spelling = platform::text::trimmingWhitespaceAndNewlines(alias);
    if (!withinLearningLimits(term, spelling)) return;
    auto personal = personal_;
    auto it = std::find_if(personal.begin(), personal.end(),
                           [&](const DictionaryEntry& entry) { return isSameTerm(entry.canonical, term); });
    // An exact comparison, unlike the one in upsert(): a spelling that differs from the term only
    // in case is still added.
    const bool addable = !spelling.empty() && spelling != term;
    if (it != personal.end()) {
        it->aliases = normalizedAliases(it->aliases);
        if (addable && std::find(it->aliases.begin(), it->aliases.end(), spelling) == it->aliases.end()) {
            it->aliases.push_back(spelling);
            it->aliases = dedupedSorted(it->aliases);
        }
        it->confidence = 1.0;
        // Counts the correction even when the alias was already known, and leaves the source
        // alone, so a manual entry stays manual.
        it->correctionCount = platform::saturatingAdd<int64_t>(it->correctionCount, 1);
    } else {
        std::vector<std::string> aliases;
        if (addable) aliases.push_back(spelling);
        personal.emplace_back(platform::Uuid::random(), term, std::move(aliases), "personal", DictionaryEntry::Source::learned,
                              0, 1, 1.0, 0.0, std::nullopt, true);
    }
    setPersonal(std::move(personal));
    save();
}

// Takes one alias away again, ignoring case, and does nothing when the term is not in the personal
// list. A learned entry left without aliases goes as well, while one from another source stays
// with its term alone.
void DictionaryStore::unlearn(std::string_view canonical, std::string_view alias) {
    auto personal = personal_;
    auto it = std::find_if(personal.begin(), personal.end(),
                           [&](const DictionaryEntry& entry) { return isSameTerm(entry.canonical, canonical); });
    if (it == personal.end()) return;
    std::erase_if(it->aliases, [&](const std::string& existing) { return isSameTerm(existing, alias); });
    if (it->source == DictionaryEntry::Source::learned && it->aliases.empty()) personal.erase(it);
    setPersonal(std::move(personal));
    save();
}

void DictionaryStore::forgetLearned() {
    auto personal = personal_;
    std::erase_if(personal, [](const DictionaryEntry& entry) { return entry.source == DictionaryEntry::Source::learned; });
    setPersonal(std::move(personal));
    // The evidence goes too; otherwise a spelling close to the threshold could be learned again
    // after fewer new corrections than a fresh one needs.
    correctionEvidence_.clear();
    save();
}

int64_t DictionaryStore::learnedCount() const {
    return std::count_if(personal_.begin(), personal_.end(),
                         [](const DictionaryEntry& entry) { return entry.source == DictionaryEntry::Source::learned; });
}

}  // namespace velmar
