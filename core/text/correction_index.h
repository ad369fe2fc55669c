#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/correction_keys.h"
#include "core/text/dictionary_entry.h"

// The dictionary's side of a correction run, which depends only on the
// entries: their forms keyed and sorted for lookup by window. Keying thousands
// of forms costs far more than matching a dictation against them, so an index
// is built once for a list of entries and reused while the list stays the same.
namespace velmar::correction_detail {

// What a match needs of an entry: views into its index's own storage.
struct IndexedEntry {
    std::string_view canonical;
    std::u16string_view canonical16;
    uint32_t aliasBegin;  // into the index's alias views
    uint32_t aliasEnd;
    bool exactAliasesOnly;  // see DictionaryEntry
    bool operator==(const IndexedEntry&) const = default;
};

// The hash of a key that lookups by key use; a window's key is hashed once
// for every table it is looked up in.
inline uint64_t keyHash(std::u32string_view key) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (char32_t c : key) h = (h ^ c) * 0x100000001b3ull;
    return h ^ (h >> 29);
}

// Forms by folded key: the whole key for exact hits, the first character,
// the word count and the key length for near hits.
class FormTable {
public:
    struct Form {
        uint32_t entry;  // into the owner's entries
        uint32_t keyStart;
        uint32_t keyLength;
        uint32_t words;
        uint64_t characters;  // characterMask of the key
        bool operator==(const Form&) const = default;
    };

    // A form of an entry, added after the entry's earlier forms. A form with
    // an empty key can match no window, and one with the key and word count
    // of an earlier form of its entry could only repeat its matches: both are
    // left out.
    void add(uint32_t entry, const FormKey& key);
    // The forms of a table of later entries, after this one's; before `finish`.
    void append(const FormTable& part);
    // Builds the lookups; no form is added afterwards.
    void finish();
    // The same in two halves that share nothing but the forms, for two
    // threads at once: each once, in either order, instead of `finish`.
    void finishExact();  // the lookups by whole key
    void finishNear();   // the word counts and the lookups of forms with an edit budget

    bool empty() const { return forms_.empty(); }
    const Form& form(uint32_t i) const { return forms_[i]; }
    std::u32string_view key(const Form& form) const {
        return std::u32string_view(keys_.data() + form.keyStart, form.keyLength);
    }
    // Whether some form has this many words.
    bool hasWordCount(std::size_t words) const { return words < wordCounts_.size() && wordCounts_[words]; }

    // The forms whose key equals `key`, whose keyHash is `hash`.
    std::span<const uint32_t> exact(std::u32string_view key, uint64_t hash) const;
    std::span<const uint32_t> exact(std::u32string_view key) const { return exact(key, keyHash(key)); }

    // Forms with an edit budget, by first key character, word count and key
    // length: the positions from `begin` to `end` in `nearForm` and `nearCharacters`.
    struct NearRange {
        uint32_t begin;
        uint32_t end;
        bool operator==(const NearRange&) const = default;
    };
    // Those with this first character and word count and a key length from `shortest` to `longest`.
    NearRange near(char32_t first, uint32_t words, uint32_t shortest, uint32_t longest) const;
    uint32_t nearForm(uint32_t at) const { return nearForms_[at]; }
    uint32_t nearLength(uint32_t at) const { return nearLengths_[at]; }
    // Apart from the forms, so that a scan rejects most of them reading only these.
    uint64_t nearCharacters(uint32_t at) const { return nearCharacters_[at]; }

    // Room for this many forms and key characters, ahead of adding them.
    void reserve(std::size_t forms, std::size_t keyCharacters);

    bool operator==(const FormTable&) const = default;

private:
    static uint64_t bucket(char32_t first, uint32_t words) { return uint64_t{first} << 32 | words; }

    // The forms of one key: `count` positions of byKey_ from `start`.
    struct Group {
        uint64_t hash;
        uint32_t form;  // the first form with the key
        uint32_t start;
        uint32_t count;
        bool operator==(const Group&) const = default;
    };

