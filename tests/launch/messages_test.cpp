// The message table, overrides from the configuration, and the filling in of user templates.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "launcher/launch.h"
#include "support/test_support.h"

namespace {

// The override cache is filled once per process, so each configuration is looked at in a child of
// its own. The child sends back the texts for ids, each followed by a zero byte.
std::vector<std::string> TextsFor(const std::string& config, const std::vector<int>& ids) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        setenv("LT_MSG_VAR", "expanded", 1);
        CSettingsLoader settings(false);
        settings.Assign(config.c_str());
        // This happens after the fork, so only the child's copy of pldr points at the local
        // settings object; the parent's pointer stays as it was.
        pldr = &settings;
        std::string reply;
        for (int id : ids) {
            MyCString text = GetMessageText(id);
            reply.append(text.c_str(), (size_t)text.length);
            // The zero is added even after an empty text, so the parent still gets one entry per
            // id: the texts "12" and "" arrive as the bytes '1', '2', 0, 0.
            reply.push_back('\0');
        }
        ssize_t ignored = write(fds[1], reply.data(), reply.size());
        (void)ignored;
        // _exit skips the exit handlers and the stdio buffers inherited from the test process,
        // which could otherwise print the parent's pending output a second time.
        _exit(0);
    }
    // The parent has to drop its own write end, or the read loop below would never see end of
    // file.
    close(fds[1]);
    std::string all;
    char buf[4096];
    // The pipe is drained before waitpid because a child whose reply fills it blocks in write
    // until someone reads; waiting first could hang both processes.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) all.append(buf, (size_t)n);
    close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    std::vector<std::string> texts;
    size_t start = 0;
    // Bytes after the last zero are not turned into a text, so a child that dies before writing
    // yields an empty vector.
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i] == 0) {
            texts.push_back(all.substr(start, i - start));
            start = i + 1;
        }
    }
    return texts;
}

TEST(MsgTable, HoldsTheBuiltInRowsAndEndsWithAnEmptyText) {
    const std::vector<int> ids = {1,     2,     3,     4,     5,     6,     7,     8,     10,    0x111,
                                  0x112, 0x113, 0x114, 0x115, 0x116, 0x117, 0x118, 0x119, 0x11A, 0x400};
    size_t n = 0;
    for (; msgTable[n].id != 0; ++n) {
        // Checked before ids[n] is read, and it also stops the walk if the table has lost its
        // closing row with id 0.
        ASSERT_LT(n, ids.size());
        EXPECT_EQ(msgTable[n].id, ids[n]);
        ASSERT_NE(msgTable[n].text, nullptr);
    }
    EXPECT_EQ(n, ids.size());
    ASSERT_NE(msgTable[n].text, nullptr);
    EXPECT_STREQ(msgTable[n].text, "");
    EXPECT_EQ(sizeof(MsgTableEntry), 2 * sizeof(void*));  // the layout native code reads
}

TEST(GetMessageText, BuiltInTextsOrTheNumber) {
    // No message line is configured here, so 12, 9, -1 and 0, which have no row, come back as
    // decimal numbers, while 1024 finds the row 0x400.
    std::vector<std::string> got = TextsFor("option=-Xmx64m\r\n", {1, 6, 8, 12, 1024, 9, -1, 0});
    std::vector<std::string> want = {
        "Java Runtime Environment not found.",
        "Java virtual machine version %s is too low, require %s or higher.",
        "The main startup class is not valid, main method missing.",
        "12",
        "Service type application.\n\nUse /install to install service.",
        "9",
        "-1",
        "0",
    };
    EXPECT_EQ(got, want);
}

