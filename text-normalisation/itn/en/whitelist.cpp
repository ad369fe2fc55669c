#include "text-normalisation/itn/en/whitelist.h"

#include <array>

#include "text-normalisation/unicode_text.h"

namespace textproc::itn::en::whitelist {

namespace {

struct Entry {
    std::string_view spoken;
    std::string_view written;
    bool whole_text_only;
};

// Order matters: the entries are applied one after another to the same text.
constexpr std::array<Entry, 12> ITN_WHITELIST_ENTRIES{{
    {"l g a eleven fifty", "LGA 1150", false},
    {"p c i e x eight", "PCIe x8", true},
    {"s and p five hundred", "S&P 500", false},
    {"seven eleven", "7-eleven", false},
    {"cat five e", "CAT5e", true},
    {"c u d n n", "cuDNN", true},
    {"r t x", "RTX", true},
    {"for example", "e.g.", false},
    {"doctor", "dr.", false},
    {"misses", "mrs.", false},
    {"mister", "mr.", false},
    {"saint", "st.", false},
}};

}  // namespace

std::optional<std::string> parse(std::string_view text) {
    // Positions are found in an ASCII-folded copy: full lower-casing can change byte lengths
    // ("İ" grows), and a position taken from it could cut a UTF-8 sequence of the text. Every
    // spoken form is lower-case ASCII, so nothing else would match differently.
    const std::string lower = ascii_lowercase(text);
    const std::string_view whole = trim(lower);
    std::string current(text);
    bool matched = false;
    for (const Entry& entry : ITN_WHITELIST_ENTRIES) {
        if (entry.whole_text_only) {
            if (whole == entry.spoken) return std::string(entry.written);
            continue;
        }
        if (lower.find(entry.spoken) == std::string::npos) continue;
        matched = true;
        const std::size_t p = ascii_lowercase(current).find(entry.spoken);
        if (p == std::string::npos) continue;
        std::string written(entry.written);
        // The byte at p folded to an ASCII letter, so it is one itself.
        if (current[p] >= 'A' && current[p] <= 'Z') written = ascii_uppercase(written.substr(0, 1)) + written.substr(1);
        current.replace(p, entry.spoken.size(), written);
    }
    if (!matched) return std::nullopt;
    return current;
}

}  // namespace textproc::itn::en::whitelist
