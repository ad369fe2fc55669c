#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "platform/net/net_error.h"

namespace testsupport {

// Runs `call` and returns the kind of the NetError it threw; records a test failure and returns
// none when it threw none.
template <class Call>
std::optional<platform::NetErrorKind> netErrorKindOf(Call&& call) {
    try {
        call();
    } catch (const platform::NetError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "the call threw no NetError";
    return std::nullopt;
}

}  // namespace testsupport
