#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace coravox {

// The Han characters with several pronunciations and, for each, the bopomofo labels it may take,
// read from "POLYPHONIC_CHARS.txt" (one "<hanzi><spaces or tabs><bopomofo>" a line, "#" comments).
// The distinct labels of the whole file, sorted, form the label list; a label's position there is
// the index the polyphone model scores it by. An immutable value: copies share storage.
class MandarinPolyphoneCatalog {
public:
    using LabelIndex = std::int64_t;

    class LoadError : public std::exception {
    public:
        enum class Kind { malformed };

        static LoadError malformed(std::string message);

        Kind kind() const { return kind_; }
        const std::string& message() const { return message_; }
        // "POLYPHONIC_CHARS.txt parse error: <message>"
        const std::string& errorDescription() const { return description_; }
        const char* what() const noexcept override { return description_.c_str(); }

        bool operator==(const LoadError& other) const { return kind_ == other.kind_ && message_ == other.message_; }

    private:
        LoadError(Kind kind, std::string message);

        Kind kind_;
        std::string message_;
        std::string description_;
    };

    // An empty catalogue.
    MandarinPolyphoneCatalog();
    // Parses the file's text. Throws LoadError on text that is not UTF-8 and on the first
    // malformed line.
    explicit MandarinPolyphoneCatalog(std::string_view text);

    // Reads the file as UTF-8 and parses it. Throws platform::FileError as reading reports it
    // (EILSEQ for bytes that are not UTF-8), or LoadError.
    static MandarinPolyphoneCatalog load(const std::filesystem::path& file);

    // Each polyphonic character once, in the order of its first line (characters held in NFC).
    const std::vector<std::string>& chars() const { return storage_->chars; }
    // Every distinct label once, ascending by the scalars of their NFC forms.
    const std::vector<std::string>& labels() const { return storage_->labels; }
    // Character → its label indices, each once, in the order of their first lines.
    const std::unordered_map<std::string, std::vector<LabelIndex>>& candidatesByChar() const {
        return storage_->candidatesByChar;
    }
    // Character → its position in chars().
    const std::unordered_map<std::string, LabelIndex>& charIndex() const { return storage_->charIndex; }

    // The character's label indices (held by the catalogue); null when it is not in the catalogue.
    // Canonically equivalent spellings find the same entry.
    const std::vector<LabelIndex>* candidates(std::string_view character) const;
    // The label text; none for a negative index or one not below labels().size().
    std::optional<std::string> bopomofo(LabelIndex label) const;
    // toneDigitForm of the label text, under the same condition.
    std::optional<std::string> bopomofoDigitForm(LabelIndex label) const;

    // The tone mark at the end written as a digit: ˊ → 2, ˇ → 3, ˋ → 4, ˙ → 5; any other last
    // character gets "1" appended; the empty text stays empty.
    static std::string toneDigitForm(std::string_view bopomofo);

private:
    struct Storage {
        std::vector<std::string> chars;
        std::vector<std::string> labels;
        std::unordered_map<std::string, std::vector<LabelIndex>> candidatesByChar;
        std::unordered_map<std::string, LabelIndex> charIndex;
    };
    std::shared_ptr<const Storage> storage_;
};

}  // namespace coravox
