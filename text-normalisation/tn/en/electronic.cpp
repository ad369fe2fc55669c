#include "text-normalisation/tn/en/electronic.h"

#include <array>

#include "text-normalisation/text_routines.h"
#include "text-normalisation/tn/en/electronic_words.h"
#include "text-normalisation/unicode_text.h"

namespace textproc::tn::en::electronic {
namespace {

using namespace electronic_words;

// `text` cut at every `separator`, empty pieces kept.
std::vector<std::string_view> split(std::string_view text, char separator) {
    // The pieces point into `text`, so it must outlive them. There is one more piece than there
    // are separators: "a..b" gives "a", "" and "b", and an empty text gives one empty piece.
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

bool contains_white_space(std::string_view text) {
    std::size_t pos = 0;
    // Steps by whole characters, not bytes, so that white space outside ASCII, such as a no-break
    // space, is found too.
    while (pos < text.size())
        if (is_white_space(next_scalar(text, pos))) return true;
    return false;
}

std::string_view symbol_word(char c) {
    switch (c) {
        case '-': return "dash";
        case '+': return "plus";
        case '_': return "underscore";
        case '~': return "tilde";
        case '&': return "ampersand";
        // An empty result means the character has no word, and `read_name_part` then drops it:
        // "search?q=r&d" becomes "search q r ampersand d".
        default: return {};
    }
}

// Greedy longest-prefix cut into segment words, no backtracking; none unless the pieces cover
// the whole word and there are at least two of them.
std::optional<std::vector<std::string>> segment(std::string_view lower) {
    std::vector<std::string> pieces;
    std::size_t pos = 0;
    while (pos < lower.size()) {
        // Starts with all that is left and shortens it until a known word fits. A length of 0
        // means nothing fits here, and the whole word is then given up, even if earlier pieces
        // matched.
        std::size_t length = lower.size() - pos;
        while (length > 0 && !SEGMENT_WORDS().contains(lower.substr(pos, length))) --length;
        if (length == 0) return std::nullopt;
        pieces.emplace_back(lower.substr(pos, length));
        pos += length;
    }
    // A word that is itself one known piece is not a cut, so it goes back to `read_word` for the
    // capitals rules.
    if (pieces.size() < 2) return std::nullopt;
    return pieces;
}

// The prefix is in lower case because it is compared with the lowered text, and it leaves out the
// colon, which `parse` checks separately.
struct Scheme {
    std::string_view prefix;
    std::string_view spoken;
};

// Tried in this order, so "https" is seen before "http".
constexpr std::array<Scheme, 4> SCHEMES{{{"https", "HTTPS"}, {"http", "HTTP"}, {"ftp", "FTP"}, {"file", "file"}}};

}  // namespace

std::string read_word(std::string_view word, bool url_context, bool last_label) {
    const std::string lower = ascii_lowercase(word);
    if (url_context && !last_label)
        if (auto pieces = segment(lower)) return join(upcase_brand_pieces(*pieces), " ");
    if (lower == "jpg") return "jpeg";
    if (PROTOCOL_WORDS().contains(lower)) return ascii_uppercase(lower);
    if (url_context && BRAND_WORDS().contains(lower)) return ascii_uppercase(lower);
    if (COUNTRY_TLDS().contains(lower)) return url_context || last_label ? ascii_uppercase(lower) : lower;
    if (!last_label) return lower;
    if (GENERIC_TLDS().contains(lower)) return lower;
    return url_context ? ascii_uppercase(lower) : lower;
}

std::string read_name_part(std::string_view text, bool url_context, bool last_label) {
    if (text.empty()) return {};
    if (all_ascii_letters(text)) return read_word(text, url_context, last_label);
    std::vector<std::string> words;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        if (is_ascii_letter(c)) {
            std::size_t end = pos;
            while (end < text.size() && is_ascii_letter(text[end])) ++end;
            // Only a label made wholly of letters can count as a host ending, so runs inside a
            // mixed label are passed as ordinary words.
            words.push_back(read_word(text.substr(pos, end - pos), url_context, false));
            pos = end;
            continue;
        }
        // Digits are taken one at a time, so 8080 is "eight zero eight zero".
        if (is_ascii_digit(c))
            words.emplace_back(digit_words(text.substr(pos, 1)).front());
        else if (auto symbol = symbol_word(c); !symbol.empty())
            words.emplace_back(symbol);
        ++pos;
    }
    return join(words, " ");
}

std::vector<std::string> read_local_part(std::string_view local_part) {
    std::vector<std::string> words;
    for (auto piece : split(local_part, '.')) words.push_back(read_name_part(piece, true, false));
    return words;
}

std::vector<std::string> read_labels(const std::vector<std::string_view>& labels, bool url_context) {
    std::vector<std::string> words;
    words.reserve(labels.size());
    for (std::size_t i = 0; i < labels.size(); ++i)
        words.push_back(read_name_part(labels[i], url_context, i + 1 == labels.size()));
    return words;
}

std::string read_path(std::string_view text, bool url_context) {
    std::vector<std::string> words;
    std::size_t buffer_start = 0;
    // Reads what has gathered since the last separator and moves the start past `end`. Empty
    // stretches add no word, so "://" gives "colon slash slash" without gaps.
    auto flush = [&](std::size_t end) {
        const auto buffer = text.substr(buffer_start, end - buffer_start);
        if (!buffer.empty()) words.push_back(read_name_part(buffer, url_context, false));
        buffer_start = end + 1;
    };
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c != '.' && c != '/' && c != ':') continue;
        flush(pos);
        words.emplace_back(c == '.' ? "dot" : c == '/' ? "slash" : "colon");
    }
    flush(text.size());

    // Only a last word straight after a "dot" can be an extension: "index.html" ends in "HTML",
    // but "index.html/" ends in "slash" and stays in lower case. The size test keeps the index
    // from going below zero.
    if (words.size() >= 2 && words[words.size() - 2] == "dot" &&
        FILE_EXTENSIONS().contains(ascii_lowercase(words.back())))
        words.back() = ascii_uppercase(words.back());
    return join(words, " ");
}

