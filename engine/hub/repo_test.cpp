/*
 * Pins the table behind the Repo enum: raw hub strings, the parts derived from them, and the local
 * folders. The first test fixes the size, the ends and exact lookup; the second walks the whole
 * table for rules that hold across cases; the third spells out cases whose folder or sub-path has
 * to be given by hand. A new case therefore has to satisfy the walk and raise the expected count.
 */
#include "engine/hub/repo.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace coravox {
namespace {

std::string withoutCoreml(std::string_view text) {
    std::string result(text);
    // Searches again from the start after each erase, so repeated suffixes go too. The match is
    // case-sensitive: "-CoreML" stays.
    for (std::size_t at; (at = result.find("-coreml")) != std::string::npos;) result.erase(at, 7);
    return result;
}

TEST(RepoTest, RawValuesAndLookup) {
    const auto cases = allCases<Repo>();
    // An assertion, so that front() and back() are never reached on an empty list. Those two also
    // tie the test to declaration order.
    ASSERT_EQ(cases.size(), 49u);
    EXPECT_EQ(cases.front(), Repo::cuaS1Forms);
    EXPECT_EQ(cases.back(), Repo::chatterboxNano);
    EXPECT_EQ(fromRaw<Repo>("Quarnel/kokoro-82m-coreml"), Repo::kokoro);
    EXPECT_EQ(fromRaw<Repo>("Quarnel/kokoro-82m-coreml/ANE"), Repo::kokoroAne);
    EXPECT_FALSE(fromRaw<Repo>("Quarnel/parakeet-realtime-eou-120m-coreml"));
    // Differs from the raw value of parakeetRedux only in its lower-case "q": lookup does not fold
    // case.
    EXPECT_FALSE(fromRaw<Repo>("quarnel/parakeet-redux-coreml"));
    EXPECT_FALSE(fromRaw<Repo>("Quarnel/ls-eend-coreml"));
    EXPECT_EQ(rawValue(Repo::parakeetRedux), "Quarnel/parakeet-redux-coreml");
    EXPECT_EQ(rawValue(Repo::nemotronMultilingual), "Quarnel/Nemotron-3.5-ASR-Streaming-Multilingual-0.6b-CoreML");
}

TEST(RepoTest, TableInvariants) {
    std::set<std::string_view> folders;
    for (Repo repo : allCases<Repo>()) {
        const std::string_view raw = rawValue(repo);
        // Stops the test on a mismatch, because the offsets of 8 below assume this prefix, which
        // is 8 characters long.
        ASSERT_TRUE(raw.starts_with("Quarnel/")) << raw;
        EXPECT_EQ(name(repo), raw.substr(8));
        // Searching from 8 skips the owner's slash. "Quarnel/kokoro-82m-coreml/ANE" has its second
        // slash at 25, so the remote path is the first 25 characters; with no second slash,
        // substr(0, npos) keeps the whole string.
        const auto secondSlash = raw.find('/', 8);
        EXPECT_EQ(remotePath(repo), raw.substr(0, secondSlash)) << raw;
        // insert reports false for a folder already in the set, so two cases sharing one local
        // folder fail here.
        EXPECT_TRUE(folders.insert(folderName(repo)).second) << folderName(repo);
        if (!subPath(repo)) {
            EXPECT_EQ(secondSlash, std::string_view::npos) << raw;
        }
        EXPECT_EQ(revision(repo), repo == Repo::diarizer ? "df2625ac79a7ac6b65ad868fee6d80f320da4232" : "main");
    }
    // No local folder lies inside another case's folder.
    for (std::string_view a : folders) {
        // The added "/" limits the match to whole path components: "a/b" lies inside "a", while
        // "a-b" does not.
        for (std::string_view b : folders) {
            if (a != b) {
                EXPECT_FALSE(b.starts_with(std::string(a) + "/")) << a << " " << b;
            }
        }
    }
    // A sample that follows the plain rule, folder equals name without "-coreml". It is no rule
    // for the whole table: kokoro and parakeetCtc06b below depart from it.
    for (Repo repo : {Repo::vad, Repo::parakeetV3, Repo::parakeetRedux, Repo::diarizer, Repo::canary1bV2,
                      Repo::chatterboxNano, Repo::multilingualG2p}) {
        EXPECT_EQ(folderName(repo), withoutCoreml(name(repo)));
    }
}

TEST(RepoTest, SubFoldersAndLocalFolders) {
    EXPECT_EQ(remotePath(Repo::nemotronStreaming560), "Quarnel/nemotron-speech-streaming-en-0.6b-coreml");
    EXPECT_EQ(subPath(Repo::nemotronStreaming560), "nemotron_coreml_560ms");
    // The local folder is neither the repository name nor the sub-path, so it can't be derived
    // from them.
    EXPECT_EQ(folderName(Repo::nemotronStreaming560), "nemotron-streaming/560ms");
    EXPECT_FALSE(subPath(Repo::kokoro));
    EXPECT_EQ(folderName(Repo::kokoro), "kokoro");
    EXPECT_EQ(subPath(Repo::lseendAmi), "optimized/ami");
    // Keeps the "-coreml" that the plain rule would strip.
    EXPECT_EQ(folderName(Repo::parakeetCtc06b), "parakeet-ctc-0.6b-coreml");
    EXPECT_EQ(folderName(Repo::parakeetJa), "parakeet-ja");
    EXPECT_EQ(folderName(Repo::nemotronMultilingual), "nemotron-multilingual");
    EXPECT_EQ(subPath(Repo::styletts2), "iteration_3/compiled");
    EXPECT_EQ(encoderFileName(ParakeetEncoderPrecision::int8V2), "Encoder_v2.mlmodelc");
    EXPECT_EQ(fromRaw<ParakeetEncoderPrecision>("int8-v2"), ParakeetEncoderPrecision::int8V2);
}

}  // namespace
}  // namespace coravox
