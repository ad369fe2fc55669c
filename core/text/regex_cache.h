#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/regex/regex.h"

namespace velmar {

// Compiles a pattern once and hands the same compiled expression to every
// stage while it stays cached. The one shared mutable thing of the text core.
// It keeps the most recently used patterns only: alias patterns come from the
// user's dictionary, so an unbounded cache grows with every distinct alias.
class RegexCache {
public:
    // The warm-up with the shipped pack compiles about 150 patterns and a
    // polish uses fewer; the rest is room for the aliases of a dictation. An
    // alias pattern takes some 18 KB, so a full cache stays under 10 MB.
    static constexpr std::size_t kDefaultCapacity = 512;

    // Compiles one pattern; null when it does not compile.
    using Compiler = std::function<std::shared_ptr<const platform::Regex>(std::string_view, platform::RegexOptions)>;

    static RegexCache& shared();

    // `compile` is the platform's compiler except where a test watches the compiles.
    explicit RegexCache(std::size_t capacity = kDefaultCapacity, Compiler compile = defaultCompiler());
    RegexCache(const RegexCache&) = delete;
    RegexCache& operator=(const RegexCache&) = delete;

    // The compiled expression, or null when the pattern does not compile. A
    // failure is not stored, so a bad pattern keeps returning null. An
    // expression dropped from the cache stays valid for whoever holds it.
    // A pattern is compiled without holding the cache's lock, so a slow
    // compile never holds up other patterns' lookups; callers that race on
    // one pattern all get the expression stored first.
    std::shared_ptr<const platform::Regex> regex(std::string_view pattern,
                                                 platform::RegexOptions options = platform::RegexOptions::none);

    // The key under which a pattern is stored: the pattern itself without
    // options, else the decimal raw value of the options, ":" and the pattern.
    static std::string key(std::string_view pattern, platform::RegexOptions options);

    std::size_t size() const;
    std::size_t capacity() const { return capacity_; }

private:
    static Compiler defaultCompiler();

    struct Entry {
        std::string key;
        std::shared_ptr<const platform::Regex> compiled;
    };
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
    };

    const std::size_t capacity_;
    const Compiler compile_;
    mutable std::mutex lock_;
    std::list<Entry> recent_;  // most recently used first
    std::unordered_map<std::string_view, std::list<Entry>::iterator, KeyHash, std::equal_to<>> index_;  // keys live in recent_
};

// Every match of `pattern` (no options) replaced by `templ` ("$1" names group
// 1); the text unchanged when the pattern does not compile.
std::string replacingRegex(std::string_view text, std::string_view pattern, std::string_view templ);

}  // namespace velmar
