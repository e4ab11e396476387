// lvr-pack on the build machine for this build's architecture: --arch finds this build's launcher in
// the build tree, --runtime links this architecture's modules with the build machine's own JDK
// (--jlink-jdk), the bundle runs under the emulator where no Java is installed, and --deb and --rpm make
// packages of this architecture; packages on the distribution's Java with a second command, a file
// type and a service, and the portable archive, are made for it too.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using lvrtest::Exists;
using lvrtest::Has;
using lvrtest::ReadFile;
using lvrtest::RunOptions;
using lvrtest::RunResult;
using lvrtest::TempDir;

// This build as --arch names it, and as Debian does.
const char* PackArch() { return sizeof(void*) == 8 ? "aarch64" : "armhf"; }
const char* DebianArch() { return sizeof(void*) == 8 ? "arm64" : "armhf"; }

// The value of one KEY="..." line of a release file.
std::string ReleaseValue(const std::string& release, const std::string& key) {
    size_t at = release.find(key + "=\"");
    if (at == std::string::npos) return "";
    at += key.size() + 2;
    return release.substr(at, release.find('"', at) - at);
}

// Runs argv in a private mount namespace where /usr/lib/jvm is empty and no java is on PATH; an
// empty result (status -1, nothing printed) when the machine gives no such namespace.
RunResult RunWithoutJava(const std::vector<std::string>& argv, std::string* why) {
    const char* script =
        "mount -t tmpfs -o mode=0755 lvr-no-java /usr/lib/jvm || exit 97\n"
        "if command -v java >/dev/null 2>&1; then echo \"java is still on PATH\" >&2; exit 98; fi\n"
        "exec \"$@\"\n";
    std::vector<std::string> command = {"/usr/bin/unshare", "--mount", "--propagation", "private"};
    if (geteuid() != 0) command.insert(command.begin() + 2, "--map-root-user");
    command.insert(command.end(), {"/bin/sh", "-c", script, "sh"});
    for (const std::string& word : lvrtest::Runnable(argv)) command.push_back(word);
    RunOptions o;
    o.unsetEnv = {"JAVA_HOME", "JRE_HOME", "CLASSPATH", "CLASS_PATH", "JAVA_TOOL_OPTIONS", "JDK_JAVA_OPTIONS"};
    o.setEnv["PATH"] = "/usr/sbin:/usr/bin:/sbin:/bin";
    RunResult r = lvrtest::Run(command, o);
    if (r.status == 97 || r.status == 98 || (r.status != 0 && r.out.empty() && Has(r.err, "unshare")))
        *why = "cannot hide the installed runtimes here: " + r.err;
    return r;
}

