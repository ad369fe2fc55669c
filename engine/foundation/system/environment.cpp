/*
 * Supplies the two sources of environment variables, one asking the process at each lookup and one
 * answering from a map it owns.
 */
#include "engine/foundation/system/environment.h"

#include <cstdlib>
#include <utility>

namespace coravox {

const Environment& processEnvironment() {
    static const Environment environment = [](std::string_view name) -> std::optional<std::string> {
        // getenv needs a terminated string, which a string_view does not promise, hence the copy.
        const std::string key(name);
        if (const char* value = std::getenv(key.c_str())) return std::string(value);
        return std::nullopt;
    };
    return environment;
}

Environment fixedEnvironment(std::map<std::string, std::string, std::less<>> variables) {
    return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
        if (const auto found = variables.find(name); found != variables.end()) return found->second;
        return std::nullopt;
    };
}

}  // namespace coravox
