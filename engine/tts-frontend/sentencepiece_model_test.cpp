/*
 * Feeds the reader byte strings with known contents and compares the pieces, cursor positions or
 * kinds of fault that come back. Well-formed parts are mostly put together with the spmtest
 * helpers, while broken ones are spelled out as literal bytes. Tests that expect a fault from a
 * whole model go through spmParseFailure, which turns the exception into a value; nullopt there
 * means that the parse succeeded.
 */
#include "engine/tts-frontend/sentencepiece_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "engine/tts-frontend/testing/sentencepiece_model_writer.h"

namespace coravox {
namespace {

using SpmErrorKind = SentencePieceProto::ParseError::Kind;
using SpmPiece = SentencePieceProto::Piece;
using spmtest::ModelBytes;

std::optional<SpmErrorKind> spmParseFailure(const ModelBytes& bytes) {
    try {
        SentencePieceProto::parseModel(bytes);
    } catch (const SentencePieceProto::ParseError& error) {
        EXPECT_FALSE(error.errorDescription().empty());
        return error.kind();
    }
    return std::nullopt;
}

TEST(SentencePieceProtoTest, ReadsVarintsOfOneToTenBytes) {
    struct Case {
        ModelBytes bytes;
        std::uint64_t value;
    };
    // 80 80 01 has its one set bit in the third group, so the value is 1 << 14 = 16384. In the
    // last case the tenth byte is 02, whose bit would be number 64, and 0 remains.
    const Case cases[] = {
        {{0x00}, 0},
        {{0x7F}, 127},
        {{0x96, 0x01}, 150},
        {{0x80, 0x80, 0x01}, 1u << 14},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, std::numeric_limits<std::uint64_t>::max()},
        // The 10th byte's bits past the 64th are dropped.
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, std::numeric_limits<std::uint64_t>::max()},
        {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x02}, 0},
    };
    for (const auto& c : cases) {
        // The extra byte goes on a copy, so c.bytes.size() is still the position expected after
        // the read.
        ModelBytes bytes = c.bytes;
        bytes.push_back(0xAA);  // what follows stays unread
        std::size_t position = 0;
        EXPECT_EQ(SentencePieceProto::readVarint(bytes, position, bytes.size()), c.value);
        EXPECT_EQ(position, c.bytes.size());
    }
}

TEST(SentencePieceProtoTest, VarintFailures) {
    struct Case {
        ModelBytes bytes;
        std::size_t end;
        SpmErrorKind kind;
    };
    // In the last case the tenth byte still has its continuation bit set, so the read gives up
    // there and never reaches the 01.
    const Case cases[] = {
        {{}, 0, SpmErrorKind::unexpectedEnd},
        {{0x80}, 1, SpmErrorKind::unexpectedEnd},
        {{0x96, 0x01}, 1, SpmErrorKind::unexpectedEnd},  // the end bound, not the data, stops it
        {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, 11, SpmErrorKind::invalidData},
    };
    for (const auto& c : cases) {
        std::size_t position = 0;
        try {
            SentencePieceProto::readVarint(c.bytes, position, c.end);
            // Reached only when the read did not throw; the byte count tells which case it was.
            ADD_FAILURE() << "read " << c.bytes.size() << " bytes";
        } catch (const SentencePieceProto::ParseError& error) {
            EXPECT_EQ(error.kind(), c.kind);
        }
    }
}

