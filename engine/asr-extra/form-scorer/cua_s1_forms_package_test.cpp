/*
 * Exercises package preparation through CuaS1FormsManager::loadFrom, with real folders and links
 * on disk and a compiler that only records what it is given. PackageFixture lays out a small
 * package, StagingCompiler notes the path, tree and parent permissions it receives, and the
 * registry serves the scripted scorer at the location the compiler returns. The tests judge a copy
 * by those records, because the staging folder is already gone when the load returns. They also
 * check after each load that used a copy, or was refused, that the staging parent is empty again.
 */
#include "engine/asr-extra/form-scorer/cua_s1_forms_package.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/asr-extra/form-scorer/cua_s1_forms_manager.h"
#include "engine/asr-extra/form-scorer/testing/scripted_forms_scorer.h"
#include "platform/ml/ml_error.h"
#include "platform/ml/model_loader.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"

namespace coravox {
namespace formspackagetest {

namespace fs = std::filesystem;
using formstest::PackageTree;
using formstest::ScriptedFormsScorer;
using formstest::StagingCompiler;

// The compiler returns this location and the registry serves the scorer under it, so both must use
// the same path for a load to succeed.
const fs::path kCompiled = "/synthetic/forms/cua_s1_forms_fp16_options32.mlmodelc";

// A scratch folder with a package, a staging parent that must end empty, a compiler that records
// what it saw and the scorer served at the compiled location.
struct PackageFixture {
    // The order of these members matters. The paths below are built from scratch, so it comes
    // first, and destruction runs backwards, so the backend registration ends before the compiler,
    // registry and scorer it leads to.
    testsupport::TempDir scratch;
    fs::path staging = scratch.path() / "staging";
    fs::path package = scratch.path() / "forms.mlpackage";
    ScriptedFormsScorer scorer;
    testsupport::SyntheticModelRegistry registry;
    std::shared_ptr<StagingCompiler> compiler;
    platform::ml::ModelBackendRegistration registration;

    // With compilerFails the compiler still records the package and only then throws, which lets a
    // test tell a failed compile from one that was never reached.
    explicit PackageFixture(bool compilerFails = false)
        : compiler(std::make_shared<StagingCompiler>(kCompiled, compilerFails)) {
        fs::create_directories(staging);
        fs::create_directories(package / "Data");
        testsupport::writeFile(package / "Data" / "weights.bin", "weights");
        testsupport::writeFile(package / "Manifest.json", "{}");
        // The factory captures this, so a fixture has to stay where it was built while the
        // registry can still call it.
        registry.add(kCompiled, [this](const platform::ml::ModelConfiguration&) { return scorer.model(); });
        registration = platform::ml::registerModelBackend(compiler);
    }

