#include "engine/multilingual/nemotron_multilingual_tokenizer.h"

#include <utility>

#include "platform/text/text.h"

namespace coravox {

namespace {

// Every run of two or more blanks becomes one blank; tabs and other white space stay.
std::string collapsingBlankRuns(std::string text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == ' ' && !out.empty() && out.back() == ' ') continue;
        out.push_back(c);
    }
    return out;
}

}  // namespace

NemotronMultilingualTokenizer::NemotronMultilingualTokenizer(const std::filesystem::path& vocabPath,
                                                             std::set<std::int64_t> langTagTokenIds)
    : base_(vocabPath), langTagTokenIds_(std::move(langTagTokenIds)) {}

std::shared_ptr<const NemotronMultilingualTokenizer> NemotronMultilingualTokenizer::make(
    const std::filesystem::path& vocabPath, std::set<std::int64_t> langTagTokenIds) {
    return std::make_shared<const NemotronMultilingualTokenizer>(vocabPath, std::move(langTagTokenIds));
}

NemotronMultilingualDecoded NemotronMultilingualTokenizer::decode(const std::vector<std::int64_t>& ids) const {
    std::vector<std::int64_t> kept;
    kept.reserve(ids.size());
    std::optional<std::string> detectedLanguage;
    for (std::int64_t id : ids) {
        if (!langTagTokenIds_.contains(id)) {
            kept.push_back(id);
            continue;
        }
        // A tag whose piece is missing detects nothing, so a later tag may still do it.
        if (detectedLanguage) continue;
        if (auto piece = base_.piece(id)) detectedLanguage = stripAngleBrackets(*piece);
    }
    return {collapsingBlankRuns(base_.decode(kept)), std::move(detectedLanguage)};
}

std::optional<std::int64_t> NemotronMultilingualTokenizer::langTagTokenId(std::string_view forLanguage) const {
    std::string tag;
    tag.reserve(forLanguage.size() + 2);
    tag.append("<").append(forLanguage).append(">");
    for (std::int64_t id : langTagTokenIds_) {
        auto piece = base_.piece(id);
        if (piece && *piece == tag) return id;
    }
    return std::nullopt;
}

std::string NemotronMultilingualTokenizer::stripAngleBrackets(std::string_view text) {
    if (text.empty() || text.front() != '<' || text.back() != '>') return std::string(text);
    // "<" and ">" are single-byte scalars, but a combining mark after ">" would make the last
    // character something else, so the test is on grapheme clusters.
    std::vector<std::string> characters = platform::text::graphemes(text);
    if (characters.size() < 2 || characters.front() != "<" || characters.back() != ">") return std::string(text);
    std::string inner;
    for (std::size_t i = 1; i + 1 < characters.size(); ++i) inner += characters[i];
    return inner;
}

}  // namespace coravox
