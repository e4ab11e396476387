// Class-data sharing with a real application that names its libraries in every way there is: Debian's
// Clojure (clojure.jar, whose manifest's Class-Path names its two companion libraries by absolute
// paths), a light workload (clojure.main -e "(println 1)") and a heavy one (a script that requires four
// namespaces and pretty-prints a computed table). Against java -VARIANT -cp clojure.jar with the same
// runtime, as Debian's own clojure command starts it: per-user warm runs for each way onto the class
// path, the first run with cds=auto against the same application without it, an installed package's
// first run by a user without a home (its archive made from a training run), and a bundle with Java
// 25 against the per-user warm run.
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include "bench/driver/bench.h"

extern char** environ;

namespace lvrbench {

namespace {

const char kClojure[] = "/usr/share/java/clojure.jar";
const char kAlphaLibrary[] = "/usr/share/java/spec.alpha.jar";
const char kCoreAlphaLibrary[] = "/usr/share/java/core.specs.alpha.jar";
const char kHeavyScript[] =
    "(require '[clojure.pprint :as pp] '[clojure.set :as set] '[clojure.walk :as walk] '[clojure.string :as str])\n"
    "(pp/pprint (sort-by key (frequencies (map #(mod (* % %) 97) (range 200000)))))\n";

int Major(const std::string& jre) {
    std::string release = ReadText(jre + "/release");
    size_t at = release.find("JAVA_VERSION=\"");
    return at == std::string::npos ? 0 : atoi(release.c_str() + at + 14);
}

std::vector<std::string> EnvWith(const std::vector<std::pair<std::string, std::string>>& set) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        bool replaced = false;
        for (const auto& kv : set)
            if (strncmp(*e, (kv.first + "=").c_str(), kv.first.size() + 1) == 0) replaced = true;
        if (!replaced) env.push_back(*e);
    }
    for (const auto& kv : set) env.push_back(kv.first + "=" + kv.second);
    return env;
}

bool ArchiveDone(const std::string& dir) {
    bool archive = false, busy = false;
    if (DIR* d = opendir(dir.c_str())) {
        while (struct dirent* e = readdir(d)) {
            std::string name = e->d_name;
            auto ends = [&](const char* tail) {
                size_t n = strlen(tail);
                return name.size() >= n && name.compare(name.size() - n, n, tail) == 0;
            };
            if (ends(".jsa") || ends(".failed")) archive = true;
            if (ends(".list") || ends(".tmp")) busy = true;
        }
        closedir(d);
    }
    return archive && !busy;
}

void WaitForWriter(const std::string& dir) {
    for (int i = 0; i < 300 * 20 && !ArchiveDone(dir); ++i) usleep(50000);
}

// Runs cmd with env and dies unless it printed want (a prefix of its output) and nothing on stderr.
void CheckWith(const Cmd& cmd, const std::vector<std::string>& env, const std::string& want, bool trace = false) {
    std::string out = opt.scratch + "/clojure-check.out", err = opt.scratch + "/clojure-check.err";
    std::vector<std::string> e = env;
    if (trace) e.push_back("LVR_TRACE=1");
    Sample s = RunOnce(cmd, out, err, &e);
    std::string o = ReadText(out), text = ReadText(err);
    if (s.status != 0 || o.compare(0, want.size(), want) != 0 || (!trace && !text.empty()))
        Die("contender misbehaves: " + Describe(cmd) + "\n  stdout: " + o + "\n  stderr: " + text);
    if (trace && text.find(" used\n") == std::string::npos) Die("no archive used by " + Describe(cmd) + ":\n" + text);
}

// Interleaved rounds with an environment per contender.
std::vector<std::vector<Sample>> InterleaveWith(const std::vector<Cmd>& cmds,
                                                const std::vector<std::vector<std::string>>& envs, int rounds) {
    std::vector<std::vector<Sample>> all(cmds.size());
    for (size_t i = 0; i < cmds.size(); ++i) RunOnce(cmds[i], "/dev/null", "/dev/null", &envs[i]);
    for (int r = 0; r < rounds; ++r)
        for (size_t k = 0; k < cmds.size(); ++k) {
            size_t i = (k + (size_t)r) % cmds.size();
            Sample s = RunOnce(cmds[i], "/dev/null", "/dev/null", &envs[i]);
            if (s.signal || s.status != 0) Die("failed in a timed round: " + Describe(cmds[i]));
            all[i].push_back(s);
        }
    return all;
}

