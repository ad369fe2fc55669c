#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/tts-frontend/mandarin_bert_tokenizer.h"
#include "engine/tts-frontend/mandarin_g2p.h"
#include "engine/tts-frontend/mandarin_polyphone_catalog.h"
#include "engine/tts-frontend/testing/jieba_tables_fixture.h"
#include "engine/tts-frontend/testing/toy_g2pw_model.h"
#include "engine/tts-frontend/testing/unihan_fixtures.h"
#include "platform/text/text.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace coravox;

// Everyday prose with what the pipeline branches on: phrases, polyphones (行, 了, 的, 长, 重,
// 还, 得), erhua, numbers, dates and times, full-width punctuation and a little Latin text.
const char* const kMandarinParagraph =
    "今天早上我去银行办事，排队等了一个小时才轮到我。银行的工作人员很耐心，"
    "帮我把存款转到了新的账户里。出门以后，我在路边的小店买了一点儿水果和两个包子，"
    "一共花了¥12.50。天气很好，阳光照在长长的街道上，行人来来往往。"
    "下午三点，我和朋友约在公园见面。她说最近工作压力很重，还得经常加班到晚上10:30，"
    "有时候连周末也不能休息。我劝她注意身体，不要太累了。我们一边走一边聊天，"
    "说到小时候在胡同儿里玩耍的事情，都笑了起来。2024年3月5日那天，我们一起去看了电影，"
    "电影讲的是一个普通人努力生活的故事，很感人。回家的路上，她说想学习AI和编程，"
    "我觉得这是个好主意。晚上我给父母打了电话，告诉他们我一切都好，让他们放心。\n";

std::string mandarinText() {
    std::string text;
    while (platform::text::graphemeCount(text) < 10000) text += kMandarinParagraph;
    return platform::text::prefixGraphemes(text, 10000);
}

// The sentences of the text, cut after every 。 as a synthesizer's chunker hands them over.
std::vector<std::string> sentencesOf(const std::string& text) {
    std::vector<std::string> sentences;
    std::string current;
    for (const auto& c : platform::text::graphemes(text)) {
        current += c;
        if (c == "。") {
            sentences.push_back(std::move(current));
            current.clear();
        }
    }
    if (!current.empty()) sentences.push_back(std::move(current));
    return sentences;
}

// The Unihan-derived dictionary and catalogue, the public HMM tables, and a polyphone network
// that costs nothing, so the numbers are the pipeline's own work.
struct MandarinAssets {
    MandarinAssets() {
        const auto files = unihantest::writeUnihanFixtures(folder.path());
        jiebatest::writeJiebaHmmTableFiles(folder.path() / "jieba");
        dict = MandarinPinyinDict::load(files.singles, files.phrases);
        hmm = MandarinJiebaHmm{MandarinJiebaHmmTables::load(folder.path() / "jieba")};
        catalog = MandarinPolyphoneCatalog::load(files.catalog);
        MandarinBertTokenizer::Vocab vocab{{"[PAD]", 0}, {"[UNK]", 1}, {"[CLS]", 2}, {"[SEP]", 3}};
        for (const auto& [scalar, readings] : dict.singles()) {
            const auto id = static_cast<std::int32_t>(vocab.size());
            vocab.emplace(platform::text::fromScalars(std::u32string(1, static_cast<char32_t>(scalar))), id);
        }
        tokenizer.emplace(std::move(vocab));
        g2ptest::ToyG2pwModel::Options options;
        options.labelCount = static_cast<std::int64_t>(catalog.labels().size());
        options.free = true;
        toy = std::make_unique<g2ptest::ToyG2pwModel>(options);
    }

    MandarinG2P g2p(bool withHmm, bool withModel) const {
        std::optional<MandarinG2pwModel> model;
        if (withModel) model.emplace(toy->model(), *tokenizer, catalog, 512);
        return MandarinG2P(dict, withHmm ? std::optional<MandarinJiebaHmm>(*hmm) : std::nullopt, std::move(model));
    }

    testsupport::TempDir folder;
    MandarinPinyinDict dict;
    std::optional<MandarinJiebaHmm> hmm;
    MandarinPolyphoneCatalog catalog;
    std::optional<MandarinBertTokenizer> tokenizer;
    std::unique_ptr<g2ptest::ToyG2pwModel> toy;
};

const MandarinAssets& assets() {
    static const MandarinAssets instance;
    return instance;
}

// The whole 10,000-character text in one call (the network sees its first 510 characters).
void BM_MandarinG2PWholeText(benchmark::State& state) {
    const auto g2p = assets().g2p(state.range(0) != 0, state.range(1) != 0);
    const std::string text = mandarinText();
    for (auto _ : state) benchmark::DoNotOptimize(g2p.phonemize(text));
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_MandarinG2PWholeText)->ArgNames({"hmm", "g2pw"})->Args({1, 1})->Args({1, 0})->Args({0, 0})
    ->Unit(benchmark::kMillisecond);

// The same text sentence by sentence, so every polyphone gets its network run.
void BM_MandarinG2PBySentence(benchmark::State& state) {
    const auto g2p = assets().g2p(state.range(0) != 0, state.range(1) != 0);
    const auto sentences = sentencesOf(mandarinText());
    for (auto _ : state)
        for (const auto& sentence : sentences) benchmark::DoNotOptimize(g2p.phonemize(sentence));
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_MandarinG2PBySentence)->ArgNames({"hmm", "g2pw"})->Args({1, 1})->Args({1, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace
