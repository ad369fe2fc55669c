/*
 * Finds the stretches of a UTF-16 text that must be left as written, such as addresses, host names
 * and, on request, dotted abbreviations and file names. The text is cut at whitespace, each piece
 * is trimmed of surrounding punctuation in two ways, and the results are tried against the
 * patterns. Spans come out in text order without overlap, in UTF-16 units of the original text,
 * which is what the position and range queries expect.
 */
#include "core/text/address_spans.h"

#include <string>

#include "core/text/regex_cache.h"
#include "core/text/utf16_scalars.h"
#include "platform/regex/regex.h"
#include "platform/text/text.h"

namespace velmar::AddressSpans {
namespace text = platform::text;
using platform::Utf16Range;

namespace {

// Single letters with periods (‹s.r.o.›, ‹t.j.›) and the doctor's titles ‹Ph.D.› and ‹Th.D.›.
constexpr std::string_view kAbbreviation = "^(?:\\p{L}(?:\\.\\p{L})+|[PT]h\\.D)\\.?$";
// The last label needs 2 to 24 letters in one case. So ‹seznam.cz› matches, while two sentences
// run together, as in ‹konec.Pak›, do not.
constexpr std::string_view kHost =
    "^(?:[\\p{L}\\p{N}](?:[\\p{L}\\p{N}\\-]*[\\p{L}\\p{N}])?\\.)+(?:\\p{Ll}{2,24}|\\p{Lu}{2,24})(?:[:/]\\S*)?$";
// A name and an extension of a letter and one to four more letters or digits
// in one letter case (‹pdf›, ‹PDF›, ‹docx›, ‹mp3›).
constexpr std::string_view kFileName =
    "^[\\p{L}\\p{N}_\\-]+(?:\\.[\\p{L}\\p{N}_\\-]+)*\\.(?:\\p{Ll}[\\p{Ll}\\p{N}]{1,4}|\\p{Lu}[\\p{Lu}\\p{N}]{1,4})$";

using utf16::scalarAt;
using utf16::scalarBefore;

bool isWordScalar(char32_t c) { return text::isLetterScalar(c) || text::isNumberScalar(c); }

// A pattern that does not compile counts as no match, and so does an empty text.
bool matchesWhole(std::string_view pattern, std::u16string_view s) {
    auto re = RegexCache::shared().regex(pattern);
    return re && !s.empty() && re->matchesWhole(s);
}

}  // namespace

std::vector<Utf16Range> of(std::u16string_view s, Kinds kinds) {
    std::vector<Utf16Range> spans;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && text::isWhitespaceScalar(scalarAt(s, i))) ++i;
        std::size_t end = i;
        bool candidate = false;
        while (end < s.size() && !text::isWhitespaceScalar(scalarAt(s, end))) {
            // Each accepted form contains one of these three marks, so ordinary words skip the
            // trimming and the regular expressions.
            candidate = candidate || s[end] == u'.' || s[end] == u'@' || s[end] == u':';
            ++end;
        }
        if (!candidate) {
            i = end;
            continue;
        }
        // Opening brackets and quotes are not part of the word.
        std::size_t start = i;
        while (start < end && !isWordScalar(scalarAt(s, start))) ++start;
        // An abbreviation keeps its final period; an address leaves the sentence's mark outside.
        std::size_t abbreviationEnd = end;
        // From ‹(s.r.o.),› this drops the comma and the bracket and stops at the period, giving
        // ‹s.r.o.›.
        while (abbreviationEnd > start && s[abbreviationEnd - 1] != u'.' &&
               !isWordScalar(scalarBefore(s, abbreviationEnd))) {
            --abbreviationEnd;
        }
        // A final slash belongs to the address, so ‹velmar.cz/ceny/,› loses just the comma.
        std::size_t addressEnd = end;
        while (addressEnd > start && s[addressEnd - 1] != u'/' && !isWordScalar(scalarBefore(s, addressEnd))) {
            --addressEnd;
        }
        const std::u16string_view abbreviation = s.substr(start, abbreviationEnd - start);
        const std::u16string_view address = s.substr(start, addressEnd - start);
        if (kinds.abbreviations && matchesWhole(kAbbreviation, abbreviation)) {
            spans.push_back({static_cast<int64_t>(start), static_cast<int64_t>(abbreviation.size())});
        } else if (!address.empty()) {
            // The lowered copy serves the tests alone; the span is measured on the original, since
            // lowercasing can change a text's length.
            const std::string lowered = text::lowercased(platform::toUtf8(address));
            if (lowered.find('@') != std::string::npos || lowered.find("://") != std::string::npos ||
                lowered.starts_with("www.") || matchesWhole(kHost, address) ||
                (kinds.fileNames && matchesWhole(kFileName, address))) {
                spans.push_back({static_cast<int64_t>(start), static_cast<int64_t>(address.size())});
            }
        }
        i = end;
    }
    return spans;
}

bool contains(const std::vector<Utf16Range>& spans, int64_t position) {
    for (const Utf16Range& span : spans) {
        if (span.contains(position)) return true;
    }
    return false;
}

bool intersecting(const std::vector<Utf16Range>& spans, Utf16Range range) {
    for (const Utf16Range& span : spans) {
        if (span.intersects(range)) return true;
    }
    return false;
}

std::vector<std::string_view> patterns() { return {kAbbreviation, kHost, kFileName}; }

}  // namespace velmar::AddressSpans
