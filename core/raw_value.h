#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace velmar {

// Enumerations stored or sent by their raw text. One joins in by providing
// `std::string_view rawValue(E)` in its own namespace and specialising
// fromRaw<E> (and allCases<E> when it lists its cases in declaration order).
template <typename T>
std::optional<T> fromRaw(std::string_view raw);

template <typename T>
std::span<const T> allCases();

// The case whose raw value is exactly `raw` (case-sensitive), for use in a
// fromRaw specialisation. rawValue is found by argument-dependent lookup.
template <class T>
std::optional<T> caseWithRawValue(std::span<const T> cases, std::string_view raw) {
    for (const T& c : cases) {
        if (rawValue(c) == raw) return c;
    }
    return std::nullopt;
}

}  // namespace velmar
