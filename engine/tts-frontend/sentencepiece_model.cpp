/*
 * Turns the bytes of a model into a list of pieces in one forward pass. parseModel walks the outer
 * message and hands the byte range of each length-delimited field 1 to parsePiece, which walks the
 * inner message in the same way. Both move a cursor that the helpers take by reference, and the
 * `end` of the enclosing message is checked before bytes are consumed. Faults are thrown through
 * failSpm, so a caller gets the whole list or none of it.
 */
#include "engine/tts-frontend/sentencepiece_model.h"

#include <bit>
#include <utility>

namespace coravox {

namespace {

using SpmKind = SentencePieceProto::ParseError::Kind;

std::string spmErrorDescription(SpmKind kind) {
    switch (kind) {
    case SpmKind::invalidData: return "The SentencePiece model is not valid protobuf data";
    case SpmKind::unexpectedEnd: return "The SentencePiece model ends in the middle of a field";
    case SpmKind::invalidUtf8: return "A SentencePiece piece text is not valid UTF-8";
    }
    return {};
}

[[noreturn]] void failSpm(SpmKind kind) { throw SentencePieceProto::ParseError(kind); }

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool isValidSpmUtf8(std::span<const std::uint8_t> bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const std::uint8_t b = bytes[i];
        std::size_t extra = 0;
        std::uint8_t low = 0x80, high = 0xBF;  // bounds of the first continuation byte
        if (b < 0x80) {
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            if (b == 0xE0) low = 0xA0;
            if (b == 0xED) high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            if (b == 0xF0) low = 0x90;
            if (b == 0xF4) high = 0x8F;
        } else {
            // 80..BF cannot start a sequence, C0 and C1 could only spell overlong ASCII, and F5
            // upwards would pass U+10FFFF or is no lead byte.
            return false;
        }
        // i < n holds here, so the subtraction cannot wrap. A lone C3 at the end has 0 bytes left
        // and needs 1.
        if (n - i - 1 < extra) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const std::uint8_t c = bytes[i + k];
            const std::uint8_t lo = k == 1 ? low : 0x80;
            const std::uint8_t hi = k == 1 ? high : 0xBF;
            if (c < lo || c > hi) return false;
        }
        i += extra + 1;
    }
    return true;
}

// Moves `position` past `count` bytes, which must all lie before `end`.
void skipSpmBytes(std::size_t& position, std::uint64_t count, std::size_t end) {
    // Compared with the remainder because position + count could wrap for a length near 2^64. This
    // relies on position <= end.
    if (count > end - position) failSpm(SpmKind::unexpectedEnd);
    position += static_cast<std::size_t>(count);
}

// Skips the value of a field that is not read.
void skipSpmField(std::span<const std::uint8_t> data, std::size_t& position, std::size_t end, std::uint64_t wireType) {
    switch (wireType) {
    case 0: SentencePieceProto::readVarint(data, position, end); return;
    case 1: skipSpmBytes(position, 8, end); return;
    // The length is read while the arguments are evaluated; position is a reference, so the skip
    // starts after the length bytes.
    case 2: skipSpmBytes(position, SentencePieceProto::readVarint(data, position, end), end); return;
    case 5: skipSpmBytes(position, 4, end); return;
    default: failSpm(SpmKind::invalidData);  // groups (3, 4) and the undefined types 6 and 7
    }
}

// The bounds of a length-delimited value, `position` moved past it.
std::pair<std::size_t, std::size_t> spmDelimited(std::span<const std::uint8_t> data, std::size_t& position, std::size_t end) {
    const std::uint64_t length = SentencePieceProto::readVarint(data, position, end);
    // Taken after the length is read, so the range holds the payload alone: 0A 03 61 62 63 entered
    // at position 1 gives {2, 5}.
    const std::size_t begin = position;
    skipSpmBytes(position, length, end);
    return {begin, position};
}

}  // namespace

SentencePieceProto::ParseError::ParseError(Kind kind) : kind_(kind), description_(spmErrorDescription(kind)) {}

// Seven-bit groups arrive lowest first: 96 01 gives 0x16 + (1 << 7) = 22 + 128 = 150. After a
// throw, position stays behind the bytes already consumed.
std::uint64_t SentencePieceProto::readVarint(std::span<const std::uint8_t> data, std::size_t& position, std::size_t end) {
    std::uint64_t value = 0;
    for (int index = 0; index < 10; ++index) {
        if (position >= end) failSpm(SpmKind::unexpectedEnd);
        const std::uint8_t byte = data[position++];
        // The 10th group brings bits 63..69; those past 64 fall off the shift.
        value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * index);
        if ((byte & 0x80) == 0) return value;
    }
    // Ten groups already cover 64 bits, so a tenth byte that still announces another is malformed.
    failSpm(SpmKind::invalidData);
}

// Fields may come in any order and a repeated one overwrites the earlier value. A known field
// number with another wire type is skipped, not rejected.
SentencePieceProto::Piece SentencePieceProto::parsePiece(std::span<const std::uint8_t> data, std::size_t begin, std::size_t end) {
    Piece piece;
    std::size_t position = begin;
    while (position < end) {
        const std::uint64_t key = readVarint(data, position, end);
        const std::uint64_t field = key >> 3;
        const std::uint64_t wireType = key & 7;
        if (field == 1 && wireType == 2) {
            const auto [textBegin, textEnd] = spmDelimited(data, position, end);
            const auto text = data.subspan(textBegin, textEnd - textBegin);
            if (!isValidSpmUtf8(text)) failSpm(SpmKind::invalidUtf8);
            piece.piece.assign(reinterpret_cast<const char*>(text.data()), text.size());
        } else if (field == 2 && wireType == 5) {
            if (end - position < 4) failSpm(SpmKind::unexpectedEnd);
            // Assembled by shifts, so the result does not depend on the byte order of the host.
            const std::uint32_t bits = static_cast<std::uint32_t>(data[position]) |
                                       static_cast<std::uint32_t>(data[position + 1]) << 8 |
                                       static_cast<std::uint32_t>(data[position + 2]) << 16 |
                                       static_cast<std::uint32_t>(data[position + 3]) << 24;
            piece.score = std::bit_cast<float>(bits);
            position += 4;
        } else if (field == 3 && wireType == 0) {
            // The enum has a fixed 64-bit underlying type, so a number with no enumerator survives
            // the cast.
            piece.type = static_cast<PieceType>(readVarint(data, position, end));
        } else {
            skipSpmField(data, position, end, wireType);
        }
    }
    return piece;
}

std::vector<SentencePieceProto::Piece> SentencePieceProto::parseModel(std::span<const std::uint8_t> data) {
    std::vector<Piece> pieces;
    std::size_t position = 0;
    const std::size_t end = data.size();
    while (position < end) {
        const std::uint64_t key = readVarint(data, position, end);
        const std::uint64_t field = key >> 3;
        const std::uint64_t wireType = key & 7;
        if (field == 1 && wireType == 2) {
            const auto [pieceBegin, pieceEnd] = spmDelimited(data, position, end);
            // Entries without text are pushed too: the tokenizer uses the index as the id, and a
            // dropped entry would shift the ids after it.
            pieces.push_back(parsePiece(data, pieceBegin, pieceEnd));
        } else {
            skipSpmField(data, position, end, wireType);
        }
    }
    return pieces;
}

}  // namespace coravox
