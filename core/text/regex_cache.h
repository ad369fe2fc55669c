#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/regex/regex.h"

namespace velmar {

// Compiles each pattern once per process and hands the same compiled
// expression to every stage. The one shared mutable thing of the text core.
class RegexCache {
public:
    static RegexCache& shared();

    // The compiled expression, or null when the pattern does not compile. A
    // failure is not stored, so a bad pattern keeps returning null.
    std::shared_ptr<const platform::Regex> regex(std::string_view pattern,
                                                 platform::RegexOptions options = platform::RegexOptions::none);

    // The key under which a pattern is stored: the pattern itself without
    // options, else the decimal raw value of the options, ":" and the pattern.
    static std::string key(std::string_view pattern, platform::RegexOptions options);

    std::size_t size() const;

private:
    RegexCache() = default;
    mutable std::mutex lock_;
    std::map<std::string, std::shared_ptr<const platform::Regex>, std::less<>> patterns_;
};

// Every match of `pattern` (no options) replaced by `templ` ("$1" names group
// 1); the text unchanged when the pattern does not compile.
std::string replacingRegex(std::string_view text, std::string_view pattern, std::string_view templ);

}  // namespace velmar
