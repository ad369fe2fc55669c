#pragma once

#include <chrono>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/account/synced_rows.h"

namespace velmar {

// What one sync of keyed personal rows (dictionary entries, snippets) must write where, once the
// local rows, the service's rows and the keys in step after the previous sync are compared.
template <typename Row>
struct SyncPlan {
    std::vector<Row> upsertLocal;              // insert into, or replace in, the local store
    std::vector<std::string> removeLocal;      // local keys deleted on the service; sorted
    std::vector<Row> pushRemote;               // rows to upload
    std::vector<std::string> tombstoneRemote;  // keys deleted here, to mark on the service; sorted
    std::unordered_set<std::string> synced;    // keys in step afterwards, in canonical composition

    bool operator==(const SyncPlan&) const = default;
};

// Which preferences a sync keeps: `apply` is the object to adopt locally (none: keep the local
// one); `push` says whether the local object must be uploaded.
struct PreferencesDecision {
    std::optional<SyncedPreferences> apply;
    bool push = false;

    bool operator==(const PreferencesDecision&) const = default;
};

// The preferences after the last sync, as this computer's settings held them and as the service
// did.
struct SyncedPreferencesBase {
    SyncedPreferences local;
    SyncedPreferences remote;
};

namespace PersonalizationMerge {

// Decides between the local preferences and the service's by one clock, the service's: the
// service's stamp now against its stamp saved at the last sync tells whether the service changed
// since; `changedHere` whether a synced setting changed on this computer since. Nothing pulled:
// push. Equal: nothing. Only this side changed: push; only the service: adopt it. Both changed, or
// no stamp saved yet and a change here: push, so the edit made here is not dropped unseen and the
// other computer adopts it with its next sync. Decides while no base preferences are saved (see
// `mergePreferences`); the object wins whole.
PreferencesDecision preferencesWinner(const SyncedPreferences& local, bool changedHere,
                                      const RemotePreferences& remote,
                                      std::optional<std::chrono::system_clock::time_point> lastServiceStamp);

// Three-way per setting against the preferences both sides held after the last sync (`base`, the
// local and the service's side): a setting changed on one side only takes that side's value, so
// edits of different settings on two computers both survive; one changed on both sides keeps the
// local value, which the upload then carries. Each normalisation option is a setting of its own;
// the lists merge element by element (custom styles and style rules by id, fillers as a set), so
// a filler added on each computer keeps both.
SyncedPreferences mergePreferences(const SyncedPreferences& local, const SyncedPreferences& remote,
                                   const SyncedPreferencesBase& base);

// A row reduced to what the merge compares: no service time stamps, and for a dictionary row its
// aliases sorted.
SyncedDictionaryEntry stripped(const SyncedDictionaryEntry& row);
SyncedSnippet stripped(const SyncedSnippet& row);

// A key's row as both sides held it after the last sync: `local` as this computer's store held
// it, `remote` the same row in the form the service keeps (texts cut, source and numbers mapped).
template <typename Row>
struct SyncedBase {
    Row local;
    Row remote;
};

// The local and the remote version of one dictionary row, field by field: the local written form,
// the union of the aliases, the local source unless it is "learned", the larger confidence (the
// local one when either is NaN) and correction count, enabled only when both are; no time stamps.
// Used for a key that was never in step, and for a field that changed on both sides.
SyncedDictionaryEntry mergeDictionary(const SyncedDictionaryEntry& local, const SyncedDictionaryEntry& remote);

// Three-way against the last synced row: a field changed only here keeps the local value, only on
// the service takes the remote one, on both sides the two-way rule above. Aliases keep the
// additions and removals of each side: (kept by both) + (added here) + (added there). Without a
// base it is the two-way merge.
SyncedDictionaryEntry mergeDictionary(const SyncedDictionaryEntry& local, const SyncedDictionaryEntry& remote,
                                      const SyncedBase<SyncedDictionaryEntry>* base);

// One side of a snippet wins whole. With a local change time the remote row wins only when it was
// stamped strictly later; without one, when it is stamped and its expansion differs. The winner
// comes back without time stamps.
SyncedSnippet mergeSnippet(const SyncedSnippet& local, const SyncedSnippet& remote,
                           std::optional<std::chrono::system_clock::time_point> localChangedAt);

// Three-way against the last synced row: changed only on one side, that side wins; changed on both,
// the remote row wins when its service stamp is strictly later than `localChangedAt`, the time of
// the local edit in the service's clock; an unknown edit time keeps the local row, whose upload is
// then the newer write. Without a base it is the two-way rule above.
SyncedSnippet mergeSnippet(const SyncedSnippet& local, const SyncedSnippet& remote,
                           const SyncedBase<SyncedSnippet>* base,
                           std::optional<std::chrono::system_clock::time_point> localChangedAt);

// Whether this computer changed the row since the last sync took it; without a base, no.
template <typename Row>
bool changedSince(const Row& local, const SyncedBase<Row>* base) {
    return base && !(stripped(local) == stripped(base->local));
}

// When a tombstone (a snippet, a dictation) was made, in the service's clock: its stamp of the
// delete, else `deletedAt`, which the deleting computer wrote in its own.
template <typename Row>
std::optional<std::chrono::system_clock::time_point> deletedOnService(const Row& tombstone) {
    return tombstone.updatedAt ? tombstone.updatedAt : tombstone.deletedAt;
}

// Whether a local snippet outlives the tombstone of another computer: it changed here since the
// last sync, and not before the delete (`localChangedAt`, the edit time in the service's clock;
// an unknown one keeps the edit, as in the merge above).
bool outlivesDelete(const SyncedSnippet& local, const SyncedSnippet& tombstone, const SyncedBase<SyncedSnippet>* base,
                    std::optional<std::chrono::system_clock::time_point> localChangedAt);

// A key as the merge compares it: canonically equivalent texts give the same text.
std::string comparedKey(std::string_view key);
// Sorts keys ascending by the scalars of their canonical compositions.
void sortKeys(std::vector<std::string>& keys);

// Three-way merge of keyed rows with tombstones. Only remote rows are asked `isDeleted`; local
// rows are live. On each side the first row with a key takes part and later ones are ignored.
// `upsertLocal` and `pushRemote` follow the local rows' order, then the remote rows' order, but
// callers must not rely on it. `removeLocal` holds the local rows' keys and `tombstoneRemote` the
// remote rows' keys as `key` wrote them. `key` is called once per row, `merge` once and
// `normalize` at most three times per key present on both sides.
//
// A tombstone of a key in step removes the local row, unless `outlives(local row, tombstone)`:
// the row was changed here since the last sync, after the delete; then it is pushed and lives
// again on the service.
template <typename Row, typename Key, typename IsDeleted, typename Normalize, typename Merge, typename Outlives>
    requires std::equality_comparable<Row> &&
             std::convertible_to<std::invoke_result_t<Key&, const Row&>, std::string> &&
             std::convertible_to<std::invoke_result_t<IsDeleted&, const Row&>, bool> &&
             std::convertible_to<std::invoke_result_t<Normalize&, const Row&>, Row> &&
             std::convertible_to<std::invoke_result_t<Merge&, const Row&, const Row&>, Row> &&
             std::convertible_to<std::invoke_result_t<Outlives&, const Row&, const Row&>, bool>
SyncPlan<Row> plan(const std::vector<Row>& local, const std::vector<Row>& remote,
                   const std::unordered_set<std::string>& lastSynced, Key key, IsDeleted isDeleted,
                   Normalize normalize, Merge merge, Outlives outlives) {
    struct Keyed {
        const Row* row;
        std::string key;       // as `key` gave it
        std::string compared;  // canonical composition
    };
    // First row per compared key, in input order.
    const auto index = [&key](const std::vector<Row>& rows, std::vector<Keyed>& ordered,
                              std::unordered_map<std::string, std::size_t>& byKey) {
        ordered.reserve(rows.size());
        byKey.reserve(rows.size());
        for (const Row& row : rows) {
            std::string written = key(row);
            std::string compared = comparedKey(written);
            if (byKey.contains(compared)) continue;
            byKey.emplace(compared, ordered.size());
            ordered.push_back(Keyed{&row, std::move(written), std::move(compared)});
        }
    };
    std::vector<Keyed> localRows;
    std::vector<Keyed> remoteRows;
    std::unordered_map<std::string, std::size_t> localIndex;
    std::unordered_map<std::string, std::size_t> remoteIndex;
    index(local, localRows, localIndex);
    index(remote, remoteRows, remoteIndex);

    std::unordered_set<std::string> previous;
    previous.reserve(lastSynced.size());
    for (const std::string& k : lastSynced) previous.insert(comparedKey(k));

    SyncPlan<Row> result;
    for (const Keyed& l : localRows) {
        const auto found = remoteIndex.find(l.compared);
        if (found == remoteIndex.end()) {
            result.pushRemote.push_back(*l.row);
            result.synced.insert(l.compared);
            continue;
        }
        const Row& r = *remoteRows[found->second].row;
        if (isDeleted(r)) {
            if (previous.contains(l.compared) && !outlives(*l.row, r)) {
                // Deleted on another device since the last sync.
                result.removeLocal.push_back(l.key);
            } else {
                // Never in step here, or edited here after the delete: the local row revives it.
                result.pushRemote.push_back(*l.row);
                result.synced.insert(l.compared);
            }
            continue;
        }
        Row merged = normalize(merge(*l.row, r));
        const bool applyLocally = !(merged == normalize(*l.row));
        const bool push = !(merged == normalize(r));
        if (applyLocally && push) {
            result.upsertLocal.push_back(merged);
            result.pushRemote.push_back(std::move(merged));
        } else if (applyLocally) {
            result.upsertLocal.push_back(std::move(merged));
        } else if (push) {
            result.pushRemote.push_back(std::move(merged));
        }
        result.synced.insert(l.compared);
    }
    for (const Keyed& r : remoteRows) {
        if (localIndex.contains(r.compared)) continue;
        if (isDeleted(*r.row)) continue;  // a tombstone nobody here holds stays as it is
        if (previous.contains(r.compared)) {
            result.tombstoneRemote.push_back(r.key);  // deleted here since the last sync
        } else {
            result.upsertLocal.push_back(*r.row);  // new from another device
            result.synced.insert(r.compared);
        }
    }
    sortKeys(result.removeLocal);
    sortKeys(result.tombstoneRemote);
    return result;
}

// The same, where no local row outlives a delete made elsewhere.
template <typename Row, typename Key, typename IsDeleted, typename Normalize, typename Merge>
SyncPlan<Row> plan(const std::vector<Row>& local, const std::vector<Row>& remote,
                   const std::unordered_set<std::string>& lastSynced, Key key, IsDeleted isDeleted,
                   Normalize normalize, Merge merge) {
    return plan(local, remote, lastSynced, std::move(key), std::move(isDeleted), std::move(normalize),
                std::move(merge), [](const Row&, const Row&) { return false; });
}

}  // namespace PersonalizationMerge

}  // namespace velmar