// clojure.jar without its manifest's Class-Path, made once: for the layouts that name the libraries
// in another way.
std::string PlainClojure() {
    std::string jar = opt.scratch + "/clojure-plain.jar";
    if (Exists(jar)) return jar;
    std::string dir = opt.scratch + "/clojure-plain";
    RemoveTree(dir);
    MakeDirs(dir);
    std::string log = dir + ".log";
    if (RunOnce({"/usr/bin/unzip", "-q", kClojure, "-d", dir}, log, log).status != 0)
        Die("unzip failed:\n" + ReadText(log));
    unlink((dir + "/META-INF/MANIFEST.MF").c_str());
    std::string tmp = jar + ".tmp";
    if (RunOnce({"/usr/bin/jar", "--create", "--file", tmp, "--main-class", "clojure.main", "-C", dir, "."}, log, log)
            .status != 0)
        Die("jar failed:\n" + ReadText(log));
    rename(tmp.c_str(), jar.c_str());
    RemoveTree(dir);
    return jar;
}

// A JAR with nothing but a manifest naming the main class: the application is all in its libraries.
std::string EmptyJar() {
    std::string jar = opt.scratch + "/clojure-empty.jar";
    if (Exists(jar)) return jar;
    std::string dir = opt.scratch + "/clojure-empty";
    MakeDirs(dir);
    WriteText(dir + "/README", "the application is clojure.jar, named by classpath=\n");
    std::string log = dir + ".log";
    if (RunOnce({"/usr/bin/jar", "--create", "--file", jar, "--main-class", "clojure.main", "-C", dir, "README"}, log,
                log)
            .status != 0)
        Die("jar failed:\n" + ReadText(log));
    return jar;
}

struct Layout {
    std::string name, jar, extra;  // extra: configuration lines
    bool lib;                      // copies of the libraries in lib/ beside the application
};

std::vector<Layout> Layouts() {
    return {
        {"executable's Class-Path", kClojure, "", false},
        {"classpath=", PlainClojure(), std::string("classpath=") + kAlphaLibrary + ":" + kCoreAlphaLibrary + "\n",
         false},
        {"libs=", PlainClojure(), "libs=lib\n", true},
        {"a library's Class-Path", EmptyJar(), std::string("classpath=") + kClojure + "\n", false},
    };
}

void CopyLibraries(const std::string& dir) {
    MakeDirs(dir + "/lib");
    for (const char* jar : {kAlphaLibrary, kCoreAlphaLibrary}) {
        std::string name = strrchr(jar, '/') + 1;
        WriteText(dir + "/lib/" + name, ReadText(jar));
    }
}

struct Workload {
    std::string name;
    std::vector<std::string> args;
    std::string output;
};

}  // namespace

