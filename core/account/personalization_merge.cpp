/*
 * Brings two versions of the same personal data, one held on this computer and one on the service,
 * together into one. Rows and preferences are compared three ways: each side is held against its
 * own form of the last synced value, and a value changed on one side only takes that side's form.
 * threeWay does this for single values and mergeList for lists; where both changed, a two-way rule
 * or the local value decides. Without a base the dictionary and snippet merges fall back to their
 * two-way overloads. No state is kept between calls, and sortKeys alone changes its argument.
 */
#include "core/account/personalization_merge.h"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "platform/text/text.h"

namespace velmar::PersonalizationMerge {

// Evens out the composition but not the letter case: "e" followed by U+0301 becomes the same bytes
// as the single "é", while "Praha" and "praha" stay two keys unless the caller lowercased them
// first.
std::string comparedKey(std::string_view key) {
    return platform::text::normalizedNFC(key);
}

void sortKeys(std::vector<std::string>& keys) {
    // UTF-8 byte order is scalar order, so the compositions compare as bytes.
    std::vector<std::pair<std::string, std::string>> byComposition;
    byComposition.reserve(keys.size());
    for (std::string& k : keys) {
        std::string composed = comparedKey(k);
        byComposition.emplace_back(std::move(composed), std::move(k));
    }
    // Keys with equal compositions keep their input order, and they go back as they were written,
    // not composed.
    std::stable_sort(byComposition.begin(), byComposition.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = std::move(byComposition[i].second);
}

SyncedDictionaryEntry stripped(const SyncedDictionaryEntry& row) {
    SyncedDictionaryEntry result = row;
    result.updatedAt.reset();
    result.deletedAt.reset();
    // Rows are compared with ==, which sees the order of a vector; sorted, {"b", "a"} equals {"a",
    // "b"}.
    std::sort(result.aliases.begin(), result.aliases.end());
    return result;
}

SyncedSnippet stripped(const SyncedSnippet& row) {
    SyncedSnippet result = row;
    result.updatedAt.reset();
    result.deletedAt.reset();
    return result;
}

SyncedDictionaryEntry mergeDictionary(const SyncedDictionaryEntry& local, const SyncedDictionaryEntry& remote) {
    SyncedDictionaryEntry result = local;
    result.aliases.insert(result.aliases.end(), remote.aliases.begin(), remote.aliases.end());
    // std::unique drops only neighbouring repeats, so the sort must come first.
    std::sort(result.aliases.begin(), result.aliases.end());
    result.aliases.erase(std::unique(result.aliases.begin(), result.aliases.end()), result.aliases.end());
    if (local.source == "learned") result.source = remote.source;
    // A NaN on either side compares false and keeps the local value.
    if (local.confidence <= remote.confidence) result.confidence = remote.confidence;
    result.correctionCount = std::max(local.correctionCount, remote.correctionCount);
    result.enabled = local.enabled && remote.enabled;
    result.updatedAt.reset();
    result.deletedAt.reset();
    return result;
}

namespace {

// One field three ways: changed only on one side, that side's value; on both, `both`.
template <typename T, typename Both>
T threeWay(const T& local, const T& remote, const T& baseLocal, const T& baseRemote, Both both) {
    // Each side has its own base because the service may keep a value in another form. Local
    // "globalCzech" over "globalCzech" and remote "manual" over "manual" are no changes, so the
    // local value stays although the two differ. A NaN never equals its base and so counts as
    // changed.
    const bool here = !(local == baseLocal);
    const bool there = !(remote == baseRemote);
    if (there && !here) return remote;
    if (here && there) return both();
    return local;
}

bool contains(const std::vector<std::string>& list, const std::string& text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

// A list of settings three ways, element by element, elements known by `idOf`: an element added,
// changed or removed on one side only takes that side's form; changed on both, the local one.
// The order is the service's, unless only this side reordered the elements both held.
template <typename T, typename IdOf>
std::vector<T> mergeList(const std::vector<T>& local, const std::vector<T>& remote, const std::vector<T>& baseLocal,
                         const std::vector<T>& baseRemote, IdOf idOf) {
    using Id = std::decay_t<std::invoke_result_t<IdOf&, const T&>>;
    // The lists are short (styles, rules, fillers): a walk per look-up is cheaper than an index.
    const auto find = [&idOf](const std::vector<T>& list, const Id& id) -> const T* {
        const auto found = std::find_if(list.begin(), list.end(), [&](const T& item) { return idOf(item) == id; });
        return found == list.end() ? nullptr : &*found;
    };
    // Two absent elements are the same and an absent one differs from a present one, so adding and
    // removing count as changes.
    const auto same = [](const T* a, const T* b) { return a && b ? *a == *b : a == b; };
    // The ids of `list` that `other` holds too, in the order of `list`.
    const auto sharedOrder = [&](const std::vector<T>& list, const std::vector<T>& other) {
        std::vector<Id> ids;
        for (const T& item : list) {
            if (find(other, idOf(item))) ids.push_back(idOf(item));
        }
        return ids;
    };
    const auto reordered = [&](const std::vector<T>& list, const std::vector<T>& base) {
        // Additions and removals are no reordering, as only shared ids take part. With base (0,
        // 1), the list (1, 0, 2) compares (1, 0) to (0, 1) and counts as reordered; (0, 2)
        // compares (0) to (0) and does not.
        return sharedOrder(list, base) != sharedOrder(base, list);
    };
    const bool localOrder = reordered(local, baseLocal) && !reordered(remote, baseRemote);
    const std::vector<T>& first = localOrder ? local : remote;
    const std::vector<T>& second = localOrder ? remote : local;

    std::vector<T> merged;
    std::vector<Id> done;
    // The first list sets the order and elements found only in the second follow: local (no, ehm)
    // and remote (no, jako) over base (no) give no, jako, ehm.
    for (const std::vector<T>* list : {&first, &second}) {
        for (const T& item : *list) {
            const Id id = idOf(item);
            if (std::find(done.begin(), done.end(), id) != done.end()) continue;
            done.push_back(id);
            const T* mine = find(local, id);
            const T* theirs = find(remote, id);
            const bool here = !same(mine, find(baseLocal, id));
            const bool there = !same(theirs, find(baseRemote, id));
            // kept is null when the deciding side has removed the element, which is then left out.
            // Removed there but changed here, the local form stays; removed here but changed
            // there, it is gone, because the local side decides when both changed.
            const T* kept = there && !here ? theirs : mine;
            if (kept) merged.push_back(*kept);
        }
    }
    return merged;
}

}  // namespace

SyncedDictionaryEntry mergeDictionary(const SyncedDictionaryEntry& local, const SyncedDictionaryEntry& remote,
                                      const SyncedBase<SyncedDictionaryEntry>* base) {
    if (!base) return mergeDictionary(local, remote);
    const SyncedDictionaryEntry& was = base->local;
    const SyncedDictionaryEntry& wasThere = base->remote;
    const SyncedDictionaryEntry combined = mergeDictionary(local, remote);

    SyncedDictionaryEntry result = local;
    result.updatedAt.reset();
    result.deletedAt.reset();
    result.canonical = threeWay(local.canonical, remote.canonical, was.canonical, wasThere.canonical,
                                [&] { return local.canonical; });
    // A local alias stays unless the service dropped it since; a remote one comes in when it is
    // new there and was not dropped here.
    std::vector<std::string> aliases;
    for (const std::string& alias : local.aliases) {
        // Over base (a, b) on both sides, local (b, d) and remote (a, c) give (c, d): b was
        // dropped there, d is not in the local base and stays, a was dropped here, and c is new.
        const bool removedThere = contains(wasThere.aliases, alias) && !contains(remote.aliases, alias);
        if (!contains(was.aliases, alias) || !removedThere) aliases.push_back(alias);
    }
    for (const std::string& alias : remote.aliases) {
        // The check against was covers an alias that the service's form of the base lacked: if
        // this computer has dropped it since, it stays out, and if the local row still holds it,
        // the loop above has already added it.
        if (!contains(wasThere.aliases, alias) && !contains(was.aliases, alias)) aliases.push_back(alias);
    }
    std::sort(aliases.begin(), aliases.end());
    aliases.erase(std::unique(aliases.begin(), aliases.end()), aliases.end());
    result.aliases = std::move(aliases);
    result.source = threeWay(local.source, remote.source, was.source, wasThere.source, [&] { return combined.source; });
    result.confidence = threeWay(local.confidence, remote.confidence, was.confidence, wasThere.confidence,
                                 [&] { return combined.confidence; });
    result.correctionCount = threeWay(local.correctionCount, remote.correctionCount, was.correctionCount,
                                      wasThere.correctionCount, [&] { return combined.correctionCount; });
    result.enabled =
        threeWay(local.enabled, remote.enabled, was.enabled, wasThere.enabled, [&] { return combined.enabled; });
    return result;
}

SyncedSnippet mergeSnippet(const SyncedSnippet& local, const SyncedSnippet& remote,
                           std::optional<std::chrono::system_clock::time_point> localChangedAt) {
    // Both branches ask for a remote stamp, so an unstamped service row loses even with another
    // expansion.
    const bool remoteWins = localChangedAt ? (remote.updatedAt && *remote.updatedAt > *localChangedAt)
                                           : (remote.updatedAt && remote.expansion != local.expansion);
    return stripped(remoteWins ? remote : local);
}

SyncedSnippet mergeSnippet(const SyncedSnippet& local, const SyncedSnippet& remote,
                           const SyncedBase<SyncedSnippet>* base,
                           std::optional<std::chrono::system_clock::time_point> localChangedAt) {
    if (!base) return mergeSnippet(local, remote, localChangedAt);
    // Both rows are stripped first, so a new service stamp on the same content is no change.
    const bool here = !(stripped(local) == stripped(base->local));
    const bool there = !(stripped(remote) == stripped(base->remote));
    if (there && !here) return stripped(remote);
    if (here && there && localChangedAt && remote.updatedAt && *remote.updatedAt > *localChangedAt) {
        return stripped(remote);
    }
    return stripped(local);
}

bool outlivesDelete(const SyncedSnippet& local, const SyncedSnippet& tombstone, const SyncedBase<SyncedSnippet>* base,
                    std::optional<std::chrono::system_clock::time_point> localChangedAt) {
    if (!changedSince(local, base)) return false;
    const auto deleted = deletedOnService(tombstone);
    // Equal times keep the local row, as does a missing time on either side: an edit at 20
    // survives a delete at 20 but not one at 21.
    return !(localChangedAt && deleted && *deleted > *localChangedAt);
}

SyncedPreferences mergePreferences(const SyncedPreferences& local, const SyncedPreferences& remote,
                                   const SyncedPreferencesBase& base) {
    SyncedPreferences merged;
    // merged starts as a default object, so a member of SyncedPreferences that none of the calls
    // below handles would come back with its default value. A new setting needs its own line here.
    const auto field = [&](auto member) {
        merged.*member = threeWay(local.*member, remote.*member, base.local.*member, base.remote.*member,
                                  [&] { return local.*member; });
    };
    // Each normalisation option is a setting of its own.
    merged.normalization = local.normalization;
    // normalization starts as the local copy, so an option without a line below would keep the
    // local value even when only the service changed it.
    const auto option = [&](auto member) {
        merged.normalization.*member =
            threeWay(local.normalization.*member, remote.normalization.*member, base.local.normalization.*member,
                     base.remote.normalization.*member, [&] { return local.normalization.*member; });
    };
    option(&NormalizationOptions::timeStyle);
    option(&NormalizationOptions::dateStyle);
    option(&NormalizationOptions::smallNumbersAsDigits);
    option(&NormalizationOptions::currencyAndPercent);
    option(&NormalizationOptions::enabled);
    field(&SyncedPreferences::styleID);
    merged.customStyles = mergeList(local.customStyles, remote.customStyles, base.local.customStyles,
                                    base.remote.customStyles, [](const DictationStyle& style) { return style.id; });
    merged.styleRules = mergeList(local.styleRules, remote.styleRules, base.local.styleRules, base.remote.styleRules,
                                  [](const StyleRule& rule) { return rule.id; });
    field(&SyncedPreferences::styleRulesEnabled);
    field(&SyncedPreferences::readWebDomain);
    field(&SyncedPreferences::czenglishFix);
    field(&SyncedPreferences::fuzzyDictionary);
    field(&SyncedPreferences::mixedEnglish);
    field(&SyncedPreferences::learningEnabled);
    // A filler is its own id, so a reworded one counts as one removed and another added.
    merged.personalFillers = mergeList(local.personalFillers, remote.personalFillers, base.local.personalFillers,
                                       base.remote.personalFillers, [](const std::string& filler) { return filler; });
    field(&SyncedPreferences::correctorEnabled);
    return merged;
}

PreferencesDecision preferencesWinner(const SyncedPreferences& local, bool changedHere,
                                      const RemotePreferences& remote,
                                      std::optional<std::chrono::system_clock::time_point> lastServiceStamp) {
    if (!remote.preferences) return {std::nullopt, true};
    // Equality is asked before the change flags, so a setting changed here and back, or changed
    // alike on both sides, causes no upload.
    if (*remote.preferences == local) return {std::nullopt, false};
    // The service still holds what it held after the last sync: the difference was made here.
    const bool unchangedThere = lastServiceStamp && remote.updatedAt == lastServiceStamp;
    // A service stamp that differs from the saved one in either direction, or is now missing,
    // counts as changed there. With no saved stamp, changedHere alone decides.
    if (unchangedThere || changedHere) return {std::nullopt, true};
    return {remote.preferences, false};
}

}  // namespace velmar::PersonalizationMerge
