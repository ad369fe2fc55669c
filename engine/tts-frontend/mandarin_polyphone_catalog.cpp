/*
 * Parses the polyphone list into an immutable catalogue and answers lookups from it. Parsing takes
 * two stages: one pass over the lines gathers characters and labels in file order, then the labels
 * are sorted and numbered, and each character's labels are turned into those numbers. The numbers
 * cannot be given earlier, since a label on the last line may sort first. The finished tables sit
 * behind a shared pointer to const data, and lookups normalise spellings the same way as parsing
 * did.
 */
#include "engine/tts-frontend/mandarin_polyphone_catalog.h"

#include <algorithm>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "platform/files/file_access.h"
#include "platform/files/file_error.h"
#include "platform/text/text.h"

namespace coravox {

namespace {

// The pieces between line feeds and carriage returns, empty ones dropped.
std::vector<std::string_view> catalogLines(std::string_view text) {
    // The pieces are views into the given text, which must outlive them. The loop runs one step
    // past the end so that a last line without a line ending is still taken. In CR LF the piece
    // between the two characters is empty and falls away.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n' || text[i] == '\r') {
            if (i > start) lines.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return lines;
}

}  // namespace

// The description reads the member and not the parameter, which has been moved from by then. This
// relies on message_ being declared before description_ in the class.
MandarinPolyphoneCatalog::LoadError::LoadError(Kind kind, std::string message)
    : kind_(kind), message_(std::move(message)), description_("POLYPHONIC_CHARS.txt parse error: " + message_) {}

MandarinPolyphoneCatalog::LoadError MandarinPolyphoneCatalog::LoadError::malformed(std::string message) {
    return LoadError(Kind::malformed, std::move(message));
}

// Even an empty catalogue owns a storage object, so the accessors can dereference the pointer
// without a null check.
MandarinPolyphoneCatalog::MandarinPolyphoneCatalog() : storage_(std::make_shared<const Storage>()) {}

MandarinPolyphoneCatalog::MandarinPolyphoneCatalog(std::string_view input) {
    namespace text = platform::text;
    // Read with replacement characters, bytes that are not UTF-8 would become labels nobody wrote.
    if (text::wellFormedUtf8(input) != input) throw LoadError::malformed("the text is not valid UTF-8");
    auto storage = std::make_shared<Storage>();

    // Labels are told apart by their canonical form; the first spelling met is the one kept.
    std::vector<std::pair<std::string, std::string>> labelForms;  // NFC form, text as first written
    std::unordered_set<std::string> seenLabels;
    std::unordered_map<std::string, std::vector<std::string>> rawLabels;  // character → NFC labels, repeats kept

    for (std::string_view rawLine : catalogLines(input)) {
        // Trimming comes before the test for "#", so an indented comment is skipped as well. It
        // also means that a character followed only by spaces has no separator left and is
        // reported as such.
        const std::string line = text::trimmingWhitespace(rawLine);
        if (line.empty() || line.front() == '#') continue;
        // Only the first space or tab separates; later ones belong to the label, apart from the
        // padding trimmed below. "X  ㄅㄚ ㄅㄚ" splits after X and gives the label "ㄅㄚ ㄅㄚ".
        const std::size_t separator = line.find_first_of(" \t");
        if (separator == std::string::npos) {
            throw LoadError::malformed("expected '<hanzi><sep><bopomofo>', got '" + line + "'");
        }
        const std::string character = line.substr(0, separator);
        // Counts what a reader sees as one character, so e with a combining acute passes although
        // it is two scalars.
        if (text::graphemeCount(character) != 1) {
            throw LoadError::malformed("expected single hanzi in column 1, got '" + character + "'");
        }
        const std::string label = text::trimmingWhitespace(std::string_view(line).substr(separator + 1));
        if (label.empty()) throw LoadError::malformed("empty bopomofo for '" + character + "'");

        std::string key = text::normalizedNFC(character);
        auto [entry, isNew] = rawLabels.try_emplace(key);
        // Only a character's first line adds it to the list, which fixes its position there.
        if (isNew) storage->chars.push_back(key);
        std::string labelKey = text::normalizedNFC(label);
        // The key is copied here and moved only in the next statement; the order of the two
        // matters.
        if (seenLabels.insert(labelKey).second) labelForms.emplace_back(labelKey, label);
        entry->second.push_back(std::move(labelKey));
    }

    // NFC UTF-8 in byte order is NFC in scalar order.
    std::sort(labelForms.begin(), labelForms.end());
    std::unordered_map<std::string, LabelIndex> indexOfLabel;
    storage->labels.reserve(labelForms.size());
    for (auto& [form, label] : labelForms) {
        // The index is taken before the label is appended, so it equals the place where the label
        // lands.
        indexOfLabel.emplace(form, static_cast<LabelIndex>(storage->labels.size()));
        storage->labels.push_back(std::move(label));
    }

    for (std::size_t position = 0; position < storage->chars.size(); ++position) {
        const std::string& character = storage->chars[position];
        std::vector<LabelIndex> indices;
        for (const std::string& label : rawLabels[character]) {
            // The lookup cannot fail, as each key stored for a character also went into the label
            // list.
            const LabelIndex index = indexOfLabel.at(label);
            if (std::find(indices.begin(), indices.end(), index) == indices.end()) indices.push_back(index);
        }
        storage->candidatesByChar.emplace(character, std::move(indices));
        storage->charIndex.emplace(character, static_cast<LabelIndex>(position));
    }
    // The tables become const and visible only once complete; a throw above leaves no half-filled
    // catalogue.
    storage_ = std::move(storage);
}

MandarinPolyphoneCatalog MandarinPolyphoneCatalog::load(const std::filesystem::path& file) {
    const std::string bytes = platform::readRegularFile(file);
    // Checked here as well as in the constructor, so that bad bytes in a file are reported as a
    // file error naming the path, not as a LoadError.
    if (platform::text::wellFormedUtf8(bytes) != bytes) {
        throw platform::FileError(std::make_error_code(std::errc::illegal_byte_sequence), "read", file);
    }
    return MandarinPolyphoneCatalog(bytes);
}

const std::vector<MandarinPolyphoneCatalog::LabelIndex>* MandarinPolyphoneCatalog::candidates(
    std::string_view character) const {
    const auto& byChar = storage_->candidatesByChar;
    auto found = byChar.find(std::string(character));
    // Keys are held in NFC, so the text is normalised only when it does not match as given.
    if (found == byChar.end()) found = byChar.find(platform::text::normalizedNFC(character));
    return found == byChar.end() ? nullptr : &found->second;
}

std::optional<std::string> MandarinPolyphoneCatalog::bopomofo(LabelIndex label) const {
    if (label < 0 || static_cast<std::size_t>(label) >= storage_->labels.size()) return std::nullopt;
    return storage_->labels[static_cast<std::size_t>(label)];
}

std::optional<std::string> MandarinPolyphoneCatalog::bopomofoDigitForm(LabelIndex label) const {
    auto text = bopomofo(label);
    if (!text) return std::nullopt;
    return toneDigitForm(*text);
}

std::string MandarinPolyphoneCatalog::toneDigitForm(std::string_view bopomofo) {
    const std::string text = platform::text::wellFormedUtf8(bopomofo);
    if (text.empty()) return text;
    // The whole last character is compared, so a tone mark that itself carries a combining mark
    // does not count.
    const std::string last = platform::text::lastGrapheme(text);
    static const std::pair<std::string_view, char> marks[] = {
        {"\u02CA", '2'}, {"\u02C7", '3'}, {"\u02CB", '4'}, {"\u02D9", '5'}};
    for (const auto& [mark, digit] : marks) {
        // Cuts by bytes: "ㄏㄤˊ" is 3 + 3 + 2 bytes, so the first 6 are kept and "2" follows.
        if (last == mark) return text.substr(0, text.size() - last.size()) + digit;
    }
    return text + '1';
}

}  // namespace coravox
