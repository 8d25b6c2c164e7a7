/*
 * Checks the error records made by errorNew and errorAddContext: the file name kept is the part
 * after the last slash or backslash, in a private copy; context and message are copied, with the
 * message formatted printf-style and cut to 511 characters; context records are appended behind
 * the head; errorDescribe renders a record into a caller's buffer.
 */
#include "error_handler.h"

#include "aligned_alloc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Counts records by following next until null; a null chain gives 0.
int chainLength(const ErrorRecord* chain) {
    int n = 0;
    for (; chain; chain = chain->next) ++n;
    return n;
}

// One path given to errorNew and the file name it must store.
struct PathCase {
    const char* path;
    const char* stored;
};

class ErrorFileName : public ::testing::TestWithParam<PathCase> {};

TEST_P(ErrorFileName, KeepsPartAfterLastSeparator) {
    ErrorRecord* e = errorNew(GetParam().path, 7, nullptr, "x");
    ASSERT_NE(e->file, nullptr);
    EXPECT_STREQ(e->file, GetParam().stored);
    EXPECT_NE(e->file, GetParam().path);  // a private copy
    errorFree(e);
}

// A Windows path, a bare name, a POSIX path, mixed separators where the last is '/', a trailing
// separator (leaving an empty name) and an empty path.
INSTANTIATE_TEST_SUITE_P(Paths, ErrorFileName,
                         ::testing::Values(PathCase{"C:\\src\\velmora\\resample\\polyphase.c", "polyphase.c"},
                                           PathCase{"polyphase.c", "polyphase.c"},
                                           PathCase{"/work/main/resample/polyphase.cpp", "polyphase.cpp"},
                                           PathCase{"../resample\\mixed/poly.cpp", "poly.cpp"},
                                           PathCase{"trailing\\", ""}, PathCase{"", ""}));

TEST(ErrorNew, NullPathGivesNullFileName) {
    ErrorRecord* e = errorNew(nullptr, 3, nullptr, "m");
    EXPECT_EQ(e->file, nullptr);
    EXPECT_STREQ(e->message, "m");
    errorFree(e);
}

TEST(ErrorNew, FillsRecordWithPrivateCopies) {
    // A writable buffer, so it can be changed after the call to show the context was copied.
    char context[] = "opening";
    ErrorRecord* e = errorNew("a\\b.c", 42, context, "rate %d of %s", 44100, "input");
    std::strcpy(context, "changed");
    EXPECT_EQ(e->line, 42);
    EXPECT_STREQ(e->context, "opening");
    EXPECT_STREQ(e->message, "rate 44100 of input");
    EXPECT_EQ(e->next, nullptr);
    errorFree(e);
}

TEST(ErrorNew, MessageIsBoundedTo512BytesWithTerminator) {
    std::string longText(2000, 'x');
    ErrorRecord* e = errorNew("f.c", 1, nullptr, "%s", longText.c_str());
    // 2000 characters formatted into a 512-byte message leave 511 characters and the terminator.
    EXPECT_EQ(std::strlen(e->message), 511u);
    errorFree(e);
}

TEST(ErrorAddContext, NullChainStaysNull) {
    EXPECT_EQ(errorAddContext("f.c", 1, nullptr, nullptr), nullptr);
}

// Each errorAddContext appends a record at the tail and returns the original head, so the chain
// reads from the failing site outwards; added records carry a file name, line and optional context
// but no message.
TEST(ErrorAddContext, AppendsCallersInOrderAndKeepsHead) {
    ErrorRecord* e = errorNew("x\\core.c", 10, nullptr, "Filter length too large !");
    ErrorRecord* head = e;
    ASSERT_EQ(errorAddContext("x\\setup.c", 20, nullptr, e), head);
    EXPECT_EQ(chainLength(e), 2);
    ASSERT_EQ(errorAddContext("x\\open.c", 30, "ctx", e), head);
    ASSERT_EQ(chainLength(e), 3);
    EXPECT_STREQ(e->next->file, "setup.c");
    EXPECT_EQ(e->next->line, 20);
    EXPECT_EQ(e->next->message, nullptr);
    EXPECT_EQ(e->next->context, nullptr);
    EXPECT_STREQ(e->next->next->file, "open.c");
    EXPECT_STREQ(e->next->next->context, "ctx");
    errorFree(e);
}

TEST(ErrorStrDup, CopiesOrPassesNull) {
    EXPECT_EQ(errorStrDup(nullptr), nullptr);
    const char* text = "abc";
    char* copy = errorStrDup(text);
    EXPECT_STREQ(copy, "abc");
    EXPECT_NE(copy, text);
    // errorStrDup copies come from the aligned allocator, so alignedFree releases them; errorFree
    // with null must do nothing.
    alignedFree(copy);  // copies come from the aligned allocator
    errorFree(nullptr);
}

// The text is "message (file:line)", cut to fit the buffer with a terminator: 8 bytes hold the 7
// characters "Unknown". A null record reads "no error".
TEST(ErrorDescribe, NamesMessageFileAndLine) {
    char buf[64];
    EXPECT_STREQ(errorDescribe(nullptr, buf, sizeof buf), "no error");
    ErrorRecord* e = errorNew("C:\\a\\resample.c", 99, nullptr, "Unknown mode !");
    EXPECT_STREQ(errorDescribe(e, buf, sizeof buf), "Unknown mode ! (resample.c:99)");
    char tiny[8];
    EXPECT_STREQ(errorDescribe(e, tiny, sizeof tiny), "Unknown");
    errorFree(e);
}

}  // namespace
