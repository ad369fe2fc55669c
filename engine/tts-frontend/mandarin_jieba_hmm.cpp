/*
 * Turns three binary tables of log probabilities into shared storage that stays constant after
 * construction, and uses them to cut text into words. Both constructors fill a map of emission
 * rows plus an index from each key's NFC form to its row, and the lookup goes through that index.
 * The segmenter scores every character against four states with a Viterbi pass, follows back
 * pointers from the last character, and closes a word at each E or S. Writing the tables out again
 * reverses the parsing, with entries sorted by scalar.
 */
#include "engine/tts-frontend/mandarin_jieba_hmm.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/files/file_access.h"
#include "platform/text/text.h"

// Table files, all numbers little-endian, probabilities float32 (widened to double on reading):
//   start: 16 bytes, one value per state in raw-value order;
//   trans: 64 bytes, trans[from][to] at offset 16 * from + 4 * to;
//   emit:  20-byte entries of a uint32 Unicode scalar and its four state values.

namespace coravox {

namespace {

constexpr std::size_t jiebaEmitEntrySize = 20;

// Shifting the bytes together gives the same result on a host of either byte order. There is no
// bounds check, so callers establish the size of the data before reading.
double jiebaFloatAt(std::string_view data, std::size_t offset) {
    unsigned char bytes[4];
    std::memcpy(bytes, data.data() + offset, 4);
    const std::uint32_t bits = std::uint32_t(bytes[0]) | (std::uint32_t(bytes[1]) << 8) |
                               (std::uint32_t(bytes[2]) << 16) | (std::uint32_t(bytes[3]) << 24);
    return static_cast<double>(std::bit_cast<float>(bits));
}

std::uint32_t jiebaU32At(std::string_view data, std::size_t offset) {
    // The step through unsigned char matters where char is signed: a byte 0xE9 would otherwise
    // widen to 0xFFFFFFE9 and overwrite the higher bytes.
    const auto byte = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(data[offset + i])); };
    return byte(0) | (byte(1) << 8) | (byte(2) << 16) | (byte(3) << 24);
}

void jiebaAppendU32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void jiebaAppendFloat(std::string& out, double value) {
    // Narrowing rounds to the nearest float, so a double such as 0.1 does not come back bit for
    // bit after encoding and parsing.
    jiebaAppendU32(out, std::bit_cast<std::uint32_t>(static_cast<float>(value)));
}

// The loop body runs before the test, so zero gives "0" and not an empty string. There is no
// padding: 0xDFFF gives "dfff".
std::string jiebaLowerHex(std::uint32_t value) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    do {
        out.insert(out.begin(), digits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return out;
}

// An emission entry has room for one scalar, so only the first scalar of a key represents it; an
// empty key yields 0.
std::uint32_t jiebaFirstScalar(const std::string& key) {
    const std::u32string s = platform::text::scalars(key);
    return s.empty() ? 0 : static_cast<std::uint32_t>(s.front());
}

// A lone ASCII byte is its own canonical form; everything else may not be.
bool jiebaMayNeedComposition(std::string_view character) {
    return !(character.size() == 1 && static_cast<unsigned char>(character[0]) < 0x80);
}

// These must equal the raw values of JiebaHmmState, because both index the same table columns.
constexpr int jiebaB = 0;
constexpr int jiebaM = 1;
constexpr int jiebaE = 2;
constexpr int jiebaS = 3;

using JiebaPredecessors = std::array<std::array<int, 2>, 4>;

// Which states may precede each state, in the order ties are settled.
const JiebaPredecessors& jiebaPredecessors() {
    static const JiebaPredecessors table = [] {
        JiebaPredecessors t{};
        // B and S start a word, so they follow only E or S; M and E continue one, so they follow
        // only B or M. Every decoded word is therefore either S alone or B, any number of M, then
        // E. The decoder replaces a candidate only with a strictly greater one, so swapping the
        // two entries of a pair changes how ties are split.
        t[jiebaB] = {jiebaE, jiebaS};
        t[jiebaM] = {jiebaM, jiebaB};
        t[jiebaE] = {jiebaB, jiebaM};
        t[jiebaS] = {jiebaS, jiebaE};
        return t;
    }();
    return table;
}

}  // namespace