TEST(SentencePieceProtoTest, ListsPiecesInFileOrderAndSkipsEverythingElse) {
    ModelBytes model;
    // Fields the reader has no use for, one of each wire type, before and between the pieces.
    spmtest::appendKey(model, 2, 0);
    // 300 takes two varint bytes, so the skip has to follow the continuation bit rather than step
    // over one byte.
    spmtest::appendVarint(model, 300);
    spmtest::appendDelimited(model, 2, ModelBytes{0x0A, 0x03, 'a', 'b', 'c'});  // a look-alike piece
    spmtest::appendDelimited(model, 1, spmtest::pieceMessage({"\u2581the", -1.5f, 1}));
    spmtest::appendKey(model, 7, 1);
    // With FF as filler, a skip of the wrong width would leave bytes that start a long varint key,
    // not harmless zeros.
    model.insert(model.end(), 8, 0xFF);
    spmtest::appendFixed32(model, 9, 3.0f);
    spmtest::appendDelimited(model, 1, spmtest::pieceMessage({"<unk>", 0.0f, 2}));

    // A piece with extra fields, repeated text and score (the last wins) and a field-1 varint.
    ModelBytes busy;
    spmtest::appendDelimited(busy, 1, std::string_view("first"));
    spmtest::appendFixed32(busy, 2, -7.0f);
    // From here on, field numbers 1, 2 and 3 each appear once with a wire type the reader does not
    // take for them. They must leave the text, score and type untouched.
    spmtest::appendKey(busy, 1, 0);
    spmtest::appendVarint(busy, 5);
    spmtest::appendKey(busy, 2, 1);
    busy.insert(busy.end(), 8, 0x00);
    spmtest::appendDelimited(busy, 4, std::string_view("\xFF\xFE"));  // skipped, so never checked as text
    spmtest::appendDelimited(busy, 1, std::string_view("s\xC3\xA9"));
    spmtest::appendFixed32(busy, 2, -12.25f);
    spmtest::appendKey(busy, 3, 5);
    busy.insert(busy.end(), 4, 0x01);
    spmtest::appendDelimited(model, 1, busy);

    // The next three entries lack some or all of their fields and must come back with the
    // defaults, the empty message included.
    spmtest::appendDelimited(model, 1, spmtest::pieceMessage({std::nullopt, 2.5f, std::nullopt}));
    spmtest::appendDelimited(model, 1, spmtest::pieceMessage({"x", std::nullopt, 3}));
    spmtest::appendDelimited(model, 1, ModelBytes{});

    // The type is read from a field-3 varint; the busy piece's fixed32 field 3 is skipped, so it
    // stays normal, as an entry without a type does.
    using Type = SentencePieceProto::PieceType;
    const std::vector<SpmPiece> expected = {
        {"\u2581the", -1.5f, Type::normal}, {"<unk>", 0.0f, Type::unknown}, {"s\xC3\xA9", -12.25f, Type::normal},
        {"", 2.5f, Type::normal},           {"x", 0.0f, Type::control},     {"", 0.0f, Type::normal},
    };
    EXPECT_EQ(SentencePieceProto::parseModel(model), expected);
}

TEST(SentencePieceProtoTest, ScoresAreLittleEndianSinglePrecision) {
    // Key 0x15 is 2 << 3 | 5, the fixed32 score. Its bytes give 0xC1480000: sign set, exponent 3,
    // and 1.5625 * 8 = 12.5.
    const ModelBytes piece = {0x0A, 0x01, 'a', 0x15, 0x00, 0x00, 0x48, 0xC1};  // -12.5f
    ModelBytes model;
    spmtest::appendDelimited(model, 1, piece);
    const auto pieces = SentencePieceProto::parseModel(model);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].score, -12.5f);

    // A NaN is unequal even to itself, so this score needs isnan and cannot go through a
    // comparison of pieces.
    const ModelBytes nanPiece = {0x15, 0x00, 0x00, 0xC0, 0x7F};
    EXPECT_TRUE(std::isnan(SentencePieceProto::parsePiece(nanPiece, 0, nanPiece.size()).score));
}

TEST(SentencePieceProtoTest, EmptyDataIsAnEmptyVocabulary) {
    EXPECT_TRUE(SentencePieceProto::parseModel({}).empty());
}

TEST(SentencePieceProtoTest, CutModelsFailWithUnexpectedEnd) {
    const ModelBytes whole = spmtest::modelBytes({{"\u2581hello", -3.25f, 1}, {"ab", -1.0f, 1}});
    // Every proper prefix that ends inside a piece's bytes.
    const std::size_t firstPiece = 2 + spmtest::pieceMessage({"\u2581hello", -3.25f, 1}).size();
    // Starts at 1 because empty data is a valid model without pieces.
    for (std::size_t cut = 1; cut < whole.size(); ++cut) {
        if (cut == firstPiece) continue;  // a whole first piece
        ModelBytes bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_EQ(spmParseFailure(bytes), SpmErrorKind::unexpectedEnd) << "cut at " << cut;
    }

    // Fields whose length runs past the piece's own end, though the data goes on.
    ModelBytes shortScore = {0x15, 0x00, 0x00};
    ModelBytes shortText = {0x0A, 0x05, 'a', 'b'};
    ModelBytes shortFixed64 = {0x19, 0, 0, 0, 0, 0, 0, 0};
    ModelBytes shortFixed32 = {0x25, 0, 0, 0};
    ModelBytes cutKey = {0x0A, 0x01, 'a', 0x80};
    for (const ModelBytes* inner : {&shortScore, &shortText, &shortFixed64, &shortFixed32, &cutKey}) {
        ModelBytes model;
        spmtest::appendDelimited(model, 1, *inner);
        // With these bytes in place, a reader bounded by the data instead of the piece would find
        // enough to go on, so the test tells the two bounds apart.
        model.insert(model.end(), 16, 0x00);  // trailing varint fields 0 = 0 beyond the piece
        EXPECT_EQ(spmParseFailure(model), SpmErrorKind::unexpectedEnd);
    }

    // A length too large to represent.
    ModelBytes huge = {0x0A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 'a'};
    EXPECT_EQ(spmParseFailure(huge), SpmErrorKind::unexpectedEnd);
    // Field 2 sends a length of 2^56 - 1 through the skipping path instead of the piece path.
    ModelBytes hugeSkipped = {0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 'a'};
    EXPECT_EQ(spmParseFailure(hugeSkipped), SpmErrorKind::unexpectedEnd);
}