void ClojureSharing(const Target& t) {
    if (!Exists(kClojure) || !Exists(kAlphaLibrary) || !Exists(kCoreAlphaLibrary)) {
        Figure("clojure", t.name, "skipped", "Debian's clojure is not installed (scripts/install-deps.sh)");
        return;
    }
    int major = Major(t.jre);
    std::string script = opt.scratch + "/clojure-heavy.clj", light = opt.scratch + "/clojure-light.clj";
    WriteText(script, kHeavyScript);
    WriteText(light, "(println 1)\n");
    const Workload workloads[] = {
        {"light", {"-e", "(println 1)"}, "1\n"},
        {"heavy", {script}, "([0 "},
    };
    int rounds = opt.quick ? 5 : 11;
    for (const auto& variant : t.variants) {
        std::string item = t.name + " " + variant;
        if (!Exists(t.jre + "/lib/" + variant + "/libjvm.so")) {
            Figure("clojure", item, "skipped", "no runtime at " + t.jre);
            continue;
        }
        std::string base = opt.scratch + "/" + t.name + "-clojure-" + variant;
        RemoveTree(base);
        MakeDirs(base);
        std::vector<std::string> plainEnv = EnvWith({});
        double warmLight = 0;
        std::vector<Sample> warmLightSamples;

        // Per-user warm: the archives made after the first two runs, then interleaved with java -cp.
        int index = 0;
        for (const auto& layout : Layouts()) {
            std::string dir = base + "/layout" + std::to_string(index++);
            MakeDirs(dir);
            if (layout.lib) CopyLibraries(dir);
            std::string exe = dir + "/clojure";
            Pack(t, exe, "mainclass=clojure.main\njre=" + t.jre + "\nvm=" + variant + "\ncds=auto\n" + layout.extra,
                 layout.jar);
            for (const auto& w : workloads) {
                // Java 17 has targets for the light workload only; the heavy one is measured once there.
                if (w.name == "heavy" && major < 25 && !layout.lib) continue;
                std::string cache = dir + "/cache-" + w.name;
                std::vector<std::string> env = EnvWith({{"XDG_CACHE_HOME", cache}});
                Cmd lvr = {exe}, java = {t.jre + "/bin/java", "-" + variant, "-cp", kClojure, "clojure.main"};
                lvr.insert(lvr.end(), w.args.begin(), w.args.end());
                java.insert(java.end(), w.args.begin(), w.args.end());
                // The archive of the class path after the first run, the one of the classes the second
                // run loaded after that.
                for (int run = 0; run < 2; ++run) {
                    RunOnce(lvr, "/dev/null", "/dev/null", &env);
                    WaitForWriter(cache + "/lvr");
                }
                CheckWith(lvr, env, w.output, true);
                CheckWith(java, plainEnv, w.output);
                auto s = InterleaveWith({lvr, java}, {env, plainEnv}, rounds);
                std::string what = w.name + " warm, " + layout.name;
                double target = w.name == "light" ? (major >= 25 ? 0.42 : 0.50) : 0.48;
                bool targeted = w.name == "light" || major >= 25;
                if (targeted)
                    RatioVerdict("clojure", item, what, PairedStats(s[0], s[1]), Fmt("<= %.2f", target), target, false);
                else
                    Figure("clojure", item, what, Fmt("%.3f", PairedStats(s[0], s[1]).median));
                if (layout.lib && w.name == "light") {
                    warmLight = Median(Times(s[0]));
                    warmLightSamples = s[0];
                    Figure("clojure", item, "light warm lvr ms (median)", Fmt("%.1f", warmLight));
                    Figure("clojure", item, "light java -cp ms (median)", Fmt("%.1f", Median(Times(s[1]))));
                }
            }

            // The first run with cds=auto against the same application with cds=off (app.cfg), each round
            // on an empty cache; the writer it leaves is waited for outside the timed runs.
            if (!layout.lib) continue;
            std::string off = dir + "/off";
            MakeDirs(off);
            CopyLibraries(off);
            Pack(t, off + "/clojure",
                 "mainclass=clojure.main\njre=" + t.jre + "\nvm=" + variant + "\ncds=off\n" + layout.extra, layout.jar);
            Cmd first = {exe, "-e", "(println 1)"}, without = {off + "/clojure", "-e", "(println 1)"};
            // The second run maps the archive of the class path's classes and records what it loads.
            std::vector<Sample> cold, plain, second;
            int failures = 0;
            for (int r = 0; r < rounds; ++r) {
                std::string cache = dir + "/cold";
                RemoveTree(cache);
                std::vector<std::string> env = EnvWith({{"XDG_CACHE_HOME", cache}});
                std::string out = opt.scratch + "/clojure-cold.out", err = opt.scratch + "/clojure-cold.err";
                Sample a, b;
                if (r % 2) {
                    a = RunOnce(first, out, err, &env);
                    WaitForWriter(cache + "/lvr");
                    b = RunOnce(without, "/dev/null", "/dev/null", &env);
                } else {
                    b = RunOnce(without, "/dev/null", "/dev/null", &env);
                    a = RunOnce(first, out, err, &env);
                    WaitForWriter(cache + "/lvr");
                }
                if (a.status != 0 || ReadText(out) != "1\n" || !ReadText(err).empty()) ++failures;
                Sample c = RunOnce(first, out, err, &env);
                WaitForWriter(cache + "/lvr");
                if (c.status != 0 || ReadText(out) != "1\n" || !ReadText(err).empty()) ++failures;
                cold.push_back(a);
                plain.push_back(b);
                second.push_back(c);
            }
            RatioVerdict("clojure", item, "light first run / without cds", PairedStats(cold, plain), "<= 1.02", 1.02,
                         false);
            Figure("clojure", item, "light second run / without cds", Fmt("%.3f", PairedStats(second, plain).median));
            Verdict("clojure", item, "first runs failed or printed", std::to_string(failures), "0", failures == 0);
        }

        // A bundle with its own runtime and an archive from a training run: installed from its package
        // on Java 17 (its archive is made at installation), run where it was packed on Java 25.
        if (!Exists(t.jre + "/bin/jlink")) {
            Figure("clojure", item, "bundle skipped", "no jlink in " + t.jre);
            continue;
        }
        bool package = major < 25;
        if (package && (geteuid() != 0 || !Exists("/usr/bin/setpriv"))) {
            Figure("clojure", item, "package skipped", "installing a package needs root and setpriv");
            continue;
        }
        std::string name = "lvr-bench-clojure-" + std::string(t.name == "i386" ? "i386" : "amd64") + "-" + variant;
        std::string dir = base + "/bundle";
        MakeDirs(dir);
        CopyLibraries(dir);
        WriteText(dir + "/copyright", "Copyright 2026 lvr benchmark\nLicense: EPL-1.0\n");
        WriteText(dir + "/config", "mainclass=clojure.main\ncds=auto\nvm=" + variant + "\nlibs=lib\n");
        Cmd pack = {opt.pack,   "--launcher",   Lvr(t),      "--config", dir + "/config",
                    "--jar",    PlainClojure(), "--runtime", t.jre,      "--add-modules",
                    "java.sql", "--cds-run",    light,       "-o",       dir + "/" + name};
        if (package) {
            const Cmd deb = {"--deb",       dir + "/package.deb", "--version",
                             "1.0",         "--maintainer",       "lvr bench <bench@example.org>",
                             "--copyright", dir + "/copyright"};
            pack.insert(pack.end(), deb.begin(), deb.end());
        }
        std::string log = dir + "/pack.log";
        if (RunOnce(pack, log, log).status != 0) Die("lvr-pack failed:\n" + ReadText(log));
        Cmd java = {t.jre + "/bin/java", "-" + variant, "-cp", kClojure, "clojure.main", "-e", "(println 1)"};
        if (!package) {
            // A new user's first run beside the per-user warm run of the same application.
            std::string home = dir + "/home";
            MakeDirs(home);
            std::vector<std::string> env = EnvWith({{"HOME", home}});
            Cmd bundled = {dir + "/" + name, "-e", "(println 1)"};
            CheckWith(bundled, env, "1\n", true);
            std::string warmDir = base + "/layout2", warmCache = warmDir + "/cache-light";
            Cmd warm = {warmDir + "/clojure", "-e", "(println 1)"};
            std::vector<std::string> warmEnv = EnvWith({{"XDG_CACHE_HOME", warmCache}});
            auto s = InterleaveWith({bundled, warm, java}, {env, warmEnv, plainEnv}, rounds);
            RatioVerdict("clojure", item, "bundle first run / per-user warm", PairedStats(s[0], s[1]), "<= 1.05", 1.05,
                         false);
            Figure("clojure", item, "bundle first run / java -cp", Fmt("%.3f", PairedStats(s[0], s[2]).median));
            continue;
        }
        int lock = open("/tmp/lvr-dpkg.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (lock < 0 || flock(lock, LOCK_EX) != 0) Die("cannot take /tmp/lvr-dpkg.lock");
        // Other installations on the machine may hold dpkg's own lock for a while.
        for (int attempt = 0;; ++attempt) {
            if (RunOnce({"/usr/bin/dpkg", "-i", dir + "/package.deb"}, log, log).status == 0) break;
            if (attempt >= 60 || ReadText(log).find("lock") == std::string::npos)
                Die("dpkg -i failed:\n" + ReadText(log));
            sleep(5);
        }
        const Cmd asOther = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
        Cmd installed = asOther, other = asOther;
        installed.insert(installed.end(), {"/usr/bin/" + name, "-e", "(println 1)"});
        other.insert(other.end(), java.begin(), java.end());
        std::vector<std::string> env = EnvWith({{"HOME", "/nonexistent"}});
        CheckWith(installed, env, "1\n", true);
        auto s = InterleaveWith({installed, other}, {env, env}, rounds);
        RunOnce({"/usr/bin/dpkg", "--purge", name}, log, log);
        close(lock);
        RatioVerdict("clojure", item, "installed first run, no home", PairedStats(s[0], s[1]), "<= 0.55", 0.55, false);
    }
}

}  // namespace lvrbench
