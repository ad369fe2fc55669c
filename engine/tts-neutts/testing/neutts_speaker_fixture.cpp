/*
 * Builds one fixed speech reference per name in NeuTtsConstants::speakers and hands it to tests as
 * an object, as JSON text or as files on disk. speakerFixtures holds the shared table, and the
 * lookup by name scans it. The JSON text and the files go through the same encoder, so a served
 * reference and a written one agree.
 */
#include "engine/tts-neutts/testing/neutts_speaker_fixture.h"

#include <stdexcept>

#include "engine/tts-neutts/neutts_constants.h"
#include "platform/files/data_directory.h"
#include "platform/files/file_access.h"

namespace coravox::neuttstest {

const std::vector<SpeakerFixture>& speakerFixtures() {
    // Built on the first call and kept until the program ends, so references returned from here
    // and from speakerFixture stay valid between tests.
    static const std::vector<SpeakerFixture> fixtures = [] {
        std::vector<SpeakerFixture> made;
        std::int64_t number = 0;
        for (const auto& name : NeuTtsConstants::speakers) {
            const std::string speaker(name);
            // Speaker number 2 gets codes 201, 202 and 203; the step of 100 keeps the triples from
            // overlapping.
            made.push_back({speaker, {{100 * number + 1, 100 * number + 2, 100 * number + 3}, "i am " + speaker}});
            ++number;
        }
        return made;
    }();
    return fixtures;
}

const NeuTtsPrompt::SpeakerReference& speakerFixture(std::string_view speaker) {
    for (const SpeakerFixture& fixture : speakerFixtures())
        if (fixture.speaker == speaker) return fixture.reference;
    throw std::out_of_range("no speaker fixture for " + std::string(speaker));
}

std::string speakerReferenceJson(std::string_view speaker) {
    return NeuTtsPrompt::encodeSpeakerReference(speakerFixture(speaker));
}

std::filesystem::path writeSpeakerReference(const std::filesystem::path& repoDir, std::string_view speaker,
                                            const NeuTtsPrompt::SpeakerReference& reference) {
    // Joined by hand: a test may write a file for a name the prompt refuses.
    const std::filesystem::path file = repoDir / "samples" / (std::string(speaker) + ".json");
    platform::createDirectories(file.parent_path());
    platform::writeFileAtomically(file, NeuTtsPrompt::encodeSpeakerReference(reference));
    return file;
}

std::filesystem::path writeSpeakerReference(const std::filesystem::path& repoDir, std::string_view speaker) {
    // The lookup runs before the three-argument overload is entered, so an unknown name throws
    // before a folder or file is made.
    return writeSpeakerReference(repoDir, speaker, speakerFixture(speaker));
}

std::vector<std::filesystem::path> writeSpeakerReferences(const std::filesystem::path& repoDir) {
    std::vector<std::filesystem::path> files;
    for (const SpeakerFixture& fixture : speakerFixtures())
        files.push_back(writeSpeakerReference(repoDir, fixture.speaker, fixture.reference));
    return files;
}

}  // namespace coravox::neuttstest
