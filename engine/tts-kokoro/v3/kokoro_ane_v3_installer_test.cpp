/*
 * Runs the V3 installer against a hub served on the loopback interface and judges it by three
 * things: the requests the hub saw, the files left on disk and the error thrown. A typical test
 * publishes a model set, pins the digests that go with it, installs into a temporary folder, then
 * damages the disk, the hub or the cached index and installs again. The pinned digests and the
 * offline switch are process-wide, so they have to be set before an installation and put back
 * after a test. Request counts are mostly compared as differences, since the first installation
 * already leaves its own requests in the session.
 */
#include "engine/tts-kokoro/v3/kokoro_ane_v3_installer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <stop_token>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/hub/download/download_types.h"
#include "engine/hub/download/model_hub.h"
#include "engine/hub/models/model_registry.h"
#include "engine/hub/testing/loopback_hub_session.h"
#include "engine/tts-frontend/kokoro_ane_types.h"
#include "engine/tts-kokoro/kokoro_ane_manager.h"
#include "engine/tts-kokoro/kokoro_ane_model_store.h"
#include "engine/tts-kokoro/testing/kokoro_v3_model_set.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/net/net_error.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
namespace Assets = KokoroAneV3Assets;
using kokorotest::KokoroV3ModelSet;
using kokorotest::KokoroV3ModelSetOptions;
using testsupport::thrownBy;

// The variants that ensureSupported lets through. Spanish and French have names and paths but no
// base directory, so the loops over whole installations leave them out; a newly supported language
// gets that coverage only once it is added here.
constexpr KokoroAneVariant kV3Languages[] = {KokoroAneVariant::english, KokoroAneVariant::mandarin,
                                             KokoroAneVariant::japanese};

// A file that cannot be read yields "<missing>", so a comparison against the expected content
// fails with a readable text in place of an exception or an empty string.
std::string installerText(const fs::path& file) { return testsupport::readFile(file).value_or("<missing>"); }

// Inode numbers of every file below `root`: an atomic rewrite gives a file a new one.
std::map<std::string, ino_t> installerInodes(const fs::path& root) {
    // Keys are paths relative to the root, which makes two snapshots comparable, and the map keeps
    // them sorted, so a list built by walking it comes out in alphabetical order.
    std::map<std::string, ino_t> inodes;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        struct stat info {};
        // A file whose stat fails is left out of the snapshot. The caller compares the sizes of
        // two snapshots first, which is where such a gap would show.
        if (::stat(entry.path().c_str(), &info) == 0) inodes[fs::relative(entry.path(), root).string()] = info.st_ino;
    }
    return inodes;
}

// Holds one hub session, one temporary root and the set published last. Tests that go through
// several variants or several published sets create their own session for each case, so that
// requests of one case do not count in the next, and then call ensureInstalled directly.
class KokoroAneV3Installer : public ::testing::Test {
protected:
    // Runs after a failed ASSERT or an escaped exception too. Without it, digests or offline mode
    // left by one test would reach the next, and the test that expects no digests at program start
    // would depend on the order of execution.
    ~KokoroAneV3Installer() override {
        Assets::setPinnedDigests({});
        ModelHub::setOfflineMode(false);
    }

    // Publishing and pinning belong together: the digests must be those of the manifest the hub
    // now serves, or the installation stops at the manifest checksum. The returned reference is to
    // set_, so a second call changes what an earlier caller sees through it.
    const KokoroV3ModelSet& publish(KokoroAneVariant variant, const KokoroV3ModelSetOptions& options = {}) {
        set_ = kokorotest::publishKokoroV3ModelSet(session.hub, variant, options);
        Assets::setPinnedDigests(set_.digests);
        return set_;
    }

    fs::path install(KokoroAneVariant variant) { return Assets::ensureInstalled(variant, temp.path(), session.context); }
    fs::path directory(KokoroAneVariant variant) const { return Assets::installDirectory(variant, temp.path()); }

    // For failures the installer raises itself. Errors that pass through from the network, the hub
    // or a stop request have other types, and those tests name the type themselves.
    KokoroAneError installError(KokoroAneVariant variant) {
        return thrownBy<KokoroAneError>([&] { install(variant); });
    }

    // Adds the two request logs of the hub. With a valid local manifest and a decodable index, one
    // damaged file raises this sum by exactly one.
    std::size_t requestCount() const {
        return session.hub.hubRequests().size() + session.hub.contentRequests().size();
    }
    // Each page of a listing is a request of its own and counts separately. The comparison yields
    // a bool, which adds 0 or 1.
    std::size_t listingRequests() const {
        std::size_t count = 0;
        for (const auto& request : session.hub.hubRequests()) count += request.target.find("/tree/") != std::string::npos;
        return count;
    }

    // A hub file that keeps the digests the listing gave for it, whatever content it now has.
    testsupport::HubFile hubFile(const std::string& path, std::string content) const {
        // The loop below looks only at base files. A path such as "ANE-v3/decoder/..." matches
        // none of them and keeps the digests that HubFile::of gave it; for those files the
        // manifest's record is what the content is held against.
        testsupport::HubFile file = testsupport::HubFile::of(path, std::move(content));
        for (const Assets::TreeFile& entry : set_.baseFiles) {
            if (entry.path != path) continue;
            // An entry without an oid leaves the present value in place, and the LFS digest is
            // replaced only for entries that carry one. The listing thus goes on announcing the
            // original digest while the body differs, which leaves the mismatch for the
            // installer's own hashing to find.
            file.blobOid = entry.oid.value_or(file.blobOid);
            if (entry.lfs) file.lfsOid = entry.lfs->oid;
        }
        return file;
    }

    hubtest::LoopbackHubSession session;
    testsupport::TempDir temp;
    KokoroV3ModelSet set_;
};

// --- Names and places -----------------------------------------------------------------------

TEST(KokoroAneV3InstallerNames, EachVariantHasItsCodeRemoteAndBaseDirectories) {
    struct Case {
        KokoroAneVariant variant;
        const char* code;
        const char* remote;
        std::optional<std::string_view> base;
    };
    // Japanese has a remote directory of its own for the V3 files but shares the base directory
    // "ANE" with English. Spanish and French still answer with a code and a remote directory;
    // having no base directory is what sets them apart.
    const Case cases[] = {{KokoroAneVariant::english, "en", "ANE-v3", "ANE"},
                          {KokoroAneVariant::mandarin, "zh", "ANE-v3/zh", "ANE-zh"},
                          {KokoroAneVariant::japanese, "ja", "ANE-v3/ja", "ANE"},
                          {KokoroAneVariant::spanish, "es", "ANE-v3/es", std::nullopt},
                          {KokoroAneVariant::french, "fr", "ANE-v3/fr", std::nullopt}};
    for (const Case& c : cases) {
        EXPECT_EQ(Assets::languageCode(c.variant), c.code);
        EXPECT_EQ(Assets::remoteDirectory(c.variant), c.remote);
        EXPECT_EQ(Assets::expectedBaseDirectory(c.variant), c.base) << c.code;
        // The revision is written out here and not taken from the constant, so moving the pinned
        // asset revision fails this test and has to be a deliberate change. As part of the path it
        // also keeps the sets of two revisions in separate folders.
        EXPECT_EQ(Assets::installDirectory(c.variant, fs::path("/models")),
                  fs::path("/models/kokoro-82m-coreml/ANE-v3/6c0750dd02ef9d981fb82f147d784a3f171755ee") / c.code);
        // The absent base directory selects the branch, which ties two functions together: a
        // variant that has a base directory must be accepted, and one without must be refused.
        if (c.base) {
            EXPECT_NO_THROW(Assets::ensureSupported(c.variant));
        } else {
            const auto error = thrownBy<KokoroAneError>([&] { Assets::ensureSupported(c.variant); });
            EXPECT_EQ(error.kind(), KokoroAneError::Kind::inputProcessingFailed);
            EXPECT_EQ(error.message(), "ANE-v3 currently supports English, Japanese and Mandarin");
        }
    }
    // These are the names a manifest lists, not package names. "KokoroNoise_v2" already carries
    // its suffix, while "KokoroProsody" and "KokoroTail" gain theirs only in basePackagePrefix.
    EXPECT_EQ(Assets::legacyModelNames(),
              (std::set<std::string>{"KokoroAlbert", "KokoroPostAlbert", "KokoroAlignment", "KokoroProsody",
                                     "KokoroNoise_v2", "KokoroVocoder", "KokoroTail"}));
}

