/*
 * Reads a JSON table from single characters to integer ids, then turns a phoneme string into a
 * list of those ids. Names are brought to NFC on the way in, by load and by the constructor, and
 * encode normalizes each scalar the same way before its lookup, so both sides must keep to one
 * form. Scalars without an entry are dropped without an error, and the begin and end ids are put
 * around whatever remains.
 */
#include "engine/tts-kokoro/kokoro_ane_vocab.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/tts-frontend/kokoro_ane_types.h"
#include "platform/files/file_access.h"
#include "platform/json/json_decoding.h"
#include "platform/text/text.h"

namespace coravox {

namespace {

// The id of a JSON integer that fits 32 bits; wider values are skipped like any other entry that
// does not qualify, since no token id of the model is that large.
std::optional<std::int32_t> kokoroVocabEntryId(const nlohmann::json& value) {
    // Has to come before the signed test: is_number_integer is also true for unsigned values, and
    // reading 18446744073709551615 as int64_t would give -1, which passes the range check below.
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
        return static_cast<std::int32_t>(v);
    }
    if (value.is_number_integer()) {
        const auto v = value.get<std::int64_t>();
        if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
            return std::nullopt;
        return static_cast<std::int32_t>(v);
    }
    return std::nullopt;
}

}  // namespace

KokoroAneVocab::KokoroAneVocab(std::unordered_map<std::string, std::int32_t> map) {
    // When two names share one NFC form, the first one visited stays, and the visiting order of an
    // unordered_map is unspecified.
    for (auto& [name, id] : map) map_.try_emplace(platform::text::normalizedNFC(name), id);
}

KokoroAneVocab KokoroAneVocab::load(const std::filesystem::path& path) {
    if (!platform::fileExists(path)) throw KokoroAneError::vocabMissing(path);
    const std::string bytes = platform::readFile(path);
    const nlohmann::json document = platform::parseBoundedJson(bytes);
    if (!document.is_object()) throw KokoroAneError::vocabParseFailed(path, "expected top-level JSON object");
    KokoroAneVocab vocab;
    // Of canonically equivalent names the one first in the document's (byte-sorted) member order wins.
    for (const auto& [name, value] : document.items()) {
        if (name.empty() || platform::text::graphemeCount(name) != 1) continue;
        const std::optional<std::int32_t> id = kokoroVocabEntryId(value);
        if (!id) continue;
        vocab.map_.try_emplace(platform::text::normalizedNFC(name), *id);
    }
    return vocab;
}

int KokoroAneVocab::phonemeLength(std::string_view phonemes) {
    const std::size_t count = platform::text::scalars(phonemes).size();
    // Saturates, since a count above the largest int would not keep its value in a plain cast.
    return count > static_cast<std::size_t>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                             : static_cast<int>(count);
}

std::vector<std::int32_t> KokoroAneVocab::encode(std::string_view phonemes) const {
    const std::u32string scalars = platform::text::scalars(phonemes);
    // Counts the scalars given, not the ids found, so unknown ones use up the limit too.
    if (scalars.size() > static_cast<std::size_t>(KokoroAneConstants::maxPhonemeLength))
        throw KokoroAneError::phonemeSequenceTooLong(static_cast<long long>(scalars.size()));
    std::vector<std::int32_t> ids;
    ids.reserve(scalars.size() + 2);
    ids.push_back(KokoroAneConstants::bosTokenId);
    for (const char32_t scalar : scalars) {
        const std::string key = platform::text::normalizedNFC(platform::text::fromScalars(std::u32string_view(&scalar, 1)));
        if (const auto found = map_.find(key); found != map_.end()) ids.push_back(found->second);
    }
    ids.push_back(KokoroAneConstants::eosTokenId);
    return ids;
}

}  // namespace coravox
