#pragma once

#include <optional>
#include <ostream>
#include <string>

namespace velmar {

// What a text insertion did: the method's raw value ("empty" for empty text), and whether the
// text was seen to land (absent when that could not be observed).
struct InsertionResult {
    std::string method;
    std::optional<bool> confirmed;

    bool operator==(const InsertionResult&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const InsertionResult& result) {
    return out << "(" << result.method << ", "
               << (result.confirmed ? (*result.confirmed ? "true" : "false") : "absent") << ")";
}

}  // namespace velmar
