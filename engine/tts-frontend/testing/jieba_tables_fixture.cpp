/*
 * Produces the segmenter's table files by running a Python script through the shell, after
 * checking that its inputs are installed.
 */
#include "engine/tts-frontend/testing/jieba_tables_fixture.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace coravox::jiebatest {

namespace {

// A quote cannot be escaped inside single quotes, so it closes them, adds an escaped quote and
// reopens them: it's becomes 'it'\''s'.
std::string jiebaShellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

}  // namespace

std::filesystem::path jiebaTablesScript() {
    return std::filesystem::path(VELMAR_TTS_FRONTEND_TESTDATA) / "jieba_tables.py";
}

void writeJiebaHmmTableFiles(const std::filesystem::path& folder) {
    // Checked first so that an absent package is named in the error instead of showing up as a
    // failed conversion.
    for (const char* name : {"prob_start.py", "prob_trans.py", "prob_emit.py"}) {
        if (!std::filesystem::is_regular_file(jiebaPublicTablesFolder / name)) {
            throw std::runtime_error("the public jieba table " + (jiebaPublicTablesFolder / name).string() +
                                     " is missing (python3-jieba, installed by scripts/install-deps)");
        }
    }
    const std::string command = "python3 " + jiebaShellQuoted(jiebaTablesScript().string()) + " convert " +
                                jiebaShellQuoted(jiebaPublicTablesFolder.string()) + " " +
                                jiebaShellQuoted(folder.string());
    // A non-zero status covers both a script that fails and a python3 the shell cannot find.
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("converting the public jieba tables failed: " + command);
    }
}

}  // namespace coravox::jiebatest
