// Titles, lengths and the info box through the host: file names, ID3v2.2/2.3/2.4 and ID3v1
// tags, and tags that lie about their sizes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin_host.h"
#include "plugin_material.h"
#include "process.h"

namespace {

using ptest::HostDir;
using ptest::HostRun;
using Bytes = std::vector<uint8_t>;

// Concatenates the parts in the order given.
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// An artist frame followed by a title frame, both of the given ID3v2 version, used as a tag's
// frame data.
Bytes textFrames(int version, const char* artistId, const char* titleId, const std::string& artist,
                 const std::string& title) {
    return join({ptest::id3v2TextFrame(version, artistId, artist), ptest::id3v2TextFrame(version, titleId, title)});
}

// One file for FromFileNamesAndTags: the name it is written under, its whole content and the
// expected title.
struct TitleCase {
    const char* name;
    std::string fileName;
    Bytes bytes;
    std::string title;  // with reading tags on
};

std::vector<TitleCase> titleCases() {
    const std::string long99(99, 'L');
    Bytes zeroSize = ptest::id3v2TextFrame(3, "TIT2", "Song");
    // In an ID3v2.3 frame header bytes 4 to 7 hold the size, most significant first, so clearing
    // byte 7 of this short frame makes its size 0.
    zeroSize[7] = 0;  // a frame of size 0
    // A frame that claims 100 bytes and starts 14 bytes before the end of the 1024 bytes searched:
    // only "Ban" of its text was read.
    Bytes claims100 = ptest::id3v2TextFrame(3, "TPE1", "Band");
    claims100[7] = 100;
    // The 10-byte tag header plus 1000 zero bytes puts the frame at offset 1010, 14 bytes before
    // 1024; after its 10-byte header only 4 bytes remain, the encoding byte and "Ban".
    Bytes atScanEnd = ptest::id3v2Tag(3, join({Bytes(1024 - 10 - 14, 0), claims100}), 200);
    Bytes shortComment = ptest::id3v2TextFrame(3, "COMM", "");
    // The expectations give the rules: "artist - title" from tags with an empty part kept beside
    // the dash, otherwise the file name less its last four characters, so "song.mp3" gives "song",
    // "abc" stays whole and ".mp3" gives an empty title.
    return {
        {"file name without tags", "song.mp3", Bytes(300, 0), "song"},
        {"ID3v2.3 artist and title", "a.mp3", ptest::id3v2Tag(3, textFrames(3, "TPE1", "TIT2", "Band", "Song")),
         "Band - Song"},
        {"ID3v2.4 artist and title", "b.mp3", ptest::id3v2Tag(4, textFrames(4, "TPE1", "TIT2", "Band4", "Song4")),
         "Band4 - Song4"},
        {"ID3v2.2 artist and title", "c.mp3", ptest::id3v2Tag(2, textFrames(2, "TP1", "TT2", "Band2", "Song2")),
         "Band2 - Song2"},
        {"text frame over 100 bytes cut to 99", "d.mp3",
         ptest::id3v2Tag(3, textFrames(3, "TPE1", "TIT2", "A", long99 + "overflowing text"), 64), "A - " + long99},
        {"ID3v1 title padded with spaces", "e.mp3",
         join({Bytes(4000, 0), ptest::id3v1Tag("Padded", "Artist1", "Album1", "Comment1", 0)}), "Artist1 - Padded"},
        {"ID3v2 present: no ID3v1 search", "f.mp3",
         join({ptest::id3v2Tag(3, ptest::id3v2TextFrame(3, "TALB", "Album")), Bytes(4000, 0),
               ptest::id3v1Tag("V1", "V1", "", "", 1)}),
         "f"},
        {"frame of size 0", "g.mp3", ptest::id3v2Tag(3, join({zeroSize, ptest::id3v2TextFrame(3, "TPE1", "Band")})),
         "Band - "},
        {"frame running past the searched bytes", "h.mp3", atScanEnd, "Ban - "},
        {"comment shorter than its header fields", "i.mp3",
         ptest::id3v2Tag(3, join({shortComment, textFrames(3, "TPE1", "TIT2", "X", "Y")})), "X - Y"},
        {"name shorter than four characters", "abc", Bytes(300, 0), "abc"},
        {"name of exactly four characters", ".mp3", Bytes(300, 0), ""},
    };
}

class Titles : public ::testing::Test {
protected:
    void SetUp() override { PTEST_REQUIRE_HOST(dir); }
    HostDir dir;
};

// All files are asked about in one host run; titles and lengths are matched to cases by their
// order.
TEST_F(Titles, FromFileNamesAndTags) {
    const std::vector<TitleCase> cases = titleCases();
    std::vector<std::string> commands;
    for (const TitleCase& c : cases) {
        ASSERT_TRUE(vtest::writeFile(dir.file(c.fileName), c.bytes));
        commands.insert(commands.end(), {"info", dir.hostPath(dir.file(c.fileName))});
    }
    const HostRun r = dir.run(commands);
    ASSERT_EQ(r.status, 0) << r.all();
    const std::vector<std::string> titles = r.values("title");
    ASSERT_EQ(titles.size(), cases.size()) << r.all();
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(titles[i], cases[i].title) << cases[i].name;
        // Files without a stream have no length.
        EXPECT_EQ(r.values("length")[i], "0") << cases[i].name;
    }
}

