#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/loopback_model_hub.h"

// StyleTTS2 files for tests, on disk or on a loopback hub: the three G2P items and the lexicon
// cache of the Kokoro repository, the eight default bundles and the bucket pairs of the
// StyleTTS2 repository (published below its sub-path). A bundle is a folder holding
// "coremldata.bin" with the text "synthetic" (loads are served by synthetic models registered
// at the bundle paths); "g2p_vocab.json" and the lexicon are small JSON texts nobody parses
// here.
namespace coravox::styletts2test {

inline constexpr std::string_view kKokoroRepository = "Quarnel/kokoro-82m-coreml";
inline constexpr std::string_view kKokoroFolder = "kokoro";
inline constexpr std::string_view kStyleTTS2Repository = "Quarnel/StyleTTS-2-coreml";
inline constexpr std::string_view kStyleTTS2SubPath = "iteration_3/compiled";
inline constexpr std::string_view kStyleTTS2Folder = "styletts2";
inline constexpr std::string_view kLexiconFile = "us_lexicon_cache.json";
inline constexpr std::string_view kBundleDataFile = "coremldata.bin";

// "G2PEncoder.mlmodelc", "G2PDecoder.mlmodelc", "g2p_vocab.json".
std::vector<std::string> styleTts2G2PItems();
// The eight default bundle names.
std::vector<std::string> styleTts2DefaultItems();
// The bundle pair of bucket T (empty for a T without one).
std::vector<std::string> styleTts2BucketItems(std::int64_t t);
// Every StyleTTS2 bundle: the defaults followed by the pairs of 64, 128 and 256.
std::vector<std::string> styleTts2AllItems();

// The bytes of "g2p_vocab.json" and of the lexicon cache.
std::string styleTts2ToyVocabulary();
std::string styleTts2ToyLexicon();

// Writes each item into `folder` (a ".mlmodelc" name as a bundle folder, any other as a file)
// and returns `folder`.
std::filesystem::path writeStyleTts2Items(const std::filesystem::path& folder, const std::vector<std::string>& items);
// modelsDirectory/"kokoro" with `items` of the G2P set; returns that folder.
std::filesystem::path writeStyleTts2G2PAssets(const std::filesystem::path& modelsDirectory,
                                              const std::vector<std::string>& items = styleTts2G2PItems());
// modelsDirectory/"kokoro"/"us_lexicon_cache.json"; returns the file.
std::filesystem::path writeStyleTts2Lexicon(const std::filesystem::path& modelsDirectory);
// modelsDirectory/"styletts2" with `items`; returns that folder.
std::filesystem::path writeStyleTts2Defaults(const std::filesystem::path& modelsDirectory,
                                             const std::vector<std::string>& items = styleTts2DefaultItems());

// The repository-relative hub path of an item inside a bundle or a file ("<item>/coremldata.bin"
// or "<item>"), with the StyleTTS2 sub-path in front for the StyleTTS2 repository.
std::string styleTts2KokoroHubPath(std::string_view item);
std::string styleTts2HubPath(std::string_view item);

// Publish at revision "main"; each returns the hub paths it added.
std::vector<std::string> publishStyleTts2G2PAssets(testsupport::LoopbackModelHub& hub,
                                                   const std::vector<std::string>& items = styleTts2G2PItems());
std::vector<std::string> publishStyleTts2Lexicon(testsupport::LoopbackModelHub& hub);
std::vector<std::string> publishStyleTts2Repo(testsupport::LoopbackModelHub& hub,
                                              const std::vector<std::string>& items = styleTts2AllItems());

}  // namespace coravox::styletts2test
