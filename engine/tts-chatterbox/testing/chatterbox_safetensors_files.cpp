/*
 * Runs a Python script that fills a temporary folder and hands out that folder's path.
 */
#include "engine/tts-chatterbox/testing/chatterbox_safetensors_files.h"

#include <memory>
#include <string>

#include "tests/support/command_output.h"
#include "tests/support/temp_dir.h"

namespace coravox::chatterboxtest {

std::optional<std::filesystem::path> writtenSafetensorsFolder(const std::filesystem::path& script) {
    // The first call fixes the result: a later call with another script gets the same folder, and
    // a failed run stays nullopt without a retry.
    static const std::optional<std::filesystem::path> folder = [&script]() -> std::optional<std::filesystem::path> {
        // Static, so the folder outlives the lambda.
        static testsupport::TempDir files;
        if (!testsupport::commandOutput("python3 '" + script.string() + "' '" + files.path().string() + "'")) {
            return std::nullopt;
        }
        return files.path();
    }();
    return folder;
}

}  // namespace coravox::chatterboxtest
