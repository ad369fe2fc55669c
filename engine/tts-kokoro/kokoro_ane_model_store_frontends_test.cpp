/*
 * Builds the store's language front ends against a hub on the loopback interface and checks what
 * is fetched, logged and cached and how failures surface. A base fixture points HOME at a
 * temporary folder and makes stores that use the hub session's transfer context; a derived fixture
 * for each language publishes that language's files, with toy models in place of real networks.
 * Request counts, log lines and pointer comparisons tell a cached answer from a new build. A
 * failure is set up with hub.failNext before the request that is to meet it. The Mandarin tests
 * first write a model set to disk and load it, since that front end needs one.
 */
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/foundation/system/app_logger.h"
#include "engine/hub/download/asset_downloader.h"
#include "engine/hub/download/file_download.h"
#include "engine/hub/testing/loopback_hub_session.h"
#include "engine/tts-frontend/french_g2p.h"
#include "engine/tts-frontend/japanese_g2p.h"
#include "engine/tts-frontend/kokoro_ane_lexicon.h"
#include "engine/tts-frontend/kokoro_ane_types.h"
#include "engine/tts-frontend/mandarin_bert_tokenizer.h"
#include "engine/tts-frontend/mandarin_custom_lexicon.h"
#include "engine/tts-frontend/mandarin_g2p.h"
#include "engine/tts-frontend/mandarin_jieba_hmm.h"
#include "engine/tts-frontend/multilingual_g2p_model.h"
#include "engine/tts-frontend/testing/jieba_tables_fixture.h"
#include "engine/tts-frontend/testing/mecab_fixtures.h"
#include "engine/tts-frontend/testing/toy_g2pw_model.h"
#include "engine/tts-frontend/testing/toy_multilingual_g2p_models.h"
#include "engine/tts-frontend/testing/unihan_fixtures.h"
#include "engine/tts-kokoro/kokoro_ane_compute_units.h"
#include "engine/tts-kokoro/kokoro_ane_model_store.h"
#include "engine/tts-kokoro/testing/kokoro_stage_bundles.h"
#include "platform/concurrency/manual_clock.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;

// publish() puts each file under this repository; the part after the slash is also the name of the
// local folder below a models root.
constexpr std::string_view kFrontEndRepo = "Quarnel/kokoro-82m-coreml";

// A home folder of its own (the default models root lies in it) and the Kokoro repository on a
// hub at 127.0.0.1.
class KokoroStoreFrontEndTest : public ::testing::Test, protected hubtest::LoopbackHubSession {
protected:
    // The path is relative to the repository's root, such as "ANE-zh/assets/pinyin_single.bin".
    void publish(const std::string& path, const std::string& content) {
        hub.addFile(kFrontEndRepo, "main", testsupport::HubFile::of(path, content));
    }
    // Only constructs the store; nothing is loaded or fetched yet. Without a clock the store runs
    // on system time, which is enough for all but the Spanish retry tests.
    std::unique_ptr<KokoroAneModelStore> makeStore(KokoroAneVariant variant,
                                                   std::optional<fs::path> directory = std::nullopt,
                                                   std::shared_ptr<const platform::Clock> clock = nullptr) {
        return std::make_unique<KokoroAneModelStore>(std::move(directory), KokoroAneComputeUnits::aneTailGpu(),
                                                     variant, KokoroAneVersion::legacy, context, std::move(clock));
    }
    // "<home>/.cache/coravox/Models", the root used when none is given.
    fs::path defaultModels() const { return temp.path() / ".cache" / "coravox" / "Models"; }
    // Grows over the whole test, so a check for "nothing fetched" compares the values before and
    // after a call.
    std::size_t requestCount() const { return hub.fileRequests().size(); }

    // Declared before `home`, whose initializer reads its path. Destruction runs the other way:
    // HOME is restored first, then the folder goes.
    testsupport::TempDir temp;
    testsupport::ScopedEnvironmentVariable home{"HOME", temp.path().string()};
};

// The text of the KokoroAneError that the call is expected to throw.
std::string frontEndStoreError(const std::function<void()>& call) {
    return testsupport::thrownBy<KokoroAneError>(call).what();
}

