// The chunk reader: byte orders, pad bytes, nesting, clipping and hostile lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "process.h"
#include "tonbase.h"
#include "tb_iff.h"
#include "wave_bytes.h"

namespace {

using tbtest::Bytes;
using tbtest::chunk;
using tbtest::chunkBe;

// Copies exactly four bytes from the id, so the result never depends on a terminator after them.
std::string idText(const TBIFFChunk::Id& id) { return std::string(id.data(), 4); }

// Joins the parts in the given order; the reserve only sizes the buffer up front and does not
// limit the result.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    out.reserve(4096);
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Builds a container chunk whose body is the 4-byte form type followed by the contents; bigEndian
// picks chunkBe over chunk for the size field, as FORM files need.
Bytes container(const char* id, const char* type, const Bytes& contents, bool bigEndian = false) {
    Bytes body(4 + contents.size());
    std::memcpy(body.data(), type, 4);
    std::copy(contents.begin(), contents.end(), body.begin() + 4);
    return bigEndian ? chunkBe(id, body) : chunk(id, body);
}

class TBIFFTest : public ::testing::Test {
protected:
    // A failed write is reported but does not stop the test, and the result of Open is still
    // returned; every call rewrites the same path and reuses the one reader.
    bool open(const Bytes& bytes) {
        const std::string path = dir_.file("f.bin");
        EXPECT_TRUE(tbtest::writeBytes(path, bytes));
        return iff_.Open(path);
    }
    vtest::TempDir dir_;
    TBIFF iff_;
};

TEST_F(TBIFFTest, RiffWithOddChunksUsesPadBytes) {
    const Bytes file = container("RIFF", "WAVE", concat({chunk("abcd", {1, 2, 3}), chunk("efgh", {9, 8})}));
    ASSERT_TRUE(open(file));
    const TBIFFChunk& root = iff_.GetRoot();
    EXPECT_EQ(idText(root.GetType()), "WAVE");
    ASSERT_EQ(root.GetSubChunks().size(), 2u);
    const TBIFFChunk& odd = root.GetSubChunks()[0];
    // 12 is the RIFF header: 4 bytes of id, 4 of size and 4 of form type.
    EXPECT_EQ(odd.GetStart(), 12);
    EXPECT_EQ(odd.GetSize(), 3u);
    EXPECT_EQ(odd.GetEnd(), 12 + 8 + 4);  // pad byte included
    EXPECT_EQ(root.GetSubChunks()[1].GetStart(), 24);
    uint8_t body[8] = {};
    // The 3-byte body is read as 4 bytes because the pad byte is counted.
    EXPECT_EQ(iff_.ReadChunkBody(odd, body, sizeof body), 4u);  // with the pad byte
    EXPECT_EQ(body[2], 3);
    size_t got = 0;
    // "efgh" has a 2-byte body {9, 8}; offset 1 leaves one byte, so a request for 10 is clipped to
    // 1.
    EXPECT_TRUE(iff_.ReadChunkAt(*iff_.FindChunk("efgh"), body, 1, 10, got));
    EXPECT_EQ(got, 1u) << "clipped to the chunk end";
    EXPECT_EQ(body[0], 8);
    // Offset 2 is the end of the 2-byte body, so nothing is left: the call fails and reports zero
    // bytes.
    EXPECT_FALSE(iff_.ReadChunkAt(*iff_.FindChunk("efgh"), body, 2, 1, got));
    EXPECT_EQ(got, 0u);
}

TEST_F(TBIFFTest, FormIsBigEndianAndFindChunkStaysOneLevelDeep) {
    const Bytes inner = container("CAT ", "XXXX", chunkBe("deep", {1, 2}), true);
    const Bytes file = container("FORM", "AIFF", concat({chunkBe("COMM", Bytes(18, 7)), inner}), true);
    ASSERT_TRUE(open(file));
    EXPECT_TRUE(iff_.GetRoot().HasId("FORM"));
    // The root's size is the file length minus its own 8-byte id and size.
    EXPECT_EQ(iff_.GetRoot().GetSize(), file.size() - 8);
    const TBIFFChunk* comm = iff_.FindChunk("COMM");
    ASSERT_NE(comm, nullptr);
    EXPECT_EQ(comm->GetSize(), 18u);
    EXPECT_TRUE(comm->IsBigEndian());
    const TBIFFChunk* cat = iff_.FindChunk("CAT ");
    ASSERT_NE(cat, nullptr);
    ASSERT_EQ(cat->GetSubChunks().size(), 1u);
    EXPECT_EQ(cat->GetSubChunks()[0].GetSize(), 2u);
    // "deep" sits inside CAT, two levels below the root, so FindChunk does not see it.
    EXPECT_EQ(iff_.FindChunk("deep"), nullptr);
    // Asking for the root's own id returns the root itself.
    EXPECT_EQ(iff_.FindChunk("FORM"), &iff_.GetRoot());
}

TEST_F(TBIFFTest, RefusesNonContainerAndTinyFiles) {
    EXPECT_FALSE(open(chunk("data", Bytes(20, 0))));
    // Eight bytes only: a RIFF header with no room for the form type.
    EXPECT_FALSE(open(Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0}));
    EXPECT_FALSE(open(Bytes{}));
    EXPECT_FALSE(iff_.Open(dir_.file("missing")));
    // After a failed Open the reader keeps no root from an earlier successful one.
    EXPECT_EQ(iff_.FindChunk("RIFF"), nullptr);
}

