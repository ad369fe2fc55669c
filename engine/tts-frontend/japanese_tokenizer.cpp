/*
 * Builds a lattice over the text and returns the cheapest path through it as words. The bytes are
 * first cut into characters; then, from left to right, every character offset that some node ends
 * at gets dictionary and unknown-word candidates, and each candidate is stored as a node linked to
 * its cheapest predecessor. Because nodes are filed by the byte offset they end at, all possible
 * predecessors of an offset are complete before that offset is worked on. At the end of the text
 * the cheapest closing node is chosen and its links are followed back to the start. The lattice
 * lives only within one call.
 */
#include "engine/tts-frontend/japanese_tokenizer.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "engine/tts-frontend/mecab_dictionary.h"
#include "platform/text/text.h"

namespace coravox {

namespace {

// Offsets and lengths count bytes of the input, not characters, so they can be added directly to
// lattice positions. For ill-formed input the length is the number of bytes replaced, not the
// three bytes U+FFFD would take.
struct TokenizerChar {
    std::int64_t offset = 0;
    std::int64_t length = 0;
    char32_t scalar = 0;
};

// One scalar per well-formed UTF-8 sequence. An ill-formed stretch becomes U+FFFD characters
// cut as the UTF-8 decoders cut them (each maximal subpart of a sequence is one), so every byte
// belongs to exactly one character and surfaces decode to what the whole text decodes to.
std::vector<TokenizerChar> tokenizerChars(std::string_view text) {
    std::vector<TokenizerChar> chars;
    chars.reserve(text.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = bytes[i];
        std::size_t need = 0;
        char32_t scalar = 0;
        // Only the first continuation byte has a narrowed range: after E0 and F0 it excludes
        // overlong forms, after ED the surrogates, and after F4 scalars past U+10FFFF. Later
        // continuation bytes take the full 80 to BF.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (b < 0x80) {
            chars.push_back({static_cast<std::int64_t>(i), 1, b});
            ++i;
            continue;
        }
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            scalar = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            scalar = b & 0x0F;
            if (b == 0xE0) low = 0xA0;
            if (b == 0xED) high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            scalar = b & 0x07;
            if (b == 0xF0) low = 0x90;
            if (b == 0xF4) high = 0x8F;
        }
        // Starting at one makes the outer loop advance even on a byte that can't begin a sequence.
        // E3 81 at the end of the text gives one U+FFFD of length 2, while C0 AF gives two of
        // length 1.
        std::size_t length = 1;
        bool complete = need > 0;
        for (std::size_t k = 0; k < need; ++k) {
            const std::size_t at = i + 1 + k;
            const unsigned char c = at < n ? bytes[at] : 0;
            const unsigned char lo = k == 0 ? low : 0x80;
            const unsigned char hi = k == 0 ? high : 0xBF;
            if (at >= n || c < lo || c > hi) {
                complete = false;
                break;
            }
            scalar = (scalar << 6) | (c & 0x3F);
            ++length;
        }
        if (!complete) scalar = 0xFFFD;
        chars.push_back({static_cast<std::int64_t>(i), static_cast<std::int64_t>(length), scalar});
        i += length;
    }
    return chars;
}

}  // namespace

// A null dictionary is accepted here; tokenize then answers with no words.
JapaneseTokenizer::JapaneseTokenizer(std::shared_ptr<const JapaneseMecabDictionary> dictionary)
    : dictionary_(std::move(dictionary)) {}

