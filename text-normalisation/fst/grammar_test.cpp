/*
 * Checks the path from gzip bytes to a usable transducer, both for the process-wide set and for a
 * toy set made for testing. The helpers run that path backwards: a transducer is built, serialized
 * to OpenFst bytes and compressed, so the loader gets input whose correct result is known. Broken
 * blobs are damaged either before or after compression, which decides whether the inflating stage
 * or the reading stage must reject them. The layout test inflates with its own helper, so it does
 * not rely on the loader to judge the loader's input.
 */
#include "text-normalisation/fst/grammar.h"

#include <fst/const-fst.h>
#include <fst/equal.h>
#include <fst/vector-fst.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "text-normalisation/fst/testing/toy_grammars.h"

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace textproc::fst {
namespace {

using ::fst::StdArc;
using ::fst::StdVectorFst;

std::vector<unsigned char> gzip(const std::string& bytes) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // One deflate call has to finish the whole member, so the buffer is sized for the worst case
    // up front and cut to the bytes really produced afterwards. With too little room, deflate
    // would return Z_OK instead of Z_STREAM_END and the expectation below would fail.
    std::vector<unsigned char> out(deflateBound(&stream, bytes.size()) + 32);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::string gunzip(GrammarBlob blob) {
    z_stream stream{};
    EXPECT_EQ(inflateInit2(&stream, 16 + MAX_WBITS), Z_OK);
    stream.next_in = const_cast<Bytef*>(blob.data);
    stream.avail_in = static_cast<uInt>(blob.size);
    std::string out;
    char buffer[4096];
    int rc = Z_OK;
    // Any code but Z_OK ends the loop, so truncated input cannot spin here; the check after the
    // loop then tells a complete member from an error. The last chunk is appended before the code
    // is tested, so its bytes are kept.
    while (rc == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        rc = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    EXPECT_EQ(rc, Z_STREAM_END);
    inflateEnd(&stream);
    return out;
}

template <class Fst>
std::string serialize(const Fst& fst) {
    std::ostringstream out;
    EXPECT_TRUE(fst.Write(out, ::fst::FstWriteOptions("test")));
    return out.str();
}

// A chain of `states` states with `arcs_per_state` parallel arcs between neighbours: big enough
// that its binary form runs through the 32 KiB inflate buffer several times.
StdVectorFst chain(int states, int arcs_per_state) {
    StdVectorFst fst;
    for (int i = 0; i < states; ++i) {
        fst.AddState();
    }
    fst.SetStart(0);
    for (int s = 0; s + 1 < states; ++s) {
        for (int a = 0; a < arcs_per_state; ++a) {
            // Labels start at 1 because OpenFst reserves 0 for epsilon. Input labels rise with `a`
            // and every arc goes from s to s + 1, so the result is input-sorted and acyclic, which
            // the property test relies on.
            fst.AddArc(s, StdArc(1 + a, 1 + (a + s) % 200, 0.25F * static_cast<float>(a % 5), s + 1));
        }
    }
    fst.SetFinal(states - 1, StdArc::Weight::One());
    return fst;
}

// Copies through memcpy because the header fields are not aligned, for example an 8-byte value at
// offset 42. The bytes are taken in the host's order, so the expected numbers hold on a
// little-endian machine. The caller must keep offset plus size within `bytes`.
template <class T>
T read_le(const std::string& bytes, std::size_t offset) {
    T value{};
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// The small test grammars are no language's real grammar: the library ships none of them, so
// every language falls back to its caller's rules.
TEST(EmbeddedGrammars, TheLibraryShipsNoGrammarOfItsOwn) {
    for (std::size_t i = 0; i < kGrammarCount; ++i) {
        const auto id = static_cast<GrammarId>(i);
        SCOPED_TRACE(grammar_file_name(id));
        EXPECT_TRUE(embedded_grammar_blob(id).empty());
        EXPECT_TRUE(shipped_grammars().blob(id).empty());
        EXPECT_EQ(embedded_grammar(id), nullptr);
        // Stays 0 even after the lookup above: a missing blob returns before the counter is
        // raised.
        EXPECT_EQ(grammar_load_count(id), 0U);
    }
}

TEST(EmbeddedGrammars, TestGrammarsAreInTheBinaryLayoutOfTheSet) {
    const GrammarSet& set = testing::toy_grammars();
    // `shipped` says whether the toy set is expected to hold the grammar, not whether the library
    // does.
    const struct {
        GrammarId id;
        const char* name;
        bool shipped;
    } grammars[] = {
        {GrammarId::fr_classify, "fr_classify.fst", false},   {GrammarId::fr_verbalize, "fr_verbalize.fst", false},
        {GrammarId::zh_classify, "zh_classify.fst", true},    {GrammarId::zh_verbalize, "zh_verbalize.fst", true},
        {GrammarId::de_classify, "de_classify.fst", false},   {GrammarId::de_verbalize, "de_verbalize.fst", false},
        {GrammarId::ja_classify, "ja_classify.fst", false},   {GrammarId::ja_verbalize, "ja_verbalize.fst", false},
        {GrammarId::en_classify, "en_classify.fst", true},    {GrammarId::en_verbalize, "en_verbalize.fst", true},
        {GrammarId::en_postprocess, "en_postprocess.fst", true}, {GrammarId::es_classify, "es_classify.fst", false},
        {GrammarId::es_verbalize, "es_verbalize.fst", false}, {GrammarId::hi_classify, "hi_classify.fst", false},
        {GrammarId::hi_verbalize, "hi_verbalize.fst", false}, {GrammarId::hi_postprocess, "hi_postprocess.fst", false},
    };
    // A new GrammarId that raises kGrammarCount stops the build here until it has a row.
    static_assert(std::size(grammars) == kGrammarCount);
    for (const auto& g : grammars) {
        SCOPED_TRACE(g.name);
        EXPECT_EQ(grammar_file_name(g.id), g.name);
        const auto blob = set.blob(g.id);
        if (!g.shipped) {
            EXPECT_TRUE(blob.empty());
            EXPECT_EQ(set.grammar(g.id), nullptr);
            EXPECT_EQ(set.load_count(g.id), 0U);
            continue;
        }
        // gzip header: magic, deflate, FNAME flag, then the NUL-terminated name after 10 bytes.
        ASSERT_GT(blob.size, 10U + std::strlen(g.name));
        EXPECT_EQ(blob.data[0], 0x1F);
        EXPECT_EQ(blob.data[1], 0x8B);
        EXPECT_EQ(blob.data[2], 8);
        ASSERT_EQ(blob.data[3] & 0x08, 0x08);
        EXPECT_STREQ(reinterpret_cast<const char*>(blob.data + 10), g.name);

        const std::string bytes = gunzip(blob);
        EXPECT_EQ(read_le<std::uint32_t>(bytes, 0), 0x7EB2FDD6U);
        EXPECT_EQ(read_le<std::uint32_t>(bytes, 4), 6U);
        EXPECT_EQ(bytes.substr(8, 6), "vector");
        // Strings are stored as a 4-byte length and then the characters. "vector" fills bytes 8 to
        // 13, so the next length sits at 14, "standard" at 18 to 25, and the fixed-size fields
        // begin at 26.
        EXPECT_EQ(read_le<std::uint32_t>(bytes, 14), 8U);
        EXPECT_EQ(bytes.substr(18, 8), "standard");
        EXPECT_EQ(read_le<std::int32_t>(bytes, 26), 2);           // version
        EXPECT_EQ(read_le<std::int32_t>(bytes, 30), 0);           // flags: no symbol tables
        EXPECT_EQ(read_le<std::int64_t>(bytes, 42), 0);           // start state
        const auto states = read_le<std::int64_t>(bytes, 50);
        EXPECT_EQ(read_le<std::int64_t>(bytes, 58), 0);           // arc count, not written

        const StdVectorFst* grammar = set.grammar(g.id);
        ASSERT_NE(grammar, nullptr);
        // A second lookup must hand back the same object, and the count of 1 below shows that it
        // did not load again.
        EXPECT_EQ(set.grammar(g.id), grammar);
        EXPECT_EQ(set.load_count(g.id), 1U);
        ASSERT_EQ(grammar->NumStates(), states);
        std::size_t body = 0;
        for (StdArc::StateId s = 0; s < grammar->NumStates(); ++s) {
            // Per state: a 4-byte final weight, an 8-byte arc count and 16 bytes for each arc (two
            // labels, weight, target). A state with two arcs takes 4 + 8 + 32 = 44 bytes.
            body += 4 + 8 + 16 * grammar->NumArcs(s);
            const auto final_weight = grammar->Final(s);
            EXPECT_TRUE(final_weight == StdArc::Weight::Zero() || final_weight == StdArc::Weight::One()) << s;
        }
        // A 66-byte header and nothing after the states.
        EXPECT_EQ(bytes.size(), 66 + body);
        // OpenFst's sorted matcher searches arcs by input label and needs them in this order.
        EXPECT_NE(grammar->Properties(::fst::kILabelSorted, true) & ::fst::kILabelSorted, 0U);
    }
}

TEST(LoadEmbeddedGrammar, ReadsWhatWasWrittenAcrossManyInflateBuffers) {
    const StdVectorFst original = chain(800, 12);
    const std::string bytes = serialize(original);
    // Guards the test's own premise: 800 states and 799 * 12 arcs give 66 + 800 * 12 + 9588 * 16 =
    // 163074 bytes, above the 131072 required. A smaller chain could pass without refilling the
    // loader's buffer.
    ASSERT_GT(bytes.size(), 4U * 32768U);
    const auto blob = gzip(bytes);
    const auto loaded = LoadEmbeddedGrammar(blob.data(), blob.size());
    ASSERT_NE(loaded, nullptr);
    // Equal compares state by state and arc by arc in stored order, so a lost, repeated or swapped
    // chunk would show.
    EXPECT_TRUE(::fst::Equal(*loaded, original));
}

// Composing threads only read a loaded grammar's property bits, so loading settles them all, even
// those the file left open.
TEST(LoadEmbeddedGrammar, KnowsEveryPropertyOnceLoaded) {
    StdVectorFst original = chain(5, 3);
    // Clears both bits of each pair, which OpenFst reads as "unknown", so the serialized header
    // does not give the answer away.
    original.SetProperties(0, ::fst::kILabelSorted | ::fst::kNotILabelSorted | ::fst::kAcyclic | ::fst::kCyclic);
    const auto blob = gzip(serialize(original));
    const auto loaded = LoadEmbeddedGrammar(blob.data(), blob.size());
    ASSERT_NE(loaded, nullptr);
    // Passing false returns the stored bits without computing anything. With true, the test would
    // pass even if loading had settled nothing.
    EXPECT_EQ(loaded->Properties(::fst::kILabelSorted | ::fst::kNotILabelSorted, false), ::fst::kILabelSorted);
    EXPECT_EQ(loaded->Properties(::fst::kAcyclic | ::fst::kCyclic, false), ::fst::kAcyclic);
}

// A grammar whose only arc points at the state that `patch` names instead of state 1.
std::string with_arc_target(std::int32_t target) {
    StdVectorFst fst;
    fst.AddState();
    fst.AddState();
    fst.SetStart(0);
    fst.AddArc(0, StdArc(97, 98, 0.5F, 1));
    fst.SetFinal(1, StdArc::Weight::One());
    std::string bytes = serialize(fst);
    // 66-byte header; state 0: final weight (4), arc count (8), then ilabel, olabel, weight, target.
    std::memcpy(bytes.data() + 66 + 12 + 12, &target, sizeof target);
    return bytes;
}

TEST(LoadEmbeddedGrammarDeathTest, EndsTheProcessForABrokenBlob) {
    // The threadsafe style starts the test binary anew for each death check and runs this test
    // again up to that statement, so the setup has to give the same blobs every time.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string good = serialize(chain(3, 2));
    ::fst::StdConstFst const_form(chain(3, 2));
    ::fst::VectorFst<::fst::LogArc> log_form;
    // One final state and no arcs: the arc type named in the header is the only ground for
    // rejecting it.
    log_form.AddState();
    log_form.SetStart(0);
    log_form.SetFinal(0, ::fst::LogArc::Weight::One());
    auto truncated_gzip = gzip(good);
    truncated_gzip.resize(truncated_gzip.size() / 2);
    auto bad_checksum = gzip(good);
    // A gzip member ends with a 4-byte CRC and a 4-byte length, so the sixth byte from the end
    // lies in the CRC. The compressed data stays intact and only the final checksum comparison can
    // fail.
    bad_checksum[bad_checksum.size() - 6] ^= 0xFF;
    const std::string not_gzip = "plain bytes, no gzip member";

    // The message shows which stage stopped the load. Cases damaged before compression are valid
    // gzip and must get as far as the reader. In the cut transducer, the 7 lost bytes fall in the
    // last state's 8-byte arc count. Target 2 is the first number past states 0 and 1, so it tests
    // the exact bound.
    const struct {
        const char* what;
        std::vector<unsigned char> blob;
        const char* message;
    } cases[] = {
        {"empty blob", {}, "bundled grammar is valid gzip"},
        {"not gzip", {not_gzip.begin(), not_gzip.end()}, "bundled grammar is valid gzip"},
        {"gzip cut in half", truncated_gzip, "bundled grammar is valid gzip"},
        {"gzip checksum wrong", bad_checksum, "bundled grammar is valid gzip"},
        {"gzip of text", gzip("tokens { name: \"a\" }"), "bundled grammar is valid OpenFST binary"},
        {"transducer cut short", gzip(good.substr(0, good.size() - 7)), "bundled grammar is valid OpenFST binary"},
        {"const transducer", gzip(serialize(const_form)), "bundled grammar is valid OpenFST binary"},
        {"log arcs", gzip(serialize(log_form)), "bundled grammar is valid OpenFST binary"},
        {"arc past the last state", gzip(with_arc_target(2)), "bundled grammar is valid OpenFST binary"},
        {"negative arc target", gzip(with_arc_target(-3)), "bundled grammar is valid OpenFST binary"},
    };
    for (const auto& c : cases) {
        EXPECT_DEATH(LoadEmbeddedGrammar(c.blob.data(), c.blob.size()), c.message) << c.what;
    }
    // The unpatched form of the last two loads.
    const auto fine = gzip(with_arc_target(1));
    EXPECT_EQ(LoadEmbeddedGrammar(fine.data(), fine.size())->NumArcs(0), 1U);
}

}  // namespace
}  // namespace textproc::fst
