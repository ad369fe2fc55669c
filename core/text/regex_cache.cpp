/*
 * Looks up a compiled expression by its pattern and options, and compiles it on a miss. The list
 * keeps the entries in order of use and the index finds them by key, so both change together under
 * one lock. A miss takes that lock twice: before the compile to look, and after it to look again
 * and store.
 */
#include "core/text/regex_cache.h"

#include <algorithm>
#include <utility>

namespace velmar {

RegexCache& RegexCache::shared() {
    // Never destroyed: stages may still run while static objects go away.
    static RegexCache* instance = new RegexCache();
    return *instance;
}

RegexCache::Compiler RegexCache::defaultCompiler() {
    return [](std::string_view pattern, platform::RegexOptions options) { return platform::Regex::compile(pattern, options); };
}

RegexCache::RegexCache(std::size_t capacity, Compiler compile)
    : capacity_(std::max<std::size_t>(capacity, 1)), compile_(std::move(compile)) {
    // One slot above the capacity, since a new entry goes in before the oldest is dropped.
    index_.reserve(capacity_ + 1);
}

std::string RegexCache::key(std::string_view pattern, platform::RegexOptions options) {
    if (options == platform::RegexOptions::none) return std::string(pattern);
    return std::to_string(platform::rawValue(options)) + ":" + std::string(pattern);
}

std::shared_ptr<const platform::Regex> RegexCache::regex(std::string_view pattern, platform::RegexOptions options) {
    std::string k = key(pattern, options);
    auto cached = [&]() -> std::shared_ptr<const platform::Regex> {
        auto it = index_.find(std::string_view(k));
        if (it == index_.end()) return nullptr;
        // Splicing relinks the node without copying it, so the index's iterator and key view stay
        // valid.
        recent_.splice(recent_.begin(), recent_, it->second);
        return it->second->compiled;
    };
    {
        std::lock_guard guard(lock_);
        if (auto found = cached()) return found;
    }
    // Compiling takes far longer than any lookup, so it runs unlocked.
    std::shared_ptr<const platform::Regex> compiled = compile_(pattern, options);
    if (!compiled) return compiled;
    std::lock_guard guard(lock_);
    // Another caller compiled it meanwhile: everyone shares the stored one.
    if (auto found = cached()) return found;
    recent_.push_front({std::move(k), compiled});
    // The view must point at the key inside the list node, because `k` has been moved from and
    // ends with this call.
    index_.emplace(std::string_view(recent_.front().key), recent_.begin());
    if (recent_.size() > capacity_) {
        // Erased before the node, whose string the index's key still views.
        index_.erase(std::string_view(recent_.back().key));
        recent_.pop_back();
    }
    return compiled;
}

std::size_t RegexCache::size() const {
    std::lock_guard guard(lock_);
    return recent_.size();
}

std::string replacingRegex(std::string_view text, std::string_view pattern, std::string_view templ) {
    auto re = RegexCache::shared().regex(pattern);
    if (!re) return std::string(text);
    return re->replacing(text, templ);
}

}  // namespace velmar
