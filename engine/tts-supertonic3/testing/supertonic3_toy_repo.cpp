/*
 * Builds a small imitation of the model repository, either as files on disk or as entries on a
 * loopback hub. Everything starts from lists of relative item names: an item ending in .mlmodelc
 * stands for a folder with one data file, any other item for a single file. Both destinations take
 * their bytes from the same constant and the same content function, so a downloaded file can be
 * compared with a locally written one. Voice numbers are derived from the voice alone, which lets
 * a test compute the expected values without parsing the JSON.
 */
#include "engine/tts-supertonic3/testing/supertonic3_toy_repo.h"

#include <charconv>
#include <cstddef>
#include <system_error>
#include <utility>

#include "engine/foundation/core/raw_value_enum.h"
#include "engine/hub/models/model_names.h"
#include "platform/files/file_access.h"

namespace coravox::supertonic3test {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSupertonic3ToyBundleData = "synthetic";
// Rows times width fixes how many numbers a style holds: 50 · 256 = 12800 here and 8 · 16 = 128
// for the smaller one. The value functions and the JSON writer must use the same pair, since the
// writer indexes by it.
constexpr std::size_t kSupertonic3ToyTtlRows = 50;
constexpr std::size_t kSupertonic3ToyTtlWidth = 256;
constexpr std::size_t kSupertonic3ToyDpRows = 8;
constexpr std::size_t kSupertonic3ToyDpWidth = 16;

bool supertonic3ToyIsBundle(std::string_view item) { return item.ends_with(".mlmodelc"); }

// The position among all cases seeds the voice's numbers, so reordering the cases changes the
// generated styles.
std::size_t supertonic3ToyVoiceIndex(Supertonic3Voice voice) {
    const auto voices = allCases<Supertonic3Voice>();
    for (std::size_t k = 0; k < voices.size(); ++k) {
        if (voices[k] == voice) return k;
    }
    return voices.size();
}

// A multiple of 1/256 in [−200/256, 200/256], stepping through the residues mod 401.
std::vector<float> supertonic3ToyValues(std::size_t count, std::size_t seed, std::size_t stride) {
    std::vector<float> values;
    values.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The conversion to a signed type comes before 200 is subtracted; in size_t a small
        // residue would wrap to a huge number. Seed 11 with stride 37 gives 11 then 48, hence
        // −189/256 and −152/256. As 401 is prime and neither stride used is a multiple of it,
        // values repeat only after 401 entries.
        const auto step = static_cast<std::int64_t>((seed + i * stride) % 401);
        // Dividing by a power of two keeps each value exact in a float, so tests can compare for
        // equality.
        values.push_back(static_cast<float>(step - 200) / 256.0F);
    }
    return values;
}

void supertonic3ToyAppendNumber(std::string& out, float value) {
    char buffer[32];
    // to_chars writes the shortest text that reads back as the same float and ignores the locale,
    // so the decimal mark is a point everywhere. It adds no terminator, which is why the end
    // pointer bounds the append.
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, written.ptr);
}

void supertonic3ToyAppendDims(std::string& out, const std::vector<std::int64_t>& dims) {
    out += '[';
    for (std::size_t k = 0; k < dims.size(); ++k) {
        if (k > 0) out += ", ";
        out += std::to_string(dims[k]);
    }
    out += ']';
}

// {"data": [[[…], …]], "dims": […], "type": "float32"} with `rows` rows of `width` numbers.
void supertonic3ToyAppendComponent(std::string& out, const std::vector<float>& values, std::size_t rows,
                                   std::size_t width, const std::vector<std::int64_t>& dims) {
    out += "{\"data\": [[";
    for (std::size_t r = 0; r < rows; ++r) {
        if (r > 0) out += ", ";
        out += '[';
        for (std::size_t c = 0; c < width; ++c) {
            if (c > 0) out += ',';
            // Values are row-major and must number at least rows · width.
            supertonic3ToyAppendNumber(out, values[r * width + c]);
        }
        out += ']';
    }
    out += "]], \"dims\": ";
    // The dims are written as passed in and are not checked against rows and width, so a caller
    // can produce a file whose declared shape disagrees with its data.
    supertonic3ToyAppendDims(out, dims);
    out += ", \"type\": \"float32\"}";
}

// Inverts supertonic3VoiceItem by building each voice's path and comparing, so the naming rule
// stays in one place. Nothing matches for the other items.
std::optional<Supertonic3Voice> supertonic3ToyVoiceOfItem(std::string_view item) {
    for (const Supertonic3Voice voice : allCases<Supertonic3Voice>()) {
        if (item == supertonic3VoiceItem(voice)) return voice;
    }
    return std::nullopt;
}

