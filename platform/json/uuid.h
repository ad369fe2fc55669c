#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace platform {

// A 128-bit universally unique identifier. Default-constructed it is the nil
// UUID (all zeros); Uuid::random() makes a new version 4 identifier.
class Uuid {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    constexpr Uuid() = default;
    explicit constexpr Uuid(const Bytes& bytes) : bytes_(bytes) {}

    // Random (version 4, RFC 4122 variant), from the kernel's random source.
    static Uuid random();
    // As many at once, from one draw of random bytes rather than one each.
    static std::vector<Uuid> random(std::size_t count);

    // The 36-character hyphenated form 8-4-4-4-12, hexadecimal digits in either
    // case. Anything else (braces, missing hyphens, white space) gives nullopt.
    static std::optional<Uuid> fromString(std::string_view text);

    // The hyphenated form in upper case, as the stored files write it.
    std::string uuidString() const;

    const Bytes& bytes() const { return bytes_; }
    bool isNil() const { return *this == Uuid(); }

    // Byte order, which is also the order of the upper-case strings.
    friend constexpr auto operator<=>(const Uuid&, const Uuid&) = default;

private:
    Bytes bytes_{};
};

// JSON form: the upper-case string; either case is read. Another JSON type or
// a malformed string throws nlohmann::json::type_error.
void to_json(nlohmann::json& j, const Uuid& uuid);
void from_json(const nlohmann::json& j, Uuid& uuid);

}  // namespace platform

template <>
struct std::hash<platform::Uuid> {
    std::size_t operator()(const platform::Uuid& uuid) const noexcept;
};
