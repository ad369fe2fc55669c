#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The process-wide store of spoken → written replacements the host teaches at run time
// ("open ai" → "OpenAI"). Tried first by the spoken-to-written chains.
namespace textproc::custom_rules {

// Keys are the spoken form lower-cased (not trimmed); an existing key keeps its place and
// takes the new written form.
void add_rule(std::string_view spoken, std::string_view written);

// True when a rule was removed.
bool remove_rule(std::string_view spoken);

void clear_rules();

std::size_t rule_count();

// The written form of the rule whose key equals the lower-cased, trimmed span.
std::optional<std::string> parse(std::string_view span);

}  // namespace textproc::custom_rules
