#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tts-neutts/neutts_prompt.h"

// Speaker reference files for the four built-in speakers, as the model repository keeps them under
// "samples/". No tensor here: each file is the JSON record {"codes": [...], "text": "..."}. The
// transcripts are short lower-case words and every speaker has its own three codes, so a prompt
// built from a fixture stays a few dozen ids long and a test can tell the speakers apart by the
// speech tokens that end the prompt: speaker number n (0 for "emily" … 3 for "steven") carries the
// codes 100·n + 1, 100·n + 2 and 100·n + 3.
namespace coravox::neuttstest {

struct SpeakerFixture {
    std::string speaker = {};
    NeuTtsPrompt::SpeakerReference reference = {};
};

// The four fixtures in the order of NeuTtsConstants::speakers.
const std::vector<SpeakerFixture>& speakerFixtures();

// The fixture of one built-in speaker; throws std::out_of_range for any other name.
const NeuTtsPrompt::SpeakerReference& speakerFixture(std::string_view speaker);

// The bytes of a speaker's file as the repository serves it (for a loopback hub).
std::string speakerReferenceJson(std::string_view speaker);

// Writes repoDir/"samples"/<speaker>.json (creating the folders) and returns its path.
std::filesystem::path writeSpeakerReference(const std::filesystem::path& repoDir, std::string_view speaker,
                                            const NeuTtsPrompt::SpeakerReference& reference);
// The fixture of that speaker.
std::filesystem::path writeSpeakerReference(const std::filesystem::path& repoDir, std::string_view speaker);

// All four fixtures under repoDir/"samples"; returns the paths in speaker order.
std::vector<std::filesystem::path> writeSpeakerReferences(const std::filesystem::path& repoDir);

}  // namespace coravox::neuttstest
