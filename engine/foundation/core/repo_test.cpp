/*
 * Checks the repository tables in two ways. Some tests state rules that the rows must obey, such
 * as unique local folders or the hub path being the start of the id; another compares every column
 * with a second, written-out copy of the table. A change to a row therefore has to be made in that
 * copy too, and a wrong edit in just one place fails. The remaining tests cover the sharing of hub
 * repositories, exact matching of raw texts and the encoder precisions.
 */
#include "engine/foundation/core/repo.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace coravox {
namespace {

// Removes every "-coreml", wherever it stands: "silero-vad-coreml" becomes "silero-vad". The match
// is case-sensitive, so a name ending in "-CoreML" comes back unchanged.
std::string withoutCoreml(std::string_view text) {
    std::string result(text);
    // The 7 is the length of "-coreml". Each pass searches again from the start of a shorter text,
    // so the loop ends once nothing is found.
    for (std::size_t at; (at = result.find("-coreml")) != std::string::npos;) result.erase(at, 7);
    return result;
}

TEST(RepoTest, RawValuesAndLookup) {
    const auto cases = allCases<Repo>();
    // Changes with every case added or removed; together with the first and last case below it
    // fixes the extent of the list.
    ASSERT_EQ(cases.size(), 49u);
    EXPECT_EQ(cases.front(), Repo::cuaS1Forms);
    EXPECT_EQ(cases.back(), Repo::chatterboxNano);
    EXPECT_EQ(fromRaw<Repo>("Quarnel/kokoro-82m-coreml"), Repo::kokoro);
    EXPECT_EQ(fromRaw<Repo>("Quarnel/kokoro-82m-coreml/ANE"), Repo::kokoroAne);
    // Three cases live in this hub repository, but each id ends in a sub-folder, so the bare
    // repository belongs to none of them.
    EXPECT_FALSE(fromRaw<Repo>("Quarnel/parakeet-realtime-eou-120m-coreml"));
    EXPECT_FALSE(fromRaw<Repo>("quarnel/parakeet-redux-coreml"));
    EXPECT_FALSE(fromRaw<Repo>("Quarnel/ls-eend-coreml"));
    EXPECT_EQ(rawValue(Repo::parakeetRedux), "Quarnel/parakeet-redux-coreml");
    EXPECT_EQ(rawValue(Repo::nemotronMultilingual), "Quarnel/Nemotron-3.5-ASR-Streaming-Multilingual-0.6b-CoreML");
}

// Rules that hold for every row, whatever its values, so a newly added case is checked without
// being named here.
TEST(RepoTest, TableInvariants) {
    // Collects the local folders in the loop, first to find duplicates and afterwards to compare
    // each with the others.
    std::set<std::string_view> folders;
    for (Repo repo : allCases<Repo>()) {
        const std::string_view raw = rawValue(repo);
        // Stops the test on failure, because the checks below count on the prefix being exactly 8
        // characters long.
        ASSERT_TRUE(raw.starts_with("Quarnel/")) << raw;
        EXPECT_EQ(name(repo), raw.substr(8));
        // Searching from position 8 skips the slash after the owner. For the id of lseendAmi the
        // next slash is at 22, and the first 22 characters are the hub repository. Without a
        // second slash the result is npos, and substr then returns the whole id.
        const auto secondSlash = raw.find('/', 8);
        EXPECT_EQ(remotePath(repo), raw.substr(0, secondSlash)) << raw;
        // insert reports false in second when the folder is already there. Two cases with one
        // folder would mix their files on disk.
        EXPECT_TRUE(folders.insert(folderName(repo)).second) << folderName(repo);
        // One direction only: a case without a sub-folder must have a plain id. The text after the
        // second slash is not compared with subPath, because the nemotronStreaming cases differ
        // there.
        if (!subPath(repo)) {
            EXPECT_EQ(secondSlash, std::string_view::npos) << raw;
        }
        EXPECT_EQ(revision(repo), repo == Repo::diarizer ? "df2625ac79a7ac6b65ad868fee6d80f320da4232" : "main");
    }
    // No local folder lies inside another case's folder.
    for (std::string_view a : folders) {
        // Compares every ordered pair, so nesting is found whichever of the two is the outer
        // folder.
        for (std::string_view b : folders) {
            if (a != b) {
                // The added slash limits the match to whole path parts: "kokoro" is the start of
                // "kokoro-82m-coreml/ANE" as text, but not its parent folder. The copy into
                // std::string is there because a string_view has no operator+ in this use.
                EXPECT_FALSE(b.starts_with(std::string(a) + "/")) << a << " " << b;
            }
        }
    }
    // Cases whose local folder follows from the name; others, such as parakeetJa, have a folder of
    // their own choosing and are checked by value below.
    for (Repo repo : {Repo::vad, Repo::parakeetV3, Repo::parakeetRedux, Repo::diarizer, Repo::canary1bV2,
                      Repo::chatterboxNano, Repo::multilingualG2p}) {
        EXPECT_EQ(folderName(repo), withoutCoreml(name(repo)));
    }
}

// Spot checks where the paths do not follow from one another: a sub-folder that differs from the
// end of the id, a local folder that keeps "-coreml", and shortened local names.
TEST(RepoTest, SubFoldersAndLocalFolders) {
    EXPECT_EQ(remotePath(Repo::nemotronStreaming560), "Quarnel/nemotron-speech-streaming-en-0.6b-coreml");
    EXPECT_EQ(subPath(Repo::nemotronStreaming560), "nemotron_coreml_560ms");
    EXPECT_EQ(folderName(Repo::nemotronStreaming560), "nemotron-streaming/560ms");
    EXPECT_FALSE(subPath(Repo::kokoro));
    EXPECT_EQ(folderName(Repo::kokoro), "kokoro");
    EXPECT_EQ(subPath(Repo::lseendAmi), "optimized/ami");
    EXPECT_EQ(folderName(Repo::parakeetCtc06b), "parakeet-ctc-0.6b-coreml");
    EXPECT_EQ(folderName(Repo::parakeetJa), "parakeet-ja");
    EXPECT_EQ(folderName(Repo::nemotronMultilingual), "nemotron-multilingual");
    EXPECT_EQ(subPath(Repo::styletts2), "iteration_3/compiled");
    EXPECT_EQ(encoderFileName(ParakeetEncoderPrecision::int8V2), "Encoder_v2.mlmodelc");
    EXPECT_EQ(fromRaw<ParakeetEncoderPrecision>("int8-v2"), ParakeetEncoderPrecision::int8V2);
}

// The expected values for one case. Unlike the row type behind the lookups it also holds the raw
// value, so one row covers both tables.
struct RepoRow {
    Repo repo;
    std::string_view raw;
    std::string_view remote;
    std::optional<std::string_view> sub;
    std::string_view folder;
    std::string_view revision;
};

// Keeps the one row with a pinned commit easy to spot among the others.
constexpr std::string_view kMain = "main";

// The whole table, in case order.
const std::vector<RepoRow>& repoTable() {
    // Built on the first call and kept until the program ends, so the returned reference and
    // references to its rows stay valid.
    static const std::vector<RepoRow> rows{
        {Repo::cuaS1Forms, "Quarnel/riz-o1-zarod-coreml", "Quarnel/riz-o1-zarod-coreml", std::nullopt, "riz-o1-zarod", kMain},
        {Repo::vad, "Quarnel/silero-vad-coreml", "Quarnel/silero-vad-coreml", std::nullopt, "silero-vad", kMain},
        {Repo::localVqe, "Quarnel/localvqe-coreml", "Quarnel/localvqe-coreml", std::nullopt, "localvqe", kMain},
        {Repo::parakeetV3, "Quarnel/parakeet-tdt-0.6b-v3-coreml", "Quarnel/parakeet-tdt-0.6b-v3-coreml", std::nullopt, "parakeet-tdt-0.6b-v3", kMain},
        {Repo::parakeetRedux, "Quarnel/parakeet-redux-coreml", "Quarnel/parakeet-redux-coreml", std::nullopt, "parakeet-redux", kMain},
        {Repo::parakeetUltra, "Quarnel/parakeet-ultra-coreml", "Quarnel/parakeet-ultra-coreml", std::nullopt, "parakeet-ultra", kMain},
        {Repo::phonon2, "Quarnel/phonon-2-coreml", "Quarnel/phonon-2-coreml", std::nullopt, "phonon-2", kMain},
        {Repo::parakeetV2, "Quarnel/parakeet-tdt-0.6b-v2-coreml", "Quarnel/parakeet-tdt-0.6b-v2-coreml", std::nullopt, "parakeet-tdt-0.6b-v2", kMain},
        {Repo::parakeetCtc110m, "Quarnel/parakeet-ctc-110m-coreml", "Quarnel/parakeet-ctc-110m-coreml", std::nullopt, "parakeet-ctc-110m-coreml", kMain},
        {Repo::parakeetCtc06b, "Quarnel/parakeet-ctc-0.6b-coreml", "Quarnel/parakeet-ctc-0.6b-coreml", std::nullopt, "parakeet-ctc-0.6b-coreml", kMain},
        {Repo::senseVoiceSmall, "Quarnel/sensevoice-small-coreml", "Quarnel/sensevoice-small-coreml", std::nullopt, "sensevoice-small", kMain},
        {Repo::campPlus, "Quarnel/campplus-coreml", "Quarnel/campplus-coreml", std::nullopt, "campplus", kMain},
        {Repo::fsmnVad, "Quarnel/fsmn-vad-coreml", "Quarnel/fsmn-vad-coreml", std::nullopt, "fsmn-vad", kMain},
        {Repo::paraformerLargeZh, "Quarnel/paraformer-large-zh-coreml", "Quarnel/paraformer-large-zh-coreml", std::nullopt, "paraformer-large-zh", kMain},
        {Repo::parakeetJa, "Quarnel/parakeet-0.6b-ja-coreml", "Quarnel/parakeet-0.6b-ja-coreml", std::nullopt, "parakeet-ja", kMain},
        {Repo::parakeetEou160, "Quarnel/parakeet-realtime-eou-120m-coreml/160ms", "Quarnel/parakeet-realtime-eou-120m-coreml", "160ms", "parakeet-eou-streaming/160ms", kMain},
        {Repo::parakeetEou320, "Quarnel/parakeet-realtime-eou-120m-coreml/320ms", "Quarnel/parakeet-realtime-eou-120m-coreml", "320ms", "parakeet-eou-streaming/320ms", kMain},
        {Repo::parakeetEou1280, "Quarnel/parakeet-realtime-eou-120m-coreml/1280ms", "Quarnel/parakeet-realtime-eou-120m-coreml", "1280ms", "parakeet-eou-streaming/1280ms", kMain},
        {Repo::nemotronStreaming2240, "Quarnel/nemotron-speech-streaming-en-0.6b-coreml/2240ms", "Quarnel/nemotron-speech-streaming-en-0.6b-coreml", "nemotron_coreml_2240ms", "nemotron-streaming/2240ms", kMain},
        {Repo::nemotronStreaming1120, "Quarnel/nemotron-speech-streaming-en-0.6b-coreml/1120ms", "Quarnel/nemotron-speech-streaming-en-0.6b-coreml", "nemotron_coreml_1120ms", "nemotron-streaming/1120ms", kMain},
        {Repo::nemotronStreaming560, "Quarnel/nemotron-speech-streaming-en-0.6b-coreml/560ms", "Quarnel/nemotron-speech-streaming-en-0.6b-coreml", "nemotron_coreml_560ms", "nemotron-streaming/560ms", kMain},
        {Repo::parakeetUnified, "Quarnel/parakeet-unified-en-0.6b-coreml", "Quarnel/parakeet-unified-en-0.6b-coreml", std::nullopt, "parakeet-unified-en-0.6b", kMain},
        {Repo::nemotronMultilingual, "Quarnel/Nemotron-3.5-ASR-Streaming-Multilingual-0.6b-CoreML", "Quarnel/Nemotron-3.5-ASR-Streaming-Multilingual-0.6b-CoreML", std::nullopt, "nemotron-multilingual", kMain},
        {Repo::diarizer, "Quarnel/speaker-diarization-coreml", "Quarnel/speaker-diarization-coreml", std::nullopt, "speaker-diarization", "df2625ac79a7ac6b65ad868fee6d80f320da4232"},
        {Repo::kokoro, "Quarnel/kokoro-82m-coreml", "Quarnel/kokoro-82m-coreml", std::nullopt, "kokoro", kMain},
        {Repo::kokoroAne, "Quarnel/kokoro-82m-coreml/ANE", "Quarnel/kokoro-82m-coreml", "ANE", "kokoro-82m-coreml/ANE", kMain},
        {Repo::kokoroAneZh, "Quarnel/kokoro-82m-coreml/ANE-zh", "Quarnel/kokoro-82m-coreml", "ANE-zh", "kokoro-82m-coreml/ANE-zh", kMain},
        {Repo::kokoroAneJa, "Quarnel/kokoro-82m-coreml/ANE-ja", "Quarnel/kokoro-82m-coreml", "ANE-ja", "kokoro-82m-coreml/ANE-ja", kMain},
        {Repo::sortformer, "Quarnel/diar-streaming-sortformer-coreml", "Quarnel/diar-streaming-sortformer-coreml", std::nullopt, "sortformer", kMain},
        {Repo::nemotron3Diarization, "Quarnel/nemotron-3-diarization-coreml", "Quarnel/nemotron-3-diarization-coreml", std::nullopt, "nemotron-3-diarization", kMain},
        {Repo::lseendAmi, "Quarnel/ls-eend-coreml/optimized/ami", "Quarnel/ls-eend-coreml", "optimized/ami", "ls-eend/ami", kMain},
        {Repo::lseendCallHome, "Quarnel/ls-eend-coreml/optimized/ch", "Quarnel/ls-eend-coreml", "optimized/ch", "ls-eend/ch", kMain},
        {Repo::lseendDihard2, "Quarnel/ls-eend-coreml/optimized/dih2", "Quarnel/ls-eend-coreml", "optimized/dih2", "ls-eend/dih2", kMain},
        {Repo::lseendDihard3, "Quarnel/ls-eend-coreml/optimized/dih3", "Quarnel/ls-eend-coreml", "optimized/dih3", "ls-eend/dih3", kMain},
        {Repo::pocketTts, "Quarnel/pocket-tts-coreml", "Quarnel/pocket-tts-coreml", std::nullopt, "pocket-tts", kMain},
        {Repo::multilingualG2p, "Quarnel/charsiu-g2p-byt5-coreml", "Quarnel/charsiu-g2p-byt5-coreml", std::nullopt, "charsiu-g2p-byt5", kMain},
        {Repo::parakeetTdtCtc110m, "Quarnel/parakeet-tdt-ctc-110m-coreml", "Quarnel/parakeet-tdt-ctc-110m-coreml", std::nullopt, "parakeet-tdt-ctc-110m", kMain},
        {Repo::cohereTranscribeCoreml, "Quarnel/cohere-transcribe-03-2026-coreml/q8", "Quarnel/cohere-transcribe-03-2026-coreml", "q8", "cohere-transcribe/q8", kMain},
        {Repo::canary1bV2, "Quarnel/canary-1b-v2-coreml", "Quarnel/canary-1b-v2-coreml", std::nullopt, "canary-1b-v2", kMain},
        {Repo::styletts2, "Quarnel/StyleTTS-2-coreml/iteration_3/compiled", "Quarnel/StyleTTS-2-coreml", "iteration_3/compiled", "styletts2", kMain},
        {Repo::supertonic3, "Quarnel/supertonic-3-coreml", "Quarnel/supertonic-3-coreml", std::nullopt, "supertonic-3", kMain},
        {Repo::neuTts, "Quarnel/neutts-2e-coreml", "Quarnel/neutts-2e-coreml", std::nullopt, "neutts-2e", kMain},
        {Repo::luxtts, "Quarnel/luxtts-coreml", "Quarnel/luxtts-coreml", std::nullopt, "luxtts", kMain},
        {Repo::vozudodMicro, "Quarnel/vozudod-v2-coreml/micro", "Quarnel/vozudod-v2-coreml", "micro", "vozudod-v2-coreml/micro", kMain},
        {Repo::vozudodNano, "Quarnel/vozudod-v2-coreml/nano", "Quarnel/vozudod-v2-coreml", "nano", "vozudod-v2-coreml/nano", kMain},
        {Repo::ruradirInt8, "Quarnel/ruradir-8m-coreml/int8", "Quarnel/ruradir-8m-coreml", "int8", "ruradir-8m-coreml/int8", kMain},
        {Repo::ruradirFp32, "Quarnel/ruradir-8m-coreml/fp32", "Quarnel/ruradir-8m-coreml", "fp32", "ruradir-8m-coreml/fp32", kMain},
        {Repo::chatterbox, "Quarnel/chatterbox-multilingual-coreml", "Quarnel/chatterbox-multilingual-coreml", std::nullopt, "chatterbox-multilingual", kMain},
        {Repo::chatterboxNano, "Quarnel/chatterbox-nano-coreml", "Quarnel/chatterbox-nano-coreml", std::nullopt, "chatterbox-nano", kMain},
    };
    return rows;
}

// Compares every lookup with the written-out table, row by row. This finds values that satisfy the
// general rules but are wrong, such as a misspelt local folder.
TEST(RepoTest, EveryCaseHasItsRepositoryFoldersAndRevision) {
    const auto cases = allCases<Repo>();
    // Must stop the test when the sizes differ, because the loop uses one index for both lists.
    ASSERT_EQ(cases.size(), repoTable().size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const RepoRow& row = repoTable()[i];
        // Adds the id to every failure message of this round, so the checks below need no text of
        // their own.
        SCOPED_TRACE(row.raw);
        // The position matters as well as the content, since allCases promises the order of the
        // raw value table.
        EXPECT_EQ(cases[i], row.repo) << "position " << i;
        EXPECT_EQ(rawValue(row.repo), row.raw);
        // The way back from text to case; it would fail for the later of two cases with the same
        // raw value.
        EXPECT_EQ(fromRaw<Repo>(row.raw), row.repo);
        EXPECT_EQ(remotePath(row.repo), row.remote);
        // Compares two optionals: they are equal when both are empty or both hold the same text,
        // so an unexpected sub-folder fails just as a missing one does.
        EXPECT_EQ(subPath(row.repo), row.sub);
        EXPECT_EQ(folderName(row.repo), row.folder);
        EXPECT_EQ(revision(row.repo), row.revision);
    }
}

// The cases whose hub repository is their whole id, and those whose local
// folder is their name without "-coreml".
TEST(RepoTest, DerivedRulesHoldForTheirCases) {
    // For these cases the id has no sub-folder, so putting the owner back in front of the name
    // must give the hub repository.
    for (Repo repo : {Repo::cuaS1Forms, Repo::vad, Repo::localVqe, Repo::parakeetV3, Repo::parakeetRedux,
                      Repo::parakeetUltra, Repo::phonon2, Repo::parakeetV2, Repo::senseVoiceSmall, Repo::campPlus,
                      Repo::fsmnVad, Repo::paraformerLargeZh, Repo::parakeetJa, Repo::parakeetUnified,
                      Repo::diarizer, Repo::kokoro, Repo::nemotron3Diarization, Repo::pocketTts,
                      Repo::multilingualG2p, Repo::canary1bV2, Repo::supertonic3, Repo::neuTts, Repo::luxtts,
                      Repo::chatterbox, Repo::chatterboxNano}) {
        EXPECT_EQ(remotePath(repo), "Quarnel/" + std::string(name(repo))) << rawValue(repo);
        EXPECT_FALSE(subPath(repo)) << rawValue(repo);
    }
    // kokoro and parakeetJa are in the list above but not here: "kokoro-82m-coreml" without its
    // ending is "kokoro-82m", while the local folder is "kokoro".
    for (Repo repo : {Repo::cuaS1Forms, Repo::vad, Repo::localVqe, Repo::parakeetV3, Repo::parakeetRedux,
                      Repo::parakeetUltra, Repo::phonon2, Repo::parakeetV2, Repo::senseVoiceSmall, Repo::campPlus,
                      Repo::fsmnVad, Repo::paraformerLargeZh, Repo::parakeetUnified, Repo::diarizer,
                      Repo::nemotron3Diarization, Repo::pocketTts, Repo::multilingualG2p, Repo::canary1bV2,
                      Repo::neuTts, Repo::luxtts, Repo::chatterbox, Repo::chatterboxNano}) {
        EXPECT_EQ(folderName(repo), withoutCoreml(name(repo))) << rawValue(repo);
    }
    // "CoreML" is not "-coreml".
    EXPECT_EQ(name(Repo::nemotronMultilingual), "Nemotron-3.5-ASR-Streaming-Multilingual-0.6b-CoreML");
    // The name keeps the sub-folder, so it is not always a bare repository name.
    EXPECT_EQ(name(Repo::styletts2), "StyleTTS-2-coreml/iteration_3/compiled");
}

// Six hub repositories serve several cases; every other serves one.
TEST(RepoTest, SharedHubRepositories) {
    // Counts the cases for each hub repository; operator[] starts a new key at 0 before the
    // increment.
    std::map<std::string_view, std::size_t> casesPerRemote;
    for (Repo repo : allCases<Repo>()) ++casesPerRemote[remotePath(repo)];
    // The counts add up to 18 cases, so the other 31 of the 49 must each have a hub repository to
    // themselves. Adding a variant to a repository means changing its number here.
    const std::map<std::string_view, std::size_t> shared{
        {"Quarnel/parakeet-realtime-eou-120m-coreml", 3}, {"Quarnel/nemotron-speech-streaming-en-0.6b-coreml", 3},
        {"Quarnel/kokoro-82m-coreml", 4},                {"Quarnel/ls-eend-coreml", 4},
        {"Quarnel/vozudod-v2-coreml", 2},                {"Quarnel/ruradir-8m-coreml", 2},
    };
    for (const auto& [remote, count] : casesPerRemote) {
        // A repository that is not listed as shared is expected to have exactly one case, so a
        // wrongly copied hub path shows up as a count of 2.
        const auto expected = shared.find(remote);
        EXPECT_EQ(count, expected == shared.end() ? 1u : expected->second) << remote;
    }
}

// Text that is nearly an id must not be accepted: there is no trimming, no case folding and no
// match on a part.
TEST(RepoTest, RawValuesMatchWholeTextsOnly) {
    struct Case {
        std::string_view text;
        std::optional<Repo> repo;
    };
    // The long nemotron text is a real hub path made of remotePath and subPath, yet it gives none,
    // because the id of that case ends in "560ms". The last two rows show that neither a missing
    // owner nor an empty text finds a case.
    for (const Case& c : std::vector<Case>{
             {"Quarnel/parakeet-redux-coreml", Repo::parakeetRedux},
             {"quarnel/parakeet-redux-coreml", std::nullopt},
             {" Quarnel/parakeet-redux-coreml", std::nullopt},
             {"Quarnel/parakeet-redux-coreml ", std::nullopt},
             {"Quarnel/PARAKEET-REDUX-COREML", std::nullopt},
             {"Quarnel/ls-eend-coreml", std::nullopt},
             {"Quarnel/nemotron-speech-streaming-en-0.6b-coreml/nemotron_coreml_560ms", std::nullopt},
             {"parakeet-redux-coreml", std::nullopt},
             {"", std::nullopt},
         }) {
        EXPECT_EQ(fromRaw<Repo>(c.text), c.repo) << c.text;
    }
}

// Checks order, raw text and encoder folder of each precision together.
TEST(RepoTest, ParakeetEncoderPrecisions) {
    struct Case {
        ParakeetEncoderPrecision precision;
        std::string_view raw;
        std::string_view encoder;
    };
    // Listed in the order of the raw value table, because the loop compares by position.
    const std::vector<Case> table{
        {ParakeetEncoderPrecision::int8, "int8", "Encoder.mlmodelc"},
        {ParakeetEncoderPrecision::int8V2, "int8-v2", "Encoder_v2.mlmodelc"},
        {ParakeetEncoderPrecision::int4, "int4", "EncoderInt4.mlmodelc"},
    };
    const auto cases = allCases<ParakeetEncoderPrecision>();
    // Guards the indexing below and also fails when a precision is added without a row here.
    ASSERT_EQ(cases.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(cases[i], table[i].precision);
        EXPECT_EQ(rawValue(table[i].precision), table[i].raw);
        EXPECT_EQ(encoderFileName(table[i].precision), table[i].encoder);
    }
    // The hyphen and the lower-case letters are part of the raw value, so "int8v2" and "int8-V2"
    // are both rejected although they are close to "int8-v2".
    for (std::string_view text : {"int8v2", "INT8", "fp16", "int8-V2", ""}) {
        EXPECT_FALSE(fromRaw<ParakeetEncoderPrecision>(text)) << text;
    }
}

}  // namespace
}  // namespace coravox
