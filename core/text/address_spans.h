#pragma once

#include <string_view>
#include <vector>

#include "platform/text/utf16_range.h"

namespace velmar::AddressSpans {

// Words that are written as they stand: e-mail addresses, web addresses and
// host names (‹jan.novak@firma.cz›, ‹https://velmar.cz/ceny›, ‹seznam.cz›),
// and with `abbreviations` dotted abbreviations (‹s.r.o.›, ‹a.m.›), with
// `fileNames` file names (‹report.pdf›, ‹faktura_2025.PDF›). Each stretch
// leaves out the brackets and quotes around the word and the sentence's mark
// after it; an abbreviation keeps its own final period.
struct Kinds {
    bool abbreviations = false;
    bool fileNames = false;
};
std::vector<platform::Utf16Range> of(std::u16string_view text, Kinds kinds);

// Whether some stretch contains the position, or (for `intersecting`) meets the range.
bool contains(const std::vector<platform::Utf16Range>& spans, int64_t position);
bool intersecting(const std::vector<platform::Utf16Range>& spans, platform::Utf16Range range);

// The patterns it compiles, for compiling them ahead of the first dictation.
std::vector<std::string_view> patterns();

}  // namespace velmar::AddressSpans