TEST_F(KokoroStoreFrontEndTest, EachFrontEndRefusesAStoreOfAnotherLanguage) {
    // The expected text comes from the same factory the store uses, so the table below holds only
    // the part that differs.
    const auto refused = [](const std::string& what) {
        return std::string(KokoroAneError::inputProcessingFailed(what).what());
    };
    struct Case {
        KokoroAneVariant variant;
        std::function<void(KokoroAneModelStore&)> call;
        std::string error;
    };
    // Two wrong languages for each front end, then a store of the right language that has not been
    // loaded.
    const Case cases[] = {
        {KokoroAneVariant::english, [](auto& s) { s.mandarinG2PPipeline(); },
         refused("Mandarin G2P requested on a non-mandarin store")},
        {KokoroAneVariant::japanese, [](auto& s) { s.mandarinG2PPipeline(); },
         refused("Mandarin G2P requested on a non-mandarin store")},
        {KokoroAneVariant::mandarin, [](auto& s) { s.japaneseG2PPipeline(); },
         refused("Japanese G2P requested on a non-japanese store")},
        {KokoroAneVariant::french, [](auto& s) { s.japaneseG2PPipeline(); },
         refused("Japanese G2P requested on a non-japanese store")},
        {KokoroAneVariant::spanish, [](auto& s) { s.frenchG2PPipeline(); },
         refused("French G2P requested on a non-french store")},
        {KokoroAneVariant::english, [](auto& s) { s.frenchG2PPipeline(); },
         refused("French G2P requested on a non-french store")},
        // The Mandarin front end needs the loaded model set.
        {KokoroAneVariant::mandarin, [](auto& s) { s.mandarinG2PPipeline(); },
         std::string(KokoroAneError::modelNotLoaded("Mandarin G2P (repo not initialized)").what())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const auto store = makeStore(c.variant, temp.path());
        EXPECT_EQ(frontEndStoreError([&] { c.call(*store); }), c.error);
    }
    // The refusals come before any download: seven calls, no request.
    EXPECT_EQ(requestCount(), 0u);
}


// ---- Mandarin -------------------------------------------------------------------------------

enum class FrontEndJiebaTables { served, absent, broken };  // broken: a cut emission table in the cache
// toy is a complete set, bundleMissing loses its compiled model after the store's load, and
// badVocabulary has a vocab.txt without the [CLS] token.
enum class FrontEndG2pwAssets { toy, bundleMissing, badVocabulary };

// A Mandarin model set loaded from disk (synthetic stage models) with the front-end files on the
// hub: the Unihan pinyin tables, the public jieba tables, and a g2pW vocabulary and catalogue
// that know one polyphone, 行 (token 4; label 0 is háng, label 1 xíng).
class KokoroStoreMandarinTest : public KokoroStoreFrontEndTest {
protected:
    // Written once for the suite, as the tests only read these tables; whatever a test changes
    // lies in its own temporary folder.
    static void SetUpTestSuite() {
        tables_ = new testsupport::TempDir;
        unihantest::writeUnihanFixtures(tables_->path());
        jiebatest::writeJiebaHmmTableFiles(tables_->path() / "jieba");
    }
    static void TearDownTestSuite() {
        delete tables_;
        tables_ = nullptr;
    }
    static std::string tableFile(const fs::path& relative) { return *testsupport::readFile(tables_->path() / relative); }

    KokoroStoreMandarinTest() {
        // Token 4 is 行, the fifth line of vocab.txt counted from 0. Label 0 makes the network say
        // háng where the dictionary starts with xíng, so the output shows which of the two
        // decided.
        toy.prefer(4, 0);
        for (const char* name : {"pinyin_single.bin", "pinyin_phrases.bin"}) {
            publish(std::string("ANE-zh/assets/") + name, tableFile(name));
        }
        for (const char* name : {"jieba_hmm_start.bin", "jieba_hmm_trans.bin", "jieba_hmm_emit.bin"}) {
            publish(std::string("ANE-zh/assets/") + name, tableFile(fs::path("jieba") / name));
        }
        // The label numbers do not follow the line order. If they did, label 0 would be xíng, the
        // dictionary's own reading, and the comparison at the end of the first test could not tell
        // the two apart.
        publish("ANE-zh/g2pw/POLYPHONIC_CHARS.txt", "行 ㄒㄧㄥˊ\n行 ㄏㄤˊ\n");
    }

    // Two labels, one for each reading in the published catalogue.
    static g2ptest::ToyG2pwModel::Options toyOptions() {
        g2ptest::ToyG2pwModel::Options options;
        options.labelCount = 2;
        return options;
    }
    // Where a store with this models root keeps its Mandarin set. The front-end files go into
    // "g2p" and "g2pw" below it.
    static fs::path repoOf(const fs::path& root) { return root / "kokoro-82m-coreml" / "ANE-zh"; }

    // A store of the Mandarin model set under `root`, loaded; the g2pW files as `g2pw` says.
    std::unique_ptr<KokoroAneModelStore> loadedStore(const fs::path& root, FrontEndG2pwAssets g2pw = FrontEndG2pwAssets::toy) {
        const fs::path repo = repoOf(root);
        // Each stage gets a bundle on disk and a synthetic model registered under the same path,
        // which is what a load of that path then yields.
        for (const KokoroAneStage stage : allCases<KokoroAneStage>()) {
            const std::string bundle(bundleName(stage));
            kokorotest::writeStageBundle(repo, bundle, true);
            registry.add(repo / bundle, [](const platform::ml::ModelConfiguration& configuration) {
                return testsupport::makeAffineModel(1, 0, {1}, configuration);
            });
        }
        // The vocabulary and the voice are written locally because the hub of this fixture serves
        // only front-end files.
        testsupport::writeFile(repo / "vocab.json", R"({"a": 1})");
        testsupport::writeFile(repo / "voices" / "zf_001.bin", std::string(510 * 256 * 4, '\0'));
        toy.install(registry, repo / "g2pw");
        // The position of a line is its token number. The bad version lacks [CLS], which the
        // tokenizer requires, so its load throws and the store goes on with the dictionary alone.
        testsupport::writeFile(repo / "g2pw" / "vocab.txt",
                               g2pw == FrontEndG2pwAssets::badVocabulary ? "[PAD]\n[UNK]\n[SEP]\n行\n"
                                                                 : "[PAD]\n[UNK]\n[CLS]\n[SEP]\n行\n");
        auto store = makeStore(KokoroAneVariant::mandarin, root);
        store->loadIfNeeded();
        // Taken away only after loadIfNeeded(), so the load sees a full set and just the later
        // front-end request meets the gap.
        if (g2pw == FrontEndG2pwAssets::bundleMissing) fs::remove_all(repo / "g2pw" / "g2pw.mlmodelc");
        return store;
    }

    static testsupport::TempDir* tables_;
    // Ties bundle paths to synthetic models and remembers the configuration of the last load of
    // each, which the first test reads back.
    testsupport::SyntheticModelRegistry registry;
    g2ptest::ToyG2pwModel toy{toyOptions()};
};

testsupport::TempDir* KokoroStoreMandarinTest::tables_ = nullptr;

TEST_F(KokoroStoreMandarinTest, BuildsFromTheTablesWithWhateverRefinementsCanBeHad) {
    // Taken from the tables themselves, so the expected log lines stay right when the fixtures
    // change.
    const std::size_t emitChars =
        MandarinJiebaHmmTables::load(tables_->path() / "jieba").emit().size();
    const std::string counts = "phrases=" + std::to_string(unihantest::samplePhrases().size()) +
                               ", singles=" + std::to_string(unihantest::unihanReadings().size());
    const std::string jiebaLine = "Loaded jieba HMM tables (emit chars=" + std::to_string(emitChars) + ")";
    std::string brokenDescription;
    // Parses the same two bytes that the "broken" case puts into the cache, next to two intact
    // tables, to learn the exact message the store should log.
    try {
        MandarinJiebaHmmTables(tableFile("jieba/jieba_hmm_start.bin"), tableFile("jieba/jieba_hmm_trans.bin"),
                               std::string("\x01\x00", 2));
    } catch (const MandarinJiebaHmmTables::LoadError& error) {
        brokenDescription = error.what();
    }
    // An empty text would mean that the broken table was accepted, and the expected warning below
    // would then be meaningless.
    ASSERT_FALSE(brokenDescription.empty());
    const std::string dictOnly = std::string("g2pW load failed (") +
                                 MandarinBertTokenizer::LoadError::missingSpecialToken("[CLS]").what() +
                                 ") \u2014 Mandarin G2P will run dict-only";

    struct Case {
        const char* name;
        FrontEndJiebaTables jieba;
        FrontEndG2pwAssets g2pw;
        std::vector<std::string> infos;
        std::vector<std::string> warnings;
    };
    // The lists are compared whole and in order, so an additional or missing line fails too.
    // Absent jieba tables are silent, while broken ones give a warning.
    const Case cases[] = {
        {"everything", FrontEndJiebaTables::served, FrontEndG2pwAssets::toy,
         {jiebaLine, "Loaded Mandarin G2P (" + counts + ", jieba=true, g2pw=on)"}, {}},
        {"no jieba tables on the hub", FrontEndJiebaTables::absent, FrontEndG2pwAssets::toy,
         {"Loaded Mandarin G2P (" + counts + ", jieba=false, g2pw=on)"}, {}},
        {"broken jieba tables", FrontEndJiebaTables::broken, FrontEndG2pwAssets::toy,
         {"Loaded Mandarin G2P (" + counts + ", jieba=false, g2pw=on)"},
         {"Jieba HMM tables failed to parse (" + brokenDescription + "); HMM segmentation disabled."}},
        {"no g2pW bundle", FrontEndJiebaTables::served, FrontEndG2pwAssets::bundleMissing,
         {jiebaLine, "Loaded Mandarin G2P (" + counts + ", jieba=true, g2pw=off)"}, {}},
        {"g2pW fails to load", FrontEndJiebaTables::served, FrontEndG2pwAssets::badVocabulary,
         {jiebaLine, dictOnly, "Loaded Mandarin G2P (" + counts + ", jieba=true, g2pw=off)"}, {}},
    };
    int index = 0;
    // Filled by all five cases: three run with the network and two without it. One entry in each
    // set at the end means that the jieba tables did not affect the reading of 行 alone.
    std::set<std::string> readingsOfHang[2];  // by whether g2pW is on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case, so files cached by one case cannot serve the next.
        const fs::path root = temp.path() / ("case" + std::to_string(index++));
        if (c.jieba == FrontEndJiebaTables::absent) {
            // One missing file of the three is enough for the store to go without the jieba
            // tables.
            hub.failNext("ANE-zh/assets/jieba_hmm_trans.bin", testsupport::LoopbackModelHub::htmlPage(404));
        }
        if (c.jieba == FrontEndJiebaTables::broken) {
            // Lies in the store's folder before the request, so this local copy is parsed although
            // the hub offers a good one.
            testsupport::writeFile(repoOf(root) / "g2p" / "jieba_hmm_emit.bin", std::string("\x01\x00", 2));
        }
        const auto store = loadedStore(root, c.g2pw);
        // Opened after the load, so the load's own messages stay out of the lists.
        ScopedAppLogTap tap("KokoroAneModelStore");
        // The toy network is shared by all cases, hence a difference and not a total.
        const std::size_t runsBefore = toy.runCount();

        const std::shared_ptr<MandarinG2P> g2p = store->mandarinG2PPipeline();
        ASSERT_NE(g2p, nullptr);
        EXPECT_EQ(tap.messages(AppLogger::Level::info), c.infos);
        EXPECT_EQ(tap.messages(AppLogger::Level::warning), c.warnings);
        EXPECT_EQ(g2p->jiebaHmm() != nullptr, c.jieba == FrontEndJiebaTables::served);
        const bool g2pwOn = c.g2pw == FrontEndG2pwAssets::toy;
        // Has to stop the case on a mismatch, because the block below dereferences the model.
        ASSERT_EQ(g2p->g2pw() != nullptr, g2pwOn);
        if (g2pwOn) {
            const fs::path bundle = root / "kokoro-82m-coreml" / "ANE-zh" / "g2pw" / "g2pw.mlmodelc";
            EXPECT_EQ(registry.lastConfiguration(bundle)->computeUnits, platform::ml::ComputeUnits::cpuAndNeuralEngine);
            EXPECT_FALSE(registry.lastConfiguration(bundle)->allowLowPrecisionAccumulationOnGPU);
            // The store passes the tokenizer's default maximum length, here 512.
            EXPECT_EQ(g2p->g2pw()->maxLength(), 512);
        }
        EXPECT_FALSE(g2p->phonemize("我们去银行").empty());
        // The toy network reads 行 as háng; the dictionary's first reading is xíng.
        readingsOfHang[g2pwOn].insert(g2p->phonemize("行"));
        // Ties the reading to its source: the network ran exactly in those cases where it is
        // attached.
        EXPECT_EQ(toy.runCount() > runsBefore, g2pwOn);

        // The second request is served from the store: no file access, nothing logged.
        const std::size_t requests = requestCount();
        EXPECT_EQ(store->mandarinG2PPipeline(), g2p);
        EXPECT_EQ(requestCount(), requests);
        EXPECT_EQ(tap.messages(AppLogger::Level::info).size(), c.infos.size());
    }
    ASSERT_EQ(readingsOfHang[0].size(), 1u);
    ASSERT_EQ(readingsOfHang[1].size(), 1u);
    // Háng from the network against xíng from the dictionary; equal values would mean that the
    // network's answer is ignored.
    EXPECT_NE(*readingsOfHang[0].begin(), *readingsOfHang[1].begin());
}