TEST(GetMessageText, OverridesFromTheConfiguration) {
    // Id 7 has no second '=' and keeps its built-in text, whereas 13 has one with nothing after it
    // and becomes an empty text. Of the two lines for 8 the first wins. The line for 9 ends in a
    // lone backslash, which disappears. The oversized number must not be clamped to the largest
    // int, which is why 0x7FFFFFFF is looked up below.
    const std::string config =
        "message=6=Version %s, need %s\n"
        "message=\t12abc=twelve\n"  // blanks before the digits and letters after them
        "message=0=zero\n"
        "message=-3=negative\n"
        "message=abc=no digits\n"
        "message=7\n"
        "message=8=first\n"
        "message=8=second\n"
        "message=9=a\\nb\\\\c\\qd\\t|\\\n"
        "message=10=  keeps blanks  \n"
        "message=11=$LT_MSG_VAR and %LT_MSG_VAR%\n"
        "message=13=\n"
        "message=99999999999=too big\n";
    struct Case {
        int id;
        const char* want;
    };
    const Case cases[] = {
        {6, "Version %s, need %s"},
        {12, "twelve"},
        {0, "0"},
        {-3, "-3"},
        {7, "The main startup class could not be found."},
        {8, "first"},
        {9, "a\nb\\cqd\t|"},
        {10, "  keeps blanks  "},
        {11, "expanded and expanded"},
        {13, ""},
        {1, "Java Runtime Environment not found."},
        {0x7FFFFFFF, "2147483647"},
    };
    std::vector<int> ids;
    for (const Case& c : cases) ids.push_back(c.id);
    std::vector<std::string> got = TextsFor(config, ids);
    // Has to be an ASSERT: the loop indexes got by position, and a failed child returns fewer
    // texts than ids.
    ASSERT_EQ(got.size(), ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(cases[i].id);
        EXPECT_EQ(got[i], cases[i].want);
    }
}

TEST(UnescapeMessageText, ResolvesBackslashSequences) {
    struct Case {
        const char* in;
        const char* want;
    };
    // A backslash before n, r or t gives the control character, before anything else it gives that
    // character alone, and at the end of the text it vanishes.
    const Case cases[] = {
        {"plain text", "plain text"},
        {"a\\nb\\rc\\td", "a\nb\rc\td"},
        {"\\\\", "\\"},
        {"\\q\\%\\\"", "q%\""},
        {"ends in \\", "ends in "},
        {"\\", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(std::string(UnescapeMessageText(c.in).c_str()), c.want);
    }
}

TEST(FormatMessageTemplate, OnlyPercentSAndDoublePercentMeanAnything) {
    const char* args[5] = {"17.0.2", "99", "1.5", "", ""};
    struct Case {
        std::string templ;
        std::string want;
    };
    // Seven "%s" meet five arguments, so the last two become empty. "%5s" and "%-s" are not "%s"
    // and stay as written. In "%%%s" the first two characters give "%" and the rest takes the
    // argument. The 5000-character case checks that long results are not cut.
    const Case cases[] = {
        {"Java virtual machine version %s is too low, require %s or higher.",
         "Java virtual machine version 17.0.2 is too low, require 99 or higher."},
        {"[%s|%s|%s|%s|%s|%s|%s]", "[17.0.2|99|1.5||||]"},
        {"%d %n %x %p %5s %-s %", "%d %n %x %p %5s %-s %"},
        {"100%% sure of %s", "100% sure of 17.0.2"},
        {"%%s %%%s", "%s %17.0.2"},
        {"%s%", "17.0.2%"},
        {"", ""},
        {std::string(5000, 'x') + "%s", std::string(5000, 'x') + "17.0.2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.templ.substr(0, 60));
        EXPECT_EQ(std::string(FormatMessageTemplate(c.templ.c_str(), args, 5).c_str()), c.want);
    }
    // Arguments are text: a "%s" inside one is not looked at again.
    const char* tricky[1] = {"%s%n"};
    // The count is 1, so the second "%s" has no argument left and leaves "<>".
    EXPECT_EQ(std::string(FormatMessageTemplate("<%s><%s>", tricky, 1).c_str()), "<%s%n><>");
}

}  // namespace
