/*
 * Removes or looks past stress marks in UTF-8 phoneme text, and splits words at hyphens and
 * apostrophes. Stripping and the backward search test raw bytes through one shared helper, while
 * the forward search decodes scalars and compares them with the header's constants, so the byte
 * values here and the scalars there must describe the same two marks. Nothing is kept between
 * calls.
 */
#include "engine/tts-frontend/stress_marks.h"

#include "platform/text/text.h"

namespace coravox {

namespace {

// Both marks encode as 0xCB followed by one byte; UTF-8 is self-synchronising, so these two byte
// pairs occur nowhere else in well-formed text.
constexpr unsigned char kStressLead = 0xCB;
constexpr unsigned char kPrimaryTrail = 0x88;
constexpr unsigned char kSecondaryTrail = 0x8C;

bool stressMarkStartsAt(std::string_view text, std::size_t i) {
    // Adding to i, not subtracting from size(), keeps the bound right for empty text, where size()
    // - 1 would wrap round.
    if (i + 1 >= text.size()) return false;
    const auto lead = static_cast<unsigned char>(text[i]);
    const auto trail = static_cast<unsigned char>(text[i + 1]);
    return lead == kStressLead && (trail == kPrimaryTrail || trail == kSecondaryTrail);
}

bool isStressScanContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

bool isHyphenOrApostrophe(char c) { return c == '-' || c == '\''; }

}  // namespace

bool isStressMark(char32_t scalar) { return scalar == primaryStressMark || scalar == secondaryStressMark; }

std::string stripStressMarks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (stressMarkStartsAt(text, i)) {
            i += 2;
            continue;
        }
        out.push_back(text[i]);
        ++i;
    }
    return out;
}

std::optional<char32_t> firstNonStressScalar(std::string_view text) {
    for (char32_t scalar : platform::text::scalars(text)) {
        if (!isStressMark(scalar)) return scalar;
    }
    return std::nullopt;
}

std::optional<std::size_t> lastNonStressScalarIndex(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        std::size_t start = end - 1;
        while (start > 0 && isStressScanContinuationByte(text[start])) --start;
        // In "abˈ" the first pass spans bytes 2 to 4, a mark, so end drops to 2; the next pass
        // finds "b" and returns 1.
        const bool mark = end - start == 2 && stressMarkStartsAt(text, start);
        if (!mark) return start;
        end = start;
    }
    return std::nullopt;
}

std::vector<std::string> splitAtHyphensAndApostrophes(std::string_view text, std::optional<std::size_t> maxSplits,
                                                      bool omittingEmpty) {
    std::vector<std::string> pieces;
    auto append = [&](std::size_t from, std::size_t to) {
        // The result tells the caller whether a piece was really added, which the split limit
        // depends on.
        if (from == to && omittingEmpty) return false;
        pieces.emplace_back(text.substr(from, to - from));
        return true;
    };
    if ((maxSplits && *maxSplits == 0) || text.empty()) {
        append(0, text.size());
        return pieces;
    }
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!isHyphenOrApostrophe(text[i])) continue;
        const bool appended = append(start, i);
        start = i + 1;
        // Only appended pieces count as splits, so skipped empty pieces leave the limit untouched.
        if (appended && maxSplits && pieces.size() == *maxSplits) break;
    }
    // A trailing separator still yields a last empty piece when empties are kept: "--" gives two
    // in the loop and the third here.
    if (start != text.size() || !omittingEmpty) append(start, text.size());
    return pieces;
}

}  // namespace coravox
