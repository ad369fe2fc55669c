/*
 * Checks how languageCodes() shortens the primary language and filters the secondary ones.
 */
#include "core/wire/stt_session_config.h"

#include <gtest/gtest.h>

namespace velmar {
namespace {

using Codes = std::vector<std::string>;

TEST(STTSessionConfig, LanguageCodes) {
    struct Row {
        std::string language;
        Codes secondary;
        Codes expected;
    };
    // "cs-CZ" becomes "cs", which drops the secondary "cs" but keeps "en-US" whole. "če" shows
    // that characters are counted, not bytes: "č" takes two in UTF-8.
    const Row rows[] = {
        {"cs-CZ", {"en", "cs", "en-US"}, {"cs", "en", "en-US"}},
        {"cs", {"en", "en"}, {"cs", "en", "en"}},
        {"", {"", "en", ""}, {"", "en"}},
        {"c", {"cs"}, {"c", "cs"}},
        {"cs_CZ", {}, {"cs"}},
        {"čeština", {"če"}, {"če"}},
    };
    for (const Row& row : rows) {
        STTSessionConfig config;
        config.language = row.language;
        config.secondaryLanguages = row.secondary;
        EXPECT_EQ(config.languageCodes(), row.expected) << row.language;
    }
}

}  // namespace
}  // namespace velmar
