#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace coravox {

// The character map's word for one code point.
struct CharInfo {
    std::uint32_t typeMask = 0;  // 18 bits; bit k: the code point belongs to category k
    int defaultType = 0;         // category id used when the code point starts an unknown word
    int length = 0;              // 4 bits; characters of the length-limited unknown-word rule
    bool group = false;          // an unknown word may cover the whole run of the category
    bool invoke = false;         // unknown words are proposed even where dictionary words match

    bool operator==(const CharInfo&) const = default;
};

// A compiled MeCab dictionary (format version 102): "sys.dic", "unk.dic", "char.bin" and
// "matrix.bin" of one folder, mapped once and read in place. Immutable after construction and
// cheap to copy (the bytes are shared), so any number of threads may read one instance.
//
// The files are outside data: every offset read from them is range-checked before use, and
// lookups answer "nothing" (no entries, cost 0, empty fields, "DEFAULT") instead of failing.
class JapaneseMecabDictionary {
public:
    // The bytes of one file and whatever keeps them alive (a mapping or an owned copy).
    class FileBytes {
    public:
        FileBytes() = default;
        // Maps the file read-only (reads it where mapping is impossible). A file that cannot be
        // read throws the file system's error (std::system_error) unchanged.
        static FileBytes read(const std::filesystem::path& path);
        // Takes ownership of bytes already in memory (tests, fuzzing, vetting downloads).
        static FileBytes copy(std::string bytes);

        std::string_view view() const { return view_; }

    private:
        std::shared_ptr<const void> owner_;
        std::string_view view_;
    };

    // One dictionary entry found at a text position.
    struct Entry {
        std::size_t byteLength = 0;      // UTF-8 bytes of text it covers
        int leftID = 0;                  // context ids
        int rightID = 0;
        int cost = 0;                    // word cost, signed
        std::uint32_t featureOffset = 0; // offset of its feature string inside the feature area

        bool operator==(const Entry&) const = default;
    };

    // One double-array match: value >> 8 is the first token record, value & 0xFF their count.
    struct PrefixMatch {
        std::uint32_t value = 0;
        std::size_t length = 0;  // bytes of the matched prefix

        bool operator==(const PrefixMatch&) const = default;
    };

    // One ".dic" file (layout shared by "sys.dic" and "unk.dic").
    class Lexicon {
    public:
        // Reads `url`, validates it under its last path component and derives the fields.
        // Throws KokoroAneError::modelNotLoaded or the file system's error.
        explicit Lexicon(const std::filesystem::path& url);
        // The same from bytes in memory, validated under `name`.
        Lexicon(FileBytes bytes, std::string_view name);

        // Every dictionary match whose surface is a prefix of bytes[begin..<end], by increasing
        // length. `end` is clamped to the byte count; begin past end finds nothing.
        std::vector<PrefixMatch> commonPrefixSearch(std::string_view bytes, std::size_t begin, std::size_t end) const;
        // Every entry whose surface is a prefix of bytes[begin..<end], in search order, then in
        // token-record order.
        std::vector<Entry> lookup(std::string_view bytes, std::size_t begin, std::size_t end) const;
        // The entries whose surface is exactly `surface` (category names on "unk.dic").
        std::vector<Entry> exactEntries(std::string_view surface) const;
        // Fields 0, 1 and 2 of the feature string at `featureOffset`; a missing field or "*" is
        // empty, and an offset outside the feature area gives three empty strings.
        std::array<std::string, 3> features(std::int64_t featureOffset) const;

        std::string_view data() const { return bytes_.view(); }
        std::size_t dartsOffset() const { return dartsOffset_; }
        std::size_t dartsUnits() const { return dartsUnits_; }
        std::size_t tokensOffset() const { return tokensOffset_; }
        std::size_t tokenCount() const { return tokenCount_; }
        std::size_t featuresOffset() const { return featuresOffset_; }
        std::size_t featuresLength() const { return featuresLength_; }
        std::size_t leftSize() const { return leftSize_; }
        std::size_t rightSize() const { return rightSize_; }

    private:
        FileBytes bytes_;
        std::size_t dartsOffset_ = 72;
        std::size_t dartsUnits_ = 0;
        std::size_t tokensOffset_ = 0;
        std::size_t tokenCount_ = 0;
        std::size_t featuresOffset_ = 0;
        std::size_t featuresLength_ = 0;
        std::size_t leftSize_ = 0;
        std::size_t rightSize_ = 0;
    };

    // Builds the dictionary from the four files of `directory`, all or nothing. Throws
    // KokoroAneError::modelNotLoaded with the check's message, or the file system's error.
    explicit JapaneseMecabDictionary(const std::filesystem::path& directory);
    // The same from the four files' bytes (names "sys.dic" and "unk.dic" in messages).
    JapaneseMecabDictionary(FileBytes system, FileBytes unknown, FileBytes charBin, FileBytes matrixBin);

    // Header and size checks, also used to vet downloaded files. Throw KokoroAneError::modelNotLoaded.
    static void validateDictionaryFile(std::string_view bytes, std::string_view name);
    static void validateCharFile(std::string_view bytes);
    static void validateMatrixFile(std::string_view bytes);
    // One cached Japanese front-end file, read (mapped) and checked by `name`: "sys.dic" and
    // "unk.dic" as dictionaries, "char.bin" and "matrix.bin" as their tables; any other file must
    // only not be empty. Throws KokoroAneError::modelNotLoaded or the file system's error.
    static void validateAsset(std::string_view name, const std::filesystem::path& url);

    // The category's name, or "DEFAULT" for an id outside the list.
    std::string categoryName(int categoryId) const;
    // Code points at or above U+FFFF use the entry of U+0000.
    CharInfo charInfo(char32_t codePoint) const;
    // `left` is the right context id of the earlier node, `right` the left context id of the
    // later one; 0 for an id outside the matrix.
    int connectionCost(int left, int right) const;

    const Lexicon& system() const { return system_; }
    const Lexicon& unknown() const { return unknown_; }
    std::string_view charData() const { return charData_.view(); }
    const std::vector<std::string>& categoryNames() const { return categoryNames_; }
    std::size_t charMapOffset() const { return charMapOffset_; }
    std::string_view matrix() const { return matrix_.view(); }
    std::size_t leftSize() const { return leftSize_; }
    std::size_t rightSize() const { return rightSize_; }

private:
    // Category names, matrix checks and the context comparison, after both lexicons and char.bin.
    void finish();

    Lexicon system_;
    Lexicon unknown_;
    FileBytes charData_;
    std::vector<std::string> categoryNames_;
    std::size_t charMapOffset_ = 0;
    FileBytes matrix_;
    std::size_t leftSize_ = 0;
    std::size_t rightSize_ = 0;
};

}  // namespace coravox
