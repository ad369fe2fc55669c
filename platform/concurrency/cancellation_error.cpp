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

}  // namespace platform
