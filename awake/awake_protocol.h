#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmar::awake {

// The helper's wire protocol: one JSON object per line in each direction. Requests carry a
// "method" ("setSleepDisabled" with "disabled" and "maxSeconds", or "version") and an "id" that the
// reply echoes; setSleepDisabled's reply carries "error" (a text or null), version's "version".
namespace protocol {

// A longer line ends the connection: no request of the protocol comes near it.
inline constexpr std::size_t maxLineLength = 4096;

enum class Method { setSleepDisabled, version };

struct Request {
    std::int64_t id = 0;
    Method method = Method::version;
    bool disabled = false;
    // NaN travels as null (JSON has no NaN) and arms no limit, as any value not above 0.
    double maxSeconds = 0;
};

struct Reply {
    std::int64_t id = 0;
    // setSleepDisabled: no text on success.
    std::optional<std::string> error;
    // version: the helper's interface version.
    std::optional<std::int64_t> version;
};

// Lines without their line feed. Encoders end theirs with one.
std::string encodeRequest(const Request& request);
std::optional<Request> parseRequest(std::string_view line);

std::string encodeSleepReply(std::int64_t id, const std::optional<std::string>& error);
std::string encodeVersionReply(std::int64_t id, std::int64_t version);
// A reply has an id and either "error" or "version"; which one the caller checks against its request.
std::optional<Reply> parseReply(std::string_view line);

}  // namespace protocol
}  // namespace velmar::awake
