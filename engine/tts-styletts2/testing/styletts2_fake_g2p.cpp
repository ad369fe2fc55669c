/*
 * Answers phonemize from a fixed map and keeps a log of the calls. The map and the failing words
 * are const after construction and are read without the mutex, which guards only the log and the
 * load counter.
 */
#include "engine/tts-styletts2/testing/styletts2_fake_g2p.h"

#include <utility>

namespace coravox::styletts2test {

StyleTTS2FakeG2P::StyleTTS2FakeG2P(Answers answers, std::set<std::string> failingWords)
    : answers_(std::move(answers)), failingWords_(std::move(failingWords)) {}

std::optional<std::vector<std::string>> StyleTTS2FakeG2P::phonemize(const std::string& word) {
    {
        // Recorded before the failure check, so a word that throws also appears in askedWords().
        const std::lock_guard lock(mutex_);
        asked_.push_back(word);
    }
    if (failingWords_.count(word) != 0) throw G2PModelError::encoderPredictionFailed();
    const auto found = answers_.find(word);
    if (found == answers_.end()) return std::nullopt;
    return found->second;
}

void StyleTTS2FakeG2P::loadVocabulary() {
    const std::lock_guard lock(mutex_);
    ++loads_;
}

std::vector<std::string> StyleTTS2FakeG2P::askedWords() const {
    const std::lock_guard lock(mutex_);
    return asked_;
}

int StyleTTS2FakeG2P::vocabularyLoads() const {
    const std::lock_guard lock(mutex_);
    return loads_;
}

}  // namespace coravox::styletts2test
