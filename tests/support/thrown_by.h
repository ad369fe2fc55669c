#pragma once

#include <stdexcept>

namespace testsupport {

// The error of type Error that `call` throws, for checking its fields; any other outcome fails the
// test with std::logic_error (another exception type passes through).
template <class Error, class Call>
Error thrownBy(Call&& call) {
    try {
        call();
    } catch (const Error& error) {
        return error;
    }
    throw std::logic_error("the expected error was not thrown");
}

}  // namespace testsupport
