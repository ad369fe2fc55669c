#include "platform/json/json_decoding.h"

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

void throwNested(std::string_view key, const nlohmann::json::exception& error) {
    throw nlohmann::json::type_error::create(302, quoted(key) + ": " + error.what(), nullptr);
}

}  // namespace platform::json_detail