// --- LoadError ---------------------------------------------------------------------------------

MandarinJiebaHmmTables::LoadError::LoadError(Kind kind, std::string name, long long expected, long long actual)
    : kind_(kind), name_(std::move(name)), expected_(expected), actual_(actual) {
    // The parameter has already been moved into name_, so the text is built from the member.
    // Building it here also lets what() return a pointer without allocating.
    if (kind_ == Kind::truncated) {
        description_ = "Jieba HMM table " + name_ + " is truncated";
    } else {
        description_ = "Jieba HMM table " + name_ + " has size " + std::to_string(actual_) + " bytes, expected " +
                       std::to_string(expected_);
    }
}

MandarinJiebaHmmTables::LoadError MandarinJiebaHmmTables::LoadError::truncated(std::string name) {
    return LoadError(Kind::truncated, std::move(name), 0, 0);
}

MandarinJiebaHmmTables::LoadError MandarinJiebaHmmTables::LoadError::wrongSize(std::string name, long long expected,
                                                                             long long actual) {
    return LoadError(Kind::wrongSize, std::move(name), expected, actual);
}

// --- Tables ------------------------------------------------------------------------------------

std::shared_ptr<MandarinJiebaHmmTables::Storage> MandarinJiebaHmmTables::makeStorage(Row start, Matrix trans) {
    auto storage = std::make_shared<Storage>();
    storage->start = start;
    storage->trans = trans;
    return storage;
}

// Stores pointers to the rows inside storage.emit, so the map must already be in its final place.
// Keys whose NFC forms collide are reduced to the one met first: with both U+00E9 and e plus
// U+0301 present, the second one reached is erased.
void MandarinJiebaHmmTables::index(Storage& storage) {
    storage.byCanonicalForm.clear();
    storage.byCanonicalForm.reserve(storage.emit.size());
    for (auto it = storage.emit.begin(); it != storage.emit.end();) {
        std::string canonical = platform::text::normalizedNFC(it->first);
        if (storage.byCanonicalForm.emplace(std::move(canonical), &it->second).second) {
            ++it;
        } else {
            // Erasing returns the next element, so the iterator is not advanced as well. Pointers
            // to the remaining rows stay valid.
            it = storage.emit.erase(it);  // a canonically equivalent key is already present
        }
    }
}

MandarinJiebaHmmTables::MandarinJiebaHmmTables(Row start, Matrix trans, EmissionMap emit) {
    auto storage = makeStorage(start, trans);
    storage->emit = std::move(emit);
    index(*storage);
    storage_ = std::move(storage);
}

