/*
 * Derives the language codes for the services from the session's primary and secondary languages.
 */
#include "core/wire/stt_session_config.h"

#include "platform/text/text.h"

namespace velmar {

std::vector<std::string> STTSessionConfig::languageCodes() const {
    std::vector<std::string> codes{platform::text::prefixGraphemes(language, 2)};
    for (const auto& code : secondaryLanguages) {
        // front() is valid even for an empty language, which still adds an entry.
        if (code != codes.front()) codes.push_back(code);
    }
    return codes;
}

}  // namespace velmar