TEST_F(TBIFFTest, SizesPastTheFileAreClippedToIt) {
    // A data chunk declaring 1000 bytes of which 10 exist, inside a RIFF declaring 4 GiB.
    Bytes file = container("RIFF", "WAVE", concat({chunk("fmt ", Bytes(16, 1)), chunk("data", Bytes(10, 5), 1000)}));
    // Bytes 4 to 7 are the RIFF size field; all of them become 0xFF.
    file[4] = file[5] = file[6] = file[7] = 0xFF;
    ASSERT_TRUE(open(file));
    const TBIFFChunk* data = iff_.FindChunk("data");
    ASSERT_NE(data, nullptr);
    // The declared size is kept as written, while the truncation flag and the available size
    // reflect the 10 bytes that exist.
    EXPECT_EQ(data->GetSize(), 1000u);
    EXPECT_TRUE(data->IsTruncated());
    EXPECT_EQ(data->GetAvailableBodySize(), 10);
    EXPECT_EQ(iff_.GetRoot().GetAvailableEnd(), int64_t(file.size()));
    // 0xEE marks untouched bytes, so buf[10] shows the read stopped after the 10 real bytes.
    Bytes buf(2000, 0xEE);
    size_t got = 0;
    EXPECT_TRUE(iff_.ReadChunkAt(*data, buf.data(), 0, 1000, got));
    EXPECT_EQ(got, 10u);
    EXPECT_EQ(buf[9], 5);
    EXPECT_EQ(buf[10], 0xEE);
}

TEST_F(TBIFFTest, ZeroSizeChunksAndHeaderFragmentsEnd) {
    Bytes contents;
    for (int i = 0; i < 5000; ++i) {
        const Bytes c = chunk("zero", {});
        contents.insert(contents.end(), c.begin(), c.end());
    }
    // Three bytes are shorter than an 8-byte header, so they add no chunk and do not make the open
    // fail.
    contents.insert(contents.end(), {'d', 'a', 't'});  // a header cut short at the end
    ASSERT_TRUE(open(container("RIFF", "WAVE", contents)));
    EXPECT_EQ(iff_.GetRoot().GetSubChunks().size(), 5000u);
    // Each empty chunk is an 8-byte header, so the last one ends at 12 + 5000 * 8 = 40012.
    EXPECT_EQ(iff_.GetRoot().GetSubChunks().back().GetEnd(), 12 + 5000 * 8);
}

TEST_F(TBIFFTest, DeepNestingIsBounded) {
    Bytes file = chunk("leaf", {1});
    // Each pass wraps the file in another 12-byte RIFF header with the form type "NEST".
    for (int i = 0; i < 2000; ++i) file = container("RIFF", "NEST", file);
    ASSERT_TRUE(open(file));
    int depth = 0;
    // Follows the first subchunk down, counting each level that still has children.
    for (const TBIFFChunk* c = &iff_.GetRoot(); !c->GetSubChunks().empty(); c = &c->GetSubChunks()[0]) ++depth;
    EXPECT_LE(depth, 16);
}

}  // namespace
