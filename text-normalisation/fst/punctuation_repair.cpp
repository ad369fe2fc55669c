#include "text-normalisation/fst/punctuation_repair.h"

#include "text-normalisation/unicode_text.h"

#include <vector>

namespace textproc::fst {
namespace {

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (std::size_t hit = text.find(from); hit != std::string_view::npos;
         hit = text.find(from, pos)) {
        out.append(text, pos, hit - pos);
        out += to;
        pos = hit + from.size();
    }
    out.append(text, pos);
    return out;
}

// One string per scalar, holding its bytes as they stand in the text.
std::vector<std::string> cut_scalars(std::string_view text) {
    std::vector<std::string> pieces;
    pieces.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        next_scalar(text, pos);
        pieces.emplace_back(text.substr(start, pos - start));
    }
    return pieces;
}

std::size_t count_equal(const std::vector<std::string>& items, std::string_view s) {
    std::size_t n = 0;
    for (const std::string& item : items) n += item == s ? 1 : 0;
    return n;
}

std::size_t find_equal(const std::vector<std::string>& items, std::string_view s, std::size_t from) {
    for (std::size_t i = from; i < items.size(); ++i)
        if (items[i] == s) return i;
    return items.size();
}

// The piece beside a mark takes the spacing of the reference character beside it: an output space
// goes when the reference has none there, and a space is added when it has one. The added space
// lands in `space_holder`: the neighbour itself on the left, the mark on the right.
void align_side(std::string& neighbour, std::string& space_holder, bool reference_is_space) {
    if (neighbour == " ") {
        if (!reference_is_space) neighbour.clear();
    } else if (reference_is_space) {
        space_holder += ' ';
    }
}

void align_mark(std::vector<std::string>& pieces, const std::vector<std::string>& ref,
                const std::string& mark) {
    const std::size_t n_in = count_equal(ref, mark);
    if (n_in == 0) return;
    const std::size_t n_out = count_equal(pieces, mark);
    std::size_t i = 0;
    std::size_t k0 = 0;
    for (;;) {
        const std::size_t k = find_equal(pieces, mark, k0);
        const std::size_t j = find_equal(ref, mark, i);
        if (k == pieces.size() || j == ref.size()) return;
        i = j + 1;
        const bool has_left = j > 0 && k > 0;
        const bool has_right = k + 1 < pieces.size() && j + 1 < ref.size();
        const bool matched = (has_left && pieces[k - 1] == ref[j - 1]) || n_in == n_out ||
                             (has_right && pieces[k + 1] == ref[j + 1]);
        // An output mark without this input counterpart is tried against the next one.
        if (!matched) continue;
        if (has_left) align_side(pieces[k - 1], pieces[k - 1], ref[j - 1] == " ");
        k0 = k + 1;
        if (has_right) align_side(pieces[k + 1], pieces[k], ref[j + 1] == " ");
    }
}

std::string collapse_spaces(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == ' ' && !out.empty() && out.back() == ' ') continue;
        out += c;
    }
    return out;
}

}  // namespace

std::string repair_punctuation_spacing(std::string_view text, std::string_view input) {
    std::string glued(text);
    for (std::string_view mark : {".", ",", "!", "?", ";", ":"})
        glued = replace_all(glued, std::string(" ") + std::string(mark), mark);

    // The verbalizer writes a double quote where LaTeX-style input opened one with two back-quotes.
    std::string reference(input);
    if (reference.find("``") != std::string::npos && glued.find("``") == std::string::npos)
        reference = replace_all(reference, "``", "\"");

    std::vector<std::string> pieces = cut_scalars(glued);
    const std::vector<std::string> ref = cut_scalars(reference);
    for (char c = 0x21; c <= 0x7E; ++c) {
        const bool punctuation = c <= 0x2F || (c >= 0x3A && c <= 0x40) ||
                                 (c >= 0x5B && c <= 0x60) || c >= 0x7B;
        if (punctuation) align_mark(pieces, ref, std::string(1, c));
    }

    std::string joined;
    joined.reserve(glued.size() + 8);
    for (const std::string& p : pieces) joined += p;
    return collapse_spaces(joined);
}

}  // namespace textproc::fst
