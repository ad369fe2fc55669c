#pragma once

// A small but complete V3 model set of one language, published on a loopback hub at the two
// pinned revisions. No file holds a real model: every package file carries the text
// "<repository path>:" followed by bytes that repeat a pattern seeded by the path (weight files
// 4096 bytes, the rest 64), so each file has its own digest. "fast/native-source.json" is a small
// JSON object; "vocab.json" (the English base one is exactly 1416 bytes) a JSON map of symbols to
// ids. Voice packs are 510 × 256 little-endian binary32 values, value (row × 256 + column) mod 97
// divided by 64 plus the voice's seed: exact in binary32 and in JSON, so a JSON pack converts to
// the same bytes. Weight files are listed with LFS object ids (SHA-256), every other base file with
// its Git blob id (SHA-1), each with its size.

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/foundation/core/engine_enums.h"
#include "engine/tts-kokoro/v3/kokoro_ane_v3_installer.h"
#include "tests/support/loopback_model_hub.h"

namespace coravox::kokorotest {

struct KokoroV3ModelSetOptions {
    // More manifest entries (path → content), appended to the files and published beside them.
    std::vector<std::pair<std::string, std::string>> extraAssetFiles;
    // Runs on the finished manifest document before it is written and hashed.
    std::function<void(nlohmann::json&)> editManifest;
    // Base repository paths that the hub does not hold.
    std::set<std::string> omittedBaseFiles;
};

struct KokoroV3ModelSet {
    KokoroAneVariant variant = KokoroAneVariant::english;
    std::string manifestPath;  // repository path of the manifest
    std::string manifest;      // its bytes
    std::vector<KokoroAneV3Assets::File> assetFiles;  // the manifest's files, in order
    std::map<std::string, std::string> assetContents;  // manifest path → bytes
    // The base package files as the installer should select them, in listing order.
    std::vector<KokoroAneV3Assets::TreeFile> baseFiles;
    std::map<std::string, std::string> baseContents;  // repository path → bytes
    // Base files that lie in the base directory but belong to no package the set needs.
    std::vector<std::string> unselectedBaseFiles;
    std::string englishVocab;  // "ANE/vocab.json"
    std::map<std::string, std::string> voices;  // voice name → binary pack
    std::map<std::string, std::string> voicePaths;  // voice name → repository path
    KokoroAneV3Assets::PinnedDigests digests;
};

// The binary voice pack the fixture publishes for a seed.
std::string kokoroV3VoicePack(float seed);
// The same pack as a JSON voice pack.
std::string kokoroV3VoicePackJSON(float seed);

// Publishes the set of `variant` (English, Mandarin or Japanese) on `hub`.
KokoroV3ModelSet publishKokoroV3ModelSet(testsupport::LoopbackModelHub& hub, KokoroAneVariant variant,
                                         const KokoroV3ModelSetOptions& options = {});

}  // namespace coravox::kokorotest
