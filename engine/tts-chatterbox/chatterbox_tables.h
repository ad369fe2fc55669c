#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace coravox {

// The embedding tables of both Chatterbox families and their voices, read from safetensors files.
// Loads and tests fail with ChatterboxError::malformedAsset; a file that cannot be read and a header
// that is not JSON fail with their own errors.
struct ChatterboxTables {
    // A row-major rows × cols block; row r is the cols values from r × cols.
    struct Table {
        std::int64_t rows = 0;
        std::int64_t cols = 0;
        std::vector<float> values;

        // Callers ask only for rows that exist (token ids are tested against the table sizes when
        // the model set loads); a row outside the table throws std::out_of_range rather than
        // handing out memory past the values.
        std::span<const float> row(std::int64_t r) const;
    };

    // One voice: the T3 conditioning rows, the prompt's speech tokens, two 80-channel feature
    // frames per prompt token and a 192-value speaker embedding.
    struct Voice {
        Table condEmb;
        std::vector<std::int32_t> promptTokens;
        Table promptFeat;
        std::vector<float> embedding;

        // Reads "t3_cond_emb", "prompt_feat", "prompt_token" and "embedding", in that order.
        static Voice load(const std::filesystem::path& file);
        // condEmb has hiddenSize columns and at most maxConditioningRows rows, promptFeat 80
        // columns and 2 × the prompt tokens' count rows, at most maxPromptFrames; embedding holds
        // 192 values. Else "voice dimensions mismatch".
        void validate(std::int64_t hiddenSize, std::int64_t maxPromptFrames, std::int64_t maxConditioningRows) const;
    };

    // The nano family's tables.
    struct Nano {
        Table textEmb;
        Table speechEmb;

        // Reads "text_emb" and "speech_emb".
        static Nano load(const std::filesystem::path& file);
        // 768 columns, at least 50276 text rows and 6563 speech rows, then the voice with 768 and
        // room for one text token and the start of speech in the 512 prefill rows.
        void validate(const Voice& voice) const;
        // The same with hiddenSize columns and prefillLength rows (a shrunk geometry); the row
        // minimums stay.
        void validate(const Voice& voice, std::int64_t hiddenSize, std::int64_t prefillLength) const;
    };

    Table textEmb;
    Table speechEmb;
    Table textPos;
    Table speechPos;

    // Reads "text_emb", "speech_emb", "text_pos_emb" and "speech_pos_emb".
    static ChatterboxTables load(const std::filesystem::path& file);
    // 1024 columns, at least 2454 text, 8194 speech, 256 text-position and 1024 speech-position
    // rows, then the voice with 1024 and room for one framed text token and the two speech-start
    // rows in the 256 prefill rows.
    void validate(const Voice& voice) const;
    // The same with hiddenSize columns and prefillLength rows (a shrunk geometry); the row
    // minimums stay.
    void validate(const Voice& voice, std::int64_t hiddenSize, std::int64_t prefillLength) const;
};

}  // namespace coravox
