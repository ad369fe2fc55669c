#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The rule-based entry points: spoken → written (ITN) and written → spoken (TN) English, of one
// span or of a whole sentence cut into pre-tokens.
namespace textproc {

inline constexpr std::uint32_t kDefaultMaxSpanTokens = 16;

// ITN of the trimmed input as one span; the trimmed input when no rule answers.
std::string normalize(std::string_view input, bool protect_second);

// ITN of a sentence: left to right, the longest span (up to `max_span_tokens`, 0 acting as 1)
// that a rule changes wins.
std::string normalize_sentence_with_options(std::string_view input, std::uint32_t max_span_tokens,
                                            bool use_aviation_numbers, bool protect_second);

// TN of the trimmed input as one span.
std::string tn_normalize(std::string_view input);

// TN of a sentence, as `normalize_sentence_with_options`.
std::string tn_normalize_sentence_with_max_span(std::string_view input, std::uint32_t max_span_tokens);

// The TN chain of the sentence form for one span.
std::optional<std::string> tn_parse_span(std::string_view span);

}  // namespace textproc
