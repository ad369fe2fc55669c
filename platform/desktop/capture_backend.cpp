#include "platform/desktop/capture_backend.h"

#include <algorithm>
#include <utility>

namespace platform {

// Out of line: inlined into callers that pass no data, GCC warns about the moved-from optional.
PcmSampleBuffer::PcmSampleBuffer(std::optional<CaptureStreamDescription> description,
                                 std::optional<std::vector<std::uint8_t>> data)
    : description_(std::move(description)), data_(std::move(data)) {}

bool PcmSampleBuffer::copyData(std::span<std::uint8_t> into) const {
    if (!data_ || into.size() != data_->size()) {
        return false;
    }
    std::copy(data_->begin(), data_->end(), into.begin());
    return true;
}

}  // namespace platform
