#pragma once

// Header-only: the library glob takes every .cpp.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/stores/user_defaults.h"

namespace velmar::settingstest {

// Defaults in memory that remember every write made through the interface, in order. `seed`
// stores a value without recording it, as if an earlier run had written it.
class RecordingDefaults final : public UserDefaults {
public:
    using Write = std::pair<std::string, nlohmann::json>;

    std::optional<nlohmann::json> value(std::string_view key) const override { return values_.value(key); }
    void setValue(std::string_view key, nlohmann::json value) override {
        writes_.emplace_back(std::string(key), value);
        values_.setValue(key, std::move(value));
    }
    void removeValue(std::string_view key) override {
        writes_.emplace_back(std::string(key), nlohmann::json());
        values_.removeValue(key);
    }

    void seed(std::string_view key, nlohmann::json value) { values_.setValue(key, std::move(value)); }
    const std::vector<Write>& writes() const { return writes_; }
    int writesTo(std::string_view key) const {
        int count = 0;
        for (const Write& write : writes_) count += write.first == key ? 1 : 0;
        return count;
    }
    void clearWrites() { writes_.clear(); }

private:
    InMemoryUserDefaults values_;
    std::vector<Write> writes_;
};

}  // namespace velmar::settingstest
