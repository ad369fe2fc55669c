#include "engine/foundation/environment.h"

#include <cstdlib>

namespace coravox {

Environment processEnvironment() {
    return [](std::string_view name) -> std::optional<std::string> {
        // getenv needs a terminated name.
        if (const char* value = std::getenv(std::string(name).c_str())) return std::string(value);
        return std::nullopt;
    };
}

}  // namespace coravox
