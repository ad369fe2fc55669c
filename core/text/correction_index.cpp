#include "core/text/correction_index.h"

#include <algorithm>
#include <future>
#include <iterator>
#include <thread>

#include "core/text/correction_dictionary.h"
#include "core/text/recent_values.h"
#include "platform/text/text.h"
#include "platform/text/utf16_range.h"

namespace velmar::correction_detail {

void FormTable::reserve(std::size_t forms, std::size_t keyCharacters) {
    forms_.reserve(forms);
    keys_.reserve(keyCharacters);
}

void FormTable::add(uint32_t entry, const FormKey& key) {
    if (key.key.empty()) return;
    for (auto it = forms_.rbegin(); it != forms_.rend() && it->entry == entry; ++it) {
        if (it->words == key.words && this->key(*it) == std::u32string_view(key.key)) return;
    }
    forms_.push_back({entry, static_cast<uint32_t>(keys_.size()), static_cast<uint32_t>(key.key.size()),
                      static_cast<uint32_t>(key.words), characterMask(key.key)});
    keys_.insert(keys_.end(), key.key.begin(), key.key.end());
}

void FormTable::append(const FormTable& part) {
    const auto offset = static_cast<uint32_t>(keys_.size());
    for (Form form : part.forms_) {
        form.keyStart += offset;
        forms_.push_back(form);
    }
    keys_.insert(keys_.end(), part.keys_.begin(), part.keys_.end());
}

void FormTable::finish() {
    // A long list builds its two halves side by side: the near lookups, which
    // take longer, here, while the exact ones wait for their thread to start.
    constexpr std::size_t kFormsForTwoThreads = 4000;
    std::future<void> exact;
    if (forms_.size() >= kFormsForTwoThreads) {
        exact = std::async(std::launch::async, [this] { finishExact(); });
    } else {
        finishExact();
    }
    finishNear();
    if (exact.valid()) exact.get();
}

void FormTable::finishExact() {
    // The forms of each key side by side in `byKey_`, in the order they were
    // added: grouped by key, counted, placed, then filled in.
    std::size_t capacity = 16;
    while (capacity < 2 * forms_.size()) capacity *= 2;
    slots_.assign(capacity, 0);
    const std::size_t mask = capacity - 1;
    std::vector<uint32_t> groupOf(forms_.size());
    groups_.reserve(forms_.size());
    for (uint32_t i = 0; i < forms_.size(); ++i) {
        const std::u32string_view k = key(forms_[i]);
        const uint64_t hash = keyHash(k);
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            if (slots_[at] == 0) {
                groups_.push_back({hash, i, 0, 0});
                slots_[at] = static_cast<uint32_t>(groups_.size());
                groupOf[i] = static_cast<uint32_t>(groups_.size() - 1);
                break;
            }
            const Group& group = groups_[slots_[at] - 1];
            if (group.hash == hash && key(forms_[group.form]) == k) {
                groupOf[i] = slots_[at] - 1;
                break;
            }
        }
        ++groups_[groupOf[i]].count;
    }
    uint32_t placed = 0;
    for (Group& group : groups_) {
        group.start = placed;
        placed += group.count;
        group.count = 0;
    }
    byKey_.resize(forms_.size());
    for (uint32_t i = 0; i < forms_.size(); ++i) {
        Group& group = groups_[groupOf[i]];
        byKey_[group.start + group.count++] = i;
    }
}

void FormTable::finishNear() {
    // Forms with a budget by bucket, then key length, then the order they
    // were added: grouped by bucket through a hash, then each bucket sorted.
    std::vector<uint32_t> near;
    std::vector<uint32_t> bucketOf;
    for (uint32_t i = 0; i < forms_.size(); ++i) {
        const Form& f = forms_[i];
        if (wordCounts_.size() <= f.words) wordCounts_.resize(f.words + 1, false);
        wordCounts_[f.words] = true;
        if (CorrectionDictionary::editBudget(f.keyLength) > 0) near.push_back(i);
    }
    std::size_t slots = 16;
    while (slots < 2 * near.size()) slots *= 2;
    nearSlots_.assign(slots, 0);
    bucketOf.reserve(near.size());
    for (uint32_t i : near) {
        const uint64_t k = bucket(key(forms_[i]).front(), forms_[i].words);
        std::size_t at = bucketSlot(k, slots - 1);
        while (nearSlots_[at] != 0 && nearBuckets_[nearSlots_[at] - 1].key != k) at = (at + 1) & (slots - 1);
        if (nearSlots_[at] == 0) {
            nearBuckets_.push_back({k, {0, 0}});
            nearSlots_[at] = static_cast<uint32_t>(nearBuckets_.size());
        }
        bucketOf.push_back(nearSlots_[at] - 1);
        ++nearBuckets_[nearSlots_[at] - 1].range.end;
    }
    uint32_t nearPlaced = 0;
    for (NearBucket& b : nearBuckets_) {
        b.range.begin = nearPlaced;
        nearPlaced += b.range.end;
        b.range.end = b.range.begin;
    }
    nearForms_.resize(near.size());
    for (std::size_t n = 0; n < near.size(); ++n) nearForms_[nearBuckets_[bucketOf[n]].range.end++] = near[n];
    for (const NearBucket& b : nearBuckets_) {
        std::stable_sort(nearForms_.begin() + b.range.begin, nearForms_.begin() + b.range.end,
                         [&](uint32_t x, uint32_t y) { return forms_[x].keyLength < forms_[y].keyLength; });
    }
    nearLengths_.reserve(near.size());
    nearCharacters_.reserve(near.size());
    for (uint32_t i : nearForms_) {
        nearLengths_.push_back(forms_[i].keyLength);
        nearCharacters_.push_back(forms_[i].characters);
    }
}