TEST_F(Titles, ReadingTagsOffGivesTheFileName) {
    ASSERT_TRUE(vtest::writeFile(dir.file("tagged song.mp3"),
                                 ptest::id3v2Tag(3, textFrames(3, "TPE1", "TIT2", "Band", "Song"))));
    const std::string file = dir.hostPath(dir.file("tagged song.mp3"));
    // Clicking box 1001 and OK between the two questions turns reading tags off within the same
    // run, so the second answer is the file name.
    const HostRun r = dir.run({"info", file, "config", "1001,1", "info", file});
    ASSERT_EQ(r.status, 0) << r.all();
    EXPECT_EQ(r.values("title"), (std::vector<std::string>{"Band - Song", "tagged song"}));
}

TEST_F(Titles, PlayingFileAndLongPaths) {
    if (!ptest::material().problem.empty()) GTEST_SKIP() << ptest::material().problem;
    // The playing file: its length recorded at play (the tag not counted as audio), its title
    // from the tags read at play, also after the player has asked about another file; a path
    // longer than the host's buffer gives a title cut to fit it.
    const std::string longName = std::string(300, 'n') + ".mp3";
    const std::string other = dir.hostPath(dir.file("other.mp3"));
    ASSERT_TRUE(vtest::writeFile(dir.file("other.mp3"), ptest::id3v2Tag(3, textFrames(3, "TPE1", "TIT2", "Other", "Thing"))));
    // The second info, "-", is expected to give the tagged playing file's title and length; the
    // long name is asked about only after stop.
    const HostRun r = dir.run({"speed", "10", "play", dir.hostPath(ptest::material().tagged), "info", other, "info",
                               "-", "stop", "info", longName});
    ASSERT_EQ(r.status, 0) << r.all();
    const std::vector<std::string> titles = r.values("title");
    ASSERT_EQ(titles.size(), 3u) << r.all();
    EXPECT_EQ(titles[0], "Other - Thing");
    EXPECT_EQ(titles[1], "Band - Song");
    // About 70 seconds, within 100 ms, with the tag's bytes not counted as audio.
    EXPECT_NEAR(std::atoi(r.values("length")[1].c_str()), 70000, 100);
    // 300 'n' plus ".mp3" comes back as 259 characters, the host's 260-byte title buffer less its
    // terminating zero.
    EXPECT_EQ(titles[2], std::string(259, 'n'));
}

// A text as the host reports it (backslashes doubled, line breaks as \n).
std::string reported(const std::string& text) {
    // Only backslashes are doubled; expected line breaks are written directly as \\n in the
    // literals below.
    std::string out;
    for (char c : text) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return out;
}

TEST_F(Titles, InfoBoxShowsStreamAndTags) {
    if (!ptest::material().problem.empty()) GTEST_SKIP() << ptest::material().problem;
    const std::string file = dir.file("tagged.mp3");
    // The stereo stream followed by an ID3v1 tag whose title has a trailing blank, which the box
    // shows trimmed as "Title".
    ASSERT_TRUE(vtest::writeFile(file, join({vtest::readFile(ptest::material().stereo.mp3),
                                             ptest::id3v1Tag("Title ", "Artist", "Album", "Note", 0)})));
    const std::string name = dir.hostPath(file), missing = dir.hostPath(dir.file("missing.mp3"));
    const HostRun r = dir.run({"infobox", name, "infobox", missing});
    ASSERT_EQ(r.status, 0) << r.all();
    const std::vector<std::string> boxes = r.values("messagebox");
    ASSERT_EQ(boxes.size(), 2u) << r.all();
    EXPECT_EQ(boxes[0], "Draveth Velmora Decoder V1.1.0\t" + reported(name) +
                            "\\n\\nmp3, 44100 Hz 192000 bps\\ntitle: Title\\nartist: Artist\\nalbum: Album\\n"
                            "track: 0\\ncomment: Note\t0");
    // A file that does not exist still gives a box, with zero rate and bitrate and no tag lines.
    EXPECT_EQ(boxes[1], "Draveth Velmora Decoder V1.1.0\t" + reported(missing) +
                            "\\n\\nmp3, 0 Hz 0 bps\t0");
    EXPECT_EQ(r.values("infobox"), (std::vector<std::string>{"0", "0"}));
}

}  // namespace
