/*
 * Prepares dictated text for insertion, picks the insertion method for a field and judges from two
 * snapshots whether a write had an effect. payload fixes how the text ends, so that consecutive
 * dictations do not run together. The functions keep no state between calls; a caller takes one
 * snapshot before the write and one after it and passes in both.
 */
#include "core/policies/insertion_policy.h"

#include <array>
#include <utility>
#include <vector>

#include "platform/text/text.h"

namespace velmar {

namespace {

// Rows must follow the order of the enum, because rawValue uses the method's value as the index.
// fromRaw searches the same rows by exact text.
constexpr std::array<std::pair<InsertionMethod, std::string_view>, 8> kMethods{{
    {InsertionMethod::accessibility, "accessibility"},
    {InsertionMethod::clipboardWeb, "clipboard-web"},
    {InsertionMethod::clipboardAfterAX, "clipboard-after-ax"},
    {InsertionMethod::clipboardDispatched, "clipboard-dispatched"},
    {InsertionMethod::clipboardBlind, "clipboard-blind"},
    {InsertionMethod::accessibilityDetached, "accessibility-detached"},
    {InsertionMethod::clipboardDetached, "clipboard-detached"},
    {InsertionMethod::clipboardBlindDetached, "clipboard-blind-detached"},
}};

// Line feed, carriage return, or the two as one character.
bool endsLine(std::string_view character) {
    return character == "\n" || character == "\r" || character == "\r\n";
}

}  // namespace

std::string_view rawValue(InsertionMethod method) {
    return kMethods[static_cast<std::size_t>(method)].second;
}

template <>
std::optional<InsertionMethod> fromRaw<InsertionMethod>(std::string_view raw) {
    for (const auto& [method, value] : kMethods) {
        if (value == raw) return method;
    }
    return std::nullopt;
}

const std::set<std::string, std::less<>>& InsertionPolicy::textRoles() {
    // std::less<> allows a lookup by string_view without building a std::string.
    static const std::set<std::string, std::less<>> roles{"AXTextField", "AXTextArea",
                                                          "AXComboBox", "AXSearchField"};
    return roles;
}

std::string InsertionPolicy::payload(std::string_view text) {
    if (text.empty()) return std::string(text);
    const std::vector<std::string> characters = platform::text::graphemes(text);
    // Text that already ends its line is returned unchanged, since a space after the break would
    // indent the next line. The empty check must come first, as back() needs an element.
    if (characters.empty() || endsLine(characters.back())) return std::string(text);

    // Trailing white space shrinks to one space: "Ahoj.  " becomes "Ahoj. ", and "Ahoj." gains a
    // space.
    std::size_t kept = characters.size();
    while (kept > 0 && platform::text::isWhitespace(characters[kept - 1])) --kept;
    // Text of nothing but spaces gives an empty payload, not a lone space.
    if (kept == 0) return {};
    std::string result;
    result.reserve(text.size() + 1);
    for (std::size_t i = 0; i < kept; ++i) result += characters[i];
    result += ' ';
    return result;
}

InsertionMethod InsertionPolicy::preferredMethod(bool inWebArea, bool selectedTextSettable) {
    // The web area is tested first, so it decides even when the selected text could be set.
    if (inWebArea) return InsertionMethod::clipboardWeb;
    if (selectedTextSettable) return InsertionMethod::accessibility;
    return InsertionMethod::clipboardDispatched;
}

bool InsertionPolicy::accessibilityWriteWasDropped(const std::optional<TextFieldSnapshot>& before,
                                                   const std::optional<TextFieldSnapshot>& after) {
    // Equal snapshots mean the write changed nothing. If either snapshot is missing, the answer is
    // false, because nothing can be concluded.
    return before && after && *before == *after;
}

bool InsertionPolicy::pasteLanded(const std::optional<TextFieldSnapshot>& before,
                                  const std::optional<TextFieldSnapshot>& after) {
    // Not the opposite of the check above: with a missing snapshot both return false, so false
    // here means unconfirmed, not failed.
    return before && after && *before != *after;
}

}  // namespace velmar
