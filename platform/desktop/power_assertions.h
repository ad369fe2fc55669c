#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

// Power-management assertions: while one is held the system does not do what its type names
// (for "PreventUserIdleSystemSleep": go to sleep when the user is idle).
class PowerAssertions {
public:
    using AssertionID = std::uint32_t;

    static constexpr std::string_view preventUserIdleSystemSleep = "PreventUserIdleSystemSleep";
    static constexpr std::uint32_t levelOn = 255;

    virtual ~PowerAssertions() = default;

    // Takes an assertion of `type` at `level`, shown to the user as `name`; its identifier is never
    // 0. None when it could not be taken.
    virtual std::optional<AssertionID> create(std::string_view type, std::uint32_t level, std::string_view name) = 0;
    // Ends the assertion; false when `id` names none that is held.
    virtual bool release(AssertionID id) = 0;
};

}  // namespace platform
