/*
 * Checks the operating system layer against the real file system: directory listing, executable
 * and current paths, reading and mapping files, path copying and library loading. Files are
 * created in a TempDir, so the results don't depend on what the machine holds. Failure is
 * signalled differently from call to call, by OS_INVALID_HANDLE, null, -1 or a returned length,
 * and the tests fix which one applies.
 */
#include "base/os.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "support/test_support.h"

namespace {

using lvrtest::TempDir;
using lvrtest::WriteFile;

// Collects the names of a listing, with "/" added to directories. The set makes the order of
// entries irrelevant, and ok tells a failed open from a listing without names.
std::set<std::string> List(const std::string& pattern, bool* ok = nullptr) {
    std::set<std::string> names;
    OsFindEntry e;
    OsFindHandle h = OsFindFirst(pattern.c_str(), &e);
    if (ok) *ok = h != OS_INVALID_HANDLE;
    if (h == OS_INVALID_HANDLE) return names;
    // OsFindFirst has already filled e, so the entry is used before OsFindNext is asked for
    // another; 0 from OsFindNext means one more was found.
    do {
        names.insert(std::string(e.name) + ((e.attributes & OS_ATTR_DIRECTORY) ? "/" : ""));
    } while (OsFindNext(h, &e) == 0);
    OsFindClose(h);
    return names;
}

TEST(Os, ListingIgnoresTheWildcardAndShowsEverything) {
    TempDir t;
    WriteFile(t / "a.jar", "x");
    WriteFile(t / "noext", "x");
    mkdir((t / "sub").c_str(), 0755);
    // "." and ".." are reported too, so callers that walk a tree must skip them.
    std::set<std::string> want = {"./", "../", "a.jar", "noext", "sub/"};
    EXPECT_EQ(List(t / "*.*"), want);
    EXPECT_EQ(List(t / "*.zip"), want);
    EXPECT_EQ(List(t.path() + "/"), want);

    bool ok = true;
    List("*.*", &ok);  // no "/": a directory named exactly "*.*"
    EXPECT_FALSE(ok);
    List(t / "missing/*.*", &ok);
    EXPECT_FALSE(ok);
}

TEST(Os, ListingReportsLinksAsLinks) {
    TempDir t;
    mkdir((t / "real").c_str(), 0755);
    ASSERT_EQ(symlink((t / "real").c_str(), (t / "link").c_str()), 0);
    std::set<std::string> names = List(t / "*.*");
    EXPECT_TRUE(names.count("real/"));
    // List would have added "/" if the link had been followed to its directory, so the bare name
    // proves that it was not.
    EXPECT_TRUE(names.count("link"));
}

TEST(Os, LongPatternsAreListed) {
    TempDir t;
    std::string deep = t.path();
    // Adds 750 characters: 40 times the 17 of "/directory_level_", plus 70 digits. The length
    // check below keeps the test meaningful if this loop is changed.
    for (int i = 0; i < 40; ++i) deep += "/directory_level_" + std::to_string(i);
    lvrtest::MakeDirs(deep);
    WriteFile(deep + "/x.jar", "x");
    ASSERT_GT(deep.size(), 300u);
    EXPECT_TRUE(List(deep + "/*.*").count("x.jar"));
}

TEST(Os, ExePath) {
    char buf[4096];
    int n = OsGetExePath(buf, sizeof buf);
    ASSERT_GT(n, 0);
    EXPECT_EQ((int)strlen(buf), n);
    EXPECT_EQ(buf[0], '/');

    char exact[4096];
    memset(exact, 'Z', sizeof exact);
    // A return value equal to the buffer size means the text is unterminated; the untouched 'Z'
    // shows that nothing was written past n.
    EXPECT_EQ(OsGetExePath(exact, n), n);  // exactly as long as the path: no terminator
    EXPECT_EQ(exact[n], 'Z');
    EXPECT_EQ(memcmp(exact, buf, (size_t)n), 0);
}

TEST(Os, OpenReadMapAndClose) {
    TempDir t;
    WriteFile(t / "f", "hello");
    EXPECT_EQ(OsOpenRead((t / "missing").c_str()), OS_INVALID_HANDLE);

    OsHandle* f = OsOpenRead((t / "f").c_str());
    ASSERT_NE(f, OS_INVALID_HANDLE);
    EXPECT_EQ(OsGetFileSize(f), 5);
    OsHandle* m = OsMapFile(f);
    ASSERT_NE(m, OS_INVALID_HANDLE);
    EXPECT_EQ(m->length, 5);
    // The second argument is a byte offset into the mapping, so 1 starts at "ello".
    EXPECT_EQ(memcmp(OsMapView(m, 1), "ello", 4), 0);
    EXPECT_EQ(OsUnmapView(OsMapView(m, 0)), 1);
    EXPECT_EQ(OsCloseHandle(m), 1);

    char buf[16] = {};
    int32_t got = -7;
    // Asking for 16 bytes of a 5-byte file succeeds; only got tells how much arrived.
    EXPECT_EQ(OsReadFile(f, buf, sizeof buf, &got), 1);  // the file is still usable after the mapping
    EXPECT_EQ(got, 5);
    EXPECT_STREQ(buf, "hello");
    EXPECT_EQ(OsCloseHandle(f), 1);

    WriteFile(t / "empty", "");
    OsHandle* e = OsOpenRead((t / "empty").c_str());
    ASSERT_NE(e, OS_INVALID_HANDLE);
    EXPECT_EQ(OsMapFile(e), OS_INVALID_HANDLE);  // nothing to map: reported, not a dangling mapping
    OsCloseHandle(e);
}

// The rest of the buffer is filled with zeros, and the result is the full source length even when
// the copy is cut. A result of 6 or more for this 6-byte buffer thus means that no terminator was
// written.
TEST(Os, CopyPath) {
    char dst[6];
    memset(dst, 'Z', sizeof dst);
    EXPECT_EQ(OsCopyPath("abc", 6, dst), 3);
    EXPECT_EQ(memcmp(dst, "abc\0\0\0", 6), 0);
    memset(dst, 'Z', sizeof dst);
    EXPECT_EQ(OsCopyPath("abcdef", 6, dst), 6);
    EXPECT_EQ(memcmp(dst, "abcdef", 6), 0);
    EXPECT_EQ(OsCopyPath("abcdefgh", 6, dst), 8);
}

TEST(Os, CurrentDirAndReadability) {
    char buf[4096];
    int n = OsGetCurrentDir(sizeof buf, buf);
    ASSERT_GT(n, 0);
    EXPECT_EQ((int)strlen(buf), n);
    char tiny[2];
    // Two bytes have room for "/" alone, so this case relies on a working directory other than the
    // root.
    EXPECT_EQ(OsGetCurrentDir(sizeof tiny, tiny), -1);
    EXPECT_STREQ(tiny, "");

    TempDir t;
    WriteFile(t / "r", "x", 0644);
    EXPECT_TRUE(OsIsReadable((t / "r").c_str()));
    EXPECT_FALSE(OsIsReadable((t / "none").c_str()));
    EXPECT_TRUE(OsIsRegularFile((t / "r").c_str()));
    EXPECT_FALSE(OsIsRegularFile(t.path().c_str()));
}

TEST(Os, LibraryLoading) {
    EXPECT_EQ(OsLoadLibrary("/nonexistent/libnothing.so"), nullptr);
    OsLibrary libc = OsLoadLibrary("libc.so.6");
    ASSERT_NE(libc, nullptr);
    EXPECT_NE(OsGetSymbol(libc, "strlen"), nullptr);
    // A missing symbol gives null and leaves the library loaded, so it still has to be freed.
    EXPECT_EQ(OsGetSymbol(libc, "JNI_CreateJavaVM"), nullptr);
    EXPECT_EQ(OsFreeLibrary(libc), 1);
}

}  // namespace
