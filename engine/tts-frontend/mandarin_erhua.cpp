/*
 * Judges a trailing 儿 by lookup in two fixed word lists and treats it as the suffix when neither
 * list decides. Characters are first brought to the simplified form, so the lists need hold just
 * that form. merge does no judging of its own: it acts on the isErhuaSuffix mark, which the caller
 * must have set from isSuffix beforehand.
 */
#include "engine/tts-frontend/mandarin_erhua.h"

#include <cstddef>
#include <string_view>
#include <unordered_set>

namespace coravox {

namespace {

constexpr std::string_view kErhuaSimplified = "儿";
constexpr std::string_view kErhuaTraditional = "兒";

using ErhuaWordSet = std::unordered_set<std::string_view>;

const ErhuaWordSet& alwaysErhuaWords() {
    static const ErhuaWordSet words = {"小院儿", "胡同儿", "范儿", "老汉儿", "撒欢儿", "寻老礼儿", "妥妥儿", "媳妇儿"};
    return words;
}

// Words, and word endings, in which 儿 means child or belongs to a name.
const ErhuaWordSet& neverErhuaWords() {
    // Entries have two or three characters because isSuffix compares endings of just those
    // lengths; a longer entry would match only as a whole word.
    static const ErhuaWordSet words = {
        "虐儿", "为儿", "护儿", "瞒儿", "救儿", "替儿", "有儿", "一儿", "我儿", "俺儿", "妻儿",
        "拐儿", "聋儿", "乞儿", "患儿", "幼儿", "孤儿", "婴儿", "婴幼儿", "连体儿", "脑瘫儿", "流浪儿",
        "体弱儿", "混血儿", "蜜雪儿", "舫儿", "祖儿", "美儿", "应采儿", "可儿", "侄儿", "孙儿", "侄孙儿",
        "女儿", "男儿", "红孩儿", "花儿", "虫儿", "马儿", "鸟儿", "猪儿", "猫儿", "狗儿", "少儿",
    };
    return words;
}

std::string withSimplifiedEr(std::string text) {
    for (auto at = text.find(kErhuaTraditional); at != std::string::npos; at = text.find(kErhuaTraditional, at)) {
        text.replace(at, kErhuaTraditional.size(), kErhuaSimplified);
        at += kErhuaSimplified.size();
    }
    return text;
}

std::string erhuaJoinedTail(const std::vector<std::string>& characters, std::size_t count) {
    const std::size_t from = characters.size() > count ? characters.size() - count : 0;
    std::string joined;
    for (std::size_t i = from; i < characters.size(); ++i) joined += characters[i];
    return joined;
}

}  // namespace

bool MandarinErhua::isSuffix(std::span<const std::string> word, std::span<const std::string> preceding) {
    if (word.empty()) return false;
    if (word.back() != kErhuaSimplified && word.back() != kErhuaTraditional) return false;

    std::vector<std::string> candidate;
    if (word.size() == 1) {
        if (preceding.empty()) return false;
        // Two characters plus 儿 make the longest listed ending. 一个女 before a lone 儿 gives 个女儿,
        // whose last two characters 女儿 are in the never list.
        const std::size_t from = preceding.size() > 2 ? preceding.size() - 2 : 0;
        candidate.assign(preceding.begin() + static_cast<std::ptrdiff_t>(from), preceding.end());
        candidate.push_back(word.back());
    } else {
        candidate.assign(word.begin(), word.end());
    }
    for (auto& character : candidate) character = withSimplifiedEr(std::move(character));

    const std::string whole = erhuaJoinedTail(candidate, candidate.size());
    // This list is asked first so that its entries would win over a never ending they happen to
    // contain.
    if (alwaysErhuaWords().contains(whole)) return true;
    const auto& never = neverErhuaWords();
    if (never.contains(whole) || never.contains(erhuaJoinedTail(candidate, 2)) || never.contains(erhuaJoinedTail(candidate, 3))) {
        return false;
    }
    return true;
}

std::vector<std::size_t> MandarinErhua::merge(std::vector<MandarinPinyinNormalizer::Syllable>& syllables) {
    std::vector<std::size_t> removed;
    if (syllables.size() < 2) return removed;
    // Walking backwards keeps the indexes still to visit valid after a removal.
    for (std::ptrdiff_t i = static_cast<std::ptrdiff_t>(syllables.size()) - 1; i >= 1;) {
        auto& current = syllables[static_cast<std::size_t>(i)];
        auto& previous = syllables[static_cast<std::size_t>(i - 1)];
        if (current.base == "er" && current.isErhuaSuffix && !previous.base.empty() && previous.base != "er") {
            previous.erhua = true;
            syllables.erase(syllables.begin() + i);
            // Indexes arrive in falling order, so inserting at the front leaves the list
            // increasing.
            removed.insert(removed.begin(), static_cast<std::size_t>(i));
            // The syllable before has just absorbed this one and is not "er" itself, so it is
            // skipped. For hua, er, er with both marked, index 2 stays because its neighbour is
            // "er", and index 1 then folds into hua.
            i -= 2;
        } else {
            i -= 1;
        }
    }
    return removed;
}

}  // namespace coravox
