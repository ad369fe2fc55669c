/*
 * Finds the style rule for an application or web page by two passes in list order. match keeps
 * pointers to the enabled rules, tries the page's host and path first and turns to the application
 * names only when that pass finds nothing. The pointers lead into the caller's list, so they must
 * not outlive the call; the rule handed back is a copy.
 */
#include "core/policies/style_rule_matcher.h"

#include <utility>

#include "platform/text/text.h"

namespace velmar {
namespace text = platform::text;

StyleContext::StyleContext(std::string bundleID, std::optional<std::string> host, std::optional<std::string> path,
                           std::vector<std::string> otherBundleIDs)
    : bundleID(std::move(bundleID)),
      host(std::move(host)),
      path(std::move(path)),
      otherBundleIDs(std::move(otherBundleIDs)) {}

namespace StyleRuleMatcher {
namespace {

std::string withoutWww(std::string host) { return host.starts_with("www.") ? host.substr(4) : host; }

// A longer host must have a dot right before the domain: "gist.github.com" fits "github.com",
// "mygithub.com" does not. The size check comes first and keeps the index in range.
bool hostMatches(const std::string& host, const std::string& domain) {
    return host == domain ||
           (host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.');
}

std::optional<StyleRule> matchHost(const std::vector<const StyleRule*>& rules, const StyleContext& context) {
    if (!context.host) return std::nullopt;
    const std::string host = withoutWww(text::lowercased(*context.host));
    if (host.empty()) return std::nullopt;
    const std::string path = context.path.value_or("/");
    for (const StyleRule* rule : rules) {
        for (const std::string& entry : rule->domains) {
            const std::string domain = withoutWww(text::lowercased(entry));
            if (domain.empty() || !hostMatches(host, domain)) continue;
            // The prefix belongs to the whole rule, so a failure here would repeat for its other
            // domains.
            if (rule->pathPrefix.empty() || path.starts_with(rule->pathPrefix)) return *rule;
            break;  // the path rules this rule out; its other domains are not tried
        }
    }
    return std::nullopt;
}

std::optional<StyleRule> matchBundle(const std::vector<const StyleRule*>& rules, const StyleContext& context) {
    std::vector<std::string> names{text::lowercased(context.bundleID)};
    for (const std::string& id : context.otherBundleIDs) names.push_back(text::lowercased(id));
    // An empty name would fit a lone "*", whose stem is empty, so blank names go before the
    // comparison.
    std::erase(names, std::string());
    if (names.empty()) return std::nullopt;
    for (const StyleRule* rule : rules) {
        for (const std::string& raw : rule->bundleIDs) {
            const std::string entry = text::lowercased(text::trimmingWhitespace(raw));
            if (entry.empty()) continue;
            const bool wildcard = entry.ends_with('*');
            const std::string_view stem = std::string_view(entry).substr(0, entry.size() - (wildcard ? 1 : 0));
            for (const std::string& name : names) {
                if (wildcard ? name.starts_with(stem) : name == entry) return *rule;
            }
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<StyleRule> match(const std::vector<StyleRule>& rules, const StyleContext& context) {
    std::vector<const StyleRule*> enabled;
    for (const StyleRule& rule : rules) {
        if (rule.enabled) enabled.push_back(&rule);
    }
    if (auto rule = matchHost(enabled, context)) return rule;
    return matchBundle(enabled, context);
}

}  // namespace StyleRuleMatcher
}  // namespace velmar