TEST(SentencePieceProtoTest, GroupAndUndefinedWireTypesAreInvalidData) {
    for (std::uint64_t wireType : {3u, 4u, 6u, 7u}) {
        ModelBytes outer;
        spmtest::appendKey(outer, 5, wireType);
        // Leaves enough bytes after the key that the fault can only be the wire type, not the end
        // of the data.
        outer.insert(outer.end(), 8, 0x00);
        EXPECT_EQ(spmParseFailure(outer), SpmErrorKind::invalidData) << "outer wire type " << wireType;

        ModelBytes inner = spmtest::pieceMessage({"a", -1.0f, std::nullopt});
        // Field 3 is the type's own number, but with these wire types it falls through to the
        // skip, which rejects it.
        spmtest::appendKey(inner, 3, wireType);
        ModelBytes model;
        spmtest::appendDelimited(model, 1, inner);
        EXPECT_EQ(spmParseFailure(model), SpmErrorKind::invalidData) << "piece wire type " << wireType;
    }
    // Key 0x08 is field 1 as a varint, so it is skipped, and the skip still enforces the ten-byte
    // limit.
    ModelBytes longVarint = {0x08, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00};
    EXPECT_EQ(spmParseFailure(longVarint), SpmErrorKind::invalidData);
}

TEST(SentencePieceProtoTest, PieceTextsMustBeUtf8) {
    const std::string_view bad[] = {
        "\xC3",              // cut sequence
        "a\x80",             // lone continuation byte
        "\xC0\xAF",          // overlong
        "\xE0\x80\xAF",      // overlong
        "\xED\xA0\x80",      // surrogate
        "\xF4\x90\x80\x80",  // past U+10FFFF
        "\xF5\x80\x80\x80",
        "\xFF",
    };
    for (std::string_view text : bad) {
        ModelBytes model;
        spmtest::appendDelimited(model, 1, spmtest::pieceMessage({std::string(text), 0.0f, std::nullopt}));
        EXPECT_EQ(spmParseFailure(model), SpmErrorKind::invalidUtf8) << ::testing::PrintToString(std::string(text));
    }
    // The edges of the accepted ranges: U+0080, U+D7FF, U+E000, U+10000 and U+10FFFF. The last
    // text holds a NUL, so its length is given explicitly.
    const std::string_view good[] = {"\xC2\x80", "\xED\x9F\xBF", "\xEE\x80\x80", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF",
                                     std::string_view("a\0b", 3)};
    for (std::string_view text : good) {
        ModelBytes model;
        spmtest::appendDelimited(model, 1, spmtest::pieceMessage({std::string(text), 0.0f, std::nullopt}));
        const auto pieces = SentencePieceProto::parseModel(model);
        ASSERT_EQ(pieces.size(), 1u);
        EXPECT_EQ(pieces[0].piece, text);
    }
}

// The same two faults are tried in both orders. A piece is parsed as soon as the outer walk meets
// it, so its bad text is reported before a later bad key, and the other way round.
TEST(SentencePieceProtoTest, TheFirstFaultInFileOrderIsReported) {
    ModelBytes model;
    spmtest::appendDelimited(model, 1, spmtest::pieceMessage({"\xFF", 0.0f, std::nullopt}));
    spmtest::appendKey(model, 4, 3);
    EXPECT_EQ(spmParseFailure(model), SpmErrorKind::invalidUtf8);

    ModelBytes groupFirst;
    spmtest::appendKey(groupFirst, 4, 3);
    spmtest::appendDelimited(groupFirst, 1, spmtest::pieceMessage({"\xFF", 0.0f, std::nullopt}));
    EXPECT_EQ(spmParseFailure(groupFirst), SpmErrorKind::invalidData);
}

}  // namespace
}  // namespace coravox
