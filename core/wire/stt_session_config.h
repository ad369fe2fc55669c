#pragma once

#include <string>
#include <vector>

#include "core/wire/session_context.h"

namespace velmar {

// How one recognition session is set up; built by the controller at arming.
struct STTSessionConfig {
    std::string model;     // may be empty
    std::string language;  // primary code; services needing two letters take the first two
    std::vector<std::string> secondaryLanguages;  // used unchanged; "en" means English phrases
    int sampleRate = 0;    // Hz of the PCM that will be sent
    std::vector<std::string> keyterms;  // most important first
    SessionContext context;

    // The codes sent to the services: the first two characters of `language`,
    // then every secondary code that differs from it, duplicates kept.
    std::vector<std::string> languageCodes() const;

    bool operator==(const STTSessionConfig&) const = default;
};

}  // namespace velmar
