/*
 * Parses JSON text under a nesting limit and builds the exceptions that the decoding templates
 * throw. The depth check runs inside the parse, so a document that is too deep is abandoned at the
 * container that crosses the limit, before the rest is read.
 */
#include "platform/json/json_decoding.h"

#include <algorithm>
#include <climits>

namespace platform {

nlohmann::json parseBoundedJson(std::string_view text, std::size_t maxDepth) {
    // The clamp comes before the cast: a huge size_t could otherwise turn negative, and even the
    // outermost container would be refused.
    const int limit = static_cast<int>(std::min<std::size_t>(maxDepth, INT_MAX));
    // The callback sees how many containers are open around the one that starts.
    const nlohmann::json::parser_callback_t guard = [limit](int depth, nlohmann::json::parse_event_t event,
                                                            nlohmann::json&) {
        const bool opens = event == nlohmann::json::parse_event_t::object_start ||
                           event == nlohmann::json::parse_event_t::array_start;
        // The outermost container starts at depth 0. With a limit of 2, the third bracket of
        // "[[[]]]" arrives with depth 2 and throws.
        if (opens && depth >= limit) {
            throw nlohmann::json::out_of_range::create(
                406, "JSON nested deeper than " + std::to_string(limit) + " levels", nullptr);
        }
        return true;
    };
    return nlohmann::json::parse(text, guard);
}

}  // namespace platform

namespace platform::json_detail {

namespace {

std::string quoted(std::string_view key) {
    return "member \"" + std::string(key) + "\"";
}

}  // namespace

void throwWrongType(std::string_view key, std::string_view expected, const nlohmann::json& value) {
    throw nlohmann::json::type_error::create(
        302, quoted(key) + " must be " + std::string(expected) + ", but is " + value.type_name(), &value);
}

// A type_error despite the function's name, so out_of_range from the member helpers' own checks
// still means a missing member.
void throwOutOfRange(std::string_view key, const nlohmann::json& value) {
    throw nlohmann::json::type_error::create(
        302, quoted(key) + " must be a whole number that fits its integer type, but is " + value.dump(), &value);
}

void throwMissing(std::string_view key) {
    throw nlohmann::json::out_of_range::create(403, quoted(key) + " is missing", nullptr);
}

void throwNotObject(const nlohmann::json& object) {
    throw nlohmann::json::type_error::create(
        302, std::string("expected an object, but is ") + object.type_name(), &object);
}

// Any json exception from a from_json leaves as a type_error, with the inner text kept after the
// member's name.
void throwNested(std::string_view key, const nlohmann::json::exception& error) {
    throw nlohmann::json::type_error::create(302, quoted(key) + ": " + error.what(), nullptr);
}

}  // namespace platform::json_detail
