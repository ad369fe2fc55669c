#pragma once

#include <exception>
#include <stop_token>

namespace platform {

// The one error that means "the caller gave up". Kept apart from every domain error family so
// that callers can tell a cancellation from a failure.
class CancellationError : public std::exception {
public:
    const char* what() const noexcept override;
};

// Throws CancellationError when a stop has been requested on the token.
void throwIfCancelled(const std::stop_token& stop);

// A CancellationError, ready to be stored as an outcome.
std::exception_ptr cancellationError();

// Whether the stored error is a CancellationError.
bool isCancellation(const std::exception_ptr& error);

}  // namespace platform
