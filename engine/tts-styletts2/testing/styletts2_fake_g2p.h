#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/tts-frontend/g2p_model.h"

// An English G2P model for tests of the StyleTTS2 front end and its users: it answers from a
// map (word, case kept, to its phoneme symbols), fails with a G2PModelError for the words it is
// told to fail on, answers nothing for every other word, and records each word it was asked,
// in order. It never loads anything. Safe on several threads.
namespace coravox::styletts2test {

class StyleTTS2FakeG2P : public G2PModel {
public:
    using Answers = std::map<std::string, std::vector<std::string>>;

    explicit StyleTTS2FakeG2P(Answers answers = {}, std::set<std::string> failingWords = {});

    std::optional<std::vector<std::string>> phonemize(const std::string& word) override;
    // Counted; loads nothing.
    void loadVocabulary() override;

    // Every word passed to phonemize, in call order.
    std::vector<std::string> askedWords() const;
    int vocabularyLoads() const;

private:
    const Answers answers_;
    const std::set<std::string> failingWords_;
    mutable std::mutex mutex_;
    std::vector<std::string> asked_;
    int loads_ = 0;
};

}  // namespace coravox::styletts2test
