#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace platform {

// One WebSocket message: UTF-8 text, sent and received as a text frame, or bytes, as a binary
// frame.
class WebSocketMessage {
public:
    enum class Kind { text, binary };

    static WebSocketMessage text(std::string utf8) { return WebSocketMessage(std::move(utf8)); }
    static WebSocketMessage binary(std::vector<std::uint8_t> bytes) {
        return WebSocketMessage(std::move(bytes));
    }
    static WebSocketMessage binary(std::span<const std::uint8_t> bytes) {
        return WebSocketMessage(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    }

    Kind kind() const { return isText() ? Kind::text : Kind::binary; }
    bool isText() const { return std::holds_alternative<std::string>(payload_); }
    bool isBinary() const { return !isText(); }

    // The text of a text message; throws std::bad_variant_access for a binary one.
    const std::string& text() const { return std::get<std::string>(payload_); }
    // The bytes of a binary message; throws std::bad_variant_access for a text one.
    const std::vector<std::uint8_t>& data() const {
        return std::get<std::vector<std::uint8_t>>(payload_);
    }

    // The payload of either kind: a text message's UTF-8 bytes, a binary message's bytes.
    std::span<const std::uint8_t> bytes() const;

    friend bool operator==(const WebSocketMessage&, const WebSocketMessage&) = default;

private:
    explicit WebSocketMessage(std::variant<std::string, std::vector<std::uint8_t>> payload)
        : payload_(std::move(payload)) {}

    std::variant<std::string, std::vector<std::uint8_t>> payload_;
};

}  // namespace platform
