#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace coravox {

// The Mandarin front end's pronunciation dictionary: readings of single Han characters and of
// multi-character phrases, in file order, read from "pinyin_single.bin" and "pinyin_phrases.bin".
// Both files are headerless runs of little-endian records:
//   single: u32 code point, u8 count N, N × (u8 length L, L bytes UTF-8)
//   phrase: u16 key length K, K bytes UTF-8 key, u8 count N, N × (u8 length L, L bytes UTF-8)
// Readings are kept exactly as stored. An immutable value: copies share storage.
class MandarinPinyinDict {
public:
    using Readings = std::vector<std::string>;
    // Phrase keys are held in canonical composition (NFC), so canonically equivalent spellings
    // are one key; look a phrase up by its NFC form.
    using PhraseMap = std::unordered_map<std::string, Readings>;
    using SingleMap = std::unordered_map<std::uint32_t, Readings>;

    // A format fault of either file: the record part that ran short or did not decode.
    class LoadError : public std::exception {
    public:
        enum class Kind { truncated };

        static LoadError truncated(std::string part);

        Kind kind() const { return kind_; }
        // "singles", "singles pinyin payload", "phrases utf8", ...
        const std::string& part() const { return part_; }
        // "Mandarin G2P dict <part> is truncated"
        const std::string& errorDescription() const { return description_; }
        const char* what() const noexcept override { return description_.c_str(); }

        bool operator==(const LoadError& other) const { return kind_ == other.kind_ && part_ == other.part_; }

    private:
        LoadError(Kind kind, std::string part);

        Kind kind_;
        std::string part_;
        std::string description_;
    };

    // An empty dictionary (maxPhraseCharCount 1).
    MandarinPinyinDict();
    // Never fails; keys are brought to NFC (a later equivalent key wins).
    MandarinPinyinDict(PhraseMap phrases, SingleMap singles);

    const PhraseMap& phrases() const { return storage_->phrases; }
    const SingleMap& singles() const { return storage_->singles; }
    // Characters (grapheme clusters) of the longest phrase key, at least 1.
    std::int64_t maxPhraseCharCount() const { return storage_->maxPhraseCharCount; }

    // The bytes of "pinyin_single.bin" → code point to readings; a later record of the same code
    // point replaces the earlier. Throws LoadError on the first fault; never reads past the data.
    static SingleMap parseSingles(std::span<const std::uint8_t> data);
    static SingleMap parseSingles(std::string_view data);

    // The bytes of "pinyin_phrases.bin" → phrase to readings (keys in NFC); a later record of the
    // same key replaces the earlier. Throws LoadError on the first fault.
    static PhraseMap parsePhrases(std::span<const std::uint8_t> data);
    static PhraseMap parsePhrases(std::string_view data);

    // Reads and parses the singles file, then the phrases file (not opened when the singles fail).
    // Throws platform::FileError as reading reports it, or LoadError.
    static MandarinPinyinDict load(const std::filesystem::path& singlesFile, const std::filesystem::path& phrasesFile);

private:
    struct Storage {
        PhraseMap phrases;
        SingleMap singles;
        std::int64_t maxPhraseCharCount = 1;
    };
    std::shared_ptr<const Storage> storage_;
};

}  // namespace coravox
