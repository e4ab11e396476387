// The shipped archive: the heavy application bundled (lvr-pack --runtime) with cds=auto carries the
// archive of its classes, so every user's first run is warm; installed from its package, for a user
// whose home it cannot write as well. Against java -VARIANT -cp with the same JDK.
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include "bench/driver/bench.h"

namespace lvrbench {

namespace {

std::string DebianArch(const Target& t) { return t.name == "i386" ? "i386" : "amd64"; }

// Packs the heavy application into dir/NAME with its runtime; extra: more lvr-pack arguments.
void PackBundle(const Target& t, const std::string& variant, const std::string& exe,
                const std::vector<std::string>& extra) {
    std::string cfg = exe + ".cfg-src";
    WriteText(cfg, "mainclass=heavy.Main\ncds=auto\nvm=" + variant + "\n");
    Cmd cmd = {opt.pack, "--launcher", Lvr(t), "--config", cfg, "--jar", HeavyJar(t), "--runtime", t.jre, "-o", exe};
    cmd.insert(cmd.end(), extra.begin(), extra.end());
    std::string log = exe + ".pack-log";
    Sample s = RunOnce(cmd, log, log);
    unlink(cfg.c_str());
    if (s.status != 0) Die("lvr-pack failed for " + exe + ":\n" + ReadText(log));
}

// The trace of one run says it mapped the shipped archive.
void CheckShipped(const Cmd& cmd) {
    std::string err = opt.scratch + "/shipped-check.err";
    setenv("LVR_TRACE", "1", 1);
    RunOnce(cmd, "/dev/null", err);
    unsetenv("LVR_TRACE");
    std::string text = ReadText(err);
    if (text.find("cds: using the shipped archive") == std::string::npos || text.find(" used\n") == std::string::npos)
        Die("the shipped archive is not used by " + Describe(cmd) + ":\n" + text);
}

bool EmptyDirectory(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (!d) return true;
    int entries = 0;
    while (readdir(d)) ++entries;
    closedir(d);
    return entries <= 2;
}

}  // namespace

void ShippedArchive(const Target& t) {
    for (const auto& variant : t.variants) {
        std::string item = t.name + " " + variant;
        if (!Exists(t.jre + "/jmods/java.base.jmod")) {
            Figure("shipped", item, "skipped", "no jmods in " + t.jre + " to bundle");
            continue;
        }
        std::string dir = opt.scratch + "/" + t.name + "-shipped-" + variant;
        RemoveTree(dir);
        MakeDirs(dir + "/training");
        MakeDirs(dir + "/jar");
        MakeDirs(dir + "/home");
        PackBundle(t, variant, dir + "/training/heavy", {"--cds-run", ""});
        PackBundle(t, variant, dir + "/jar/heavy", {});
        Cmd training = {dir + "/training/heavy"}, jar = {dir + "/jar/heavy"};
        Cmd java = {t.jre + "/bin/java", "-" + variant, "-cp", HeavyJar(t), "heavy.Main"};

        // A new user: a home with nothing in it, which the runs must leave so.
        std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
        setenv("HOME", (dir + "/home").c_str(), 1);
        for (const auto& c : {training, jar}) CheckShipped(c);
        for (const auto& c : {training, jar, java}) Check(c, 0, "heavy 3000 ", "");
        auto s = Interleave({training, jar, java}, opt.quick ? 5 : 15, 1);
        bool untouched = EmptyDirectory(dir + "/home");
        setenv("HOME", oldHome.c_str(), 1);
        Figure("shipped", item, "heavy first run ms (median)", Fmt("%.2f", Median(Times(s[0]))));
        Figure("shipped", item, "java -cp ms (median)", Fmt("%.2f", Median(Times(s[2]))));
        RatioVerdict("shipped", item, "heavy first run / java -cp", PairedStats(s[0], s[2]), "<= 0.60", 0.60, false);
        RatioStats jarStats = PairedStats(s[1], s[2]);
        Figure("shipped", item, "with the JAR's classes / java -cp",
               Fmt("%.3f", jarStats.median) + Fmt(" [%.3f,", jarStats.low) + Fmt("%.3f]", jarStats.high));
        Verdict("shipped", item, "no cache made in HOME", untouched ? "none" : "made", "none", untouched);
    }
}

// The package installed with dpkg (root only; the lock the tests use keeps other installs apart), its
// first run by another user whose home is not there at all.
void InstalledPackage(const Target& t) {
    for (const auto& variant : t.variants) {
        std::string item = t.name + " " + variant;
        if (geteuid() != 0) {
            Figure("package", item, "skipped", "installing a package needs root");
            continue;
        }
        if (!Exists(t.jre + "/jmods/java.base.jmod") || !Exists("/usr/bin/setpriv")) {
            Figure("package", item, "skipped", "no jmods in " + t.jre + " or no setpriv");
            continue;
        }
        std::string name = "lvr-bench-heavy-" + DebianArch(t) + "-" + variant;
        std::string dir = opt.scratch + "/" + t.name + "-package-" + variant;
        RemoveTree(dir);
        MakeDirs(dir);
        WriteText(dir + "/copyright", "Copyright 2026 lvr benchmark\nLicense: MIT\n");
        PackBundle(t, variant, dir + "/" + name,
                   {"--cds-run", "", "--deb", dir + "/package.deb", "--version", "1.0", "--maintainer",
                    "lvr bench <bench@example.org>", "--copyright", dir + "/copyright"});
        int lock = open("/tmp/lvr-dpkg.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (lock < 0 || flock(lock, LOCK_EX) != 0) Die("cannot take /tmp/lvr-dpkg.lock");
        std::string log = dir + "/dpkg.log";
        if (RunOnce({"/usr/bin/dpkg", "-i", dir + "/package.deb"}, log, log).status != 0)
            Die("dpkg -i failed:\n" + ReadText(log));
        const Cmd asOther = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
        Cmd lvr = asOther, java = asOther;
        lvr.push_back("/usr/bin/" + name);
        // The installed executable is the application's JAR as well.
        const Cmd javaArgs = {t.jre + "/bin/java", "-" + variant, "-cp", "/opt/" + name + "/" + name, "heavy.Main"};
        java.insert(java.end(), javaArgs.begin(), javaArgs.end());
        std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
        setenv("HOME", "/nonexistent", 1);
        CheckShipped(lvr);
        Check(lvr, 0, "heavy 3000 ", "");
        Check(java, 0, "heavy 3000 ", "");
        auto s = Interleave({lvr, java}, opt.quick ? 5 : 15, 1);
        setenv("HOME", oldHome.c_str(), 1);
        RunOnce({"/usr/bin/dpkg", "--purge", name}, log, log);
        close(lock);
        Figure("package", item, "first run ms (median)", Fmt("%.2f", Median(Times(s[0]))));
        Figure("package", item, "java -cp ms (median)", Fmt("%.2f", Median(Times(s[1]))));
        RatioVerdict("package", item, "read-only home first / java -cp", PairedStats(s[0], s[1]), "<= 0.60", 0.60,
                     false);
    }
}

}  // namespace lvrbench