TEST_F(KokoroStoreMandarinTest, MissingPinyinTablesFailTheCall) {
    // Unlike the jieba tables, the pinyin tables have no fallback, so the hub's 404 has to reach
    // the caller unchanged.
    hub.failNext("ANE-zh/assets/pinyin_phrases.bin", testsupport::LoopbackModelHub::htmlPage(404));
    const auto store = loadedStore(temp.path());
    const auto error = testsupport::thrownBy<AssetDownloader::Error>([&] { store->mandarinG2PPipeline(); });
    EXPECT_EQ(error.statusCode(), 404);

    // Tables that do not parse fail it too.
    testsupport::writeFile(temp.path() / "kokoro-82m-coreml" / "ANE-zh" / "g2p" / "pinyin_phrases.bin", "\x05");
    // The failed first call cached nothing, so this one goes through the files again and finds the
    // local copy that does not parse.
    EXPECT_THROW(store->mandarinG2PPipeline(), MandarinPinyinDict::LoadError);
}

TEST_F(KokoroStoreMandarinTest, TheCustomLexiconReachesTheFrontEndBuiltLaterAndTheCachedOneAtOnce) {
    const MandarinCustomLexicon first(MandarinCustomLexicon::TokenStrings{{"你好", {"ma1", "ma1"}}});
    const MandarinCustomLexicon second(MandarinCustomLexicon::TokenStrings{{"你好", {"bo2", "bo2"}}});

    const auto store = loadedStore(temp.path());
    // Set before any front end exists: the store has to keep the lexicon and apply it when it
    // builds one.
    store->setMandarinCustomLexicon(first);
    const std::shared_ptr<MandarinG2P> built = store->mandarinG2PPipeline();
    EXPECT_EQ(built->customLexicon, first);
    const std::string withFirst = built->phonemize("你好");

    const std::size_t requests = requestCount();
    store->setMandarinCustomLexicon(second);
    const std::shared_ptr<MandarinG2P> changed = store->mandarinG2PPipeline();
    EXPECT_EQ(changed->customLexicon, second);
    // Only the object returned now has the second lexicon; `built` keeps the first, as the store
    // replaces its cached front end and does not write into it.
    EXPECT_NE(changed->phonemize("你好"), withFirst);
    // Nothing was built again: the tables are the same objects.
    EXPECT_EQ(requestCount(), requests);
    // Comparing addresses shows that the replacement shares the dictionary; equal contents would
    // not rule out a second parse.
    EXPECT_EQ(&changed->dict().singles(), &built->dict().singles());
    EXPECT_EQ(changed->g2pw(), built->g2pw());

    // The empty lexicon gives the dictionary's reading back.
    store->setMandarinCustomLexicon(MandarinCustomLexicon::empty());
    EXPECT_TRUE(store->mandarinG2PPipeline()->customLexicon.isEmpty());

    // cleanup() drops the front end but keeps the lexicon for the one built after the next load.
    store->setMandarinCustomLexicon(second);
    store->cleanup();
    // cleanup() also forgot the repository folder, so the request fails as it does before a first
    // load.
    EXPECT_THROW(store->mandarinG2PPipeline(), KokoroAneError);
    store->loadIfNeeded();
    const std::shared_ptr<MandarinG2P> rebuilt = store->mandarinG2PPipeline();
    // `changed` still holds the earlier object, so its address cannot be used again and different
    // pointers do mean a new build.
    EXPECT_NE(rebuilt, changed);
    EXPECT_EQ(rebuilt->customLexicon, second);
}

