#include "engine/tts-chatterbox/testing/chatterbox_safetensors_files.h"

#include <memory>
#include <string>

#include "tests/support/command_output.h"
#include "tests/support/temp_dir.h"

namespace coravox::chatterboxtest {

std::optional<std::filesystem::path> writtenSafetensorsFolder() {
    static const std::optional<std::filesystem::path> folder = []() -> std::optional<std::filesystem::path> {
        static testsupport::TempDir files;
        const std::filesystem::path script = std::filesystem::path(__FILE__).parent_path().parent_path() /
                                             "testdata" / "chatterbox_safetensors_writer.py";
        if (!testsupport::commandOutput("python3 '" + script.string() + "' '" + files.path().string() + "'")) {
            return std::nullopt;
        }
        return files.path();
    }();
    return folder;
}

}  // namespace coravox::chatterboxtest