    std::vector<Form> forms_;
    std::vector<char32_t> keys_;
    std::vector<bool> wordCounts_;
    std::vector<uint32_t> byKey_;
    // Open addressing over flat arrays: thousands of keys in node-based maps
    // cost an allocation each to build.
    std::vector<Group> groups_;
    std::vector<uint32_t> slots_;  // group + 1, or 0 for a free slot; a power of two long
    // By first character and word count: where their forms lie, by length.
    // Every window looks up several buckets, hence a hash rather than a search.
    struct NearBucket {
        uint64_t key;
        NearRange range;
        bool operator==(const NearBucket&) const = default;
    };
    static std::size_t bucketSlot(uint64_t key, std::size_t mask) {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    }
    std::vector<NearBucket> nearBuckets_;
    std::vector<uint32_t> nearSlots_;  // bucket + 1, or 0 for a free slot; a power of two long
    std::vector<uint32_t> nearLengths_;
    std::vector<uint32_t> nearForms_;
    std::vector<uint64_t> nearCharacters_;
};

// The index of the usable entries of one kind, in their order.
class CorrectionIndex {
public:
    // Personal entries' aliases also match as whole words; pack entries'
    // aliases only through the window comparison.
    enum class Kind { personal, pack };

    // The index of these entries, from the recently built ones when one was
    // built from entries with the same canonical forms and aliases.
    static std::shared_ptr<const CorrectionIndex> of(Kind kind, std::span<const DictionaryEntry* const> usable);

    // The forms are keyed in `keyingParts` parts at once; 0 chooses by the
    // number of forms and cores. Every choice gives the same index.
    CorrectionIndex(Kind kind, std::span<const DictionaryEntry* const> usable, std::size_t keyingParts = 0);
    static constexpr std::size_t kMaxKeyingParts = 3;
    // Its entries are views into its own storage.
    CorrectionIndex(const CorrectionIndex&) = delete;
    CorrectionIndex& operator=(const CorrectionIndex&) = delete;

    // Whether the index was built for entries like these.
    bool holds(Kind kind, std::span<const DictionaryEntry* const> usable) const;

    struct AliasKey {
        std::string key;  // trimmed and lower-cased
        uint32_t entry;
        bool operator==(const AliasKey&) const = default;
    };

    const std::vector<IndexedEntry>& entries() const { return entries_; }
    std::span<const std::string_view> aliases(const IndexedEntry& entry) const {
        return std::span<const std::string_view>(aliases_).subspan(entry.aliasBegin, entry.aliasEnd - entry.aliasBegin);
    }
    // The aliases that exactly one canonical form claims (personal entries only).
    const std::vector<AliasKey>& aliasKeys() const { return aliasKeys_; }
    const FormTable& forms() const { return forms_; }

    // Forms whose key holds a character that needs a keyer's numbering: they
    // are keyed with each run's keyer.
    struct RunForm {
        uint32_t entry;
        std::string text;
        bool operator==(const RunForm&) const = default;
    };
    const std::vector<RunForm>& runForms() const { return runForms_; }

private:
    // Where each part of the entries to key begins, then the end.
    static std::vector<uint32_t> partBounds(std::span<const DictionaryEntry* const> usable, std::size_t aliases,
                                            std::size_t parts);
    // The forms of entries [begin, end) into `forms` and `runForms`.
    static void keyForms(std::span<const DictionaryEntry* const> usable, uint32_t begin, uint32_t end,
                         FormTable& forms, std::vector<RunForm>& runForms);

    Kind kind_;
    // The entries' texts, each in one buffer that is never reallocated once filled.
    std::string text_;
    std::u16string text16_;
    std::vector<std::string_view> aliases_;
    std::vector<IndexedEntry> entries_;
    std::vector<AliasKey> aliasKeys_;
    FormTable forms_;
    std::vector<RunForm> runForms_;
};

}  // namespace velmar::correction_detail