TEST(PortPack, BundleOfThisArchitectureRunsWhereNoJavaIsInstalled) {
    if (!Exists(std::string(LVR_JDK) + "/bin/jlink")) GTEST_SKIP() << "no jlink in " << LVR_JDK;
    if (ReleaseValue(ReadFile(lvrtest::TestJre() + "/release"), "JAVA_VERSION") !=
        ReleaseValue(ReadFile(std::string(LVR_JDK) + "/release"), "JAVA_VERSION"))
        GTEST_SKIP() << LVR_JDK << " and " << lvrtest::TestJre() << " are not the same version, which jlink needs";
    TempDir tmp;
    const std::string name = std::string("lvr-port-test-") + DebianArch() + "-" + std::to_string(getpid());
    const std::string dir = tmp / "dist", exe = dir + "/" + name, deb = tmp / "app.deb";
    lvrtest::MakeDirs(dir);
    lvrtest::MakeDirs(tmp / "rpm");
    lvrtest::WriteFile(tmp / "app.cfg", "mainclass=PackProbe\n");
    lvrtest::WriteFile(tmp / "copyright", "Copyright 2026 Lvr Tests\nLicense: MIT\n");
    // The one class, which needs java.base alone: the smallest runtime there is.
    std::string jar = tmp / "app.jar";
    lvrtest::WriteFile(jar, lvrtest::MakeZip("PackProbe.class", ReadFile(LVR_TEST_CLASSES "/PackProbe.class")));
    RunResult packed = lvrtest::Run({LVR_PACK_BINARY,
                                     "--arch",
                                     PackArch(),
                                     "--config",
                                     tmp / "app.cfg",
                                     "--jar",
                                     jar,
                                     "--runtime",
                                     lvrtest::TestJre(),
                                     "--jlink-jdk",
                                     LVR_JDK,
                                     "-o",
                                     exe,
                                     "--deb",
                                     deb,
                                     "--version",
                                     "1.0",
                                     "--maintainer",
                                     "Lvr Port Test <port-test@example.org>",
                                     "--copyright",
                                     tmp / "copyright",
                                     "--rpm",
                                     tmp / "rpm/app.rpm",
                                     "--license",
                                     "MIT"});
    ASSERT_EQ(packed.status, 0) << packed.out << packed.err;
    // jlink could strip nothing it could read; it has nothing to say.
    EXPECT_EQ(packed.err, "");
    // Found in the build tree beside lvr-pack: this build's own launcher.
    std::string image = ReadFile(exe), launcher = ReadFile(LVR_BINARY);
    ASSERT_GT(image.size(), launcher.size());
    EXPECT_EQ(image.substr(0, 64), launcher.substr(0, 64));

    std::string release = ReadFile(dir + "/jre/release");
    EXPECT_EQ(ReleaseValue(release, "MODULES"), "java.base") << release;
    EXPECT_EQ(ReadFile(dir + "/jre/lib/server/libjvm.so").substr(0, 20), ReadFile(lvrtest::TestLibjvm()).substr(0, 20))
        << "the bundled libjvm.so is not of this architecture";

    std::string why;
    RunResult run = RunWithoutJava({exe, "one", "two"}, &why);
    if (why.empty()) {
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(Has(run.out, "PackProbe loaded from " + exe + ", ")) << run.out << run.err;
        EXPECT_TRUE(Has(run.out, ", args one two\n")) << run.out;
    }

    RunResult fields = lvrtest::Run({"/usr/bin/dpkg-deb", "--field", deb, "Package", "Architecture", "Depends"});
    ASSERT_EQ(fields.status, 0) << fields.err;
    EXPECT_TRUE(Has(fields.out, "Package: " + name + "\n")) << fields.out;
    EXPECT_TRUE(Has(fields.out, std::string("Architecture: ") + DebianArch() + "\n")) << fields.out;
    EXPECT_TRUE(Has(fields.out, "libc6")) << fields.out;
    EXPECT_FALSE(Has(fields.out, "java")) << fields.out;
    RunResult contents = lvrtest::Run({"/usr/bin/dpkg-deb", "--contents", deb});
    for (const std::string& entry :
         {"./opt/" + name + "/" + name + "\n", "./opt/" + name + "/jre/lib/server/libjvm.so\n"})
        EXPECT_TRUE(Has(contents.out, entry)) << entry << contents.out;

    // The RPM of the same run: this architecture's name, what the launcher and the runtime link of
    // this architecture's C library, nothing the runtime carries, nothing of Java.
    const std::string rpm = tmp / "rpm/app.rpm";
    const bool wide = sizeof(void*) == 8;
    RunResult arch = lvrtest::Run({"/usr/bin/rpm", "-qp", "--queryformat", "%{NAME} %{ARCH}", rpm});
    EXPECT_EQ(arch.out, name + (wide ? " aarch64" : " armv7hl")) << arch.err;
    RunResult requires = lvrtest::Run({"/usr/bin/rpm", "-qp", "--requires", rpm});
    // rpm marks a 64-bit library's dependency "(64bit)" and a 32-bit one's not at all.
    EXPECT_TRUE(Has("\n" + requires.out, wide ? "\nlibc.so.6()(64bit)\n" : "\nlibc.so.6\n")) << requires.out;
    EXPECT_EQ(Has(requires.out, "(64bit)"), wide) << requires.out;
    for (const char* absent : {"libjvm.so", "libjava.so", "java"})
    EXPECT_FALSE(Has(requires.out, absent)) << requires.out;
    RunResult files = lvrtest::Run({"/usr/bin/rpm", "-qpl", rpm});
    for (const std::string& entry :
         {"/opt/" + name + "/" + name + "\n", "/opt/" + name + "/jre/lib/server/libjvm.so\n"})
        EXPECT_TRUE(Has(files.out, entry)) << entry << files.out;
    if (Exists("/usr/bin/rpmlint")) {
        RunResult lint = lvrtest::Run({"/usr/bin/rpmlint", rpm}, lvrtest::RunOptions{{}, {}, "", "", 300});
        for (const std::string& line : lvrtest::Lines(lint.out)) EXPECT_FALSE(Has(line, ": E: ")) << line;
    }
    if (!why.empty()) GTEST_SKIP() << why;
}

