#pragma once

#include <filesystem>
#include <optional>

namespace coravox::chatterboxtest {

// The folder that `script`, testdata/chatterbox_safetensors_writer.py (a writer of the public format
// that knows nothing of the reader), filled with its "<name>.safetensors" files: written once per
// process and kept to its end; none when the writer did not run. Tests name the script beside
// themselves, where their own source path finds it.
std::optional<std::filesystem::path> writtenSafetensorsFolder(const std::filesystem::path& script);

}  // namespace coravox::chatterboxtest
