#include "core/text/correction_index.h"

#include <algorithm>

#include "core/text/correction_dictionary.h"
#include "core/text/recent_values.h"
#include "platform/text/text.h"
#include "platform/text/utf16_range.h"

namespace velmar::correction_detail {

void FormTable::add(uint32_t entry, const FormKey& key) {
    if (key.key.empty()) return;
    for (auto it = forms_.rbegin(); it != forms_.rend() && it->entry == entry; ++it) {
        if (it->words == key.words && this->key(*it) == std::u32string_view(key.key)) return;
    }
    forms_.push_back({entry, static_cast<uint32_t>(keys_.size()), static_cast<uint32_t>(key.key.size()),
                      static_cast<uint32_t>(key.words), characterMask(key.key)});
    keys_.insert(keys_.end(), key.key.begin(), key.key.end());
}

void FormTable::finish() {
    // The forms of each key side by side in `byKey_`, in the order they were
    // added: counted by key, placed, then filled in. Grouping by hash costs a
    // fraction of sorting thousands of keys.
    exact_.reserve(forms_.size());
    for (const Form& form : forms_) ++exact_.try_emplace(key(form), std::pair<uint32_t, uint32_t>{0, 0}).first->second.second;
    uint32_t placed = 0;
    for (auto& [k, range] : exact_) {
        range.first = placed;
        placed += range.second;
        range.second = 0;
    }
    byKey_.resize(forms_.size());
    for (uint32_t i = 0; i < forms_.size(); ++i) {
        auto& range = exact_.find(key(forms_[i]))->second;
        byKey_[range.first + range.second++] = i;
    }

    std::vector<uint32_t> near;
    for (uint32_t i = 0; i < forms_.size(); ++i) {
        const Form& f = forms_[i];
        if (wordCounts_.size() <= f.words) wordCounts_.resize(f.words + 1, false);
        wordCounts_[f.words] = true;
        if (CorrectionDictionary::editBudget(f.keyLength) > 0) near.push_back(i);
    }
    auto bucketOf = [&](uint32_t i) { return bucket(key(forms_[i]).front(), forms_[i].words); };
    std::sort(near.begin(), near.end(), [&](uint32_t a, uint32_t b) {
        const uint64_t ba = bucketOf(a), bb = bucketOf(b);
        if (ba != bb) return ba < bb;
        return forms_[a].keyLength != forms_[b].keyLength ? forms_[a].keyLength < forms_[b].keyLength : a < b;
    });
    for (uint32_t i : near) {
        const auto at = static_cast<uint32_t>(nearForms_.size());
        auto [it, inserted] = nearBuckets_.try_emplace(bucketOf(i), NearRange{at, at});
        it->second.end = at + 1;
        nearLengths_.push_back(forms_[i].keyLength);
        nearForms_.push_back(i);
        nearCharacters_.push_back(forms_[i].characters);
    }
}

std::span<const uint32_t> FormTable::exact(std::u32string_view k) const {
    auto it = exact_.find(k);
    if (it == exact_.end()) return {};
    return std::span<const uint32_t>(byKey_).subspan(it->second.first, it->second.second);
}

FormTable::NearRange FormTable::near(char32_t first, uint32_t words, uint32_t shortest, uint32_t longest) const {
    auto it = nearBuckets_.find(bucket(first, words));
    if (it == nearBuckets_.end()) return {0, 0};
    const auto lengths = nearLengths_.begin();
    const auto begin = std::lower_bound(lengths + it->second.begin, lengths + it->second.end, shortest);
    const auto end = std::upper_bound(begin, lengths + it->second.end, longest);
    return {static_cast<uint32_t>(begin - lengths), static_cast<uint32_t>(end - lengths)};
}

namespace {

bool sameEntry(const IndexedEntry& indexed, const DictionaryEntry& entry) {
    return indexed.canonical == entry.canonical && indexed.aliases == entry.aliases;
}

// Alias hits: an alias that two different canonical forms claim is not used.
std::vector<CorrectionIndex::AliasKey> uniqueAliasKeys(const std::vector<IndexedEntry>& entries) {
    struct Claim {
        uint32_t entry;
        bool shared = false;
    };
    std::unordered_map<std::string, Claim> claims;
    std::vector<std::string> order;
    for (uint32_t i = 0; i < entries.size(); ++i) {
        for (const auto& alias : entries[i].aliases) {
            // Trimmed before keying: surrounding white space in the pattern
            // would swallow the space beside the word and glue words together.
            std::string storage;
            const std::string_view written = trimmed(alias, storage);
            if (written.empty()) continue;
            std::string key = platform::text::lowercased(written);
            auto [it, inserted] = claims.try_emplace(key, Claim{i});
            if (inserted) {
                order.push_back(std::move(key));
            } else if (entries[it->second.entry].canonical != entries[i].canonical) {
                it->second.shared = true;
            }
        }
    }
    std::vector<CorrectionIndex::AliasKey> out;
    for (auto& key : order) {
        const Claim& claim = claims.at(key);
        if (!claim.shared) out.push_back({std::move(key), claim.entry});
    }
    return out;
}

}  // namespace

CorrectionIndex::CorrectionIndex(Kind kind, std::span<const DictionaryEntry* const> usable) : kind_(kind) {
    entries_.reserve(usable.size());
    for (const DictionaryEntry* entry : usable) {
        entries_.push_back({entry->canonical, platform::toUtf16(entry->canonical), entry->aliases});
    }
    if (kind == Kind::personal) aliasKeys_ = uniqueAliasKeys(entries_);

    Keyer keyer;
    FormKey key;
    std::string storage;
    for (uint32_t i = 0; i < entries_.size(); ++i) {
        auto add = [&](const std::string& written) {
            const std::string_view form = trimmed(written, storage);
            if (form.empty()) return;
            keyer.form(form, key);
            if (holdsInterned(key.key)) {
                runForms_.push_back({i, std::string(form)});
            } else {
                forms_.add(i, key);
            }
        };
        add(entries_[i].canonical);
        for (const auto& alias : entries_[i].aliases) add(alias);
    }
    forms_.finish();
}

bool CorrectionIndex::holds(Kind kind, std::span<const DictionaryEntry* const> usable) const {
    if (kind != kind_ || usable.size() != entries_.size()) return false;
    for (std::size_t i = 0; i < usable.size(); ++i) {
        if (!sameEntry(entries_[i], *usable[i])) return false;
    }
    return true;
}

std::shared_ptr<const CorrectionIndex> CorrectionIndex::of(Kind kind, std::span<const DictionaryEntry* const> usable) {
    // The personal list and the pack, and room for a preview's or a test's own lists.
    static auto* recent = new RecentValues<CorrectionIndex>(4);
    return recent->get([&](const CorrectionIndex& index) { return index.holds(kind, usable); },
                       [&] { return std::make_shared<const CorrectionIndex>(kind, usable); });
}

}  // namespace velmar::correction_detail
