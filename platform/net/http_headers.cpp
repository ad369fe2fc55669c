/*
 * Keeps header fields in a flat vector and finds them by linear scan, so order and duplicates
 * survive. Lookup, replacement, removal and the test for credential headers share one name
 * comparison, which folds ASCII letters alone.
 */
#include "platform/net/http_headers.h"

#include <algorithm>
#include <array>

namespace platform {

namespace {

// Folds by range and not with std::tolower, whose result depends on the locale.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr std::array kSecretHeaders = {
    std::string_view("Authorization"), std::string_view("Proxy-Authorization"),
    std::string_view("x-api-key"),     std::string_view("x-goog-api-key"),
    std::string_view("Cookie"),        std::string_view("Set-Cookie"),
};

}  // namespace

bool sameHeaderName(std::string_view a, std::string_view b) {
    // The size test must come first: std::equal is given no end for b and would read past a
    // shorter one.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lowerAscii(x) == lowerAscii(y);
           });
}

bool isSecretHeader(std::string_view name) {
    return std::any_of(kSecretHeaders.begin(), kSecretHeaders.end(),
                       [name](std::string_view secret) { return sameHeaderName(name, secret); });
}

HttpHeaders::HttpHeaders(std::initializer_list<Field> fields) {
    for (const auto& [name, value] : fields) {
        add(name, value);
    }
}

void HttpHeaders::set(std::string_view name, std::string_view value) {
    auto first = std::find_if(fields_.begin(), fields_.end(),
                              [&](const Field& f) { return sameHeaderName(f.first, name); });
    if (first == fields_.end()) {
        add(name, value);
        return;
    }
    // Only the value changes, so setting "X-TRACE" over "X-Trace" leaves the stored spelling. The
    // erase then starts after this field, which drops later duplicates without touching it.
    first->second = std::string(value);
    fields_.erase(std::remove_if(std::next(first), fields_.end(),
                                 [&](const Field& f) { return sameHeaderName(f.first, name); }),
                  fields_.end());
}

void HttpHeaders::add(std::string_view name, std::string_view value) {
    fields_.emplace_back(std::string(name), std::string(value));
}

void HttpHeaders::remove(std::string_view name) {
    std::erase_if(fields_, [&](const Field& f) { return sameHeaderName(f.first, name); });
}

std::optional<std::string> HttpHeaders::get(std::string_view name) const {
    for (const auto& [fieldName, value] : fields_) {
        if (sameHeaderName(fieldName, name)) {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace platform
