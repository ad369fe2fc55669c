#pragma once

#include <filesystem>

// The segmenter's three table files made from the public jieba HMM probabilities that Debian's
// python3-jieba ships as Python literals (read as data only). The conversion is the script
// testdata/jieba_tables.py, run with python3.
namespace coravox::jiebatest {

// Where python3-jieba keeps prob_start.py, prob_trans.py and prob_emit.py.
inline const std::filesystem::path jiebaPublicTablesFolder = "/usr/lib/python3/dist-packages/jieba/finalseg";

// The conversion and reference script.
std::filesystem::path jiebaTablesScript();

// Writes "jieba_hmm_start.bin", "jieba_hmm_trans.bin" and "jieba_hmm_emit.bin" from the public
// tables into `folder` (created when missing). Throws std::runtime_error when the public data
// or python3 is missing or the conversion fails.
void writeJiebaHmmTableFiles(const std::filesystem::path& folder);

}  // namespace coravox::jiebatest
