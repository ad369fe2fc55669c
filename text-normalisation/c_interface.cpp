/*
 * Wraps the C++ normalisers and the custom rule store in a C interface. Incoming strings are
 * checked for NULL and valid UTF-8 before an operation sees them, and results leave as malloc'd
 * copies that the caller returns through textproc_free_string. Most string calls share
 * string_function; the grammar call has its own path because its operation may have no result.
 * Custom rules are shared by the whole process, not kept per caller.
 */
#include "text-normalisation/textproc.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "text-normalisation/custom_rules.h"
#include "text-normalisation/fst/normalizers.h"
#include "text-normalisation/normalize.h"
#include "text-normalisation/unicode_text.h"

namespace {

// The bytes up to the NUL, when the pointer is set and they are UTF-8.
std::optional<std::string_view> read_text(const char* text) {
    if (text == nullptr) return std::nullopt;
    // The view points into the caller's buffer without copying, so it is good only while that
    // buffer is unchanged, here for the length of one call.
    std::string_view view(text);
    if (!textproc::is_valid_utf8(view)) return std::nullopt;
    return view;
}

// A malloc'd copy, released with free whatever the caller did to its contents; NULL when the
// text holds a NUL a C string cannot carry.
char* to_c_string(const std::string& text) {
    if (text.find('\0') != std::string::npos) return nullptr;
    auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy == nullptr) return nullptr;
    // The extra byte is the terminator that std::string keeps after its content. An empty text
    // therefore becomes a one-byte allocation holding "", distinct from the NULL that signals
    // failure.
    std::memcpy(copy, text.data(), text.size() + 1);
    return copy;
}

// Nothing may unwind into a C caller: an internal fault ends the process here.
template <typename F>
auto guarded(F&& body) noexcept {
    try {
        return body();
    } catch (...) {
        std::abort();
    }
}

// Runs an operation on checked input and copies its result out, all inside guarded. NULL comes
// back for unreadable input, a result with an inner NUL, or a failed malloc.
template <typename Operation>
char* string_function(const char* input, Operation&& operation) {
    return guarded([&]() -> char* {
        const auto text = read_text(input);
        if (!text) return nullptr;
        return to_c_string(operation(*text));
    });
}

// The grammar normaliser named by a two-byte code, compared byte for byte.
using GrammarNormalizer = std::optional<std::string> (*)(std::string_view);
// Matching is exact, so "EN" and "pt" both give a null pointer, which the caller must test before
// calling.
GrammarNormalizer grammar_normalizer(std::string_view code) {
    if (code == "en") return textproc::fst::en::normalize;
    if (code == "zh") return textproc::fst::zh::normalize;
    if (code == "ja") return textproc::fst::ja::normalize;
    if (code == "fr") return textproc::fst::fr::normalize;
    if (code == "es") return textproc::fst::es::normalize;
    if (code == "de") return textproc::fst::de::normalize;
    if (code == "hi") return textproc::fst::hi::normalize;
    return nullptr;
}

// Zero is the C caller's way to ask for the default; other values pass through unchanged, so 1
// really limits spans to one token.
std::uint32_t span_or_default(std::uint32_t max_span_tokens) {
    return max_span_tokens == 0 ? textproc::kDefaultMaxSpanTokens : max_span_tokens;
}

}  // namespace

extern "C" {

char* textproc_normalize(const char* input) {
    return string_function(input, [](std::string_view text) { return textproc::normalize(text, false); });
}

char* textproc_normalize_sentence(const char* input) {
    return string_function(input, [](std::string_view text) {
        // Same as the form with options called with flags 0 and 1 and a span of 0: aviation
        // numbers off, "second" protected.
        return textproc::normalize_sentence_with_options(text, textproc::kDefaultMaxSpanTokens, false, true);
    });
}

char* textproc_normalize_sentence_with_options(const char* input, textproc_flag use_aviation_numbers,
                                               uint32_t max_span_tokens, textproc_flag protect_second) {
    return string_function(input, [&](std::string_view text) {
        // Comparing with zero turns the C flags into bools, so -1 or 7 counts as on just like 1.
        return textproc::normalize_sentence_with_options(text, span_or_default(max_span_tokens),
                                                         use_aviation_numbers != 0, protect_second != 0);
    });
}

char* textproc_tn_normalize(const char* input) {
    return string_function(input, [](std::string_view text) { return textproc::tn_normalize(text); });
}

char* textproc_tn_normalize_sentence(const char* input) {
    return string_function(input, [](std::string_view text) {
        return textproc::tn_normalize_sentence_with_max_span(text, textproc::kDefaultMaxSpanTokens);
    });
}

char* textproc_tn_fst(const char* input, const char* language) {
    return guarded([&]() -> char* {
        if (input == nullptr || language == nullptr) return nullptr;
        const auto text = read_text(input);
        if (!text) return nullptr;
        const auto code = read_text(language);
        // The size is in bytes: a single two-byte character passes here and is turned away by the
        // lookup below.
        if (!code || code->size() != 2) return nullptr;
        const GrammarNormalizer normalize = grammar_normalizer(*code);
        if (normalize == nullptr) return nullptr;
        // Nothing for a language whose grammars are not shipped.
        const auto spoken = normalize(*text);
        return spoken ? to_c_string(*spoken) : nullptr;
    });
}

void textproc_add_rule(const char* spoken, const char* written) {
    // Both texts are checked before the store is touched, so a bad one on either side leaves the
    // rules as they were.
    guarded([&] {
        const auto spoken_text = read_text(spoken);
        if (!spoken_text) return;
        const auto written_text = read_text(written);
        if (!written_text) return;
        textproc::custom_rules::add_rule(*spoken_text, *written_text);
    });
}

bool textproc_remove_rule(const char* spoken) {
    return guarded([&] {
        const auto spoken_text = read_text(spoken);
        // An unreadable key stops at the first operand and returns false, the same answer as for a
        // rule that does not exist.
        return spoken_text && textproc::custom_rules::remove_rule(*spoken_text);
    });
}

void textproc_clear_rules(void) {
    guarded([] { textproc::custom_rules::clear_rules(); });
}

size_t textproc_rule_count(void) {
    return guarded([] { return textproc::custom_rules::rule_count(); });
}

// Pairs with the malloc in to_c_string; NULL is accepted and does nothing.
void textproc_free_string(char* text) { std::free(text); }

// A string literal with static storage, so it must not be passed to textproc_free_string.
const char* textproc_version(void) { return "0.3.0"; }

}  // extern "C"