    // Passes the fixture's own staging parent, so that a leftover copy shows up in
    // stagingIsEmpty() and not in the system's temporary folder.
    std::unique_ptr<CuaS1FormsManager> load(const fs::path& location) {
        return CuaS1FormsManager::loadFrom(location.string(), platform::ml::ComputeUnits::cpuOnly, staging);
    }
    bool stagingIsEmpty() const { return fs::is_empty(staging); }
};

// Runs the call and hands back the message of the CuaS1FormsError it throws, after checking the
// kind. Another exception type is not caught here and fails the test by itself; no exception at
// all is reported as a failure and gives an empty string.
template <class Call>
std::string invalidModelMessage(Call&& call) {
    try {
        call();
    } catch (const CuaS1FormsError& error) {
        EXPECT_EQ(error.kind(), CuaS1FormsError::Kind::invalidModel);
        return error.message();
    }
    ADD_FAILURE() << "no CuaS1FormsError";
    return {};
}

}  // namespace formspackagetest

using namespace formspackagetest;

TEST(CuaS1FormsPackage, ALinkToAFileBecomesARegularFileInAPrivateStagingFolder) {
    PackageFixture f;
    // A relative link target is read from the folder that holds the link, so this one points at
    // the weights inside the package.
    fs::create_symlink("Data/weights.bin", f.package / "weights-link");
    const std::unique_ptr<CuaS1FormsManager> manager = f.load(f.package);
    ASSERT_TRUE(manager);
    ASSERT_EQ(f.compiler->compiledPackages().size(), 1u);
    const fs::path compiledFrom = f.compiler->compiledPackages()[0];
    EXPECT_EQ(compiledFrom.filename(), "forms.mlpackage");
    // The copy sits two levels down: the staging parent, then the private folder made for this
    // load, then the package under its own name.
    EXPECT_EQ(compiledFrom.parent_path().parent_path(), f.staging);
    // The mode was noted during compile(), since the folder can no longer be asked after the load.
    EXPECT_EQ(f.compiler->parentModes()[0] & fs::perms::all, fs::perms::owner_all);
    const PackageTree expected{{"Data", "dir"},
                               {"Data/weights.bin", "file:weights"},
                               {"Manifest.json", "file:{}"},
                               {"weights-link", "file:weights"}};
    EXPECT_EQ(f.compiler->trees()[0], expected);
    // The manager is still alive here, so the staging folder is removed by the load itself and
    // does not wait for the manager to be destroyed.
    EXPECT_TRUE(f.stagingIsEmpty());
    EXPECT_EQ(f.registry.lastConfiguration(kCompiled)->computeUnits, platform::ml::ComputeUnits::cpuOnly);
    // The caller's package is left as it was.
    EXPECT_TRUE(fs::is_symlink(f.package / "weights-link"));
}

TEST(CuaS1FormsPackage, APackageWithoutLinksCompilesInPlaceFromItsResolvedPath) {
    PackageFixture f;
    const fs::path alias = f.scratch.path() / "alias.mlpackage";
    // A link that leads to the package is not a link inside it, so loading through the alias must
    // not trigger a copy.
    fs::create_directory_symlink(f.package, alias);
    for (const fs::path& location : {f.package, alias}) f.load(location);
    ASSERT_EQ(f.compiler->compiledPackages().size(), 2u);
    // The expected path is made canonical too, because the scratch folder may itself be reached
    // through a link.
    for (const fs::path& compiled : f.compiler->compiledPackages()) EXPECT_EQ(compiled, fs::canonical(f.package));
    EXPECT_TRUE(f.stagingIsEmpty());
}

TEST(CuaS1FormsPackage, ALinkedPackageIsCopiedUnderTheCallersName) {
    PackageFixture f;
    fs::create_symlink("Data/weights.bin", f.package / "weights-link");
    const fs::path alias = f.scratch.path() / "caller.mlpackage";
    fs::create_directory_symlink(f.package, alias);
    f.load(alias);
    // The alias is resolved for reading, but the copy is named after what the caller passed:
    // caller.mlpackage and not forms.mlpackage.
    EXPECT_EQ(f.compiler->compiledPackages().at(0).filename(), "caller.mlpackage");
    EXPECT_TRUE(f.stagingIsEmpty());
}

TEST(CuaS1FormsPackage, SiblingLinksToOneFolderAreBothCopied) {
    PackageFixture f;
    // One link is relative and the other absolute, and both lead to the same folder, which is also
    // copied under its own name. Were the visited folders shared between siblings, the second
    // arrival at Data would be mistaken for a cycle.
    fs::create_directory_symlink("Data", f.package / "first");
    fs::create_directory_symlink(f.package / "Data", f.package / "second");
    f.load(f.package);
    const PackageTree tree = f.compiler->trees().at(0);
    EXPECT_EQ(tree.at("first"), "dir");
    EXPECT_EQ(tree.at("first/weights.bin"), "file:weights");
    EXPECT_EQ(tree.at("second"), "dir");
    EXPECT_EQ(tree.at("second/weights.bin"), "file:weights");
    EXPECT_TRUE(f.stagingIsEmpty());
}

TEST(CuaS1FormsPackage, RefusedLinksCopyNothingAndLeaveNoStagingFolder) {
    struct Case {
        std::string name;
        fs::path link;     // inside the package
        bool toRootOf;     // target: the package root (absolute) instead of `target`
        // A leading "@outside" is replaced by the outside folder of the current fixture, whose
        // path is known only once the fixture exists.
        std::string target;
        std::string message;
    };
    const std::string cycle = "Package contains a symbolic-link cycle";
    const std::string outside = "Package contains a symbolic link leading outside the package";
    // The first three links resolve to a folder that is already on the way down: the package root
    // twice, then Data itself. The last three resolve to places beside the package, so they must
    // be refused for where they lead, whether written as absolute or relative and whether they
    // name a file or a folder.
    const Case cases[] = {
        {"cycle to the root", "Data/loop", true, "", cycle},
        {"relative cycle to a parent", "Data/up", false, "..", cycle},
        {"cycle to its own folder", "Data/self", false, ".", cycle},
        {"absolute link out", "secret", false, "@outside/secret.txt", outside},
        {"relative link out", "Data/secret", false, "../../outside/secret.txt", outside},
        {"folder out", "private", false, "@outside", outside},
    };
    for (const Case& c : cases) {
        PackageFixture f;
        const fs::path outsideFolder = f.scratch.path() / "outside";
        testsupport::writeFile(outsideFolder / "secret.txt", "private");
        std::string target = c.target;
        // The prefix is 8 characters long, so "@outside/secret.txt" keeps "/secret.txt" and gains
        // the real folder in front.
        if (target.rfind("@outside", 0) == 0) target = outsideFolder.string() + target.substr(8);
        if (c.toRootOf) {
            fs::create_directory_symlink(f.package, f.package / c.link);
        } else {
            fs::create_symlink(target, f.package / c.link);
        }
        EXPECT_EQ(invalidModelMessage([&] { f.load(f.package); }), c.message) << c.name;
        // The refusal has to come before the compiler runs, so that no partial copy is ever
        // compiled.
        EXPECT_TRUE(f.compiler->compiledPackages().empty()) << c.name;
        EXPECT_TRUE(f.stagingIsEmpty()) << c.name;
        EXPECT_EQ(f.scorer.model()->predictionCount(), 0u);
    }
}

TEST(CuaS1FormsPackage, LinksThatMultiplyTheCopyAreRefused) {
    const std::string refused = "Package links copy its contents more than 16 times over";
    struct Case {
        std::string name;
        int depth;       // levels of two links each to the level below
        int fileLinks;   // links to Data/weights.bin beside it
        bool accepted;
    };
    const Case cases[] = {
        // 2^20 copies of the bottom level if nothing stopped it.
        {"nested double links", 20, 0, false},
        {"two levels of double links", 2, 0, true},
        // The package holds 9 bytes, so 144 may be copied: 20 more copies of the 7-byte weights
        // pass that, 19 do not.
        {"many links to one file", 0, 20, false},
        {"fewer links to one file", 0, 19, true},
    };
    for (const Case& c : cases) {
        PackageFixture f;
        const fs::path levels = f.package / "levels";
        if (c.depth > 0) testsupport::writeFile(levels / "level0" / "leaf", "x");
        // Level k holds two links to level k-1, so each level doubles the copies of what lies
        // below. With depth 2, level0 is copied once directly, twice through level1 and four times
        // through level2, which makes 7 copies of its one-byte leaf and stays within the budget.
        for (int k = 1; k <= c.depth; ++k) {
            const fs::path level = levels / ("level" + std::to_string(k));
            fs::create_directories(level);
            // The target is relative to the folder holding the link, so from levels/level1 the
            // path ../level0 reaches levels/level0.
            const fs::path below = fs::path("..") / ("level" + std::to_string(k - 1));
            fs::create_directory_symlink(below, level / "a");
            fs::create_directory_symlink(below, level / "b");
        }
        // Here the bytes decide. With 20 links the copy needs 9 + 20 × 7 = 149 bytes, more than
        // the 144 allowed; with 19 it needs 142 and passes.
        for (int k = 0; k < c.fileLinks; ++k) {
            fs::create_symlink("Data/weights.bin", f.package / ("weights-" + std::to_string(k)));
        }
        if (c.accepted) {
            EXPECT_NE(f.load(f.package), nullptr) << c.name;
            EXPECT_EQ(f.compiler->compiledPackages().size(), 1u) << c.name;
        } else {
            EXPECT_EQ(invalidModelMessage([&] { f.load(f.package); }), refused) << c.name;
            EXPECT_TRUE(f.compiler->compiledPackages().empty()) << c.name;
        }
        EXPECT_TRUE(f.stagingIsEmpty()) << c.name;
    }
}

TEST(CuaS1FormsPackage, AFailedCompileOrADanglingLinkLeavesNoStagingFolder) {
    {
        PackageFixture f(/*compilerFails=*/true);
        fs::create_symlink("Data/weights.bin", f.package / "weights-link");
        EXPECT_THROW(f.load(f.package), platform::ml::MLError);
        // One recorded package shows that the copy was made and handed over, so the empty staging
        // parent below proves cleanup after the compiler's own exception.
        EXPECT_EQ(f.compiler->compiledPackages().size(), 1u);
        EXPECT_TRUE(f.stagingIsEmpty());
    }
    {
        PackageFixture f;
        // A link without a target cannot be resolved, which is a file system error and not an
        // invalid model; the staging folder made by then must still go.
        fs::create_symlink("Data/missing.bin", f.package / "dangling");
        EXPECT_THROW(f.load(f.package), fs::filesystem_error);
        EXPECT_TRUE(f.compiler->compiledPackages().empty());
        EXPECT_TRUE(f.stagingIsEmpty());
    }
}

TEST(CuaS1FormsPackage, PrepareAndRemoveOwnTheStagingFolder) {
    PackageFixture f;
    fs::create_symlink("Manifest.json", f.package / "manifest-link");
    // Called directly, prepare() leaves the staging folder in the caller's hands, and it stays
    // until removeTemporaryDirectory() is called.
    const CuaS1FormsPackage prepared = CuaS1FormsPackage::prepare(f.package, f.staging);
    ASSERT_TRUE(prepared.temporaryDirectory);
    EXPECT_EQ(fs::status(*prepared.temporaryDirectory).permissions() & fs::perms::all, fs::perms::owner_all);
    // symlink_status does not follow links, so this fails if the link was copied as a link.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(prepared.url / "manifest-link")));
    prepared.removeTemporaryDirectory();
    EXPECT_FALSE(fs::exists(*prepared.temporaryDirectory));
    prepared.removeTemporaryDirectory();  // twice is harmless
    // Without a temporaryDirectory the url is the caller's own package, which removal must leave
    // alone.
    const CuaS1FormsPackage inPlace{f.package, std::nullopt};
    inPlace.removeTemporaryDirectory();
    EXPECT_TRUE(fs::exists(f.package));
}

TEST(CuaS1FormsPackage, CompiledFoldersLoadUnchangedAndOtherLocationsAreRefused) {
    PackageFixture f;
    // A compiled folder is loaded as given, links and all; nothing is compiled or copied.
    const std::unique_ptr<CuaS1FormsManager> manager =
        CuaS1FormsManager::loadFrom(kCompiled.string(), platform::ml::ComputeUnits::all, f.staging);
    EXPECT_TRUE(manager);
    EXPECT_TRUE(f.compiler->compiledPackages().empty());
    EXPECT_TRUE(f.stagingIsEmpty());
    const auto fileUrl = CuaS1FormsManager::loadFrom("file://" + kCompiled.string(), platform::ml::ComputeUnits::all);
    EXPECT_TRUE(fileUrl);
    struct Case {
        std::string location;
        std::string message;
    };
    // The second location has neither a local scheme nor a known extension and still gets the URL
    // message, so the scheme is judged first. The third shows that the extension is compared with
    // its case.
    const Case cases[] = {
        {"https://example.invalid/forms.mlpackage", "A local file URL is required"},
        {"https://example.invalid/forms", "A local file URL is required"},
        {(f.scratch.path() / "forms.MLPACKAGE").string(), "Expected a .mlpackage or .mlmodelc URL"},
        {(f.scratch.path() / "forms").string(), "Expected a .mlpackage or .mlmodelc URL"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(invalidModelMessage([&] {
                      CuaS1FormsManager::loadFrom(c.location, platform::ml::ComputeUnits::all, f.staging);
                  }),
                  c.message)
            << c.location;
    }
}

}  // namespace coravox
