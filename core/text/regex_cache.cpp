#include "core/text/regex_cache.h"

#include <algorithm>

namespace velmar {

RegexCache& RegexCache::shared() {
    // Never destroyed: stages may still run while static objects go away.
    static RegexCache* instance = new RegexCache();
    return *instance;
}

RegexCache::RegexCache(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {
    index_.reserve(capacity_ + 1);
}

std::string RegexCache::key(std::string_view pattern, platform::RegexOptions options) {
    if (options == platform::RegexOptions::none) return std::string(pattern);
    return std::to_string(platform::rawValue(options)) + ":" + std::string(pattern);
}

std::shared_ptr<const platform::Regex> RegexCache::regex(std::string_view pattern, platform::RegexOptions options) {
    const std::string k = key(pattern, options);
    std::lock_guard guard(lock_);
    if (auto it = index_.find(std::string_view(k)); it != index_.end()) {
        recent_.splice(recent_.begin(), recent_, it->second);
        return it->second->compiled;
    }
    // Compiled under the lock, so that concurrent callers get one instance.
    auto compiled = platform::Regex::compile(pattern, options);
    if (!compiled) return compiled;
    recent_.push_front({k, compiled});
    index_.emplace(std::string_view(recent_.front().key), recent_.begin());
    if (recent_.size() > capacity_) {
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
