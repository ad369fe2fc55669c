#pragma once

#include <map>
#include <optional>
#include <string>

namespace velmar {

// Where the application's own failure events go (kind, message, optional fingerprint, a small
// text context). Reporting never fails towards the caller. Main thread.
class ErrorReporting {
public:
    virtual ~ErrorReporting() = default;

    virtual void report(const std::string& kind, const std::string& message,
                        const std::optional<std::string>& fingerprint = std::nullopt,
                        const std::map<std::string, std::string>& context = {}) = 0;
};

}  // namespace velmar
