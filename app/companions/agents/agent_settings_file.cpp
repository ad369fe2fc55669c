/*
 * Reads a JSON settings file for editing and writes it back with its numbers spelled as they were.
 * PreservingBuilder stores each number that a double could alter as a binary value holding its
 * text; dumpAgentSettings swaps these for marker strings, lets the library print, then puts the
 * texts in. Parsing and dumping thus belong together: the library's plain dump would print a kept
 * number as an object with a list of bytes. readAgentSettings also settles the target path that
 * writeAgentSettings later replaces.
 */
#include "app/companions/agents/agent_settings_file.h"

#include <cerrno>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "platform/files/file_access.h"
#include "platform/files/file_error.h"
#include "platform/json/json_decoding.h"

namespace velmar::agents {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string quoted(const fs::path& path) { return "„" + path.string() + "“"; }

// Builds the document as nlohmann's own parser does, except that a number the library would
// turn into a double (a fraction, an exponent, an integer past 64 bits) keeps its text, as a
// binary value: nothing that reads the settings takes it for a number or a text by mistake.
class PreservingBuilder {
public:
    explicit PreservingBuilder(json& root) : root_(root) {}

    bool null() { return put(nullptr); }
    bool boolean(bool value) { return put(value); }
    bool number_integer(json::number_integer_t value) { return put(value); }
    bool number_unsigned(json::number_unsigned_t value) { return put(value); }
    // The double is ignored and the source text kept: 1.10 would come back as 1.1, while its four
    // characters survive as bytes.
    bool number_float(json::number_float_t, const json::string_t& text) {
        return put(json::binary(json::binary_t::container_type(text.begin(), text.end())));
    }
    bool string(json::string_t& value) { return put(std::move(value)); }
    bool binary(json::binary_t& value) { return put(json::binary(std::move(value))); }
    bool start_object(std::size_t) { return open(json::object()); }
    // Held only until the value arrives. A nested object may overwrite it, because place() has
    // already used it for that object.
    bool key(json::string_t& key) {
        key_ = std::move(key);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(json::array()); }
    bool end_array() { return close(); }
    // Throwing `error` itself would copy just its base part, so the concrete type is found first.
    // Since this always throws, the result of sax_parse needs no check.
    bool parse_error(std::size_t, const std::string&, const json::exception& error) {
        if (const auto* parse = dynamic_cast<const json::parse_error*>(&error)) throw *parse;
        if (const auto* range = dynamic_cast<const json::out_of_range*>(&error)) throw *range;
        throw json::other_error::create(501, error.what(), nullptr);
    }

private:
    // Stores the value at the root, at the end of the open array or under the pending key, and
    // returns its address there, which open() keeps.
    json* place(json value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        json& container = *open_.back();
        if (container.is_array()) {
            container.push_back(std::move(value));
            return &container.back();
        }
        // A repeated key keeps its last value, as the agents' own readers do.
        json& slot = container[key_];
        slot = std::move(value);
        return &slot;
    }
    bool put(json value) {
        place(std::move(value));
        return true;
    }
    bool open(json container) {
        // Exactly maxJsonDepth containers may be open; one more throws before it is placed. This
        // also bounds the recursion of markNumbers over parsed settings.
        if (open_.size() >= platform::maxJsonDepth) {
            throw json::out_of_range::create(
                406, "JSON nested deeper than " + std::to_string(platform::maxJsonDepth) + " levels", nullptr);
        }
        open_.push_back(place(std::move(container)));
        return true;
    }
    bool close() {
        open_.pop_back();
        return true;
    }

    json& root_;
    // The containers being filled, outermost first. The pointers hold because an array grows only
    // while it is the last entry: elements that push_back may move are already closed.
    std::vector<json*> open_;
    std::string key_;
};

// Replaces every kept number by a text "<marker><index>." and collects the numbers' texts.
void markNumbers(json& value, const std::string& marker, std::vector<std::string>& texts) {
    if (value.is_binary()) {
        const auto& bytes = value.get_binary();
        texts.emplace_back(bytes.begin(), bytes.end());
        // With two texts collected before it, 1.50 becomes the string "<marker>2."; the dot shows
        // where the index ends.
        value = marker + std::to_string(texts.size() - 1) + ".";
    } else if (value.is_structured()) {
        for (auto& element : value) markNumbers(element, marker, texts);
    }
}

// Letters and digits alone, which JSON printing never escapes, so the marker can be found
// unchanged in the dumped text.
std::string randomMarker() {
    static constexpr char digits[] = "0123456789abcdef";
    std::random_device source;
    std::string marker = "velmar";
    for (int i = 0; i < 24; ++i) marker += digits[source() % 16];
    return marker;
}

// Each "\"<marker><index>.\"" in `text` becomes the number's own text. False when the text
// holds the marker anywhere else.
bool restoreNumbers(std::string& text, const std::string& marker, const std::vector<std::string>& texts) {
    // Built apart from `text`, which is replaced only on success.
    std::string restored;
    std::size_t from = 0;
    std::size_t count = 0;
    for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, from)) {
        if (at == 0 || text[at - 1] != '"') return false;
        std::size_t end = at + marker.size();
        std::size_t index = 0;
        const std::size_t digitsStart = end;
        // Twelve digits at most, so that a long run of digits in the user's own string cannot
        // overflow the index.
        while (end < text.size() && end - digitsStart < 12 && text[end] >= '0' && text[end] <= '9')
            index = index * 10 + static_cast<std::size_t>(text[end++] - '0');
        if (end == digitsStart || index >= texts.size() || text.compare(end, 2, ".\"") != 0) return false;
        // Copies up to, but not including, the opening quote at `at - 1`. The search then resumes
        // two characters past the digits, behind the dot and the closing quote.
        restored.append(text, from, at - 1 - from);
        restored += texts[index];
        from = end + 2;
        ++count;
    }
    // A settings string that itself reads "<marker>0." passes the checks above, but it makes the
    // count one too high.
    if (count != texts.size()) return false;
    restored.append(text, from, std::string::npos);
    text = std::move(restored);
    return true;
}

