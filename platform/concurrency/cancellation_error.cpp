/*
 * Raises, stores and recognises the cancellation error, so that code holding only an exception_ptr
 * can still tell a stop from a failure.
 */
#include "platform/concurrency/cancellation_error.h"

namespace platform {

const char* CancellationError::what() const noexcept {
    return "cancelled";
}

void throwIfCancelled(const std::stop_token& stop) {
    if (stop.stop_requested()) {
        throw CancellationError();
    }
}

std::exception_ptr cancellationError() { return std::make_exception_ptr(CancellationError()); }

bool isCancellation(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        // An exception_ptr does not expose its type; rethrowing lets the handlers sort it.
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace platform