std::string read_domain(std::string_view text, bool url_context) {
    const std::size_t slash = text.find('/');
    // Without a slash, `substr` with `npos` takes the whole text as the host.
    const std::string host_words = join(read_labels(split(text.substr(0, slash), '.'), url_context), " dot ");
    if (slash == std::string_view::npos) return host_words;
    return host_words + " slash " + read_path(text.substr(slash + 1), url_context);
}

std::optional<std::string> read_email(std::string_view text) {
    const std::size_t at = text.find('@');
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view local = text.substr(0, at);
    const std::string_view domain = text.substr(at + 1);
    // `local` ends at the first "@", so a second one can only be in `domain`. No dot is required
    // there: "a@b" is read as "a at B".
    if (local.empty() || domain.empty() || domain.find('@') != std::string_view::npos) return std::nullopt;
    return join(read_local_part(local), " dot ") + " at " + read_domain(domain, true);
}

bool looks_like_domain(std::string_view text) {
    const auto labels = split(text.substr(0, text.find('/')), '.');
    if (labels.size() < 2) return false;
    for (auto label : labels)
        if (label.empty()) return false;
    const auto ending = labels.back();
    if (ending.size() < 2 || ending.size() > 4 || !all_ascii_letters(ending)) return false;
    // A letter is needed before the ending, so "192.168.1.com" is refused.
    for (std::size_t i = 0; i + 1 < labels.size(); ++i)
        for (char c : labels[i])
            if (is_ascii_letter(c)) return true;
    return false;
}

std::optional<std::string> parse(std::string_view text) {
    text = trim(text);
    if (text.empty()) return std::nullopt;
    const char first = text.front();
    const char last = text.back();
    if (!is_ascii_letter(first) && !is_ascii_digit(first)) return std::nullopt;
    if (!is_ascii_letter(last) && !is_ascii_digit(last) && last != '/') return std::nullopt;

    const std::string lower = ascii_lowercase(text);
    const bool has_dot = text.find('.') != std::string_view::npos;
    const bool has_at = text.find('@') != std::string_view::npos;

    // "and/or" is kept out in any letter case, and with no dot in it no later form accepts it
    // either.
    if (text.find('/') != std::string_view::npos && !has_dot && !has_at && lower != "and/or") {
        const auto pieces = split(text, '/');
        bool words_only = pieces.size() >= 2;
        for (auto piece : pieces) words_only = words_only && !piece.empty() && all_ascii_letters(piece);
        if (words_only) return join(lowercase_parts(pieces), " slash ");
    }

    if (contains_white_space(text)) return std::nullopt;

    const auto octets = split(text, '.');
    bool ipv4 = octets.size() == 4;
    for (auto octet : octets) ipv4 = ipv4 && !octet.empty() && octet.size() <= 3 && all_ascii_digits(octet);
    if (ipv4) return join(spell_octets(octets), " dot ");

    // The result is final even when it is none, so a malformed address is not tried as a URL or
    // domain.
    if (has_at) return read_email(text);

    for (const auto& scheme : SCHEMES) {
        if (lower.starts_with(scheme.prefix) && lower.size() > scheme.prefix.size() &&
            lower[scheme.prefix.size()] == ':')
            return std::string(scheme.spoken) + " " + read_path(text.substr(scheme.prefix.size()), true);
    }

    if (lower.starts_with("www.")) return read_path(text, true);
    if (looks_like_domain(text)) return read_domain(text, false);
    return std::nullopt;
}

}  // namespace textproc::tn::en::electronic
