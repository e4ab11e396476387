// The parts of a package that lvr-pack writes for file types and services, fed to its writers
// directly and read by the tools that consume them: the shared-mime-info definition by
// update-mime-database, the systemd unit by systemd-analyze, the maintainer scripts by sh with
// stand-ins for the helpers they call, where systemd does not run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "pack/pack_util.h"
#include "tools/deb/scripts.h"
#include "tools/package/filetypes.h"
#include "tools/package/service.h"

using namespace lvrtest;
using namespace lvrpack;
using namespace packtest;

namespace {

// Checks the text generators for file types and services in two ways. Tables of values go to the
// checking functions, where an empty answer means accepted and a refusal is matched by a fragment
// of its message. Generated definitions, units and scripts are written to a temporary directory,
// run through the program that consumes them, and judged by its exit status, its output and the
// files it leaves. Tests that need a program or database the machine lacks skip themselves.
TEST(FileTypes, ValuesAreParsedOrRefusedWithTheReason) {
    struct Case {
        const char* value;
        const char* extension;  // nullptr: refused
        const char* mime;
        const char* description;
        const char* fragment = "";
    };
    // The first "=" ends the extension and the second ends the MIME type; later ones belong to the
    // description, so "*.tar.lvr=application/x-lvr+tar=A = B" gives "tar.lvr" and "A = B". A
    // leading "." or "*." is dropped and the case of the extension is kept. Leaving out the second
    // "=" means no description, but writing it with nothing behind it is refused.
    const Case cases[] = {
        {"myapp=application/x-myapp", "myapp", "application/x-myapp", ""},
        {".myapp=application/x-myapp=My App project", "myapp", "application/x-myapp", "My App project"},
        {"*.tar.lvr=application/x-lvr+tar=A = B", "tar.lvr", "application/x-lvr+tar", "A = B"},
        {"MyApp=text/x-myapp", "MyApp", "text/x-myapp", ""},
        {"myapp", nullptr, nullptr, nullptr, "it is not EXT=MIME"},
        {"=application/x-a", nullptr, nullptr, nullptr, "the extension is empty"},
        {".=application/x-a", nullptr, nullptr, nullptr, "the extension is empty"},
        {"*=application/x-a", nullptr, nullptr, nullptr, "no wildcards"},
        {"a*b=application/x-a", nullptr, nullptr, nullptr, "no wildcards"},
        {"a b=application/x-a", nullptr, nullptr, nullptr, "no wildcards, blanks"},
        {"a/b=application/x-a", nullptr, nullptr, nullptr, "\"/\""},
        {"a..b=application/x-a", nullptr, nullptr, nullptr, "empty part"},
        {"a.=application/x-a", nullptr, nullptr, nullptr, "empty part"},
        {"a\"b=application/x-a", nullptr, nullptr, nullptr, "other than letters"},
        {"a=application", nullptr, nullptr, nullptr, "is no MIME type"},
        {"a=x-scheme-handler/a", nullptr, nullptr, nullptr, "not of a media type of files"},
        {"a=inode/directory", nullptr, nullptr, nullptr, "not of a media type of files"},
        {"a=Application/x-a", nullptr, nullptr, nullptr, "not of a media type of files"},
        {"a=application/X-A", nullptr, nullptr, nullptr, "upper case"},
        {"a=application/", nullptr, nullptr, nullptr, "has no subtype"},
        {"a=application/x\"a", nullptr, nullptr, nullptr, "has no subtype, or one with"},
        {"a=application/x-a=", nullptr, nullptr, nullptr, "the description: it is empty"},
        {"a=application/x-a=two\nlines", nullptr, nullptr, nullptr, "a line break"},
        {"a=application/x-a=\xFF", nullptr, nullptr, nullptr, "not UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        CFileType type;
        std::string problem = FileTypeProblem(c.value, &type);
        // Refused rows hold null for the MIME type and description too, so those fields may be
        // compared in this branch only.
        if (c.extension) {
            EXPECT_EQ(problem, "");
            EXPECT_EQ(type.extension, c.extension);
            EXPECT_EQ(type.mimeType, c.mime);
            EXPECT_EQ(type.description, c.description);
        } else {
            EXPECT_TRUE(Has(problem, c.fragment)) << problem;
        }
    }
    // The extensions of a and b differ only in case, which counts as the same name. The others
    // share a's MIME type: c brings a second description and clashes, d brings none and is
    // accepted, so one type can have several extensions.
    CFileType a{"lvr", "application/x-a", "A", false}, b{"LVR", "application/x-b", "", false},
        c{"lvr2", "application/x-a", "Other", false}, d{"lvr3", "application/x-a", "", false};
    EXPECT_TRUE(Has(FileTypesProblem({a, b}), "\"LVR\" is named twice")) << FileTypesProblem({a, b});
    EXPECT_TRUE(Has(FileTypesProblem({a, c}), "described twice")) << FileTypesProblem({a, c});
    EXPECT_EQ(FileTypesProblem({a, d}), "");
}

// The MIME database that update-mime-database builds from one package's definition, as a desktop
// reads it: which type a glob gives, and a type's name.
class MimeDatabase {
public:
    // Builds the whole database at once: the tool reads the definitions under packages/ in the
    // directory it is given and writes its results beside that. A failed run isn't reported here
    // but left in status and messages, which a test has to check before it trusts the readers
    // below. The tool must be installed, as its path is looked up without a check.
    explicit MimeDatabase(const std::string& definition) {
        MakeDirs(dir / "mime/packages");
        WriteFile(dir / "mime/packages/app.xml", definition);
        RunOptions options;
        // As a desktop would search it, so that the tool has nothing to say about where it is.
        options.setEnv = {{"XDG_DATA_HOME", dir.path()}, {"XDG_DATA_DIRS", dir.path()}};
        RunResult r = lvrtest::Run({FindProgram("update-mime-database"), dir / "mime"}, options);
        status = r.status;
        messages = r.out + r.err;
    }
    std::string Globs() const { return ReadFile(dir / "mime/globs2"); }
    // The slash in the type's name doubles as the directory separator: "text/plain" is read from
    // mime/text/plain.xml.
    std::string TypeFile(const std::string& mime) const { return ReadFile(dir / ("mime/" + mime + ".xml")); }

    // The readers open their files here on each call, so the directory has to last as long as the
    // object.
    TempDir dir;
    int status = -1;
    std::string messages;
};

TEST(FileTypes, TheDefinitionIsWhatTheMimeDatabaseReadsBack) {
    if (FindProgram("update-mime-database").empty())
        GTEST_SKIP() << "update-mime-database is not installed (package shared-mime-info)";
    // The first description holds characters that XML reserves, to show that they are escaped. The
    // second entry adds an extension to the same type without describing it again, and the last
    // has its flag set by hand as a type that is already defined elsewhere.
    std::vector<CFileType> types = {{"lvrdoc", "application/x-lvr-doc", "Lvr & <Co> \"doc\"", false},
                                    {"lvrdoc2", "application/x-lvr-doc", "", false},
                                    {"lvrtxt", "text/x-lvr-text", "", false},
                                    {"lvrplain", "text/plain", "", true}};
    MimeDatabase db(MimeInfoText(types, "Bundle & Test"));
    ASSERT_EQ(db.status, 0) << db.messages;
    // A warning fails the test too, even when the tool exits with 0.
    EXPECT_EQ(db.messages, "");
    std::string globs = db.Globs();
    // Lines in globs2 start with a weight; matching from the first colon leaves that weight open.
    for (const char* line : {":application/x-lvr-doc:*.lvrdoc\n", ":application/x-lvr-doc:*.lvrdoc2\n",
                             ":text/x-lvr-text:*.lvrtxt\n", ":text/plain:*.lvrplain\n"})
        EXPECT_TRUE(Has(globs, line)) << line << globs;
    // Text is text, whatever it holds; a type without a description of its own is named after the
    // application; one the freedesktop.org database defines gets no second name.
    EXPECT_TRUE(Has(db.TypeFile("application/x-lvr-doc"), "<comment>Lvr &amp; &lt;Co&gt; \"doc\"</comment>"))
        << db.TypeFile("application/x-lvr-doc");
    EXPECT_TRUE(Has(db.TypeFile("text/x-lvr-text"), "<comment>Bundle &amp; Test file</comment>"))
        << db.TypeFile("text/x-lvr-text");
    EXPECT_FALSE(Has(db.TypeFile("text/plain"), "<comment>")) << db.TypeFile("text/plain");

    const std::string database = kFreedesktopDatabase;
    // Skipping this late gives up only the lookups below; the checks above have already run.
    if (!Exists(database)) GTEST_SKIP() << database << " is not installed (package shared-mime-info)";
    EXPECT_TRUE(DatabaseDefines(database, "text/plain"));
    EXPECT_TRUE(DatabaseDefines(database, "application/x-java-archive"));
    EXPECT_FALSE(DatabaseDefines(database, "application/x-lvr-doc"));
    // A mere prefix of a defined type must not match, and a database that can't be read defines
    // nothing.
    EXPECT_FALSE(DatabaseDefines(database, "text/plai"));
    EXPECT_FALSE(DatabaseDefines("/nonexistent/freedesktop.org.xml", "text/plain"));
}

TEST(Service, OnlyNamesASystemUserCanHaveAreTaken) {
    // The last name has 26 letters and 6 digits, exactly the 32 characters allowed; its
    // counterpart in the refused list has one digit more.
    for (const char* name : {"app", "my-server", "a_b2", "abcdefghijklmnopqrstuvwxyz012345"})
        EXPECT_EQ(ServiceUserProblem(name), "") << name;
    const std::pair<const char*, const char*> refused[] = {
        {"2app", "does not start with a lower-case letter"},
        {"my.app", "other than lower-case letters"},
        {"a+b", "other than lower-case letters"},
        {"abcdefghijklmnopqrstuvwxyz0123456", "longer than the 32 characters"},
    };
    for (const auto& r : refused) EXPECT_TRUE(Has(ServiceUserProblem(r.first), r.second)) << r.first;
}

TEST(Service, SystemdTakesTheUnit) {
    std::string analyze = FindProgram("systemd-analyze");
    if (analyze.empty()) GTEST_SKIP() << "systemd-analyze is not installed (package systemd)";
    TempDir dir;
    // The file must exist and be executable, because systemd-analyze verify also checks the
    // command that ExecStart names.
    WriteFile(dir / "app", "#!/bin/sh\n", 0755);
    struct Case {
        const char* description;
        const char* written;  // the Description line: "%" is a specifier and a last "\\" joins lines
    };
    // Each "%" is doubled, the final backslash goes together with the blank before it, and an
    // empty description falls back to the service's name.
    const Case cases[] = {
        {"Says hello", "Description=Says hello"},
        {"100% pure %n", "Description=100%% pure %%n"},
        {"Ends in a backslash \\", "Description=Ends in a backslash"},
        {"", "Description=lvr-svc-test"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        CService service{"lvr-svc-test", c.description, dir / "app"};
        std::string unit = dir / "lvr-svc-test.service";
        WriteFile(unit, ServiceUnitText(service));
        RunResult verify = lvrtest::Run({analyze, "verify", unit});
        EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
        EXPECT_EQ(verify.out + verify.err, "");
        std::string text = ReadFile(unit);
        std::vector<std::string> lines = Lines(text);
        // Whole lines are compared, so a backslash left at the end of a description would be
        // noticed, where a substring search would pass it. In the ExecStart entry "/" binds
        // tighter than "+", so the path is joined first.
        for (const std::string& line :
             {std::string(c.written), "ExecStart=" + dir / "app", std::string("Type=exec"),
              std::string("User=lvr-svc-test"), std::string("Group=lvr-svc-test"), std::string("Restart=on-failure"),
              std::string("SuccessExitStatus=0 143"), std::string("NoNewPrivileges=yes"),
              std::string("ProtectSystem=strict"), std::string("ProtectHome=yes"), std::string("PrivateTmp=yes"),
              std::string("StateDirectory=lvr-svc-test"), std::string("WorkingDirectory=/var/lib/lvr-svc-test"),
              std::string("WantedBy=multi-user.target")})
            EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << text;
    }
}

TEST(Service, MaintainerScriptsMakeTheUserAndEnableTheUnitWhereSystemdDoesNotRun) {
    if (Exists("/run/systemd/system")) GTEST_SKIP() << "systemd runs here; the package test covers that case";
    // The helpers the scripts call, as stand-ins that write down how they were called.
    TempDir dir;
    MakeDirs(dir / "bin");
    for (const char* tool : {"adduser", "deb-systemd-helper", "deb-systemd-invoke", "systemctl"})
        WriteFile(dir / ("bin/" + std::string(tool)), "#!/bin/sh\necho \"${0##*/} $*\" >>\"$CALLS\"\n", 0755);
    CService service{"lvr-svc-test", "", "/opt/lvr-svc-test/lvr-svc-test"};
    const std::string unit = " lvr-svc-test.service\n";
    const std::string enabled = "deb-systemd-helper unmask" + unit + "deb-systemd-helper --quiet was-enabled" + unit +
                                "deb-systemd-helper enable" + unit;
    // The home is the directory that the unit's StateDirectory= names under /var/lib, and adduser
    // is told not to create it.
    const std::string adduser =
        "adduser --system --group --quiet --home /var/lib/lvr-svc-test --no-create-home lvr-svc-test\n";
    struct Case {
        std::string script;
        std::vector<std::string> args;
        std::string calls;
    };
    // The arguments are those dpkg passes: configure comes with the version configured last, empty
    // on a first installation. The user is made on configure alone, while abort-upgrade only
    // enables the unit again. Removing masks the unit; purging clears the helper's state and then
    // lifts the mask.
    const Case cases[] = {
        {MaintainerScript({ServicePostinst(service)}), {"configure", ""}, adduser + enabled},
        {MaintainerScript({ServicePostinst(service)}), {"configure", "1.0"}, adduser + enabled},
        {MaintainerScript({ServicePostinst(service)}), {"abort-upgrade", "1.0"}, enabled},
        {MaintainerScript({ServicePrerm(service)}), {"remove"}, ""},
        {MaintainerScript({ServicePrerm(service)}), {"upgrade", "2.0"}, ""},
        {MaintainerScript({ServicePostrm(service)}), {"remove"}, "deb-systemd-helper mask" + unit},
        {MaintainerScript({ServicePostrm(service)}),
         {"purge"},
         "deb-systemd-helper purge" + unit + "deb-systemd-helper unmask" + unit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        ASSERT_EQ(c.script.rfind("#!/bin/sh\nset -e\n", 0), 0u) << c.script;
        WriteFile(dir / "script", c.script, 0755);
        unlink((dir / "calls").c_str());
        std::vector<std::string> argv = {"/bin/sh", dir / "script"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        RunOptions options;
        options.setEnv = {{"PATH", dir / "bin:/usr/bin:/bin"}, {"CALLS", dir / "calls"}};
        RunResult r = lvrtest::Run(argv, options);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        // A script that calls no helper leaves no file behind, which counts as an empty list, as
        // both prerm rows expect.
        EXPECT_EQ(Exists(dir / "calls") ? ReadFile(dir / "calls") : "", c.calls);
    }
    // With nothing but empty parts there is no script at all, not one made of the opening lines
    // alone.
    EXPECT_EQ(MaintainerScript({"", ""}), "");
}

}  // namespace