std::span<const uint32_t> FormTable::exact(std::u32string_view k, uint64_t hash) const {
    if (slots_.empty()) return {};
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask; slots_[at] != 0; at = (at + 1) & mask) {
        const Group& group = groups_[slots_[at] - 1];
        if (group.hash == hash && key(forms_[group.form]) == k) {
            return std::span<const uint32_t>(byKey_).subspan(group.start, group.count);
        }
    }
    return {};
}

FormTable::NearRange FormTable::near(char32_t first, uint32_t words, uint32_t shortest, uint32_t longest) const {
    if (nearSlots_.empty()) return {0, 0};
    const uint64_t wanted = bucket(first, words);
    const std::size_t mask = nearSlots_.size() - 1;
    std::size_t at = bucketSlot(wanted, mask);
    while (nearSlots_[at] != 0 && nearBuckets_[nearSlots_[at] - 1].key != wanted) at = (at + 1) & mask;
    if (nearSlots_[at] == 0) return {0, 0};
    const NearRange& range = nearBuckets_[nearSlots_[at] - 1].range;
    const auto lengths = nearLengths_.begin();
    const auto begin = std::lower_bound(lengths + range.begin, lengths + range.end, shortest);
    const auto end = std::upper_bound(begin, lengths + range.end, longest);
    return {static_cast<uint32_t>(begin - lengths), static_cast<uint32_t>(end - lengths)};
}