TEST(KokoroAneV3InstallerNames, BasePackagesAreCompiledOnlyWhereTheSetShipsThemSo) {
    // Only the base directory is filled in, because the prefix follows from that and the model
    // name alone.
    Assets::Manifest english;
    english.base.directory = "ANE";
    Assets::Manifest mandarin;
    mandarin.base.directory = "ANE-zh";
    // Worked example: "KokoroTail" with "ANE" becomes "ANE/KokoroTail_v2.mlmodelc/", while
    // "KokoroNoise_v2" gets no second suffix and changes only its extension, to mlmodelc under
    // "ANE-zh". The closing slash belongs to the result, so that a path starting with it lies
    // inside the package and not in a sibling with a longer name.
    const std::map<std::string, std::pair<std::string, std::string>> expected = {
        {"KokoroAlbert", {"ANE/KokoroAlbert.mlpackage/", "ANE-zh/KokoroAlbert.mlpackage/"}},
        {"KokoroPostAlbert", {"ANE/KokoroPostAlbert.mlpackage/", "ANE-zh/KokoroPostAlbert.mlpackage/"}},
        {"KokoroAlignment", {"ANE/KokoroAlignment.mlpackage/", "ANE-zh/KokoroAlignment.mlpackage/"}},
        {"KokoroProsody", {"ANE/KokoroProsody_v2.mlmodelc/", "ANE-zh/KokoroProsody_v2.mlmodelc/"}},
        {"KokoroNoise_v2", {"ANE/KokoroNoise_v2.mlpackage/", "ANE-zh/KokoroNoise_v2.mlmodelc/"}},
        {"KokoroVocoder", {"ANE/KokoroVocoder.mlpackage/", "ANE-zh/KokoroVocoder.mlpackage/"}},
        {"KokoroTail", {"ANE/KokoroTail_v2.mlmodelc/", "ANE-zh/KokoroTail_v2.mlmodelc/"}}};
    for (const auto& [model, prefixes] : expected) {
        EXPECT_EQ(Assets::basePackagePrefix(model, english), prefixes.first);
        EXPECT_EQ(Assets::basePackagePrefix(model, mandarin), prefixes.second);
    }
}

// Reads process-wide state without setting it, so it holds only while every test that pins digests
// clears them again, as the fixture's destructor does.
TEST(KokoroAneV3InstallerNames, TheProgramStartsWithoutPinnedDigests) {
    const Assets::PinnedDigests digests = Assets::pinnedDigests();
    EXPECT_FALSE(digests.englishManifest);
    EXPECT_FALSE(digests.mandarinManifest);
    EXPECT_FALSE(digests.japaneseManifest);
    EXPECT_FALSE(digests.englishVocab);
}