// ---- Japanese -------------------------------------------------------------------------------

std::vector<mecabtest::KokoroEntry> frontEndJapaneseEntries() {
    // The entry for は has both ワ, as the particle is spoken, and ハ, as it is written. The expected
    // "βa" in the first Japanese test shows that the spoken form is used.
    return {
        {"客", 1285, 1285, 5397, "名詞", "キャク", "キャク"},
        {"韓国", 1294, 1294, 4387, "名詞", "カンコク", "カンコク"},
        {"は", 261, 261, 3865, "助詞", "ワ", "ハ"},
    };
}

class KokoroStoreJapaneseTest : public KokoroStoreFrontEndTest {
protected:
    static void SetUpTestSuite() {
        compiled_ = new testsupport::TempDir;
        // Compiled once for the suite; the constructor below publishes the resulting files afresh
        // for each test.
        mecabtest::compileKokoroDictionary(frontEndJapaneseEntries(), compiled_->path());
    }
    static void TearDownTestSuite() {
        delete compiled_;
        compiled_ = nullptr;
    }

    KokoroStoreJapaneseTest() {
        // Four compiled dictionary files and the word list below make the five requests that the
        // tests count.
        for (const char* name : {"sys.dic", "unk.dic", "char.bin", "matrix.bin"}) {
            publish(std::string("ANE-ja/assets/") + name, *testsupport::readFile(compiled_->path() / name));
        }
        publish("ANE-ja/assets/ja_words.txt", "韓国\n");
    }

