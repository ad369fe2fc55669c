/*
 * Gives a read-only byte view of either payload kind without copying, so the span must not outlive
 * the message.
 */
#include "platform/net/websocket_message.h"

namespace platform {

std::span<const std::uint8_t> WebSocketMessage::bytes() const {
    if (const auto* utf8 = std::get_if<std::string>(&payload_)) {
        return {reinterpret_cast<const std::uint8_t*>(utf8->data()), utf8->size()};
    }
    return std::get<std::vector<std::uint8_t>>(payload_);
}

}  // namespace platform