// These two codes get the sentence about a file that is not regular; others are reported as a
// failed read.
bool isNotRegular(const platform::FileError& error) {
    return error.code() == std::errc::is_a_directory || error.code() == std::errc::invalid_argument;
}

}  // namespace

AgentConnectError::AgentConnectError(const std::string& sentence, const std::string& detail)
    : std::runtime_error(sentence + "\n\nTechnické podrobnosti: " + detail), sentence_(sentence) {}

json parseAgentSettings(std::string_view text) {
    json root;
    PreservingBuilder builder(root);
    json::sax_parse(text, &builder);
    return root;
}

std::string dumpAgentSettings(const json& content) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        // A fresh copy for each attempt, as marking overwrites the numbers and `content` must keep
        // them.
        json marked = content;
        const std::string marker = randomMarker();
        std::vector<std::string> texts;
        markNumbers(marked, marker, texts);
        std::string text = marked.dump(2) + "\n";
        if (restoreNumbers(text, marker, texts)) return text;
        // The settings named this very marker: another one will not be there.
    }
    throw json::other_error::create(501, "no marker for the numbers of the settings", nullptr);
}

AgentSettingsFile readAgentSettings(const fs::path& path) {
    AgentSettingsFile file{path, path, std::nullopt};
    const std::string unchanged = ", proto zůstal beze změny.";
    struct stat info {};
    // lstat looks at the link itself. With stat, a link that leads nowhere would give ENOENT and
    // pass for a missing file.
    if (::lstat(path.c_str(), &info) != 0) {
        // No file is a normal start: the result has no bytes and an empty object. Other errors,
        // such as a parent that is not a folder, throw.
        if (errno == ENOENT) return file;
        const platform::FileError error(std::error_code(errno, std::generic_category()), "cannot examine", path);
        throw AgentConnectError("Soubor " + quoted(path) + " se nepodařilo přečíst" + unchanged, error.what());
    }
    if (S_ISLNK(info.st_mode)) {
        std::error_code error;
        // Follows the whole chain of links and fails when its end does not exist.
        file.target = fs::canonical(path, error);
        if (error) {
            throw AgentConnectError("Soubor " + quoted(path) + " je odkaz na soubor, který nejde otevřít" + unchanged,
                                    "cannot resolve " + path.string() + ": " + error.message());
        }
    }
    try {
        file.bytes = platform::readRegularFile(file.target);
    } catch (const platform::FileError& error) {
        if (isNotRegular(error)) {
            throw AgentConnectError(quoted(path) + " není obyčejný soubor, proto se nic nezměnilo.", error.what());
        }
        throw AgentConnectError("Soubor " + quoted(path) + " se nepodařilo přečíst" + unchanged, error.what());
    }
    json parsed;
    try {
        // An empty file fails here too, since empty text is not JSON.
        parsed = parseAgentSettings(*file.bytes);
    } catch (const json::exception& error) {
        throw AgentConnectError("Soubor " + quoted(path) + " není platný JSON" + unchanged, error.what());
    }
    if (!parsed.is_object()) {
        // A top-level 1.5 is held as binary, so it is named a number here, as the user wrote it.
        throw AgentConnectError("Soubor " + quoted(path) + " neobsahuje objekt JSON" + unchanged,
                                std::string("the top-level value is ") + (parsed.is_binary() ? "number" : parsed.type_name()));
    }
    file.content = std::move(parsed);
    return file;
}

void writeAgentSettings(const AgentSettingsFile& file, const std::string& text) {
    // The file is the user's: its mode stays as they set it. A new file keeps the private mode
    // the temporary file is made with.
    struct stat info {};
    // Asked before the write, because afterwards the target is the new file and the old mode is
    // gone.
    const bool existed = ::stat(file.target.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    // Beside the file itself, so that the rename replaces it and leaves a link to it a link.
    platform::writeFileAtomically(file.target, text);
    // The mask drops the file type and keeps the permission bits: 0100644 becomes 0644.
    if (existed) platform::setPermissions(file.target, static_cast<fs::perms>(info.st_mode & 07777));
}

}  // namespace velmar::agents
