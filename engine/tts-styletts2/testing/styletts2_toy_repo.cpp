/*
 * Turns lists of item names into test files, either written to disk or added to a loopback hub.
 * The name alone decides the form: a ".mlmodelc" ending gives a folder with one data file inside,
 * any other name gives a plain file. Disk writers and hub publishers take their bytes from the
 * same constant and the same content function, so an item reads the same from both. The public
 * write and publish functions add only the folder, repository or prefix, and nothing is kept
 * between calls.
 */
#include "engine/tts-styletts2/testing/styletts2_toy_repo.h"

#include "engine/hub/models/model_names.h"
#include "platform/files/file_access.h"

namespace coravox::styletts2test {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStyleTts2ToyBundleData = "synthetic";

// Looks at the name only, never at the disk, and the match is case-sensitive and must be at the
// very end: "X.mlmodelc/" counts as a plain file.
bool styleTts2ToyIsBundle(std::string_view item) { return item.ends_with(".mlmodelc"); }

// Callers sort out bundles first. The fallback puts the item's name in the text, so "a.txt" holds
// "a.txt synthetic" and two such files differ in their bytes.
std::string styleTts2ToyFileContent(std::string_view item) {
    if (item == kLexiconFile) return styleTts2ToyLexicon();
    if (item == ModelNames::G2P::vocabularyFile) return styleTts2ToyVocabulary();
    return std::string(item) + " synthetic";
}

// Each item as one hub file of `repository` at "main", under `prefix`.
std::vector<std::string> styleTts2ToyPublish(testsupport::LoopbackModelHub& hub, std::string_view repository,
                                             const std::vector<std::string>& items, std::string_view prefix) {
    std::vector<std::string> paths;
    for (const std::string& item : items) {
        std::string path = std::string(prefix) + item;
        std::string content;
        if (styleTts2ToyIsBundle(item)) {
            // A bundle is published as the file inside it, so the returned path names that file,
            // not the folder.
            path += "/" + std::string(kBundleDataFile);
            content = std::string(kStyleTts2ToyBundleData);
        } else {
            content = styleTts2ToyFileContent(item);
        }
        // The path is copied here because the next statement moves it into the hub file; swapping
        // the two would record a moved-from string.
        paths.push_back(path);
        hub.addFile(repository, "main", testsupport::HubFile::of(std::move(path), std::move(content)));
    }
    return paths;
}

}  // namespace

std::vector<std::string> styleTts2G2PItems() {
    return {std::string(ModelNames::G2P::encoderFile), std::string(ModelNames::G2P::decoderFile),
            std::string(ModelNames::G2P::vocabularyFile)};
}

std::vector<std::string> styleTts2DefaultItems() {
    namespace names = ModelNames::StyleTTS2;
    return {std::string(names::textEncoderFile),       std::string(names::bertFile),
            std::string(names::refEncoderFile),        std::string(names::fusedDiffusionSamplerFile),
            std::string(names::durationPredictorFile), std::string(names::fusedF0nHarSourceFile),
            std::string(names::decoderPreFile),        std::string(names::decoderUpsampleFile)};
}

std::vector<std::string> styleTts2BucketItems(std::int64_t t) {
    namespace names = ModelNames::StyleTTS2;
    // Any other size yields an empty list, not an error, so a loop over the result simply does
    // nothing.
    switch (t) {
    case 64: return {std::string(names::bertT64File), std::string(names::fusedDiffusionSamplerT64File)};
    case 128: return {std::string(names::bertT128File), std::string(names::fusedDiffusionSamplerT128File)};
    case 256: return {std::string(names::bertT256File), std::string(names::fusedDiffusionSamplerT256File)};
    default: return {};
    }
}

std::vector<std::string> styleTts2AllItems() {
    std::vector<std::string> items = styleTts2DefaultItems();
    // These sizes must match the cases of styleTts2BucketItems: a case not listed here is left
    // out, a size without a case adds nothing. With eight defaults the result has 8 + 3·2 = 14
    // names.
    for (std::int64_t t : {64, 128, 256}) {
        for (std::string& item : styleTts2BucketItems(t)) items.push_back(std::move(item));
    }
    return items;
}

std::string styleTts2ToyVocabulary() { return R"({"graphemes": ["a", "b"], "phonemes": ["a", "b"]})"; }

std::string styleTts2ToyLexicon() { return R"({"hello": ["h\u0259l\u02c8o\u028a"]})"; }

fs::path writeStyleTts2Items(const fs::path& folder, const std::vector<std::string>& items) {
    // Done before the loop, so an empty list still leaves the folder behind. Files already there
    // that are not in the list stay.
    fs::create_directories(folder);
    for (const std::string& item : items) {
        if (styleTts2ToyIsBundle(item)) {
            fs::create_directories(folder / item);
            platform::writeFileAtomically(folder / item / std::string(kBundleDataFile),
                                          std::string(kStyleTts2ToyBundleData));
        } else {
            platform::writeFileAtomically(folder / item, styleTts2ToyFileContent(item));
        }
    }
    return folder;
}

fs::path writeStyleTts2G2PAssets(const fs::path& modelsDirectory, const std::vector<std::string>& items) {
    return writeStyleTts2Items(modelsDirectory / std::string(kKokoroFolder), items);
}

fs::path writeStyleTts2Lexicon(const fs::path& modelsDirectory) {
    return writeStyleTts2Items(modelsDirectory / std::string(kKokoroFolder), {std::string(kLexiconFile)}) /
           std::string(kLexiconFile);
}

fs::path writeStyleTts2Defaults(const fs::path& modelsDirectory, const std::vector<std::string>& items) {
    return writeStyleTts2Items(modelsDirectory / std::string(kStyleTTS2Folder), items);
}

std::string styleTts2KokoroHubPath(std::string_view item) {
    std::string path(item);
    // Has to follow the same rule as styleTts2ToyPublish, which builds its paths separately;
    // otherwise expected and published paths drift apart.
    if (styleTts2ToyIsBundle(item)) path += "/" + std::string(kBundleDataFile);
    return path;
}

std::string styleTts2HubPath(std::string_view item) {
    return std::string(kStyleTTS2SubPath) + "/" + styleTts2KokoroHubPath(item);
}

std::vector<std::string> publishStyleTts2G2PAssets(testsupport::LoopbackModelHub& hub,
                                                   const std::vector<std::string>& items) {
    return styleTts2ToyPublish(hub, kKokoroRepository, items, "");
}

std::vector<std::string> publishStyleTts2Lexicon(testsupport::LoopbackModelHub& hub) {
    return styleTts2ToyPublish(hub, kKokoroRepository, {std::string(kLexiconFile)}, "");
}

std::vector<std::string> publishStyleTts2Repo(testsupport::LoopbackModelHub& hub,
                                              const std::vector<std::string>& items) {
    // The prefix needs its own trailing slash, since styleTts2ToyPublish joins prefix and item
    // without a separator.
    return styleTts2ToyPublish(hub, kStyleTTS2Repository, items, std::string(kStyleTTS2SubPath) + "/");
}

}  // namespace coravox::styletts2test
