/*
 * Cuts a sentence into pieces and holds the spacing rule for putting pieces together again. Each
 * white-space word is decoded into scalars with their byte offsets, stripped of punctuation at
 * both ends, then cut at the split characters inside. The white space itself is not kept: a flag
 * carried from word to word turns it into a single space on the next word's first piece. Joining
 * looks at the end of the text built so far and the start of the new piece.
 */
#include "text-normalisation/pretokenizer.h"

#include "text-normalisation/text_routines.h"
#include "text-normalisation/unicode_text.h"

namespace textproc {

namespace {

bool is_edge_punctuation(char32_t c) {
    switch (c) {
        case U'!': case U'"': case U'(': case U')': case U',': case U'.': case U':':
        case U';': case U'?': case U'[': case U']': case U'`': case U'{': case U'}':
            return true;
        default:
            return false;
    }
}

// Full stop, comma and colon belong to the edge set but not to this one, so "3.5", "1,000" and
// "10:30" stay whole. The apostrophe and the en dash are the reverse: they cut a word, but are not
// peeled as edges.
bool is_inner_split(char32_t c) {
    switch (c) {
        case U'!': case U'\'': case U'(': case U')': case U'?': case U'[': case U']':
        case U'{': case U'}': case 0x00A7: case 0x2013:
            return true;
        default:
            return false;
    }
}

bool is_spacing_trigger(char32_t c) {
    return c == U'!' || c == U')' || c == U'?' || c == U']' || c == U'}' || c == 0x2013;
}

struct Character {
    char32_t scalar;
    std::size_t begin;
    std::size_t end;
};

std::vector<Character> characters(std::string_view word) {
    std::vector<Character> out;
    std::size_t pos = 0;
    while (pos < word.size()) {
        const std::size_t begin = pos;
        const char32_t c = next_scalar(word, pos);
        out.push_back({c, begin, pos});
    }
    return out;
}

// The last scalar of a non-empty UTF-8 text.
char32_t last_scalar(std::string_view text) {
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && text.size() - start < 4) --start;
    std::size_t pos = start;
    const char32_t c = next_scalar(text, pos);
    // Decoding that stops before the end means the tail is not one whole scalar; the replacement
    // character returned then triggers no space.
    return pos == text.size() ? c : 0xFFFD;
}

}  // namespace

std::vector<Pretoken> pretokenize(std::string_view text) {
    std::vector<Pretoken> tokens;
    bool space_pending = false;
    for (std::string_view word : split_whitespace(text)) {
        const std::vector<Character> c = characters(word);
        const std::size_t n = c.size();
        // Takes a half-open range of scalar indices that must not be empty, since c[to - 1] is
        // read. The first call for a word uses up the pending space.
        const auto emit = [&](std::size_t from, std::size_t to) {
            tokens.push_back({std::string(word.substr(c[from].begin, c[to - 1].end - c[from].begin)),
                              space_pending ? std::string(" ") : std::string()});
            space_pending = false;
        };
        std::size_t l = 0;
        while (l < n && is_edge_punctuation(c[l].scalar)) ++l;
        // A word made of punctuation alone, such as "...", has no core to cut, so its characters
        // go out one by one.
        if (l == n) {
            for (std::size_t k = 0; k < n; ++k) emit(k, k + 1);
        } else {
            std::size_t r = n;
            while (r > l && is_edge_punctuation(c[r - 1].scalar)) --r;
            for (std::size_t k = 0; k < l; ++k) emit(k, k + 1);
            std::size_t s = l;
            // For "don't" the core is 0 to 5: at k = 3 this emits "don" and the apostrophe and
            // moves s to 4, and the "t" follows after the loop. Two split characters in a row
            // leave s equal to k, so no empty piece is emitted.
            for (std::size_t k = l; k < r; ++k) {
                if (!is_inner_split(c[k].scalar)) continue;
                if (s < k) emit(s, k);
                emit(k, k + 1);
                s = k + 1;
            }
            if (s < r) emit(s, r);
            for (std::size_t k = r; k < n; ++k) emit(k, k + 1);
        }
        space_pending = true;
    }
    return tokens;
}

void append_with_spacing(std::string& out, std::string_view separator, std::string_view piece) {
    if (!separator.empty()) {
        out += separator;
    } else if (!out.empty() && !piece.empty() && is_spacing_trigger(last_scalar(out)) &&
               (is_ascii_letter(piece.front()) || is_ascii_digit(piece.front()))) {
        out += ' ';
    }
    out += piece;
}

}  // namespace textproc