MandarinJiebaHmmTables::MandarinJiebaHmmTables(std::string_view startData, std::string_view transData,
                                               std::string_view emitData) {
    // Each size is checked before its bytes are read, and in the order start, trans, emit, so with
    // several bad buffers the first in that order is reported.
    if (startData.size() != 16) throw LoadError::wrongSize("start", 16, static_cast<long long>(startData.size()));
    Row start{};
    for (std::size_t s = 0; s < 4; ++s) start[s] = jiebaFloatAt(startData, 4 * s);

    if (transData.size() != 64) throw LoadError::wrongSize("trans", 64, static_cast<long long>(transData.size()));
    Matrix trans{};
    for (std::size_t from = 0; from < 4; ++from) {
        for (std::size_t to = 0; to < 4; ++to) trans[from][to] = jiebaFloatAt(transData, 16 * from + 4 * to);
    }

    // Empty data passes, since 0 is a multiple of 20, and leaves every character unknown. With 21
    // bytes the remainder is 1 and parsing stops before any entry is read.
    if (emitData.size() % jiebaEmitEntrySize != 0) {
        throw LoadError::truncated("emit (size not a multiple of " + std::to_string(jiebaEmitEntrySize) + ")");
    }
    auto storage = makeStorage(start, trans);
    const std::size_t count = emitData.size() / jiebaEmitEntrySize;
    storage->emit.reserve(count);
    storage->byCanonicalForm.reserve(count);
    for (std::size_t offset = 0; offset < emitData.size(); offset += jiebaEmitEntrySize) {
        const std::uint32_t scalar = jiebaU32At(emitData, offset);
        // Surrogates and values above 0x10FFFF are not Unicode scalars, so they are rejected
        // before being turned into a UTF-8 key.
        if (scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) {
            throw LoadError::truncated("emit codepoint U+" + jiebaLowerHex(scalar));
        }
        Row values{};
        for (std::size_t s = 0; s < 4; ++s) values[s] = jiebaFloatAt(emitData, offset + 4 + 4 * s);
        // The map keeps the scalar as it was read and only the index uses the NFC form. An entry
        // for U+F900 is thus found through U+8C48 but encoded again as U+F900.
        std::string key = platform::text::fromScalars(std::u32string(1, static_cast<char32_t>(scalar)));
        std::string canonical = platform::text::normalizedNFC(key);
        if (auto found = storage->byCanonicalForm.find(canonical); found != storage->byCanonicalForm.end()) {
            // The same character again: the later entry wins, under the key first seen.
            *found->second = values;
            continue;
        }
        // This always inserts, because an equal key would have had the same canonical form and
        // been found above.
        auto [it, inserted] = storage->emit.emplace(std::move(key), values);
        storage->byCanonicalForm.emplace(std::move(canonical), &it->second);
    }
    storage_ = std::move(storage);
}

MandarinJiebaHmmTables MandarinJiebaHmmTables::load(const std::filesystem::path& directory) {
    const std::string startData = platform::readFile(directory / startFileName);
    const std::string transData = platform::readFile(directory / transFileName);
    const std::string emitData = platform::readFile(directory / emitFileName);
    // The views refer to local strings; the constructor copies the numbers out, so the tables keep
    // nothing of these buffers.
    return MandarinJiebaHmmTables(std::string_view(startData), std::string_view(transData), std::string_view(emitData));
}

MandarinJiebaHmmTables::Encoded MandarinJiebaHmmTables::encoded() const {
    Encoded out;
    out.start.reserve(16);
    for (double value : storage_->start) jiebaAppendFloat(out.start, value);
    out.trans.reserve(64);
    for (const Row& row : storage_->trans) {
        for (double value : row) jiebaAppendFloat(out.trans, value);
    }

    std::vector<std::pair<std::uint32_t, const Row*>> entries;
    entries.reserve(storage_->emit.size());
    for (const auto& [key, values] : storage_->emit) entries.emplace_back(jiebaFirstScalar(key), &values);
    // The map's iteration order is unspecified, so sorting is what makes the output reproducible.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    out.emit.reserve(entries.size() * jiebaEmitEntrySize);
    for (const auto& [scalar, values] : entries) {
        jiebaAppendU32(out.emit, scalar);
        for (double value : *values) jiebaAppendFloat(out.emit, value);
    }
    return out;
}

const MandarinJiebaHmmTables::Row* MandarinJiebaHmmTables::emission(std::string_view character) const {
    const auto& byCanonicalForm = storage_->byCanonicalForm;
    // Equal to a canonical key means canonically equivalent to it.
    if (auto found = byCanonicalForm.find(std::string(character)); found != byCanonicalForm.end()) return found->second;
    if (!jiebaMayNeedComposition(character)) return nullptr;
    std::string canonical = platform::text::normalizedNFC(character);
    // Text already in NFC was fully answered by the first lookup. For e plus U+0301 that lookup
    // misses, composition gives U+00E9, and the second lookup can succeed.
    if (canonical == character) return nullptr;
    auto found = byCanonicalForm.find(canonical);
    return found == byCanonicalForm.end() ? nullptr : found->second;
}

