/*
 * Checks the word sets through one table: each row names a set, the words it must hold and words
 * it must not. The helper functions are not exercised here.
 */
#include "text-normalisation/tn/en/electronic_words.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string_view>

namespace textproc::tn::en::electronic_words {
namespace {

TEST(ElectronicWordsTest, SetsHoldExactlyTheirLowerCaseWords) {
    const struct {
        const char* name;
        // A pointer to the accessor, not the set itself, so that the loop can call it twice and
        // compare addresses.
        const WordSet& (*set)();
        std::initializer_list<std::string_view> members;
        // Near misses: other case, stray punctuation or spaces, and words cut short or run on.
        std::initializer_list<std::string_view> strangers;
    } cases[] = {
        {"protocol", PROTOCOL_WORDS, {"http", "https", "www", "ftp"}, {"HTTP", "Www", "file", "http:", " www"}},
        {"generic", GENERIC_TLDS,
         {"com", "org", "net", "edu", "gov", "mil", "int", "info", "biz", "io"},
         {"COM", "com.", "co", "xyz", "uk"}},
        {"country", COUNTRY_TLDS,
         {"de", "fr", "it", "sm", "uk", "us", "ca", "au", "jp", "cn", "ru", "es", "nl", "se", "no", "fi", "dk", "pl",
          "br", "in", "mx", "kr", "ch", "at", "be", "pt", "gr", "ie", "cz", "hu", "ro", "tr", "za", "nz", "sg", "hk"},
         {"co", "UK", "uk.", " uk", "com", "gb"}},
        {"brand", BRAND_WORDS, {"nvidia", "cuda", "dgx", "rtx", "basepod"}, {"NVIDIA", "nvidiadgx", "drive"}},
        {"file extension", FILE_EXTENSIONS,
         {"html", "htm", "xml", "css", "json", "php", "asp", "sql"},
         {"HTML", "jpg", "jpeg", "js", ".html"}},
        {"segment", SEGMENT_WORDS,
         {"drive", "sim", "early", "access", "program", "rtx", "developer", "basepod", "cuda", "cv", "enterprise",
          "services", "nvidia", "dgx", "pro", "help"},
         {"developerx", "programs", "service", "RTX", "c", "s", ""}},
    };
    for (const auto& c : cases) {
        const WordSet& set = c.set();
        EXPECT_EQ(&set, &c.set()) << c.name;  // built once, the same set afterwards
        // Equal size together with every member found proves that the set has no extra word. This
        // needs a member list without repeats, and a word added to a set must be added to its row
        // too.
        EXPECT_EQ(set.size(), c.members.size()) << c.name;
        for (auto word : c.members) EXPECT_TRUE(set.contains(word)) << c.name << ": " << word;
        for (auto word : c.strangers) EXPECT_FALSE(set.contains(word)) << c.name << ": \"" << word << '"';
    }
}

}  // namespace
}  // namespace textproc::tn::en::electronic_words
