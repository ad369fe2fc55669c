#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velmar {

// The standard user-defaults domain as the stores use it: typed values under text keys. A JSON
// value keeps its kind, so a stored Boolean is told apart from a number or a text.
class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    virtual std::optional<nlohmann::json> value(std::string_view key) const = 0;
    virtual void setValue(std::string_view key, nlohmann::json value) = 0;
    virtual void removeValue(std::string_view key) = 0;
};

// Values that live as long as the object; for tests and for runs that keep nothing.
class InMemoryUserDefaults final : public UserDefaults {
public:
    std::optional<nlohmann::json> value(std::string_view key) const override;
    void setValue(std::string_view key, nlohmann::json value) override;
    void removeValue(std::string_view key) override;

private:
    std::map<std::string, nlohmann::json, std::less<>> values_;
};

}  // namespace velmar