std::string supertonic3ToyFileContent(std::string_view item, const Supertonic3ToyContent& content) {
    if (item == ModelNames::Supertonic3::configFile) return supertonic3ToyConfigJson(content);
    if (item == ModelNames::Supertonic3::unicodeIndexerFile) return supertonic3ToyIndexerJson(content.indexerSize);
    if (const auto voice = supertonic3ToyVoiceOfItem(item)) return supertonic3ToyVoiceStyleJson(*voice, content);
    // Items without a format of their own get text that includes their name, so two different
    // items never share the same content.
    return std::string(item) + " synthetic";
}

}  // namespace

// Filters the required files by name prefix, so the variant rules stay with requiredFiles and are
// not repeated here.
std::vector<std::string> supertonic3EstimatorItems(const std::optional<std::string>& veVariant) {
    namespace names = ModelNames::Supertonic3;
    std::vector<std::string> items;
    for (const std::string& name : names::requiredFiles(veVariant)) {
        // "VectorEstimator.mlmodelc" and everything in "VectorEstimatorVariants/".
        if (name.starts_with(names::vectorEstimator)) items.push_back(name);
    }
    return items;
}

// Lists what one variant needs: three fixed bundles, the estimator items, then the two JSON files.
// Voices are left out and are written or published through their own functions.
std::vector<std::string> supertonic3ModelItems(const std::optional<std::string>& veVariant) {
    namespace names = ModelNames::Supertonic3;
    std::vector<std::string> items{std::string(names::textEncoderFile), std::string(names::durationPredictorFile),
                                   std::string(names::vocoderFile)};
    for (std::string& item : supertonic3EstimatorItems(veVariant)) items.push_back(std::move(item));
    items.emplace_back(names::configFile);
    items.emplace_back(names::unicodeIndexerFile);
    return items;
}

std::vector<std::string> supertonic3AllModelItems() {
    // The shared bundles and JSON files come from this first list only; the loops below add
    // nothing but estimator items for each prefix and quantization pair.
    std::vector<std::string> items = supertonic3ModelItems(std::nullopt);
    for (const std::string_view prefix : {"dyn-", "ane-"}) {
        for (const Supertonic3Quantization quantization : allCases<Supertonic3Quantization>()) {
            const std::string variant = std::string(prefix) + std::string(rawValue(quantization));
            for (std::string& item : supertonic3EstimatorItems(variant)) items.push_back(std::move(item));
        }
    }
    return items;
}

std::string supertonic3VoiceItem(Supertonic3Voice voice) {
    return std::string(kSupertonic3VoiceFolder) + "/" + std::string(rawValue(voice)) + ".json";
}

std::vector<Supertonic3Voice> supertonic3ToyVoices() {
    const auto voices = allCases<Supertonic3Voice>();
    return {voices.begin(), voices.end()};
}

// Seeds are 97 apart: voice 0 starts at 11 and voice 1 at 108, so their first values are −189/256
// and −92/256. Since the seeds differ modulo 401, two such voices differ at every index, and a
// mixed-up voice shows in any element.
std::vector<float> supertonic3ToyTtlValues(Supertonic3Voice voice) {
    return supertonic3ToyValues(kSupertonic3ToyTtlRows * kSupertonic3ToyTtlWidth,
                                supertonic3ToyVoiceIndex(voice) * 97 + 11, 37);
}

// Uses another seed and stride than the larger style, so the two do not follow the same sequence.
// Voice 1 starts at 53 + 7 = 60, which gives −140/256.
std::vector<float> supertonic3ToyDpValues(Supertonic3Voice voice) {
    return supertonic3ToyValues(kSupertonic3ToyDpRows * kSupertonic3ToyDpWidth,
                                supertonic3ToyVoiceIndex(voice) * 53 + 7, 29);
}

std::string supertonic3ToyConfigJson(const Supertonic3ToyContent& content) {
    return "{\"ae\": {\"sample_rate\": " + std::to_string(content.sampleRate) +
           ", \"base_chunk_size\": " + std::to_string(content.baseChunkSize) +
           "}, \"ttl\": {\"chunk_compress_factor\": " + std::to_string(content.chunkCompressFactor) +
           ", \"latent_dim\": " + std::to_string(content.latentDim) + "}}";
}

// Each position holds its own index, so size 4 gives [0,1,2,3] and a character code below the size
// maps to itself. A size of zero or less gives an empty array.
std::string supertonic3ToyIndexerJson(std::int64_t size) {
    std::string out = "[";
    for (std::int64_t k = 0; k < size; ++k) {
        if (k > 0) out += ',';
        out += std::to_string(k);
    }
    out += ']';
    return out;
}

