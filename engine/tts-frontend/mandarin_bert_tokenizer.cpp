/*
 * Builds a token table from a vocabulary file and uses it to turn a list of characters into
 * fixed-length network input. load splits the text into lines and hands the table to the
 * constructor, which brings the keys into composed form and looks up the four special tokens. A
 * missing one throws there, so encode and idFor can rely on all four ids. Nothing changes the
 * table after construction.
 */
#include "engine/tts-frontend/mandarin_bert_tokenizer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/files/file_access.h"
#include "platform/files/file_error.h"
#include "platform/text/text.h"

namespace coravox {

namespace {

}  // namespace

MandarinBertTokenizer::LoadError::LoadError(Kind kind, std::string token, std::filesystem::path location)
    : kind_(kind), token_(std::move(token)), location_(std::move(location)) {
    // The text is built from the members, since the parameters have already been moved from.
    if (kind_ == Kind::missingSpecialToken) {
        description_ = "BERT vocab is missing required special token '" + token_ + "'";
    } else {
        description_ = "BERT vocab at " + location_.string() + " is empty";
    }
}

MandarinBertTokenizer::LoadError MandarinBertTokenizer::LoadError::missingSpecialToken(std::string token) {
    return LoadError(Kind::missingSpecialToken, std::move(token), {});
}

MandarinBertTokenizer::LoadError MandarinBertTokenizer::LoadError::emptyVocab(std::filesystem::path location) {
    return LoadError(Kind::emptyVocab, {}, std::move(location));
}

MandarinBertTokenizer MandarinBertTokenizer::load(const std::filesystem::path& vocabURL) {
    // Ids are signed 32-bit: a file of fewer bytes than that cannot hold more lines than ids.
    const std::string text = platform::readRegularFile(vocabURL, 0x7FFFFFFF);
    // The function's result equals its input only when the input was well formed, so any
    // difference means bytes that aren't UTF-8.
    if (platform::text::wellFormedUtf8(text) != text) {
        throw platform::FileError(std::make_error_code(std::errc::illegal_byte_sequence), "decode", vocabURL);
    }
    // Without this check an empty file would be reported as lacking [CLS].
    if (text.empty()) throw LoadError::emptyVocab(vocabURL);

    // An upper bound for the reserve: repeated lines and the piece after a final line feed make
    // the table smaller.
    std::size_t lineCount = 1;
    for (char c : text) lineCount += c == '\n';

    Vocab vocab;
    vocab.reserve(lineCount);
    std::size_t begin = 0;
    std::int32_t id = 0;
    while (true) {
        const std::size_t end = text.find('\n', begin);
        const bool last = end == std::string::npos;
        std::string_view line(text.data() + begin, (last ? text.size() : end) - begin);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The piece after a final line feed is no token: "a\nb\n" gives a = 0 and b = 1. An empty
        // line further up is one, with the empty string as its key. A repeated line takes the
        // later id.
        if (!(last && line.empty())) vocab.insert_or_assign(std::string(line), id);
        if (last) break;
        begin = end + 1;
        ++id;
    }
    return MandarinBertTokenizer(std::move(vocab));
}

MandarinBertTokenizer::MandarinBertTokenizer(Vocab vocab) {
    // Canonically equivalent texts are one token; of several such keys the highest id (the later
    // line of a file) stays.
    vocab_.reserve(vocab.size());
    for (auto& [text, id] : vocab) {
        std::string key = platform::text::normalizedNFC(text);
        auto [it, inserted] = vocab_.try_emplace(std::move(key), id);
        if (!inserted && id > it->second) it->second = id;
    }
    const auto special = [this](const char* name) {
        const auto it = vocab_.find(name);
        if (it == vocab_.end()) throw LoadError::missingSpecialToken(name);
        return it->second;
    };
    // The order of these calls decides which token the error names when several are missing.
    clsId_ = special("[CLS]");
    sepId_ = special("[SEP]");
    padId_ = special("[PAD]");
    unkId_ = special("[UNK]");
}

std::int32_t MandarinBertTokenizer::idFor(const std::string& character) const {
    auto it = vocab_.find(character);
    // The keys are in composed form, so a second lookup can succeed only for text that
    // normalisation may change.
    if (it == vocab_.end() && !platform::text::isTriviallyNFC(character)) {
        it = vocab_.find(platform::text::normalizedNFC(character));
    }
    return it == vocab_.end() ? unkId_ : it->second;
}

MandarinBertTokenizer::Encoded MandarinBertTokenizer::encode(const std::vector<std::string>& chars,
                                                             int maxLength) const {
    if (maxLength < 2) {
        std::fputs("MandarinBertTokenizer::encode: maxLength must be at least 2\n", stderr);
        std::abort();
    }
    // Converted only after the check above: a negative length would become a huge one, and length
    // - 2 would wrap round below 2.
    const std::size_t length = static_cast<std::size_t>(maxLength);
    const std::size_t kept = std::min(chars.size(), length - 2);

    Encoded encoded;
    encoded.inputIds.reserve(length);
    encoded.attentionMask.reserve(length);
    encoded.tokenPositionForChar.reserve(kept);
    encoded.inputIds.push_back(clsId_);
    for (std::size_t j = 0; j < kept; ++j) {
        // Read before the push, so it is the index the token is about to get: j + 1, as [CLS]
        // holds index 0.
        encoded.tokenPositionForChar.push_back(static_cast<int>(encoded.inputIds.size()));
        encoded.inputIds.push_back(idFor(chars[j]));
    }
    encoded.inputIds.push_back(sepId_);
    encoded.attentionMask.assign(kept + 2, 1);
    // Padding comes after [SEP]. With maxLength 6 and two characters the mask is 1 1 1 1 0 0 and
    // the last two ids are padId_.
    encoded.inputIds.resize(length, padId_);
    encoded.attentionMask.resize(length, 0);
    encoded.tokenTypeIds.assign(length, 0);
    return encoded;
}

}  // namespace coravox
