// Class-data sharing (cds=auto): warm runs with the archive in place, and first runs on an empty cache,
// against java -cp with the same runtime and VM.
#include <dirent.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "bench/driver/bench.h"

extern char** environ;

namespace lvrbench {

namespace {

int RuntimeMajor(const std::string& jre) {
    std::string release = ReadText(jre + "/release");
    size_t at = release.find("JAVA_VERSION=\"");
    if (at == std::string::npos) return 0;
    int major = atoi(release.c_str() + at + 14);
    return major == 1 ? atoi(release.c_str() + release.find('.', at) + 1) : major;
}

// This process's environment with the cache directory (and LVR_TRACE) as given.
std::vector<std::string> EnvWith(const std::string& cache, bool trace = false) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (strncmp(*e, "XDG_CACHE_HOME=", 15) != 0 && strncmp(*e, "LVR_TRACE=", 10) != 0) env.push_back(*e);
    env.push_back("XDG_CACHE_HOME=" + cache);
    if (trace) env.push_back("LVR_TRACE=1");
    return env;
}

bool HasArchive(const std::string& dir) {
    bool archive = false, busy = false;
    if (DIR* d = opendir(dir.c_str())) {
        while (struct dirent* e = readdir(d)) {
            std::string name = e->d_name;
            auto ends = [&](const char* tail) {
                size_t n = strlen(tail);
                return name.size() >= n && name.compare(name.size() - n, n, tail) == 0;
            };
            if (ends(".jsa")) archive = true;
            if (ends(".list") || ends(".tmp")) busy = true;
        }
        closedir(d);
    }
    return archive && !busy;
}

// The background writer of a first run, waited for outside the timed runs.
bool WaitForArchive(const std::string& dir, int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
        if (HasArchive(dir)) return true;
        usleep(50000);
    }
    return false;
}

}  // namespace

void ClassDataSharing(const Target& t) {
    int major = RuntimeMajor(t.jre);
    for (const auto& variant : t.variants) {
        std::string item = t.name + " " + variant;
        if (!Exists(t.jre + "/lib/" + variant + "/libjvm.so")) {
            Figure("cds", item, "skipped", "no runtime at " + t.jre);
            continue;
        }
        struct App {
            std::string name, jar, mainClass, output;
            double warmTarget;
            int rounds, coldRounds;
        } apps[] = {
            {"heavy", HeavyJar(t), "heavy.Main", "heavy 3000 ", major >= 25 ? 0.45 : 0.55, opt.quick ? 5 : 15,
             opt.quick ? 3 : 9},
            {"hello", AppJar(t), "BenchHello", "Hello\n", 0.85, opt.runs, opt.quick ? 5 : 15},
        };
        for (const auto& app : apps) {
            if (!Exists(app.jar)) Die("no " + app.jar + " (bench/run.sh builds it)");
            std::string dir = opt.scratch + "/" + t.name + "-cds-" + variant + "-" + app.name;
            MakeDirs(dir);
            std::string exe = dir + "/app";
            Pack(t, exe, "mainclass=" + app.mainClass + "\njre=" + t.jre + "\nvm=" + variant + "\ncds=auto\n", app.jar);
            Cmd lvr = {exe};
            Cmd java = {t.jre + "/bin/java", "-" + variant, "-cp", app.jar, app.mainClass};
            std::string what = app.name + " ";

            // Warm: the archive of the class path after the first run, the one of the classes the second
            // run loaded after that, then checked to be the one the runtime maps.
            std::string warm = dir + "/warm-cache";
            RemoveTree(warm);
            std::vector<std::string> warmEnv = EnvWith(warm), traceEnv = EnvWith(warm, true);
            for (int run = 0; run < 2; ++run) {
                RunOnce(lvr, "/dev/null", "/dev/null", &warmEnv);
                if (!WaitForArchive(warm + "/lvr", 300)) Die("no archive was written for " + exe);
            }
            std::string err = opt.scratch + "/cds-check.err";
            RunOnce(lvr, "/dev/null", err, &traceEnv);
            if (ReadText(err).find(" used\n") == std::string::npos) Die("the archive is not used:\n" + ReadText(err));
            setenv("XDG_CACHE_HOME", warm.c_str(), 1);
            Check(lvr, 0, app.output, "");
            Check(java, 0, app.output, "");
            auto s = Interleave({lvr, java}, app.rounds, 1);
            unsetenv("XDG_CACHE_HOME");
            Figure("cds", item, what + "warm lvr ms (median)", Fmt("%.2f", Median(Times(s[0]))));
            Figure("cds", item, what + "java -cp ms (median)", Fmt("%.2f", Median(Times(s[1]))));
            RatioVerdict("cds", item, what + "warm / java -cp", PairedStats(s[0], s[1]), Fmt("<= %.2f", app.warmTarget),
                         app.warmTarget, false);

            // Cold: every round on an empty cache; the writer it starts is waited for before the next.
            std::vector<Sample> cold, plain;
            int failures = 0, written = 0;
            std::string out = opt.scratch + "/cds-cold.out", coldErr = opt.scratch + "/cds-cold.err";
            for (int r = 0; r < app.coldRounds; ++r) {
                std::string cache = dir + "/cold-cache";
                RemoveTree(cache);
                std::vector<std::string> env = EnvWith(cache);
                // java -cp first: the writer that the cold run leaves behind would otherwise share the
                // machine with it.
                Sample b = RunOnce(java);
                Sample a = RunOnce(lvr, out, coldErr, &env);
                if (a.signal || a.status != 0 || ReadText(out).find(app.output) != 0 || !ReadText(coldErr).empty())
                    ++failures;
                cold.push_back(a);
                plain.push_back(b);
                if (WaitForArchive(cache + "/lvr", 300)) ++written;
            }
            Figure("cds", item, what + "cold lvr ms (median)", Fmt("%.2f", Median(Times(cold))));
            Figure("cds", item, what + "cold archives written",
                   std::to_string(written) + "/" + std::to_string(app.coldRounds));
            RatioVerdict("cds", item, what + "cold / java -cp", PairedStats(cold, plain), "<= 1.60", 1.60, false);
            Verdict("cds", item, what + "cold runs failed or differed", std::to_string(failures), "0", failures == 0);
        }
    }
}

}  // namespace lvrbench
