/*
 * Loads a tab-separated table of tokens and ids into a hash map, then turns phoneme text or ready
 * token lists into id sequences. The constructor does all the checking: it reads the whole file,
 * parses it line by line and looks up the pad last, so an object exists only once the whole table
 * was accepted. The two lookups are const and only read that map. One splits its input into
 * Unicode scalars and logs what it skips; the other matches whole strings.
 */
#include "engine/tts-luxtts/luxtts_tokenizer.h"

#include <set>
#include <system_error>
#include <utility>

#include "engine/foundation/system/app_logger.h"
#include "engine/tts-luxtts/luxtts_constants.h"
#include "platform/files/file_access.h"
#include "platform/files/file_error.h"
#include "platform/text/text.h"
#include "platform/text/decimal.h"

namespace coravox {

namespace {

const AppLogger& luxTtsTokenizerLogger() {
    static const AppLogger logger("LuxTtsTokenizer");
    return logger;
}

std::string luxTtsReadTokenTable(const std::filesystem::path& file) {
    std::string text;
    try {
        text = platform::readFile(file);
    } catch (const platform::FileError& error) {
        throw LuxTtsError::tokenizerFailed("cannot read " + file.string() + ": " + error.code().message());
    }
    // The text passes only if wellFormedUtf8 hands it back unchanged, so ill-formed bytes show up
    // as a difference and are rejected, not repaired.
    if (platform::text::wellFormedUtf8(text) != text) {
        throw LuxTtsError::tokenizerFailed("cannot read " + file.string() + ": the file is not valid UTF-8 text");
    }
    return text;
}

}  // namespace

LuxTtsTokenizer::LuxTtsTokenizer(const std::filesystem::path& tokensFile) {
    const std::string text = luxTtsReadTokenTable(tokensFile);
    std::size_t start = 0;
    // With <=, a text ending in a newline gets one more pass at start == size, which yields an
    // empty line and is skipped. Setting end to size when no newline is left lets a last line
    // without one still be read.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        // The split is at the first tab, so for "a<tab>1<tab>2" the number part is "1<tab>2",
        // which does not parse, and the line is refused.
        const std::size_t tab = line.find('\t');
        const std::optional<std::int64_t> id =
            tab == std::string_view::npos ? std::nullopt : platform::text::signedDecimal(line.substr(tab + 1));
        if (!id) throw LuxTtsError::tokenizerFailed("malformed tokens.txt line: " + std::string(line));
        // A line that starts with a tab gives the empty string as its token, which is stored like
        // any other.
        std::string token(line.substr(0, tab));
        // Checked before emplace, which would keep the first id and drop the second without a
        // word.
        if (tokenToId_.contains(token)) throw LuxTtsError::tokenizerFailed("duplicate token: " + token);
        tokenToId_.emplace(std::move(token), *id);
    }
    // Looked up after the loop, so the pad may stand on any line, and a malformed or duplicate
    // line is reported before a missing pad.
    const auto pad = tokenToId_.find("_");
    if (pad == tokenToId_.end()) throw LuxTtsError::tokenizerFailed("tokens.txt has no pad token '_'");
    padId_ = pad->second;
}

std::vector<std::int64_t> LuxTtsTokenizer::tokenIds(std::string_view phonemes) const {
    std::vector<std::int64_t> ids;
    // The set keeps each missing symbol once and in byte order, so the warning does not depend on
    // where the symbols stood.
    std::set<std::string> missing;
    for (const char32_t scalar : platform::text::scalars(phonemes)) {
        // The map's keys are UTF-8 strings, so each scalar is encoded again before the lookup. A
        // token of several scalars can therefore never match here.
        std::string symbol = platform::text::fromScalars(std::u32string_view(&scalar, 1));
        const auto found = tokenToId_.find(symbol);
        if (found != tokenToId_.end()) {
            ids.push_back(found->second);
        } else {
            missing.insert(std::move(symbol));
        }
    }
    if (!missing.empty()) {
        std::string message = "Skipped OOV phoneme tokens: ";
        bool first = true;
        for (const std::string& symbol : missing) {
            if (!first) message += ' ';
            message += symbol;
            first = false;
        }
        luxTtsTokenizerLogger().warning(message);
    }
    return ids;
}

std::vector<std::int64_t> LuxTtsTokenizer::tokenIds(const std::vector<std::string>& tokens) const {
    std::vector<std::int64_t> ids;
    ids.reserve(tokens.size());
    for (const std::string& token : tokens) {
        const auto found = tokenToId_.find(token);
        if (found != tokenToId_.end()) ids.push_back(found->second);
    }
    return ids;
}

}  // namespace coravox