TEST(KokoroAneV3InstallerNames, ManifestDecodesItsMembersAndIgnoresOthers) {
    // Unknown members stand both at the top level ("extra") and inside the base ("x"), since each
    // of the two records is decoded by its own from_json.
    const auto manifest = nlohmann::json::parse(R"({"schema_version":1,"language":"en","extra":true,
        "base":{"repo_id":"r","revision":"v","directory":"ANE","models":["a","b"],"x":1},
        "files":[{"path":"vocab.json","bytes":3,"sha256":"ab"}]})")
                              .get<Assets::Manifest>();
    EXPECT_EQ(manifest.schemaVersion, 1);
    EXPECT_EQ(manifest.language, "en");
    EXPECT_EQ(manifest.base.repoId, "r");
    EXPECT_EQ(manifest.base.revision, "v");
    EXPECT_EQ(manifest.base.directory, "ANE");
    EXPECT_EQ(manifest.base.models, (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(manifest.files.size(), 1u);
    EXPECT_EQ(manifest.files[0], (Assets::File{"vocab.json", 3, "ab"}));
    for (const char* missing : {"schema_version", "language", "base", "files"}) {
        // Each pass starts from a document with all four members and erases one, so the passes do
        // not add up. The check accepts the library's exception base class and leaves open which
        // of its errors is raised.
        nlohmann::json document = nlohmann::json::parse(
            R"({"schema_version":1,"language":"en","base":{"repo_id":"r","revision":"v","directory":"ANE","models":[]},"files":[]})");
        document.erase(missing);
        EXPECT_THROW(document.get<Assets::Manifest>(), nlohmann::json::exception) << missing;
    }
}

// --- Whole installations --------------------------------------------------------------------

TEST_F(KokoroAneV3Installer, FetchesAndLaysOutTheWholeSetOfEachLanguage) {
    for (const KokoroAneVariant variant : kV3Languages) {
        SCOPED_TRACE(std::string(Assets::languageCode(variant)));
        // A new session per language makes fetchedPaths hold that language's requests alone, which
        // the comparisons of whole lists below need. The temporary root can be shared, because
        // each language installs into its own folder.
        hubtest::LoopbackHubSession fresh;
        const KokoroV3ModelSet set = kokorotest::publishKokoroV3ModelSet(fresh.hub, variant);
        Assets::setPinnedDigests(set.digests);
        const fs::path installed = Assets::ensureInstalled(variant, temp.path(), fresh.context);
        EXPECT_EQ(installed, directory(variant));

        // The manifest comes first in the expected list: nothing else may be asked for until it
        // has been fetched and checked.
        std::vector<std::string> assetPaths{set.manifestPath};
        for (const Assets::File& file : set.assetFiles) {
            // 13 is the length of "manifest.json". Cutting it from "ANE-v3/zh/manifest.json"
            // leaves "ANE-v3/zh/", to which the manifest's relative paths are appended.
            assetPaths.push_back(set.manifestPath.substr(0, set.manifestPath.size() - 13) + file.path);
            EXPECT_EQ(installerText(installed / file.path), set.assetContents.at(file.path)) << file.path;
        }
        // Comparing the whole list settles the order and the count as well as the names: manifest
        // order, each file once, no additional request at this revision.
        EXPECT_EQ(fresh.fetchedPaths(Assets::assetRevision), assetPaths);

        const std::string base(*Assets::expectedBaseDirectory(variant));
        std::vector<std::string> basePaths;
        for (const Assets::TreeFile& entry : set.baseFiles) {
            basePaths.push_back(entry.path);
            // Removes the base directory and its slash, then looks below "base". With "ANE-zh"
            // that is 6 + 1 characters, so "ANE-zh/KokoroTail_v2.mlmodelc/model.mil" is expected
            // at "base/KokoroTail_v2.mlmodelc/model.mil".
            EXPECT_EQ(installerText(installed / "base" / entry.path.substr(base.size() + 1)),
                      set.baseContents.at(entry.path));
        }
        // Files the hub holds in the base directory but outside the seven packages must not reach
        // the disk.
        for (const std::string& loose : set.unselectedBaseFiles) {
            EXPECT_FALSE(fs::exists(installed / "base" / loose.substr(base.size() + 1))) << loose;
        }
        // Only English takes its vocabulary from the base revision; the other languages receive it
        // with their V3 files. The expected order at this revision is therefore the packages, then
        // the English vocabulary, then the default voice.
        if (variant == KokoroAneVariant::english) basePaths.push_back("ANE/vocab.json");
        const std::string voice(defaultVoice(variant));
        basePaths.push_back(set.voicePaths.at(voice));
        EXPECT_EQ(fresh.fetchedPaths(Assets::baseRevision), basePaths);

        const std::string vocab =
            variant == KokoroAneVariant::english ? set.englishVocab : set.assetContents.at("vocab.json");
        EXPECT_EQ(installerText(installed / "vocab.json"), vocab);
        EXPECT_EQ(installerText(installed / "voices" / (voice + ".bin")), set.voices.at(voice));
        EXPECT_EQ(installerText(installed / "manifest.json"), set.manifest);
        const auto index = nlohmann::json::parse(installerText(installed / "base-index-v3.json"));
        // The index holds the selected files and not the whole listing, in listing order, so a
        // later run can work from it without choosing from a listing again.
        EXPECT_EQ(index.get<std::vector<Assets::TreeFile>>(), set.baseFiles);

        // Mandarin's Noise is a compiled bundle, the others' a source package.
        const bool mandarin = variant == KokoroAneVariant::mandarin;
        EXPECT_EQ(fs::exists(installed / "base/KokoroNoise_v2.mlmodelc/model.mil"), mandarin);
        EXPECT_EQ(fs::exists(installed / "base/KokoroNoise_v2.mlpackage/Data/com.apple.CoreML/model.mlmodel"), !mandarin);
    }
}

TEST_F(KokoroAneV3Installer, ACompleteSetInstallsOfflineRewritingOnlyTheIndexAndManifest) {
    for (const KokoroAneVariant variant : kV3Languages) {
        SCOPED_TRACE(std::string(Assets::languageCode(variant)));
        hubtest::LoopbackHubSession fresh;
        Assets::setPinnedDigests(kokorotest::publishKokoroV3ModelSet(fresh.hub, variant).digests);
        const fs::path installed = Assets::ensureInstalled(variant, temp.path(), fresh.context);
        // Content cannot tell a rewritten file from an untouched one when both are equal, so
        // inodes are compared before and after the second run.
        const auto before = installerInodes(installed);
        const std::size_t requests = fresh.hub.hubRequests().size() + fresh.hub.contentRequests().size();

        // The switch is process-wide and has to be turned off again before the next language,
        // whose first installation needs the hub.
        ModelHub::setOfflineMode(true);
        EXPECT_EQ(Assets::ensureInstalled(variant, temp.path(), fresh.context), installed);
        ModelHub::setOfflineMode(false);

        EXPECT_EQ(fresh.hub.hubRequests().size() + fresh.hub.contentRequests().size(), requests);
        const auto after = installerInodes(installed);
        // Must hold before the loop, which looks up each later path in the earlier snapshot; a
        // file that appeared in between would make at() throw there.
        ASSERT_EQ(after.size(), before.size());
        std::vector<std::string> rewritten;
        for (const auto& [path, inode] : after) {
            if (before.at(path) != inode) rewritten.push_back(path);
        }
        // Both records are written anew on every successful run, even with unchanged content. The
        // order is the alphabetical one of the snapshot map.
        EXPECT_EQ(rewritten, (std::vector<std::string>{"base-index-v3.json", "manifest.json"}));
    }
}

TEST_F(KokoroAneV3Installer, ATruncatedFastFileIsTheOnlyOneFetchedAgain) {
    publish(KokoroAneVariant::english);
    const fs::path installed = install(KokoroAneVariant::english);
    const std::string weight = "fast/KokoroAlbert_64.mlpackage/Data/com.apple.CoreML/weights/weight.bin";
    // Shortened to 100 bytes, the file no longer has the size its manifest record gives.
    fs::resize_file(installed / weight, 100);
    const std::size_t requests = requestCount();
    const std::size_t assetFetches = session.fetchedPaths(Assets::assetRevision).size();

    install(KokoroAneVariant::english);
    // One request covers the whole repair: the local manifest still matches its digest and the
    // index still decodes, so neither the manifest nor the listing is asked for.
    EXPECT_EQ(requestCount(), requests + 1);
    EXPECT_EQ(session.fetchedPaths(Assets::assetRevision).back(), "ANE-v3/" + weight);
    EXPECT_EQ(session.fetchedPaths(Assets::assetRevision).size(), assetFetches + 1);
    EXPECT_EQ(installerText(installed / weight), set_.assetContents.at(weight));
}

TEST_F(KokoroAneV3Installer, ACancelledInstallationKeepsWhatItWroteBefore) {
    publish(KokoroAneVariant::english);
    const fs::path installed = install(KokoroAneVariant::english);
    // Files are handled in manifest order, so positions 1 and 3 decide the roles: the first is
    // repaired, the second is where the run stops, and the file named below as late lies beyond it
    // and must stay untouched.
    const std::string early = set_.assetFiles[1].path;
    const std::string cancelled = set_.assetFiles[3].path;
    const std::string late = "fast/KokoroSourceGenerator.mlpackage/Data/com.apple.CoreML/weights/weight.bin";
    testsupport::writeFile(installed / early, "damaged");
    testsupport::writeFile(installed / cancelled, "damaged");
    fs::resize_file(installed / late, 10);
    const std::string oldIndex = installerText(installed / "base-index-v3.json");

    // The fetch of the second damaged file is answered with a retryable failure, and the wait
    // before the retry is where the caller gives up.
    std::stop_source stop;
    ModelHub::TransferContext context = session.context;
    context.stop = stop.get_token();
    // Stands in for the wait between two attempts: it returns at once and only requests the stop,
    // so the test needs no real time. The context keeps a pointer to this object, which therefore
    // has to outlive the call to ensureInstalled.
    ModelHub::Sleep cancelling = [&](std::chrono::nanoseconds, const std::stop_token&) { stop.request_stop(); };
    context.sleep = &cancelling;
    session.hub.failNext("ANE-v3/" + cancelled, testsupport::HttpReply::withStatus(503, "busy"));
    const std::size_t before = session.fetchedPaths(Assets::assetRevision).size();

    EXPECT_THROW(Assets::ensureInstalled(KokoroAneVariant::english, temp.path(), context), platform::CancellationError);
    std::vector<std::string> fetched = session.fetchedPaths(Assets::assetRevision);
    // The interrupted file appears once, for the attempt answered with 503. A second entry would
    // mean the retry went out although the stop had been requested during the wait.
    EXPECT_EQ(std::vector<std::string>(fetched.begin() + before, fetched.end()),
              (std::vector<std::string>{"ANE-v3/" + early, "ANE-v3/" + cancelled}));
    EXPECT_EQ(installerText(installed / early), set_.assetContents.at(early));
    // The failed attempt leaves the old bytes where they were; a file is replaced only by a body
    // that has been verified.
    EXPECT_EQ(installerText(installed / cancelled), "damaged");
    EXPECT_EQ(fs::file_size(installed / late), 10u);
    EXPECT_EQ(installerText(installed / "manifest.json"), set_.manifest);
    EXPECT_EQ(installerText(installed / "base-index-v3.json"), oldIndex);

    // The next run continues from there.
    install(KokoroAneVariant::english);
    fetched = session.fetchedPaths(Assets::assetRevision);
    // Skips the two fetches of the interrupted run. The early file is absent from the remainder,
    // because it was written before the stop and now passes its check.
    EXPECT_EQ(std::vector<std::string>(fetched.begin() + before + 2, fetched.end()),
              (std::vector<std::string>{"ANE-v3/" + cancelled, "ANE-v3/" + late}));
    EXPECT_EQ(installerText(installed / cancelled), set_.assetContents.at(cancelled));
    EXPECT_EQ(installerText(installed / late), set_.assetContents.at(late));
}

TEST_F(KokoroAneV3Installer, AStopIsHonouredBeforeEachManifestAndBaseFile) {
    publish(KokoroAneVariant::mandarin);
    const fs::path installed = install(KokoroAneVariant::mandarin);
    std::stop_source stop;
    // The stop is requested before the installation begins, so the call has to notice it by
    // checking the token and not through an interrupted transfer.
    stop.request_stop();
    ModelHub::TransferContext context = session.context;
    context.stop = stop.get_token();
    const std::size_t requests = requestCount();
    for (const std::string& damaged : std::vector<std::string>{set_.assetFiles.front().path, "base/KokoroTail_v2.mlmodelc/model.mil"}) {
        SCOPED_TRACE(damaged);
        testsupport::writeFile(installed / damaged, "damaged");
        EXPECT_THROW(Assets::ensureInstalled(KokoroAneVariant::mandarin, temp.path(), context),
                     platform::CancellationError);
        EXPECT_EQ(installerText(installed / damaged), "damaged");
        // The same installation without the stop token repairs the file with a single request. Two
        // rounds give the two requests expected at the end, which leaves none for the cancelled
        // calls.
        install(KokoroAneVariant::mandarin);
    }
    EXPECT_EQ(requestCount(), requests + 2);
}

// --- The manifest ---------------------------------------------------------------------------

TEST_F(KokoroAneV3Installer, ManifestRulesFailBeforeAnyListedFileIsFetched) {
    struct Case {
        const char* name;
        std::function<void(nlohmann::json&)> edit;
        std::string message;
    };
    // The return type is spelled out because a lambda would otherwise return a copy of the
    // element. A path that is not in the manifest throws, so a renamed file in the published set
    // cannot turn the duplicate case into one that tests nothing.
    const auto fileNamed = [](nlohmann::json& manifest, std::string_view path) -> nlohmann::json& {
        for (nlohmann::json& file : manifest["files"]) {
            if (file["path"] == path) return file;
        }
        throw std::logic_error("no such manifest file");
    };
    const auto dropFile = [](nlohmann::json& manifest, std::string_view path) {
        auto& files = manifest["files"];
        files.erase(std::remove_if(files.begin(), files.end(), [&](const nlohmann::json& f) { return f["path"] == path; }),
                    files.end());
    };
    // The path starts like a package file and, once resolved, would lead to a regular package
    // manifest. It must still be refused, since the rule is about the ".." piece itself and not
    // about where the path ends up.
    const std::string unsafe = "fast/KokoroAlbert_32.mlpackage/../KokoroAlbert_64.mlpackage/Manifest.json";
    // Each edit breaks one rule. The path under "voices/" would be dropped by the selection
    // anyway, and its case shows that the path check covers dropped entries too. The sizes and
    // digests of the added entries are of no account, because the run ends before those files are
    // fetched.
    const std::vector<Case> cases = {
        {"duplicate", [&](nlohmann::json& m) { m["files"].push_back(fileNamed(m, "fast/native-source.json")); },
         "Incomplete v3 manifest"},
        {"no native source", [&](nlohmann::json& m) { dropFile(m, "fast/native-source.json"); }, "Incomplete v3 manifest"},
        {"no decoder package manifest",
         [&](nlohmann::json& m) { dropFile(m, "decoder/KokoroDecoderPre_200.mlpackage/Manifest.json"); },
         "Incomplete v3 manifest"},
        {"parent piece in a package",
         [&](nlohmann::json& m) { m["files"].push_back({{"path", unsafe}, {"bytes", 1}, {"sha256", "00"}}); },
         "Unsafe asset path: " + unsafe},
        {"unsafe dropped file",
         [&](nlohmann::json& m) { m["files"].push_back({{"path", "voices//x.json"}, {"bytes", 1}, {"sha256", "00"}}); },
         "Unsafe asset path: voices//x.json"},
        {"schema 2", [](nlohmann::json& m) { m["schema_version"] = 2; }, "Unsupported v3 manifest"},
        {"language", [](nlohmann::json& m) { m["language"] = "ja"; }, "Unexpected v3 checkpoint dependencies"},
        {"repository", [](nlohmann::json& m) { m["base"]["repo_id"] = "quarnel/kokoro-82m-coreml"; },
         "Unexpected v3 checkpoint dependencies"},
        {"revision", [](nlohmann::json& m) { m["base"]["revision"] = "main"; }, "Unexpected v3 checkpoint dependencies"},
        {"directory", [](nlohmann::json& m) { m["base"]["directory"] = "ANE-zh"; },
         "Unexpected v3 checkpoint dependencies"},
        {"model missing", [](nlohmann::json& m) { m["base"]["models"].erase(0); },
         "Unexpected v3 checkpoint dependencies"},
        {"model added", [](nlohmann::json& m) { m["base"]["models"].push_back("KokoroProsody_v2"); },
         "Unexpected v3 checkpoint dependencies"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hubtest::LoopbackHubSession fresh;
        KokoroV3ModelSetOptions options;
        // The pinned digests go with the edited manifest, so it passes its checksum and the
        // failure comes from the rule under test. A manifest edited after publishing would fail
        // earlier, with the checksum message.
        options.editManifest = c.edit;
        const KokoroV3ModelSet set = kokorotest::publishKokoroV3ModelSet(fresh.hub, KokoroAneVariant::english, options);
        Assets::setPinnedDigests(set.digests);
        const auto error = thrownBy<KokoroAneError>(
            [&] { Assets::ensureInstalled(KokoroAneVariant::english, temp.path(), fresh.context); });
        EXPECT_EQ(error.kind(), KokoroAneError::Kind::downloadFailed);
        EXPECT_EQ(error.message(), c.message);
        // The one request shows that the rules are applied to the whole manifest before the first
        // listed file is fetched.
        EXPECT_EQ(fresh.fetchedPaths(Assets::assetRevision), std::vector<std::string>{set.manifestPath});
        EXPECT_TRUE(fresh.fetchedPaths(Assets::baseRevision).empty());
        // A refused manifest is not stored. This also keeps the cases apart, as they share one
        // install folder and each has to fetch its own manifest.
        EXPECT_FALSE(fs::exists(directory(KokoroAneVariant::english) / "manifest.json"));
    }
}

TEST_F(KokoroAneV3Installer, ModelOrderAndRepeatsDoNotMatter) {
    KokoroV3ModelSetOptions options;
    // The model list is compared as a set: reversed and with "KokoroTail" named twice, it still
    // comes to the same seven names. An eighth name or a missing one is refused.
    options.editManifest = [](nlohmann::json& m) {
        auto& models = m["base"]["models"];
        std::reverse(models.begin(), models.end());
        models.push_back("KokoroTail");
    };
    publish(KokoroAneVariant::japanese, options);
    EXPECT_EQ(install(KokoroAneVariant::japanese), directory(KokoroAneVariant::japanese));
}

TEST_F(KokoroAneV3Installer, OnlyPackageFilesVocabularyAndTopLevelBinariesAreInstalled) {
    KokoroV3ModelSetOptions options;
    // The first two entries pass the selection and the other four do not. "fast/README.txt" is
    // under a permitted folder but in no package, and "docs/speaker.bin" has the name of an
    // accepted file but is not at the top level.
    options.extraAssetFiles = {{"speaker.bin", "top-level binary"},
                               {"fast/KokoroAlbert_32.mlpackage/Data/extra.json", "{}"},
                               {"fast/README.txt", "notes"},
                               {"decoder/notes.md", "notes"},
                               {"voices/zf_002.bin", "voice"},
                               {"docs/speaker.bin", "nested binary"}};
    publish(KokoroAneVariant::mandarin, options);
    const fs::path installed = install(KokoroAneVariant::mandarin);
    EXPECT_EQ(installerText(installed / "speaker.bin"), "top-level binary");
    EXPECT_EQ(installerText(installed / "fast/KokoroAlbert_32.mlpackage/Data/extra.json"), "{}");
    EXPECT_EQ(installerText(installed / "vocab.json"), set_.assetContents.at("vocab.json"));
    const std::vector<std::string> fetched = session.fetchedPaths(Assets::assetRevision);
    for (const char* dropped : {"fast/README.txt", "decoder/notes.md", "voices/zf_002.bin", "docs/speaker.bin"}) {
        EXPECT_FALSE(fs::exists(installed / dropped)) << dropped;
        // Being absent from disk would not be enough: a dropped file must not be requested either.
        EXPECT_EQ(std::count(fetched.begin(), fetched.end(), "ANE-v3/zh/" + std::string(dropped)), 0) << dropped;
    }
}

TEST_F(KokoroAneV3Installer, TheManifestIsFetchedOnlyWhenTheLocalOneFailsItsDigest) {
    publish(KokoroAneVariant::english);
    const fs::path installed = install(KokoroAneVariant::english);
    // One trailing space leaves the JSON with the same meaning but changes its bytes. The digest
    // is taken over the bytes, so the local copy is rejected without regard to what it says.
    testsupport::writeFile(installed / "manifest.json", set_.manifest + " ");
    const std::size_t requests = requestCount();
    install(KokoroAneVariant::english);
    EXPECT_EQ(requestCount(), requests + 1);
    EXPECT_EQ(session.fetchedPaths(Assets::assetRevision).back(), set_.manifestPath);
    EXPECT_EQ(installerText(installed / "manifest.json"), set_.manifest);

    // Wrong on the hub as well: nothing else is touched.
    testsupport::writeFile(installed / "manifest.json", "{}");
    session.hub.changeFile(Assets::repositoryId, Assets::assetRevision,
                           testsupport::HubFile::of(set_.manifestPath, set_.manifest + "\n"));
    const auto error = installError(KokoroAneVariant::english);
    EXPECT_EQ(error.kind(), KokoroAneError::Kind::downloadFailed);
    EXPECT_EQ(error.message(), "Invalid pinned v3 manifest checksum");
    // Counted from before the first repair: one request fetched the good manifest, the other the
    // wrong one. The refused manifest is not asked for a second time, and no listed file follows
    // it.
    EXPECT_EQ(requestCount(), requests + 2);
    // The rejected download does not replace the local file, even though that one is invalid as
    // well.
    EXPECT_EQ(installerText(installed / "manifest.json"), "{}");
}

TEST_F(KokoroAneV3Installer, WithoutPinnedDigestsNothingIsRequested) {
    struct Case {
        KokoroAneVariant variant;
        bool dropVocab;
        const char* message;
    };
    // The set is published for English, so its digests cover English alone; the Mandarin and
    // Japanese cases fail for want of a digest of their own. The English vocabulary is used late
    // in an installation, yet its missing record has to stop the run before the first request.
    const Case cases[] = {{KokoroAneVariant::english, false, "Invalid pinned v3 manifest checksum"},
                          {KokoroAneVariant::mandarin, false, "Invalid pinned v3 manifest checksum"},
                          {KokoroAneVariant::japanese, false, "Invalid pinned v3 manifest checksum"},
                          {KokoroAneVariant::english, true, "Invalid English vocab checksum"}};
    publish(KokoroAneVariant::english);
    for (const Case& c : cases) {
        Assets::PinnedDigests digests = set_.digests;
        if (c.dropVocab) {
            digests.englishVocab.reset();
        } else {
            digests.englishManifest.reset();
        }
        Assets::setPinnedDigests(digests);
        const auto error = installError(c.variant);
        EXPECT_EQ(error.kind(), KokoroAneError::Kind::downloadFailed);
        EXPECT_EQ(error.message(), c.message);
    }
    EXPECT_EQ(requestCount(), 0u);
}

TEST_F(KokoroAneV3Installer, ABodyLongerThanItsRecordIsCutOffAndNeverWritten) {
    publish(KokoroAneVariant::english);
    const std::string weight = "decoder/KokoroDecoderPre_120.mlpackage/Data/com.apple.CoreML/weights/weight.bin";
    // The body exceeds the size in its manifest record by 256 << 10 = 262144 bytes, while its
    // beginning is the correct content.
    const std::string longer = set_.assetContents.at(weight) + std::string(256 << 10, 'x');
    session.hub.changeFile(Assets::repositoryId, std::string(Assets::assetRevision),
                           hubFile("ANE-v3/" + weight, longer));
    // The error comes from the transfer itself, which ends once the body passes the recorded size.
    // It is therefore a network error and not the installer's checksum message.
    const auto error = thrownBy<platform::NetError>([&] { install(KokoroAneVariant::english); });
    EXPECT_EQ(error.kind(), platform::NetErrorKind::tooLarge);
    EXPECT_FALSE(fs::exists(directory(KokoroAneVariant::english) / weight));
    // Refused at once, not fetched again.
    std::size_t asked = 0;
    for (const std::string& path : session.fetchedPaths(Assets::assetRevision)) asked += path == "ANE-v3/" + weight;
    EXPECT_EQ(asked, 1u);
}

TEST_F(KokoroAneV3Installer, AStoreOrManagerForV3FailsAtConstructionWithoutTheDigests) {
    const std::string text = "ANE-v3 is not available in this build: its pinned digests are not built in";
    publish(KokoroAneVariant::english);
    struct Case {
        const char* what;
        KokoroAneVariant variant;
        bool dropVocab;
    };
    const Case cases[] = {{"english without its manifest digest", KokoroAneVariant::english, false},
                          {"english without its vocabulary record", KokoroAneVariant::english, true},
                          {"mandarin", KokoroAneVariant::mandarin, false},
                          {"japanese", KokoroAneVariant::japanese, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Assets::PinnedDigests digests = set_.digests;
        if (c.dropVocab) {
            digests.englishVocab.reset();
        } else {
            digests.englishManifest.reset();
        }
        // The same missing digests that make an installation report downloadFailed have to surface
        // here as inputProcessingFailed, already from the constructor, so a caller learns of it
        // before asking for any synthesis or download.
        Assets::setPinnedDigests(digests);
        const auto store = thrownBy<KokoroAneError>([&] {
            KokoroAneModelStore made(temp.path(), KokoroAneComputeUnits::aneTailGpu(), c.variant, KokoroAneVersion::v3,
                                     session.context);
        });
        EXPECT_EQ(store.kind(), KokoroAneError::Kind::inputProcessingFailed);
        EXPECT_EQ(store.message(), text);
        const auto manager = thrownBy<KokoroAneError>([&] {
            KokoroAneManager made(c.variant, std::nullopt, temp.path(), KokoroAneComputeUnits::aneTailGpu(), nullptr,
                                  KokoroAneVersion::v3);
        });
        EXPECT_EQ(manager.message(), text);
    }
    // With the digests, construction stays as it was; the legacy version never asks.
    Assets::setPinnedDigests(set_.digests);
    // The store is built as a temporary and destroyed at once. Construction alone must not contact
    // the hub, which the final count of zero confirms for every store made with this session.
    EXPECT_NO_THROW(KokoroAneModelStore(temp.path(), KokoroAneComputeUnits::aneTailGpu(), KokoroAneVariant::english,
                                        KokoroAneVersion::v3, session.context));
    Assets::setPinnedDigests({});
    EXPECT_NO_THROW(KokoroAneModelStore(temp.path(), KokoroAneComputeUnits::aneTailGpu(), KokoroAneVariant::english,
                                        KokoroAneVersion::legacy, session.context));
    EXPECT_EQ(requestCount(), 0u);
}

TEST_F(KokoroAneV3Installer, UnsupportedLanguagesFailBeforeTouchingTheDisk) {
    publish(KokoroAneVariant::english);
    for (const KokoroAneVariant variant : {KokoroAneVariant::spanish, KokoroAneVariant::french}) {
        const auto error = installError(variant);
        EXPECT_EQ(error.kind(), KokoroAneError::Kind::inputProcessingFailed);
        EXPECT_EQ(error.message(), "ANE-v3 currently supports English, Japanese and Mandarin");
    }
    // The variant is refused before the install folder is created, so not even an empty directory
    // remains under the root.
    EXPECT_TRUE(fs::is_empty(temp.path()));
    EXPECT_EQ(requestCount(), 0u);
}

TEST_F(KokoroAneV3Installer, FetchedFilesThatFailTheirRecordAreNeverWritten) {
    struct Case {
        std::string path;      // repository path changed on the hub
        std::string revision;
        std::string local;     // where it would land
        std::string message;
    };
    publish(KokoroAneVariant::english);
    const std::string weight = "decoder/KokoroDecoderPre_120.mlpackage/Data/com.apple.CoreML/weights/weight.bin";
    const std::string baseFile = "ANE/KokoroVocoder.mlpackage/Data/com.apple.CoreML/model.mlmodel";
    // The cases follow the order of an installation: a V3 file, then a base file, then the English
    // vocabulary. Each run gets further than the one before, because the files verified earlier
    // stay on disk.
    const std::vector<Case> cases = {
        {"ANE-v3/" + weight, std::string(Assets::assetRevision), weight, "Checksum mismatch: " + weight},
        {baseFile, std::string(Assets::baseRevision), "base/KokoroVocoder.mlpackage/Data/com.apple.CoreML/model.mlmodel",
         "Checksum mismatch: " + baseFile},
        {"ANE/vocab.json", std::string(Assets::baseRevision), "vocab.json", "Invalid English vocab checksum"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The altered vocabulary keeps its correct length, so a check of the size alone would
        // accept it; the single changed bit has to be found by the digest.
        std::string tampered = c.path == "ANE/vocab.json" ? set_.englishVocab : std::string(64, 'x');
        tampered[10] ^= 1;
        session.hub.changeFile(Assets::repositoryId, c.revision, hubFile(c.path, tampered));
        const auto error = installError(KokoroAneVariant::english);
        EXPECT_EQ(error.kind(), KokoroAneError::Kind::downloadFailed);
        EXPECT_EQ(error.message(), c.message);
        EXPECT_FALSE(fs::exists(directory(KokoroAneVariant::english) / c.local));
        // The manifest is stored only after everything else has succeeded, so a failed first
        // installation leaves none behind.
        EXPECT_FALSE(fs::exists(directory(KokoroAneVariant::english) / "manifest.json"));
        // Put the right file back for the next case, which then gets past this one.
        const std::string right = c.path == "ANE/vocab.json" ? set_.englishVocab
                                  : c.revision == Assets::baseRevision ? set_.baseContents.at(c.path)
                                                                       : set_.assetContents.at(weight);
        session.hub.changeFile(Assets::repositoryId, c.revision, hubFile(c.path, right));
        // The index took the tampered listing; a pinned revision never changes, so it is trusted.
        fs::remove(directory(KokoroAneVariant::english) / "base-index-v3.json");
    }
    // With every file put right on the hub, the same folder completes. The failed runs left
    // nothing that stands in the way of a later one.
    install(KokoroAneVariant::english);
}

TEST_F(KokoroAneV3Installer, ADamagedLocalVocabularyIsReplaced) {
    publish(KokoroAneVariant::english);
    const fs::path installed = install(KokoroAneVariant::english);
    // 1416 spaces give the size the vocabulary record demands, so the digest has to reject the
    // file.
    testsupport::writeFile(installed / "vocab.json", std::string(1416, ' '));
    install(KokoroAneVariant::english);
    // The vocabulary is the last path fetched at this revision: the default voice comes after it
    // in an installation but is still valid on disk and is not requested again.
    EXPECT_EQ(session.fetchedPaths(Assets::baseRevision).back(), "ANE/vocab.json");
    EXPECT_EQ(installerText(installed / "vocab.json"), set_.englishVocab);
}

// --- The base listing -----------------------------------------------------------------------

TEST_F(KokoroAneV3Installer, TheListingIsFollowedOverEveryPage) {
    // Four entries to a page spread the packages over several pages, so whether they are complete
    // can be judged only after the last one. An installer that stopped at the first page would
    // report incomplete packages.
    session.hub.setPageSize(4);
    publish(KokoroAneVariant::english);
    const fs::path installed = install(KokoroAneVariant::english);
    EXPECT_GT(listingRequests(), 5u);
    for (const Assets::TreeFile& entry : set_.baseFiles) {
        EXPECT_TRUE(fs::exists(installed / "base" / entry.path.substr(4))) << entry.path;
    }
}

TEST_F(KokoroAneV3Installer, BadPaginationIsRefused) {
    // Written out in full, query included, because the link must equal the address of the first
    // request to count as a repeated page.
    const std::string firstPage = "/api/models/Quarnel/kokoro-82m-coreml/tree/" + std::string(Assets::baseRevision) +
                                  "/ANE?recursive=true&limit=1000";
    struct Case {
        std::string link;
        std::string message;
    };
    // The links lead to another host, another repository and a repository whose name merely begins
    // with the right one. The last of these would pass a comparison by prefix that did not also
    // require the slash after the name.
    const std::vector<Case> cases = {
        {"", "Repeated asset listing page"},  // the first page itself
        {"http://127.0.0.2:9/api/models/Quarnel/kokoro-82m-coreml/tree/x?cursor=1", "Invalid pagination URL"},
        {"/api/models/Quarnel/other-repo/tree/x?cursor=1", "Invalid pagination URL"},
        {"/api/models/Quarnel/kokoro-82m-coreml-fork/tree/x?cursor=1", "Invalid pagination URL"},
    };
    publish(KokoroAneVariant::english);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // A link given as a path gets the hub's own address in front, so that only the repository
        // in it is wrong; the link to another host is used as it stands.
        const std::string link = c.link.empty()                 ? session.hub.baseURL() + firstPage
                                 : c.link.starts_with("http")   ? c.link
                                                                : session.hub.baseURL() + c.link;
        session.hub.setNextLink(link);
        const std::size_t listings = listingRequests();
        const auto error = installError(KokoroAneVariant::english);
        EXPECT_EQ(error.kind(), KokoroAneError::Kind::downloadFailed);
        EXPECT_EQ(error.message(), c.message);
        // The first page is requested and the link is refused without being followed.
        EXPECT_EQ(listingRequests(), listings + 1);
        // A listing that broke off must not be cached, or the next run would take the partial
        // index for the whole one. The following case depends on this too, since it needs the
        // listing to be requested again.
        EXPECT_FALSE(fs::exists(directory(KokoroAneVariant::english) / "base-index-v3.json"));
    }
}

TEST_F(KokoroAneV3Installer, AListingPageThatIsNotOkIsNotRetried) {
    publish(KokoroAneVariant::english);
    // 204 is a success status and is refused all the same, as only a plain OK brings a usable
    // page. The listing also differs from a file fetch, where a failure such as 503 leads to
    // another attempt.
    for (const int status : {500, 404, 204, 429}) {
        SCOPED_TRACE(status);
        session.hub.failNext("/tree/" + std::string(Assets::baseRevision) + "/ANE",
                             testsupport::HttpReply::withStatus(status, "[]"));
        const std::size_t listings = listingRequests();
        const auto error = installError(KokoroAneVariant::english);
        EXPECT_EQ(error.message(), "Unable to list pinned base packages");
        EXPECT_EQ(listingRequests(), listings + 1);
    }
}

TEST_F(KokoroAneV3Installer, OfflineWithoutAnIndexFailsAtTheListing) {
    publish(KokoroAneVariant::english);
    const fs::path installed = install(KokoroAneVariant::english);
    // Everything else on disk is valid. The index cannot be rebuilt from the installed files,
    // because it carries the digests they are checked against, so a listing is needed and offline
    // mode forbids it.
    fs::remove(installed / "base-index-v3.json");
    const std::size_t requests = requestCount();
    ModelHub::setOfflineMode(true);
    // The hub's own error type is expected: the installer passes it on without turning it into a
    // KokoroAneError.
    const auto error = thrownBy<DownloadError>([&] { install(KokoroAneVariant::english); });
    ModelHub::setOfflineMode(false);
    EXPECT_NE(std::string(error.what()).find("fetchWithAuth("), std::string::npos) << error.what();
    EXPECT_EQ(requestCount(), requests);
}

TEST_F(KokoroAneV3Installer, IncompleteBasePackagesAreRefused) {
    struct Case {
        KokoroAneVariant variant;
        std::string omitted;
    };
    // A compiled bundle needs its coremldata.bin, model.mil and weights, a source package its
    // Manifest.json, model.mlmodel and weights. The Noise model appears in both forms because it
    // is compiled for Mandarin and a source package for English and Japanese.
    const std::vector<Case> cases = {
        {KokoroAneVariant::mandarin, "ANE-zh/KokoroNoise_v2.mlmodelc/coremldata.bin"},
        {KokoroAneVariant::mandarin, "ANE-zh/KokoroNoise_v2.mlmodelc/model.mil"},
        {KokoroAneVariant::mandarin, "ANE-zh/KokoroNoise_v2.mlmodelc/weights/weight.bin"},
        {KokoroAneVariant::english, "ANE/KokoroNoise_v2.mlpackage/Manifest.json"},
        {KokoroAneVariant::english, "ANE/KokoroNoise_v2.mlpackage/Data/com.apple.CoreML/model.mlmodel"},
        {KokoroAneVariant::japanese, "ANE/KokoroNoise_v2.mlpackage/Data/com.apple.CoreML/weights/weight.bin"},
        {KokoroAneVariant::english, "ANE/KokoroTail_v2.mlmodelc/model.mil"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.omitted);
        hubtest::LoopbackHubSession fresh;
        KokoroV3ModelSetOptions options;
        options.omittedBaseFiles = {c.omitted};
        Assets::setPinnedDigests(kokorotest::publishKokoroV3ModelSet(fresh.hub, c.variant, options).digests);
        const auto error =
            thrownBy<KokoroAneError>([&] { Assets::ensureInstalled(c.variant, temp.path(), fresh.context); });
        EXPECT_EQ(error.message(), "Pinned base packages are incomplete");
        // Completeness is judged on the listing alone, before the first base file is fetched, so a
        // gap costs no download at this revision.
        EXPECT_TRUE(fresh.fetchedPaths(Assets::baseRevision).empty());
    }
}

TEST_F(KokoroAneV3Installer, ACachedIndexIsTrustedWhenItDecodes) {
    publish(KokoroAneVariant::english);
    const fs::path installed = install(KokoroAneVariant::english);
    const fs::path indexFile = installed / "base-index-v3.json";
    const std::vector<Assets::TreeFile> index = set_.baseFiles;

    // Decodes but fails the checks: an error, and no listing.
    struct Broken {
        const char* name;
        std::function<void(std::vector<Assets::TreeFile>&)> edit;
        std::string message;
    };
    const std::vector<Broken> broken = {
        {"missing file", [](auto& files) { files.erase(files.begin()); }, "Pinned base packages are incomplete"},
        {"unsafe path",
         [](auto& files) {
             // A copy of a valid entry, so the path is the only thing wrong with it. The path
             // begins with the prefix of a real package and is thus selected as one of its files
             // before the ".." pieces are refused.
             Assets::TreeFile extra = files.front();
             extra.path = "ANE/KokoroAlbert.mlpackage/../../secret";
             files.push_back(extra);
         },
         "Unsafe asset path: ANE/KokoroAlbert.mlpackage/../../secret"},
    };
    const std::size_t listings = listingRequests();
    for (const Broken& b : broken) {
        SCOPED_TRACE(b.name);
        std::vector<Assets::TreeFile> files = index;
        b.edit(files);
        testsupport::writeFile(indexFile, nlohmann::json(files).dump());
        const auto error = installError(KokoroAneVariant::english);
        EXPECT_EQ(error.message(), b.message);
        // An index that decodes but fails its checks is an error, not a reason to list again; the
        // count stays where it was. Removing the file is what brings the next run back to the
        // listing.
        EXPECT_EQ(listingRequests(), listings);
    }

    // Undecodable: listed again, and the index rewritten.
    for (const char* undecodable : {"not json", R"({"type":"file"})", R"([{"path":"ANE/x"}])"}) {
        SCOPED_TRACE(undecodable);
        testsupport::writeFile(indexFile, undecodable);
        const std::size_t before = listingRequests();
        install(KokoroAneVariant::english);
        EXPECT_EQ(listingRequests(), before + 1);
        EXPECT_EQ(nlohmann::json::parse(installerText(indexFile)).get<std::vector<Assets::TreeFile>>(), index);
    }
}

TEST_F(KokoroAneV3Installer, AnEntryWithoutSizeIsFetchedAndNeverVerifies) {
    publish(KokoroAneVariant::english);
    const fs::path installed = install(KokoroAneVariant::english);
    std::vector<Assets::TreeFile> index = set_.baseFiles;
    const std::string path = index[1].path;
    // The size is optional when the index is decoded, but no file can be verified without it. The
    // intact local file therefore fails its check, is fetched once, and the equally correct
    // download fails in the same way.
    index[1].size.reset();
    testsupport::writeFile(installed / "base-index-v3.json", nlohmann::json(index).dump());
    const std::size_t fetches = session.fetchedPaths(Assets::baseRevision).size();

    const auto error = installError(KokoroAneVariant::english);
    EXPECT_EQ(error.message(), "Checksum mismatch: " + path);
    const std::vector<std::string> fetched = session.fetchedPaths(Assets::baseRevision);
    EXPECT_EQ(std::vector<std::string>(fetched.begin() + fetches, fetched.end()), std::vector<std::string>{path});
    // The local copy survives with its right content, since a download that does not verify is not
    // written over it.
    EXPECT_EQ(installerText(installed / "base" / path.substr(4)), set_.baseContents.at(path));
}

TEST_F(KokoroAneV3Installer, GitBlobIdsAndLfsDigestsBothProveBaseFiles) {
    publish(KokoroAneVariant::english);
    const fs::path installed = install(KokoroAneVariant::english);
    std::size_t lfs = 0;
    std::size_t blob = 0;
    for (const Assets::TreeFile& entry : set_.baseFiles) {
        const fs::path local = installed / "base" / entry.path.substr(4);
        const std::string content = installerText(local);
        std::string damaged = content;
        // Flipping one bit of the last byte keeps the size, so only the Git blob id or the LFS
        // digest can reveal the damage.
        damaged.back() ^= 1;
        testsupport::writeFile(local, damaged);
        (entry.lfs ? lfs : blob) += 1;
    }
    // Both kinds have to occur in the published set; with one of them missing, the test would pass
    // without having exercised that way of proving a file.
    ASSERT_GT(lfs, 0u);
    ASSERT_GT(blob, 0u);
    const std::size_t fetches = session.fetchedPaths(Assets::baseRevision).size();
    install(KokoroAneVariant::english);
    // Every base file was damaged, so every one must be fetched again. A smaller number would mean
    // that one of the two digests had accepted altered content.
    EXPECT_EQ(session.fetchedPaths(Assets::baseRevision).size(), fetches + set_.baseFiles.size());
    for (const Assets::TreeFile& entry : set_.baseFiles) {
        EXPECT_EQ(installerText(installed / "base" / entry.path.substr(4)), set_.baseContents.at(entry.path));
    }
}

// --- Voices ---------------------------------------------------------------------------------

TEST_F(KokoroAneV3Installer, VoicesAreFetchedOnceIntoTheVoicesFolder) {
    struct Case {
        KokoroAneVariant variant;
        const char* name;
        const char* remote;
    };
    // The remote place depends on language and voice. The English default voice is a binary in the
    // base directory, while the other English voices are JSON under "voices/". Japanese voices
    // have the directory "ANE-ja" although the Japanese base packages come from "ANE".
    const Case cases[] = {{KokoroAneVariant::english, "af_heart", "ANE/af_heart.bin"},
                          {KokoroAneVariant::english, "af_bella", "voices/af_bella.json"},
                          {KokoroAneVariant::english, "bm_lewis", "voices/bm_lewis.json"},
                          {KokoroAneVariant::mandarin, "zm_010", "ANE-zh/voices/zm_010.bin"},
                          {KokoroAneVariant::japanese, "jf_alpha", "ANE-ja/voices/jf_alpha.bin"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hubtest::LoopbackHubSession fresh;
        const KokoroV3ModelSet set = kokorotest::publishKokoroV3ModelSet(fresh.hub, c.variant);
        const fs::path folder = temp.path() / c.name;
        const fs::path voice = Assets::voiceFile(c.name, c.variant, folder, fresh.context);
        EXPECT_EQ(voice, folder / "voices" / (std::string(c.name) + ".bin"));
        // For the JSON voices the expected bytes are those of the binary pack, so this line also
        // checks the conversion value for value.
        EXPECT_EQ(installerText(voice), set.voices.at(c.name));
        EXPECT_EQ(fresh.fetchedPaths(Assets::baseRevision), std::vector<std::string>{c.remote});
        EXPECT_EQ(Assets::voiceFile(c.name, c.variant, folder, fresh.context), voice);
        // One request for the two calls together: the second is answered from the file the first
        // one stored.
        EXPECT_EQ(fresh.hub.fileRequests().size(), 1u);
    }
}

TEST_F(KokoroAneV3Installer, AVoiceBesideTheSetIsFoundFirst) {
    publish(KokoroAneVariant::english);
    const fs::path folder = temp.path();
    // Both places hold a valid pack, so the returned path shows which is looked at first: the
    // folder itself, ahead of "voices".
    testsupport::writeFile(folder / "af_bella.bin", kokorotest::kokoroV3VoicePack(2.0f));
    testsupport::writeFile(folder / "voices/af_bella.bin", kokorotest::kokoroV3VoicePack(3.0f));
    EXPECT_EQ(Assets::voiceFile("af_bella", KokoroAneVariant::english, folder, session.context), folder / "af_bella.bin");
    // With its size wrong, the first file no longer counts as a voice, and the search moves on to
    // the one in "voices" without a request or an error.
    fs::resize_file(folder / "af_bella.bin", 522236);
    EXPECT_EQ(Assets::voiceFile("af_bella", KokoroAneVariant::english, folder, session.context),
              folder / "voices/af_bella.bin");
    EXPECT_EQ(requestCount(), 0u);
}

TEST_F(KokoroAneV3Installer, AVoiceHoldingANaNIsNeitherKeptNorAccepted) {
    publish(KokoroAneVariant::english);
    const fs::path folder = temp.path();
    std::string poisoned = set_.voices.at("af_heart");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Overwrites the float at index 1000, that is bytes 4000 to 4003. The length stays correct, so
    // the pack can be rejected only by looking at its values.
    std::memcpy(poisoned.data() + 4 * 1000, &nan, sizeof nan);
    testsupport::writeFile(folder / "voices/af_heart.bin", poisoned);

    // Locally it is no voice, so it is fetched and replaced.
    EXPECT_EQ(Assets::voiceFile("af_heart", KokoroAneVariant::english, folder, session.context),
              folder / "voices/af_heart.bin");
    EXPECT_EQ(installerText(folder / "voices/af_heart.bin"), set_.voices.at("af_heart"));

    // Served so, it is refused; so is a pack one value short.
    for (const std::string& served : {poisoned, set_.voices.at("af_heart").substr(4)}) {
        session.hub.changeFile(Assets::repositoryId, Assets::baseRevision,
                               testsupport::HubFile::of("ANE/af_heart.bin", served));
        // A local file that is no voice pack forces the fetch in each pass, and its text shows
        // afterwards that the refused download was not stored.
        testsupport::writeFile(folder / "voices/af_heart.bin", "gone");
        const auto error = thrownBy<KokoroAneError>(
            [&] { Assets::voiceFile("af_heart", KokoroAneVariant::english, folder, session.context); });
        EXPECT_EQ(error.kind(), KokoroAneError::Kind::invalidVoicePack);
        EXPECT_EQ(error.message(), "Invalid downloaded voice size");
        EXPECT_EQ(installerText(folder / "voices/af_heart.bin"), "gone");
    }

    // The installation fails with it too, after everything else is in place.
    const auto error = installError(KokoroAneVariant::english);
    EXPECT_EQ(error.message(), "Invalid downloaded voice size");
    // The default voice is part of the complete set: when it fails, the manifest is not stored,
    // although the files before it stay in place.
    EXPECT_FALSE(fs::exists(directory(KokoroAneVariant::english) / "manifest.json"));
}

TEST_F(KokoroAneV3Installer, VoiceNamesAreCheckedBeforeAnyRequest) {
    publish(KokoroAneVariant::english);
    struct Case {
        KokoroAneVariant variant;
        const char* name;
        const char* message;
    };
    // Two separate refusals: a language without V3 support fails for any voice, and a supported
    // one fails for a name that is not its own. "af_../x" has the right beginning for English but
    // contains a slash and dots, so a matching prefix alone is not enough to become part of a
    // path.
    const Case cases[] = {{KokoroAneVariant::spanish, "ef_dora", "Unsupported ANE-v3 language"},
                          {KokoroAneVariant::french, "ff_siwis", "Unsupported ANE-v3 language"},
                          {KokoroAneVariant::english, "zf_001", "Voice 'zf_001' does not belong to english"},
                          {KokoroAneVariant::english, "af_../x", "Voice 'af_../x' does not belong to english"}};
    for (const Case& c : cases) {
        const auto error =
            thrownBy<KokoroAneError>([&] { Assets::voiceFile(c.name, c.variant, temp.path(), session.context); });
        EXPECT_EQ(error.kind(), KokoroAneError::Kind::invalidVoicePack);
        EXPECT_EQ(error.message(), c.message);
    }
    // The names are checked before a path or an address is built from them, so none of the four
    // cases reaches the hub.
    EXPECT_EQ(requestCount(), 0u);
}

}  // namespace
}  // namespace coravox
