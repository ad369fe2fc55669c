#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// HTTP header fields in the order they were added. Names compare without regard to ASCII case;
// a name may occur more than once (add), or be kept once (set).
class HttpHeaders {
public:
    using Field = std::pair<std::string, std::string>;

    HttpHeaders() = default;
    HttpHeaders(std::initializer_list<Field> fields);

    // Replaces every field of that name with one field, kept where the first one stood.
    void set(std::string_view name, std::string_view value);
    void add(std::string_view name, std::string_view value);
    void remove(std::string_view name);

    // The first value of that name.
    std::optional<std::string> get(std::string_view name) const;
    bool contains(std::string_view name) const { return get(name).has_value(); }

    std::size_t size() const { return fields_.size(); }
    bool empty() const { return fields_.empty(); }
    std::vector<Field>::const_iterator begin() const { return fields_.begin(); }
    std::vector<Field>::const_iterator end() const { return fields_.end(); }

    friend bool operator==(const HttpHeaders&, const HttpHeaders&) = default;

private:
    std::vector<Field> fields_;
};

// Whether two header names are the same name (ASCII case ignored).
bool sameHeaderName(std::string_view a, std::string_view b);

// Whether a header carries a credential: "Authorization", "Proxy-Authorization", the API-key
// headers of the language-model services ("x-api-key", "x-goog-api-key") and cookies. Such a
// header is never logged and never follows a redirect to another origin.
bool isSecretHeader(std::string_view name);

}  // namespace platform
