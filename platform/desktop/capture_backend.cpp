#include "platform/desktop/capture_backend.h"

#include <algorithm>

namespace platform {

bool PcmSampleBuffer::copyData(std::span<std::uint8_t> into) const {
    if (!data_ || into.size() != data_->size()) {
        return false;
    }
    std::copy(data_->begin(), data_->end(), into.begin());
    return true;
}

}  // namespace platform