namespace {

// Alias hits: an alias that two different canonical forms claim is not used.
std::vector<CorrectionIndex::AliasKey> uniqueAliasKeys(const CorrectionIndex& index) {
    const std::vector<IndexedEntry>& entries = index.entries();
    struct Claim {
        uint32_t entry;
        bool shared = false;
    };
    std::unordered_map<std::string, Claim> claims;
    std::vector<std::string> order;
    for (uint32_t i = 0; i < entries.size(); ++i) {
        for (std::string_view alias : index.aliases(entries[i])) {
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

CorrectionIndex::CorrectionIndex(Kind kind, std::span<const DictionaryEntry* const> usable, std::size_t keyingParts)
    : kind_(kind) {
    std::size_t bytes = 0, canonicalBytes = 0, aliasCount = 0;
    for (const DictionaryEntry* entry : usable) {
        canonicalBytes += entry->canonical.size();
        for (const auto& alias : entry->aliases) bytes += alias.size();
        aliasCount += entry->aliases.size();
    }
    bytes += canonicalBytes;

    // Keying is most of the build: a long list is keyed in parts, each into
    // a table of its own, joined in entry order. The other parts are keyed
    // on threads of their own from the entries themselves, started first, so
    // that they run while this thread copies the texts. A key does not depend
    // on its keyer unless it holds a numbered character, and those forms are
    // keyed again by every run anyway.
    const std::vector<uint32_t> bounds = partBounds(usable, aliasCount, keyingParts);
    const std::size_t helpers = bounds.size() - 2;
    std::vector<FormTable> tables(helpers);
    std::vector<std::vector<RunForm>> runs(helpers);
    std::vector<std::promise<void>> keyed(helpers);
    std::vector<std::future<void>> keyedFutures;
    for (auto& promise : keyed) keyedFutures.push_back(promise.get_future());
    // The first helper then builds the exact lookups once the parts are
    // joined, instead of a thread started for them; when the build fails
    // before, it is let go without.
    std::promise<bool> joined;
    std::shared_future<bool> joinedFuture = joined.get_future().share();
    std::vector<std::future<void>> helping;
    helping.reserve(helpers);
    // Let go before the helpers are waited for, when this thread fails.
    struct Release {
        std::promise<bool>& joined;
        bool done = false;
        ~Release() {
            if (!done) joined.set_value(false);
        }
    } release{joined};
    for (std::size_t part = 0; part < helpers; ++part) {
        helping.push_back(std::async(std::launch::async, [&, part] {
            try {
                // Sized ahead like the first part's table: a key has at most one character a byte.
                const uint32_t begin = bounds[part + 1], end = bounds[part + 2];
                std::size_t forms = 0, partBytes = 0;
                for (uint32_t i = begin; i < end; ++i) {
                    forms += 1 + usable[i]->aliases.size();
                    partBytes += usable[i]->canonical.size();
                    for (const auto& alias : usable[i]->aliases) partBytes += alias.size();
                }
                tables[part].reserve(forms, partBytes);
                keyForms(usable, begin, end, tables[part], runs[part]);
                keyed[part].set_value();
            } catch (...) {
                keyed[part].set_exception(std::current_exception());
                return;
            }
            if (part == 0 && joinedFuture.get()) forms_.finishExact();
        }));
    }

    // Sized first, so that the views taken below stay valid: UTF-16 takes at
    // most as many units as UTF-8 bytes.
    text_.reserve(bytes);
    text16_.reserve(canonicalBytes);
    aliases_.reserve(aliasCount);
    entries_.reserve(usable.size());
    auto appended = [this](std::string_view written) {
        const std::size_t at = text_.size();
        text_ += written;
        return std::string_view(text_.data() + at, written.size());
    };
    for (const DictionaryEntry* entry : usable) {
        const std::string_view canonical = appended(entry->canonical);
        const std::size_t at16 = text16_.size();
        platform::appendUtf16(text16_, entry->canonical);
        const auto aliasBegin = static_cast<uint32_t>(aliases_.size());
        for (const auto& alias : entry->aliases) aliases_.push_back(appended(alias));
        entries_.push_back({canonical, std::u16string_view(text16_.data() + at16, text16_.size() - at16), aliasBegin,
                            static_cast<uint32_t>(aliases_.size()), entry->exactAliasesOnly});
    }
    if (kind == Kind::personal) aliasKeys_ = uniqueAliasKeys(*this);

    forms_.reserve(usable.size() + aliasCount, bytes);
    keyForms(usable, bounds[0], bounds[1], forms_, runForms_);
    for (std::size_t part = 0; part < helpers; ++part) {
        keyedFutures[part].get();
        forms_.append(tables[part]);
        runForms_.insert(runForms_.end(), std::make_move_iterator(runs[part].begin()),
                         std::make_move_iterator(runs[part].end()));
    }
    if (helpers == 0) {
        forms_.finish();
        return;
    }
    release.done = true;
    joined.set_value(true);
    forms_.finishNear();
    for (auto& helper : helping) helper.get();
}

std::vector<uint32_t> CorrectionIndex::partBounds(std::span<const DictionaryEntry* const> usable,
                                                  std::size_t aliases, std::size_t parts) {
    const std::size_t forms = usable.size() + aliases;
    if (parts == 0) {
        // A thread pays for itself only over a few thousand forms.
        constexpr std::size_t kFormsPerPart = 3000;
        const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
        parts = std::clamp<std::size_t>(forms / kFormsPerPart, 1, std::min<std::size_t>(kMaxKeyingParts, cores));
    }
    parts = std::clamp<std::size_t>(parts, 1, std::max<std::size_t>(usable.size(), 1));
    // Parts of about as many forms each, by whole entries.
    std::vector<uint32_t> bounds{0};
    std::size_t counted = 0;
    for (uint32_t i = 0; i < usable.size() && bounds.size() < parts; ++i) {
        counted += 1 + usable[i]->aliases.size();
        if (counted * parts >= forms * bounds.size()) bounds.push_back(i + 1);
    }
    while (bounds.size() <= parts) bounds.push_back(static_cast<uint32_t>(usable.size()));
    bounds.back() = static_cast<uint32_t>(usable.size());
    return bounds;
}

void CorrectionIndex::keyForms(std::span<const DictionaryEntry* const> usable, uint32_t begin, uint32_t end,
                               FormTable& forms, std::vector<RunForm>& runForms) {
    Keyer keyer;
    FormKey key;
    std::string storage;
    for (uint32_t i = begin; i < end; ++i) {
        auto add = [&](std::string_view written) {
            const std::string_view form = trimmed(written, storage);
            if (form.empty()) return;
            keyer.form(form, key);
            if (holdsInterned(key.key)) {
                runForms.push_back({i, std::string(form)});
            } else {
                forms.add(i, key);
            }
        };
        if (!usable[i]->exactAliasesOnly) add(usable[i]->canonical);
        for (const auto& alias : usable[i]->aliases) add(alias);
    }
}

bool CorrectionIndex::holds(Kind kind, std::span<const DictionaryEntry* const> usable) const {
    if (kind != kind_ || usable.size() != entries_.size()) return false;
    for (std::size_t i = 0; i < usable.size(); ++i) {
        const IndexedEntry& indexed = entries_[i];
        const DictionaryEntry& entry = *usable[i];
        if (indexed.canonical != entry.canonical || indexed.aliasEnd - indexed.aliasBegin != entry.aliases.size() ||
            indexed.exactAliasesOnly != entry.exactAliasesOnly) {
            return false;
        }
        for (std::size_t k = 0; k < entry.aliases.size(); ++k) {
            if (aliases_[indexed.aliasBegin + k] != entry.aliases[k]) return false;
        }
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