std::vector<JapaneseTokenizer::Word> JapaneseTokenizer::tokenize(std::string_view text) const {
    if (text.empty() || !dictionary_) return {};
    const JapaneseMecabDictionary& dict = *dictionary_;
    const auto& system = dict.system();
    const auto& unknown = dict.unknown();
    const auto byteCount = static_cast<std::int64_t>(text.size());
    const auto chars = tokenizerChars(text);
    // Category bits are fetched once per character, so measuring a run below is a bit test for
    // each character.
    std::vector<std::uint32_t> typeMasks(chars.size());
    for (std::size_t k = 0; k < chars.size(); ++k) typeMasks[k] = dict.charInfo(chars[k].scalar).typeMask;
    // The grouped run last measured: it ends before character groupEnd, and from any character
    // inside it a run of the same mask ends there too, so its byte sum is the remainder.
    std::uint32_t groupMask = 0;
    std::size_t groupEnd = 0;
    std::int64_t groupEndOffset = 0;

    std::vector<Node> nodes;
    nodes.reserve(text.size() * 4 + 1);
    // Node 0 stands for the start of the text, with cost 0 and right id 0. Real words therefore
    // have indices above 0, which the final choice and the walk back rely on.
    nodes.push_back(Node{});
    // Nodes ending at each byte offset, in the order they were added.
    std::vector<std::vector<std::int64_t>> endIndex(text.size() + 1);
    endIndex[0].push_back(0);

    // Unknown-word templates per category id, looked up once per call.
    std::vector<std::optional<std::vector<JapaneseMecabDictionary::Entry>>> templatesByType;
    std::vector<Candidate> candidates;
    std::vector<std::int64_t> lengths;

    for (std::size_t i = 0; i < chars.size(); ++i) {
        const auto [pos, len, scalar] = chars[i];
        // Nodes are only ever added at later offsets, so this list stays put while we work here.
        const auto& leftNodes = endIndex[static_cast<std::size_t>(pos)];
        // No word ends here, so nothing could connect to a word starting here. This happens inside
        // a longer word when no shorter candidate reaches this offset.
        if (leftNodes.empty()) continue;

        // Whitespace makes no node. Its predecessors are handed on to the next offset, so the next
        // word pays its connection cost against the word before the space. The two lists are
        // distinct because a character is at least one byte long.
        if (platform::text::isWhitespaceScalar(scalar)) {
            auto& target = endIndex[static_cast<std::size_t>(pos + len)];
            target.insert(target.end(), leftNodes.begin(), leftNodes.end());
            continue;
        }

        candidates.clear();
        const auto found = system.lookup(text, static_cast<std::size_t>(pos), text.size());
        for (const auto& entry : found) {
            candidates.push_back({static_cast<std::int64_t>(entry.byteLength), static_cast<int>(entry.leftID),
                                  static_cast<int>(entry.rightID), static_cast<int>(entry.cost),
                                  static_cast<std::int64_t>(entry.featureOffset), false});
        }

        const CharInfo info = dict.charInfo(scalar);
        const int defaultType = static_cast<int>(info.defaultType);
        // Unknown words are added when the dictionary has nothing at this offset, or when the
        // character's category asks for them even beside dictionary words.
        if (found.empty() || info.invoke) {
            // Shifting by 32 or more would be undefined, so such a category gets an empty mask. It
            // matches no run, and the single-character fallback below applies.
            const std::uint32_t mask = defaultType < 32 ? (std::uint32_t{1} << defaultType) : 0;
            lengths.clear();
            // The whole run and a prefix of it can have the same length; adding it twice would
            // duplicate every template's node. A run of two three-byte characters with a prefix
            // limit of 2 yields 6 from the group, then 3, and the second 6 is dropped.
            auto addLength = [&lengths](std::int64_t length) {
                for (const auto l : lengths) {
                    if (l == length) return;
                }
                lengths.push_back(length);
            };
            if (info.group) {
                if (mask == 0 || mask != groupMask || i >= groupEnd) {
                    std::size_t k = i;
                    while (k < chars.size() && (typeMasks[k] & mask) != 0) ++k;
                    groupMask = mask;
                    groupEnd = k;
                    groupEndOffset = k < chars.size() ? chars[k].offset : byteCount;
                }
                // The run is empty when the character's own mask lacks its default category, as
                // groupEnd then equals i.
                const std::int64_t sum = groupEnd > i ? groupEndOffset - pos : 0;
                if (sum > 0) addLength(sum);
            }
            // Prefixes of one up to info.length characters, ending early at the end of the text or
            // at the first character outside the category.
            if (info.length > 0) {
                std::int64_t sum = 0;
                for (std::size_t k = 0; k < static_cast<std::size_t>(info.length); ++k) {
                    if (i + k >= chars.size()) break;
                    if ((typeMasks[i + k] & mask) == 0) break;
                    sum += chars[i + k].length;
                    addLength(sum);
                }
            }
            if (lengths.empty()) addLength(len);
            std::sort(lengths.begin(), lengths.end());

            // The resize can move the elements, so the reference is taken only after it. An empty
            // optional means not yet looked up; an empty list means the category has no templates
            // and adds no candidates.
            if (templatesByType.size() <= static_cast<std::size_t>(defaultType)) {
                templatesByType.resize(static_cast<std::size_t>(defaultType) + 1);
            }
            auto& templates = templatesByType[static_cast<std::size_t>(defaultType)];
            if (!templates) templates = unknown.exactEntries(dict.categoryName(defaultType));
            for (const auto length : lengths) {
                for (const auto& entry : *templates) {
                    candidates.push_back({length, static_cast<int>(entry.leftID), static_cast<int>(entry.rightID),
                                          static_cast<int>(entry.cost),
                                          static_cast<std::int64_t>(entry.featureOffset), true});
                }
            }
        }

        for (const auto& candidate : candidates) {
            const std::int64_t end = pos + candidate.byteLength;
            if (candidate.byteLength <= 0 || end > byteCount) continue;
            // Each left node's cost already holds the cheapest total up to it, so one step back is
            // enough. With left totals 100 and 120, connections 50 and 10 and a word cost of 30,
            // the sums are 180 and 160, and the second is linked.
            std::int64_t best = std::numeric_limits<std::int64_t>::max();
            std::int64_t bestPrevious = -1;
            for (const auto p : endIndex[static_cast<std::size_t>(pos)]) {
                const Node& left = nodes[static_cast<std::size_t>(p)];
                const std::int64_t total =
                    left.cost + candidate.cost + dict.connectionCost(left.rightID, candidate.leftID);
                // The strict comparison keeps the earlier node on equal totals, which makes the
                // result depend on insertion order; the final choice below does the same.
                if (total < best) {
                    best = total;
                    bestPrevious = p;
                }
            }
            // The category is that of the first character for dictionary words too. Predecessors
            // are stored as indices, which stay valid when the vector grows.
            nodes.push_back(Node{pos, end, best, candidate.rightID, candidate.featureOffset,
                                 candidate.isUnknown, defaultType, bestPrevious});
            endIndex[static_cast<std::size_t>(end)].push_back(static_cast<std::int64_t>(nodes.size()) - 1);
        }
    }

    std::int64_t bestFinal = -1;
    std::int64_t bestFinalCost = std::numeric_limits<std::int64_t>::max();
    for (const auto index : endIndex[text.size()]) {
        // The start node gets here only when the text is nothing but whitespace; it is no word.
        if (index == 0) continue;
        const Node& node = nodes[static_cast<std::size_t>(index)];
        // The connection to left id 0 closes the sentence, so a word's fitness to end it counts in
        // the choice.
        const std::int64_t total = node.cost + dict.connectionCost(node.rightID, 0);
        if (total < bestFinalCost) {
            bestFinalCost = total;
            bestFinal = index;
        }
    }
    if (bestFinal < 0) return {};

    std::vector<std::int64_t> path;
    // The links run from last word to first and stop at the start node, which is left out; the
    // words are then built in reverse of this list.
    for (std::int64_t index = bestFinal; index > 0; index = nodes[static_cast<std::size_t>(index)].previous) {
        path.push_back(index);
    }

    std::vector<Word> words;
    words.reserve(path.size());
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        const Node& node = nodes[static_cast<std::size_t>(*it)];
        Word word;
        word.surface = platform::text::wellFormedUtf8(
            text.substr(static_cast<std::size_t>(node.start), static_cast<std::size_t>(node.end - node.start)));
        // The offset of an unknown node belongs to the unknown-word dictionary and would point at
        // an unrelated place in the system one, so its readings stay empty.
        if (!node.isUnknown) {
            const auto fields = system.features(node.featureOffset);
            word.pron = fields[1];
            word.kana = fields[2];
        }
        word.charType = node.charType;
        word.isUnknown = node.isUnknown;
        words.push_back(std::move(word));
    }
    return words;
}

}  // namespace coravox
