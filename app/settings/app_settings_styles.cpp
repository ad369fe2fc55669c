// The style operations of the settings: choosing the style of a dictation and editing the
// custom styles and the style rules. Every change goes through the published setters.
#include <algorithm>
#include <utility>

#include "app/settings/app_settings.h"
#include "app/stores/localized_compare.h"
#include "platform/text/text.h"

namespace velmar {

namespace {

// Takes text that is already trimmed, so input of nothing but white space arrives empty and is
// refused. The limit counts graphemes rather than bytes: "ř" uses one of the 40 places of a name,
// though it takes two bytes in UTF-8.
bool withinLimit(std::string_view trimmed, std::size_t limit) {
    if (trimmed.empty()) return false;
    return platform::text::graphemeCount(trimmed) <= limit;
}

// All four separators are ASCII, so comparing single bytes never cuts a multi-byte UTF-8
// character. A tab is not among them: one between two words leaves them in the same piece.
bool isListSeparator(char c) { return c == ',' || c == ';' || c == ' ' || c == '\n'; }

}  // namespace

AppSettings::ResolvedStyle AppSettings::resolveStyle(const StyleContext& context) const {
    if (styleRulesEnabled_) {
        if (std::optional<StyleRule> rule = StyleRuleMatcher::match(styleRules_, context)) {
            // Resolved before the rule is moved into the result, because the lookup still reads
            // its styleID.
            DictationStyle style = DictationStyle::resolve(rule->styleID, customStyles_);
            return {std::move(style), std::move(rule)};
        }
    }
    return {DictationStyle::resolve(styleID_, customStyles_), std::nullopt};
}

bool AppSettings::addCustomStyle(std::string_view name, std::string_view instructions) {
    std::string trimmedName = platform::text::trimmingWhitespaceAndNewlines(name);
    std::string trimmedInstructions = platform::text::trimmingWhitespaceAndNewlines(instructions);
    if (!withinLimit(trimmedName, customStyleNameLimit) ||
        !withinLimit(trimmedInstructions, customStyleInstructionsLimit)) {
        return false;
    }
    // Edits are made on a copy, so customStyles_ stays untouched until the setter stores and
    // announces the whole list.
    std::vector<DictationStyle> styles = customStyles_;
    auto existing = std::find_if(styles.begin(), styles.end(), [&](const DictationStyle& style) {
        return localizedCaseInsensitiveEquals(style.name, trimmedName);
    });
    if (existing != styles.end()) {
        // The style keeps its identifier and the name it was stored with.
        existing->instructions = std::move(trimmedInstructions);
    } else {
        styles.push_back(DictationStyle{platform::Uuid::random().uuidString(), std::move(trimmedName),
                                        std::move(trimmedInstructions), false});
    }
    setCustomStyles(std::move(styles));
    return true;
}

// The id is taken by value: a caller may pass styleID_ or the id of a listed style, and the
// setters below replace those strings while id is still being compared.
void AppSettings::removeCustomStyle(std::string id) {
    std::vector<DictationStyle> styles = customStyles_;
    std::erase_if(styles, [&](const DictationStyle& style) { return style.id == id; });
    setCustomStyles(std::move(styles));

    const std::string& direct = DictationStyle::direct().id;
    if (styleID_ == id) setStyleID(direct);
    // One assignment per redirected rule, each announced and stored on its own.
    for (std::size_t i = 0; i < styleRules_.size(); ++i) {
        if (styleRules_[i].styleID != id) continue;
        // Copied afresh in each round so that earlier redirects are kept. If rules 0 and 2 use the
        // style, the second copy already holds the new styleID of rule 0.
        std::vector<StyleRule> rules = styleRules_;
        rules[i].styleID = direct;
        setStyleRules(std::move(rules));
    }
}

bool AppSettings::addStyleRule(std::string_view name, std::string_view bundleIDs, std::string_view domains,
                               std::string styleID) {
    std::string trimmedName = platform::text::trimmingWhitespaceAndNewlines(name);
    std::vector<std::string> applications = parseList(bundleIDs);
    std::vector<std::string> hosts = parseList(domains);
    // Only the domains are lowercased; application identifiers keep the case they were typed in.
    for (std::string& host : hosts) host = platform::text::lowercased(host);

    const std::size_t entries = applications.size() + hosts.size();
    // parseList keeps duplicates, so a repeated entry counts twice. 25 applications with 15
    // domains make 40 and pass; one more entry is refused.
    if (!withinLimit(trimmedName, styleRuleNameLimit) || entries == 0 || entries > styleRuleEntryLimit) {
        return false;
    }
    std::vector<StyleRule> rules = styleRules_;
    rules.insert(rules.begin(), StyleRule(platform::Uuid::random(), std::move(trimmedName), std::move(applications),
                                          std::move(hosts), "", std::move(styleID), true));
    setStyleRules(std::move(rules));
    return true;
}

void AppSettings::removeStyleRule(platform::Uuid id) {
    // An id that matches no rule leaves the list as it was, yet it is still announced and written.
    std::vector<StyleRule> rules = styleRules_;
    std::erase_if(rules, [&](const StyleRule& rule) { return rule.id == id; });
    setStyleRules(std::move(rules));
}

std::vector<std::string> AppSettings::parseList(std::string_view text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // For "a, b" start takes the values 0, 2 and 3, giving "a", an empty piece that is dropped,
    // and "b"; then end is 4, start becomes 5 and the loop ends. When start equals the size,
    // substr gives an empty piece, so empty text returns an empty list.
    while (start <= text.size()) {
        std::size_t end = start;
        while (end < text.size() && !isListSeparator(text[end])) ++end;
        std::string piece = platform::text::trimmingWhitespace(text.substr(start, end - start));
        if (!piece.empty()) pieces.push_back(std::move(piece));
        start = end + 1;
    }
    return pieces;
}

}  // namespace velmar