TEST(PortPack, PackagesWithCommandsFileTypesAndAServiceAreOfThisArchitecture) {
    TempDir tmp;
    const std::string name = std::string("lvr-port-svc-") + DebianArch();
    lvrtest::MakeDirs(tmp / "dist");
    lvrtest::WriteFile(tmp / "app.cfg", "mainclass=PackProbe\n");
    lvrtest::WriteFile(tmp / "tool.cfg", "mainclass=PackProbe\nargv=tool\n");
    lvrtest::WriteFile(tmp / "copyright", "Copyright 2026 Lvr Tests\nLicense: MIT\n");
    std::string jar = tmp / "app.jar";
    lvrtest::WriteFile(jar, lvrtest::MakeZip("PackProbe.class", ReadFile(LVR_TEST_CLASSES "/PackProbe.class")));
    // No runtime to link: nothing runs under the emulator.
    std::vector<std::string> args = {LVR_PACK_BINARY,
                                     "--arch",
                                     PackArch(),
                                     "--config",
                                     tmp / "app.cfg",
                                     "--jar",
                                     jar,
                                     "-o",
                                     tmp / ("dist/" + name),
                                     "--deb",
                                     tmp / "pkg/app.deb",
                                     "--version",
                                     "1.0",
                                     "--maintainer",
                                     "Lvr Port Test <port-test@example.org>",
                                     "--copyright",
                                     tmp / "copyright",
                                     "--desktop",
                                     "--add-launcher",
                                     name + "-tool=" + tmp / "tool.cfg",
                                     "--file-type",
                                     "lvrport=application/x-lvr-port",
                                     "--service",
                                     "--tar",
                                     tmp / "pkg/app.tar.gz"};
    args.insert(args.end(), {"--rpm", tmp / "pkg/app.rpm", "--license", "MIT"});
    RunResult packed = lvrtest::Run(args);
    ASSERT_EQ(packed.status, 0) << packed.out << packed.err;

    RunResult fields = lvrtest::Run({"/usr/bin/dpkg-deb", "--field", tmp / "pkg/app.deb", "Architecture", "Depends"});
    EXPECT_TRUE(Has(fields.out, std::string("Architecture: ") + DebianArch() + "\n")) << fields.out;
    EXPECT_TRUE(Has(fields.out, "java17-runtime-headless")) << fields.out;
    EXPECT_TRUE(Has(fields.out, ", adduser\n")) << fields.out;
    RunResult contents = lvrtest::Run({"/usr/bin/dpkg-deb", "--contents", tmp / "pkg/app.deb"});
    for (const std::string& entry :
         {"./opt/" + name + "/" + name + "-tool\n", "./usr/bin/" + name + "-tool -> ",
          "./usr/lib/systemd/system/" + name + ".service\n", "./usr/share/mime/packages/" + name + ".xml\n",
          "./usr/share/applications/" + name + ".desktop\n"})
        EXPECT_TRUE(Has(contents.out, entry)) << entry << contents.out;
    RunResult scripts = lvrtest::Run({"/usr/bin/dpkg-deb", "--info", tmp / "pkg/app.deb", "postinst"});
    EXPECT_TRUE(Has(scripts.out, "adduser --system --group --quiet --home /var/lib/" + name)) << scripts.out;
    RunResult header = lvrtest::Run({"/usr/bin/rpm", "-qp", "--queryformat", "%{ARCH}\n", tmp / "pkg/app.rpm"});
    EXPECT_EQ(header.out, std::string(sizeof(void*) == 8 ? "aarch64" : "armv7hl") + "\n") << header.err;
    RunResult scriptlets = lvrtest::Run({"/usr/bin/rpm", "-qp", "--scripts", tmp / "pkg/app.rpm"});
    EXPECT_TRUE(Has(scriptlets.out, "useradd -r -g " + name)) << scriptlets.out;
    RunResult listed = lvrtest::Run({"/usr/bin/tar", "-t", "-z", "-f", tmp / "pkg/app.tar.gz"});
    for (const std::string& entry : {name + "/" + name + "\n", name + "/" + name + "-tool\n"})
        EXPECT_TRUE(Has(listed.out, entry)) << entry << listed.out;
    // The executables in the archive are this architecture's launcher.
    RunResult extracted = lvrtest::Run({"/usr/bin/tar", "-x", "-z", "-f", tmp / "pkg/app.tar.gz", "-C", tmp.path()});
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_EQ(ReadFile(tmp / (name + "/" + name + "-tool")).substr(0, 20), ReadFile(LVR_BINARY).substr(0, 20));
}

}  // namespace