    static testsupport::TempDir* compiled_;
};

testsupport::TempDir* KokoroStoreJapaneseTest::compiled_ = nullptr;

TEST_F(KokoroStoreJapaneseTest, BeforeAnyLoadTheAssetsGoToTheDefaultRepositoryFolder) {
    struct Case {
        const char* name;
        std::optional<fs::path> directory;
        fs::path assets;
    };
    // The same files land under the default models root or under the store's own, depending on
    // whether one is given.
    const Case cases[] = {
        {"no root: the speech cache", std::nullopt, defaultModels() / "kokoro-82m-coreml" / "ANE-ja" / "g2p"},
        {"the store's root", temp.path() / "root", temp.path() / "root" / "kokoro-82m-coreml" / "ANE-ja" / "g2p"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedAppLogTap tap("KokoroAneModelStore");
        const auto store = makeStore(KokoroAneVariant::japanese, c.directory);
        // The hub's count runs on through both cases. The second case fetches all five files again
        // because its root is a different folder.
        const std::size_t before = requestCount();
        const std::shared_ptr<JapaneseG2P> g2p = store->japaneseG2PPipeline();
        ASSERT_NE(g2p, nullptr);
        EXPECT_EQ(requestCount() - before, 5u);
        EXPECT_TRUE(fs::exists(c.assets / "sys.dic"));
        EXPECT_EQ(testsupport::readFile(c.assets / "ja_words.txt"), "韓国\n");
        // Three dictionary words give three groups, separated by spaces.
        EXPECT_EQ(g2p->phonemize("客は韓国"), "kʲakɯ βa kaŋkokɯ");
        EXPECT_EQ(tap.messages(AppLogger::Level::info), std::vector<std::string>{"Loaded Japanese G2P (MeCab + Cutlet)"});

        // Cached: the same front end, no file fetched, nothing logged again.
        EXPECT_EQ(store->japaneseG2PPipeline(), g2p);
        EXPECT_EQ(requestCount() - before, 5u);
        EXPECT_EQ(tap.messages(AppLogger::Level::info).size(), 1u);
    }
}

TEST_F(KokoroStoreJapaneseTest, AFailedFetchIsPassedOnAndNothingIsCached) {
    // Fails one file of the set, which has to fail the whole request.
    hub.failNext("ANE-ja/assets/matrix.bin", testsupport::LoopbackModelHub::htmlPage(404));
    const auto store = makeStore(KokoroAneVariant::japanese, temp.path());
    const auto error = testsupport::thrownBy<AssetDownloader::Error>([&] { store->japaneseG2PPipeline(); });
    EXPECT_EQ(error.statusCode(), 404);
    // The next request builds it.
    EXPECT_NE(store->japaneseG2PPipeline(), nullptr);
}

// ---- French ---------------------------------------------------------------------------------

class KokoroStoreFrenchTest : public KokoroStoreFrontEndTest {
protected:
    KokoroStoreFrenchTest() {
        // The multilingual model is shared by the whole process; without the reset a model from an
        // earlier test could answer in place of this toy.
        MultilingualG2PModel::resetSharedForTesting();
        publish("fr_lexicon_cache.json", R"({"lower": {"dort": ["d", "ɔ", "ʁ"], "les": ["l", "e"]}})");
        // "chat" is left out of the lexicon above, so only the fallback model can supply its
        // phonemes.
        toy.addPronunciation(MultilingualG2PLanguage::french, "chat", "ʃa");
        // The fallback looks below the default root, whichever root the store was given.
        const fs::path kokoro = defaultModels() / "kokoro";
        fs::create_directories(kokoro);
        toy.install(registry, kokoro);
        // The rest of each bundle is on the hub, as a first use finds it.
        for (const char* bundle : {"MultilingualG2PEncoder.mlmodelc", "MultilingualG2PDecoder.mlmodelc"}) {
            for (const char* part : {"coremldata.bin", "model.mil", "metadata.json", "weights/weight.bin",
                                     "analytics/coremldata.bin"}) {
                publish(std::string(bundle) + "/" + part, part);
            }
        }
    }
    // Runs before the members are destroyed, so the shared model is dropped while the registry and
    // the toy it was loaded from still exist.
    ~KokoroStoreFrenchTest() override { MultilingualG2PModel::resetSharedForTesting(); }

    testsupport::SyntheticModelRegistry registry;
    g2ptest::ToyMultilingualG2PModels toy;
};

TEST_F(KokoroStoreFrenchTest, BuildsFromTheLexiconAndAsksTheSharedModelOnlyForUnknownWords) {
    ScopedAppLogTap tap("KokoroAneModelStore");
    // A root that must stay untouched: the checks below expect the lexicon under the default root
    // and no such folder here.
    auto store = makeStore(KokoroAneVariant::french, temp.path() / "unused-root");
    const std::shared_ptr<FrenchG2P> g2p = store->frenchG2PPipeline();
    ASSERT_NE(g2p, nullptr);
    // The lexicon comes from the default root, not the store's.
    EXPECT_TRUE(fs::exists(defaultModels() / "kokoro" / "fr_lexicon_cache.json"));
    EXPECT_FALSE(fs::exists(temp.path() / "unused-root"));
    EXPECT_EQ(tap.messages(AppLogger::Level::info), std::vector<std::string>{"Loaded French G2P (2 lexicon entries)"});

    // Both words are in the lexicon, "Les" in spite of its capital, so the encoder has no run.
    EXPECT_EQ(g2p->phonemize("Les dort."), "le dˈɔʁ.");
    EXPECT_EQ(toy.encoderRuns(), 0u);

    const std::string withUnknown = g2p->phonemize("Les chat dort.");
    EXPECT_NE(withUnknown.find("ʃ"), std::string::npos) << withUnknown;
    // Of the three words only the unknown one reached the model, and it did so once.
    EXPECT_EQ(toy.encoderInputs(), (std::vector<std::vector<std::int32_t>>{
                                       MultilingualG2PModel::encodePrompt("chat", MultilingualG2PLanguage::french)}));

    EXPECT_EQ(store->frenchG2PPipeline(), g2p);
    EXPECT_EQ(tap.messages(AppLogger::Level::info).size(), 1u);

    // The fallback holds nothing of the store: the front end outlives it.
    toy.addPronunciation(MultilingualG2PLanguage::french, "rat", "ʁa");
    store.reset();
    EXPECT_NE(g2p->phonemize("rat").find("ʁ"), std::string::npos);
    // One run for "chat" and one for "rat".
    EXPECT_EQ(toy.encoderRuns(), 2u);
}

TEST_F(KokoroStoreFrenchTest, AMissingLexiconFailsTheCall) {
    // Covers a server error, where the Japanese test uses a missing file. The French lexicon is
    // required too, so the error reaches the caller.
    hub.failNext("fr_lexicon_cache.json", testsupport::LoopbackModelHub::htmlPage(500));
    const auto store = makeStore(KokoroAneVariant::french);
    EXPECT_THROW(store->frenchG2PPipeline(), AssetDownloader::Error);
    // A French failure starts no waiting time: the very next call fetches the lexicon again.
    EXPECT_NE(store->frenchG2PPipeline(), nullptr);
}

// ---- Spanish --------------------------------------------------------------------------------

class KokoroStoreSpanishTest : public KokoroStoreFrontEndTest {
protected:
    // Picks the Spanish lexicon out of all fetched paths, so its size is the number of download
    // attempts that reached the hub.
    std::vector<std::string> spanishRequests() const {
        std::vector<std::string> paths;
        for (const std::string& path : fetchedPaths()) {
            if (path == "es_lexicon_cache.json") paths.push_back(path);
        }
        return paths;
    }
    fs::path cachedFile() const { return defaultModels() / "kokoro" / "es_lexicon_cache.json"; }

    // Shared with the store, so a test moves the store's time forward without waiting.
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
};

TEST_F(KokoroStoreSpanishTest, ALoadedLexiconIsCached) {
    publish("es_lexicon_cache.json", R"({"lower": {"hola": ["ˈ", "o", "l", "a"], "y": ["i"]}})");
    ScopedAppLogTap tap("KokoroAneModelStore");
    const auto store = makeStore(KokoroAneVariant::spanish, std::nullopt, clock);
    // The phonemes of an entry are joined without a separator: "ˈ", "o", "l", "a" give "ˈola".
    EXPECT_EQ(store->spanishLexicon().lower().at("hola"), "ˈola");
    EXPECT_EQ(tap.messages(AppLogger::Level::info), std::vector<std::string>{"Loaded Spanish lexicon (2 exceptions)"});

    // Held by the store: the file is no longer needed.
    fs::remove(cachedFile());
    EXPECT_EQ(store->spanishLexicon().lower().size(), 2u);
    EXPECT_EQ(spanishRequests().size(), 1u);
    EXPECT_EQ(tap.messages(AppLogger::Level::info).size(), 1u);
}

TEST_F(KokoroStoreSpanishTest, AFailureGivesTheEmptyLexiconAndNoNewAttemptFor300Seconds) {
    ScopedAppLogTap tap("KokoroAneModelStore");
    // Nothing is published yet, so the first request meets a 404, which the store turns into a
    // warning and the empty lexicon.
    const auto store = makeStore(KokoroAneVariant::spanish, std::nullopt, clock);
    EXPECT_TRUE(store->spanishLexicon().lower().empty());
    const std::string description = AssetDownloader::Error::invalidResponse("es_lexicon_cache.json", 404).what();
    EXPECT_EQ(tap.messages(AppLogger::Level::warning),
              std::vector<std::string>{"Spanish lexicon unavailable (" + description + "); using spelling rules only"});
    EXPECT_EQ(spanishRequests().size(), 1u);

    // The file appears on the hub, but within 300 s nothing is tried.
    publish("es_lexicon_cache.json", R"({"lower": {"hola": ["ˈ", "o", "l", "a"]}})");
    struct Step {
        std::chrono::milliseconds advance;
        std::size_t entries;
        std::size_t requests;
    };
    // The advances add up to 0, 299, 299.999, 300 and 301 s after the failure. The fourth step is
    // the first to try again, which raises the requests from 1 to 2; the last one changes nothing.
    const Step steps[] = {
        {std::chrono::milliseconds(0), 0, 1},
        {std::chrono::seconds(299), 0, 1},
        {std::chrono::milliseconds(999), 0, 1},
        {std::chrono::milliseconds(1), 1, 2},  // 300 s after the failure
        {std::chrono::seconds(1), 1, 2},       // cached from now on
    };
    for (const Step& step : steps) {
        clock->advance(step.advance);
        SCOPED_TRACE(step.requests);
        EXPECT_EQ(store->spanishLexicon().lower().size(), step.entries);
        EXPECT_EQ(spanishRequests().size(), step.requests);
    }
    // The calls inside the waiting time returned the empty lexicon without logging the failure
    // again.
    EXPECT_EQ(tap.messages(AppLogger::Level::warning).size(), 1u);
    EXPECT_EQ(tap.messages(AppLogger::Level::info), std::vector<std::string>{"Loaded Spanish lexicon (1 exceptions)"});
}

TEST_F(KokoroStoreSpanishTest, AnUnreadableFileCountsAsAFailureAndIsRetriedLater) {
    fs::create_directories(cachedFile().parent_path());
    // A file already in the cache folder is used as it is, so the failure here comes from parsing
    // and not from the hub.
    testsupport::writeFile(cachedFile(), "not json");
    ScopedAppLogTap tap("KokoroAneModelStore");
    const auto store = makeStore(KokoroAneVariant::spanish, std::nullopt, clock);
    EXPECT_TRUE(store->spanishLexicon().lower().empty());
    ASSERT_EQ(tap.messages(AppLogger::Level::warning).size(), 1u);
    const std::string reason =
        KokoroAneError::inputProcessingFailed("Failed to load lexicon cache es_lexicon_cache.json: ").what();
    // Only the start is compared, since the rest of the message is the parser's own text.
    EXPECT_TRUE(tap.messages(AppLogger::Level::warning)[0].starts_with("Spanish lexicon unavailable (" + reason))
        << tap.messages(AppLogger::Level::warning)[0];

    testsupport::writeFile(cachedFile(), R"({"lower": {"y": ["i"]}})");
    // The file is good by now, but the waiting time covers parse failures as well, so it is not
    // read yet.
    EXPECT_TRUE(store->spanishLexicon().lower().empty());
    clock->advance(std::chrono::seconds(300));
    EXPECT_EQ(store->spanishLexicon().lower().size(), 1u);
    // Both attempts used the local file, and the hub was not asked for it at all.
    EXPECT_EQ(spanishRequests().size(), 0u);
}

}  // namespace
}  // namespace coravox
