/*
 * Turns a text into its normalised form by passing strings from one grammar to the next: classify,
 * then verbalize once per token, then the optional post-processing. No state is kept between
 * calls, and a grammar that gives nothing has its own fallback at each stage. The untouched input
 * is kept to the end because the punctuation repair compares against it.
 */
#include "text-normalisation/fst/driver.h"

#include <vector>

#include "text-normalisation/fst/engine.h"
#include "text-normalisation/fst/punctuation_repair.h"
#include "text-normalisation/fst/tagged_tokens.h"
#include "text-normalisation/unicode_text.h"

namespace textproc::fst::driver {
namespace {

// The first verbaliser candidate of the token that the grammar accepts; empty when none does.
std::string speak_token(const ::fst::StdVectorFst& verbalize, const Field& token) {
    for (const std::string& candidate : serialize_candidates(std::vector<Field>{token})) {
        if (auto spoken = FstEngineCompose(verbalize, candidate)) {
            return std::move(*spoken);
        }
    }
    return {};
}

std::string collapse_spaces(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Looks at what was already written, so a leading run still leaves one space for the
        // caller to trim; tabs pass through.
        if (c == ' ' && !out.empty() && out.back() == ' ') {
            continue;
        }
        out.push_back(c);
    }
    return out;
}

}  // namespace

std::string normalize_with_grammars(const ::fst::StdVectorFst& classify,
                                    const ::fst::StdVectorFst& verbalize,
                                    const ::fst::StdVectorFst* postprocess, std::string_view input,
                                    std::string_view joiner) {
    const auto tagged = FstEngineCompose(classify, input);
    if (!tagged) {
        return std::string(input);
    }
    std::string joined;
    bool first = true;
    for (const Field& token : parse_fields(*tagged)) {
        // The joiner goes in before the token is known to speak: "A", nothing, "B" joined by a
        // space gives two spaces, which the collapsing below reduces to one.
        if (!first) {
            joined.append(joiner);
        }
        first = false;
        joined += speak_token(verbalize, token);
    }
    std::string text(trim(collapse_spaces(joined)));
    if (postprocess != nullptr) {
        if (auto polished = FstEngineCompose(*postprocess, text)) {
            text = std::move(*polished);
        }
    }
    return repair_punctuation_spacing(text, input);
}

}  // namespace textproc::fst::driver
