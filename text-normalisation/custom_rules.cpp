/*
 * Keeps the process-wide list of custom replacements and looks spans up in it. Adding, removing
 * and lookup all lowercase the spoken text first, so matching ignores case. Changes take the
 * store's lock exclusively, while lookups and counts share it and can run side by side.
 */
#include "text-normalisation/custom_rules.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "text-normalisation/text_routines.h"
#include "text-normalisation/unicode_text.h"

namespace textproc::custom_rules {

namespace {

struct Store {
    std::shared_mutex lock;
    std::vector<CustomRule> rules;  // (key, written), insertion order, unique keys
};

// Never destroyed: normalisations on other threads may still look up at process exit.
Store& store() {
    static Store* const instance = new Store();
    return *instance;
}

}  // namespace

void add_rule(std::string_view spoken, std::string_view written) {
    std::string key = unicode_lowercase(spoken);
    Store& s = store();
    std::unique_lock guard(s.lock);
    // "Open AI" after "open ai" finds the same key and replaces the written form in place, which
    // keeps keys unique and the rule's position unchanged.
    const auto it = std::find_if(s.rules.begin(), s.rules.end(), [&](const CustomRule& rule) { return rule.first == key; });
    if (it != s.rules.end()) {
        it->second = std::string(written);
    } else {
        s.rules.emplace_back(std::move(key), std::string(written));
    }
}

bool remove_rule(std::string_view spoken) {
    const std::string key = unicode_lowercase(spoken);
    Store& s = store();
    std::unique_lock guard(s.lock);
    // The size before and after, compared under one lock, tells whether a rule was removed.
    const std::size_t before = s.rules.size();
    remove_rules_with_pattern(s.rules, key);
    return s.rules.size() < before;
}

void clear_rules() {
    Store& s = store();
    std::unique_lock guard(s.lock);
    s.rules.clear();
}

std::size_t rule_count() {
    Store& s = store();
    std::shared_lock guard(s.lock);
    return s.rules.size();
}

std::optional<std::string> parse(std::string_view span) {
    const std::string lower = unicode_lowercase(span);
    // The key is a view into `lower`, which must stay alive through the search.
    const std::string_view key = trim(lower);
    Store& s = store();
    std::shared_lock guard(s.lock);
    for (const CustomRule& rule : s.rules) {
        // Returned as a copy, because the rule may be changed or erased once the lock is released.
        if (rule.first == key) return rule.second;
    }
    return std::nullopt;
}

}  // namespace textproc::custom_rules
