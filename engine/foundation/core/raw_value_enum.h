#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>

namespace coravox {

// Raw values of an enumeration, as a table in declaration order:
//
//     template <> struct RawValues<CanaryPrecision> {
//         static constexpr std::array entries{RawEntry{CanaryPrecision::int4, std::string_view("int4")}, …};
//     };
//
// gives rawValue(e), fromRaw<E>(raw) (exact, case-sensitive) and allCases<E>().
template <class E, class R>
struct RawEntry {
    E value;
    R raw;
};

// Spelled out for compilers without deduction for aggregates (clang before 17).
template <class E, class R>
RawEntry(E, R) -> RawEntry<E, R>;

template <class E>
struct RawValues;

template <class E>
using RawValueType = std::remove_cvref_t<decltype(RawValues<E>::entries[0].raw)>;

template <class E>
constexpr RawValueType<E> rawValue(E value) {
    for (const auto& entry : RawValues<E>::entries) {
        if (entry.value == value) return entry.raw;
    }
    return RawValueType<E>{};
}

template <class E>
constexpr std::optional<E> fromRaw(RawValueType<E> raw) {
    for (const auto& entry : RawValues<E>::entries) {
        if (entry.raw == raw) return entry.value;
    }
    return std::nullopt;
}

template <class E>
constexpr auto allCases() {
    constexpr std::size_t n = RawValues<E>::entries.size();
    std::array<E, n> cases{};
    for (std::size_t i = 0; i < n; ++i) cases[i] = RawValues<E>::entries[i].value;
    return cases;
}

}  // namespace coravox
