#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "engine/tts-luxtts/luxtts_g2p.h"
#include "tests/support/temp_dir.h"

namespace coravox::luxttstest {

// A small hand-made English pronunciation data set in the converter's two file formats: a
// lexicon of a few dozen rows (with clause variants, "Read"/"read" as two keys, the letters'
// words) compressed as raw DEFLATE, and an aux JSON with letter names a-z, small flag sets,
// homographs ("read", "record") and phrases. Phoneme strings are espeak-style IPA with "ˈ"/"ˌ".
struct LuxTtsG2pFixtureFiles {
    std::filesystem::path lexicon;  // <folder>/luxtts_en_us_lexicon.tsv.zz
    std::filesystem::path aux;      // <folder>/luxtts_en_us_g2p_aux.json
};

// The decompressed lexicon text and the aux JSON text, for tests that vary them.
std::string luxTtsFixtureLexiconText();
std::string luxTtsFixtureAuxJson();

// Writes both files into `folder` (created when missing) under the bundled file names.
LuxTtsG2pFixtureFiles writeLuxTtsG2pFixture(const std::filesystem::path& folder);

// Writes the fixture into `folder` and loads it.
LuxTtsG2p loadLuxTtsG2pFixture(const std::filesystem::path& folder);

// A converter loaded from a lexicon text (compressed on the way) and an aux JSON text, both
// written into a temporary folder of its own; tests keep one for a whole suite.
class LuxTtsLoadedG2p {
public:
    LuxTtsLoadedG2p(std::string_view lexiconText, std::string_view auxJson);
    // The hand-made fixture.
    LuxTtsLoadedG2p();
    const LuxTtsG2p& g2p() const { return g2p_; }

private:
    testsupport::TempDir folder_;
    LuxTtsG2p g2p_;
};

}  // namespace coravox::luxttstest