// The content supplies only the declared dims; the numbers depend on the voice alone and match
// what the two value functions return.
std::string supertonic3ToyVoiceStyleJson(Supertonic3Voice voice, const Supertonic3ToyContent& content) {
    std::string out = "{\"style_ttl\": ";
    supertonic3ToyAppendComponent(out, supertonic3ToyTtlValues(voice), kSupertonic3ToyTtlRows,
                                  kSupertonic3ToyTtlWidth, content.ttlDims);
    out += ", \"style_dp\": ";
    supertonic3ToyAppendComponent(out, supertonic3ToyDpValues(voice), kSupertonic3ToyDpRows, kSupertonic3ToyDpWidth,
                                  content.dpDims);
    out += '}';
    return out;
}

fs::path supertonic3RepositoryFolder(const fs::path& modelsDirectory) {
    return modelsDirectory / std::string(kSupertonic3Folder);
}

fs::path writeSupertonic3Items(const fs::path& repositoryFolder, const std::vector<std::string>& items,
                               const Supertonic3ToyContent& content) {
    // Done before the loop so that the folder exists even for an empty item list. Existing folders
    // are accepted, so repeated calls can build up one repository.
    fs::create_directories(repositoryFolder);
    for (const std::string& item : items) {
        const fs::path destination = repositoryFolder / item;
        if (supertonic3ToyIsBundle(item)) {
            fs::create_directories(destination);
            platform::writeFileAtomically(destination / std::string(kSupertonic3BundleDataFile),
                                          std::string(kSupertonic3ToyBundleData));
        } else {
            // Items may sit in subfolders, as the voices do, so the parent is created for each
            // file.
            fs::create_directories(destination.parent_path());
            platform::writeFileAtomically(destination, supertonic3ToyFileContent(item, content));
        }
    }
    return repositoryFolder;
}

fs::path writeSupertonic3Models(const fs::path& modelsDirectory, const std::optional<std::string>& veVariant,
                                const Supertonic3ToyContent& content) {
    return writeSupertonic3Items(supertonic3RepositoryFolder(modelsDirectory), supertonic3ModelItems(veVariant),
                                 content);
}

// Returns the path of the voice file itself, unlike the writers above, which return the repository
// folder.
fs::path writeSupertonic3Voice(const fs::path& modelsDirectory, Supertonic3Voice voice,
                               const Supertonic3ToyContent& content) {
    const std::string item = supertonic3VoiceItem(voice);
    return writeSupertonic3Items(supertonic3RepositoryFolder(modelsDirectory), {item}, content) / item;
}

// The hub entry for a bundle is its inner data file, since a folder has no body to serve. The
// result matches the relative path that writeSupertonic3Items gives the same item on disk.
std::string supertonic3HubPath(std::string_view item) {
    std::string path(item);
    if (supertonic3ToyIsBundle(item)) path += "/" + std::string(kSupertonic3BundleDataFile);
    return path;
}

std::vector<std::string> publishSupertonic3Items(testsupport::LoopbackModelHub& hub,
                                                 const std::vector<std::string>& items,
                                                 const Supertonic3ToyContent& content) {
    std::vector<std::string> paths;
    for (const std::string& item : items) {
        std::string path = supertonic3HubPath(item);
        std::string body = supertonic3ToyIsBundle(item) ? std::string(kSupertonic3ToyBundleData)
                                                        : supertonic3ToyFileContent(item, content);
        // The path is copied into the result before it is moved into the hub file; swapping the
        // two lines would return moved-from strings. The result keeps the order of the items.
        paths.push_back(path);
        hub.addFile(kSupertonic3Repository, "main", testsupport::HubFile::of(std::move(path), std::move(body)));
    }
    return paths;
}

// Publishes every estimator variant at once, so a test can request any of them from the same hub.
// Voices need a separate call, which makes a hub without them easy to set up.
std::vector<std::string> publishSupertonic3Models(testsupport::LoopbackModelHub& hub,
                                                  const Supertonic3ToyContent& content) {
    return publishSupertonic3Items(hub, supertonic3AllModelItems(), content);
}

std::vector<std::string> publishSupertonic3Voices(testsupport::LoopbackModelHub& hub,
                                                  const std::vector<Supertonic3Voice>& voices,
                                                  const Supertonic3ToyContent& content) {
    std::vector<std::string> items;
    items.reserve(voices.size());
    for (const Supertonic3Voice voice : voices) items.push_back(supertonic3VoiceItem(voice));
    return publishSupertonic3Items(hub, items, content);
}

}  // namespace coravox::supertonic3test
