#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

#include "core/wire/tavrin_error.h"

namespace velmar {

// Failed expectations show the case and the text.
inline void PrintTo(const TavrinError& error, std::ostream* out) {
    *out << (error.isTransport() ? "transport(" : "message(") << error.text() << ")";
}

}  // namespace velmar

namespace testsupport {

// Runs `call` and returns the TavrinError it threw; records a test failure and returns none when
// it threw none.
template <class Call>
std::optional<velmar::TavrinError> tavrinErrorOf(Call&& call) {
    try {
        call();
    } catch (const velmar::TavrinError& error) {
        return error;
    }
    ADD_FAILURE() << "the call threw no TavrinError";
    return std::nullopt;
}

}  // namespace testsupport