// --- Segmenter ---------------------------------------------------------------------------------

std::vector<std::string> MandarinJiebaHmm::segment(std::string_view text) const {
    std::vector<std::string> characters = platform::text::graphemes(text);
    const std::size_t n = characters.size();
    if (n == 0) return {};
    if (n == 1) return {std::move(characters.front())};

    constexpr double minusInfinity = -std::numeric_limits<double>::infinity();
    static constexpr MandarinJiebaHmmTables::Row unknown{
        MandarinJiebaHmmTables::unknownCharLogProb, MandarinJiebaHmmTables::unknownCharLogProb,
        MandarinJiebaHmmTables::unknownCharLogProb, MandarinJiebaHmmTables::unknownCharLogProb};
    // Returns a reference either into the tables or to the static row, and both outlive the
    // decoding loop.
    const auto emissionOf = [&](std::size_t t) -> const MandarinJiebaHmmTables::Row& {
        const MandarinJiebaHmmTables::Row* row = tables.emission(characters[t]);
        return row ? *row : unknown;
    };
    const auto& start = tables.start();
    const auto& trans = tables.trans();
    const JiebaPredecessors& predecessors = jiebaPredecessors();

    // score[t][s] is the best log probability of a path over characters 0 to t that ends in state
    // s; back[t][s] is the state before it on that path.
    std::vector<std::array<double, 4>> score(n);
    std::vector<std::array<int, 4>> back(n, std::array<int, 4>{0, 0, 0, 0});

    {
        const auto& emit = emissionOf(0);
        for (int s = 0; s < 4; ++s) {
            // Text cannot begin inside a word, so M and E are ruled out here whatever the start
            // table holds for them.
            score[0][s] = (s == jiebaM || s == jiebaE) ? minusInfinity : start[s] + emit[s];
            back[0][s] = s;
        }
    }
    for (std::size_t t = 1; t < n; ++t) {
        const auto& emit = emissionOf(t);
        for (int s = 0; s < 4; ++s) {
            double best = minusInfinity;
            // Naming a real predecessor up front keeps the back pointer valid even when no
            // candidate exceeds minus infinity.
            int bestPrev = predecessors[s][0];
            for (int p : predecessors[s]) {
                // The grouping fixes the rounding and with it which scores tie. An emission of
                // -3.14e38 absorbs ordinary terms: -2 added to it leaves it unchanged.
                const double candidate = (score[t - 1][p] + trans[p][s]) + emit[s];
                if (candidate > best) {
                    best = candidate;
                    bestPrev = p;
                }
            }
            score[t][s] = best;
            back[t][s] = bestPrev;
        }
    }

    std::vector<int> state(n);
    // The last character must close a word, so only E and S compete, and a tie goes to E.
    state[n - 1] = score[n - 1][jiebaE] < score[n - 1][jiebaS] ? jiebaS : jiebaE;
    // Testing before decrementing visits n - 2 down to 0 without the unsigned index passing below
    // zero in the body.
    for (std::size_t t = n - 1; t-- > 0;) state[t] = back[t + 1][state[t + 1]];

    std::vector<std::string> words;
    std::string word;
    for (std::size_t i = 0; i < n; ++i) {
        word += characters[i];
        // The final state is E or S, so the last word is always pushed and nothing remains after
        // the loop.
        if (state[i] == jiebaE || state[i] == jiebaS) {
            words.push_back(std::move(word));
            // A moved-from string has an unspecified value, so it is cleared before the next word
            // is gathered.
            word.clear();
        }
    }
    return words;
}

}  // namespace coravox
