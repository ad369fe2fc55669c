/*
 * Turns requests and replies into one-line JSON texts and back again. Both parsers go through
 * parseObject for length and syntax and through idOf for the id, then check the remaining keys
 * themselves; a refused text gives an empty optional, not an exception. The encoders share line(),
 * which adds the line feed. Nothing here keeps state between calls.
 */
#include "awake/awake_protocol.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace velmar::awake::protocol {

namespace {

using nlohmann::json;

constexpr const char* setSleepDisabledName = "setSleepDisabled";
constexpr const char* versionName = "version";

std::optional<json> parseObject(std::string_view line) {
    if (line.size() > maxLineLength) return std::nullopt;
    // The false makes a syntax error come back as a discarded value instead of an exception.
    json value = json::parse(line.begin(), line.end(), nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    return value;
}

// Ids are integers; a fraction or a text is no id.
std::optional<std::int64_t> idOf(const json& object) {
    const auto it = object.find("id");
    if (it == object.end() || !it->is_number_integer()) return std::nullopt;
    // The parser stores non-negative integers as unsigned, so 9223372036854775808 would turn
    // negative when read as int64; 9223372036854775807 still passes.
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    return it->get<std::int64_t>();
}

// An indent of -1 keeps the object on one line and line feeds inside strings are escaped, so the
// one added at the end is the only raw one. Invalid UTF-8 in an error text is replaced, where the
// default handler would throw.
std::string line(const json& object) { return object.dump(-1, ' ', false, json::error_handler_t::replace) + "\n"; }

}  // namespace

std::string encodeRequest(const Request& request) {
    json object{{"id", request.id}};
    if (request.method == Method::version) {
        object["method"] = versionName;
    } else {
        object["method"] = setSleepDisabledName;
        object["disabled"] = request.disabled;
        // Non-finite numbers have no JSON form; infinity is no limit either way.
        object["maxSeconds"] = std::isfinite(request.maxSeconds) ? json(request.maxSeconds) : json(nullptr);
    }
    return line(object);
}

std::optional<Request> parseRequest(std::string_view text) {
    const auto object = parseObject(text);
    if (!object) return std::nullopt;
    const auto id = idOf(*object);
    const auto method = object->find("method");
    if (!id || method == object->end() || !method->is_string()) return std::nullopt;
    Request request;
    request.id = *id;
    if (*method == versionName) {
        request.method = Method::version;
        return request;
    }
    if (*method != setSleepDisabledName) return std::nullopt;
    request.method = Method::setSleepDisabled;
    const auto disabled = object->find("disabled");
    const auto maxSeconds = object->find("maxSeconds");
    // A missing maxSeconds is refused, while an explicit null means no limit.
    if (disabled == object->end() || !disabled->is_boolean() || maxSeconds == object->end()) return std::nullopt;
    request.disabled = disabled->get<bool>();
    if (maxSeconds->is_null()) {
        // An infinity that encodeRequest wrote as null comes back as NaN too.
        request.maxSeconds = std::numeric_limits<double>::quiet_NaN();
    } else if (maxSeconds->is_number()) {
        request.maxSeconds = maxSeconds->get<double>();
    } else {
        return std::nullopt;
    }
    return request;
}

std::string encodeSleepReply(std::int64_t id, const std::optional<std::string>& error) {
    // The error key is written even on success, as null, because parseReply tells the two kinds of
    // reply apart by their key.
    return line(json{{"id", id}, {"error", error ? json(*error) : json(nullptr)}});
}

std::string encodeVersionReply(std::int64_t id, std::int64_t version) {
    return line(json{{"id", id}, {"version", version}});
}

std::optional<Reply> parseReply(std::string_view text) {
    const auto object = parseObject(text);
    if (!object) return std::nullopt;
    const auto id = idOf(*object);
    if (!id) return std::nullopt;
    Reply reply;
    reply.id = *id;
    const auto error = object->find("error");
    const auto version = object->find("version");
    // True when both keys are there or neither is.
    if ((error == object->end()) == (version == object->end())) return std::nullopt;
    if (error != object->end()) {
        if (error->is_string()) {
            reply.error = error->get<std::string>();
        } else if (!error->is_null()) {
            return std::nullopt;
        }
        return reply;
    }
    if (!version->is_number_integer()) return std::nullopt;
    reply.version = version->get<std::int64_t>();
    return reply;
}

}  // namespace velmar::awake::protocol
