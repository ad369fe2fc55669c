#include "core/text/regex_cache.h"

namespace velmar {

RegexCache& RegexCache::shared() {
    // Never destroyed: stages may still run while static objects go away.
    static RegexCache* instance = new RegexCache();
    return *instance;
}

std::string RegexCache::key(std::string_view pattern, platform::RegexOptions options) {
    if (options == platform::RegexOptions::none) return std::string(pattern);
    return std::to_string(platform::rawValue(options)) + ":" + std::string(pattern);
}

std::shared_ptr<const platform::Regex> RegexCache::regex(std::string_view pattern, platform::RegexOptions options) {
    const std::string k = key(pattern, options);
    std::lock_guard guard(lock_);
    if (auto it = patterns_.find(k); it != patterns_.end()) return it->second;
    auto compiled = platform::Regex::compile(pattern, options);
    if (compiled) patterns_.emplace(k, compiled);
    return compiled;
}

std::size_t RegexCache::size() const {
    std::lock_guard guard(lock_);
    return patterns_.size();
}

std::string replacingRegex(std::string_view text, std::string_view pattern, std::string_view templ) {
    auto re = RegexCache::shared().regex(pattern);
    if (!re) return std::string(text);
    return re->replacing(text, templ);
}

}  // namespace velmar
