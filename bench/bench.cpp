// The benchmark driver: builds its scenarios in a scratch directory, runs the contenders interleaved,
// prints one table, and fails only when a target is missed. bench/run.sh builds it and calls it.
//
//   lvr-bench --pack LVR-PACK --scratch DIR --target NAME,BUILD,JRE,VARIANTS [--target ...]
//             [--cds-target NAME,BUILD,JRE,VARIANTS] [--emulated-target NAME,BUILD,JRE,VARIANTS,EMULATOR]
//             [--runs N] [--quick] [--strict-time]
//             [--only startup,cost,config,archive,depth,cds,shipped,package,bundle,splash,emulated]
//
// VARIANTS is a ":"-separated list of VM variants below JRE/lib (client:server). EMULATOR runs the
// programs of an emulated target's build (qemu-user: /usr/bin/qemu-aarch64, which gets "-L /").
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Target {
    std::string name, build, jre;
    std::vector<std::string> variants;
    std::vector<std::string> emulator;  // in front of each of the build's programs; empty: none
};

struct Options {
    std::string pack, scratch;
    std::vector<Target> targets;
    // Runtimes measured only by the class-data sharing rows (Temurin 25, where installed).
    std::vector<Target> cdsTargets;
    // Builds of another architecture, whose start-up is measured under their emulator.
    std::vector<Target> emulatedTargets;
    int runs = 41;
    bool quick = false;
    bool strictTime = false;
    std::string only = "startup,cost,config,archive,depth,cds,shipped,package,bundle,splash,emulated";
} opt;

using Cmd = std::vector<std::string>;

struct Sample {
    double ms = 0;
    long maxRssKb = 0;
    int status = -1;
    int signal = 0;
};

// ---------------------------------------------------------------------------------------------------
// Small helpers

[[noreturn]] void Die(const std::string& what) {
    fprintf(stderr, "lvr-bench: %s\n", what.c_str());
    exit(2);
}

std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    std::string cur;
    std::istringstream in(s);
    while (std::getline(in, cur, sep)) parts.push_back(cur);
    return parts;
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

long long FileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}

std::string Absolute(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (!real) Die("no such path: " + path);
    std::string result = real;
    free(real);
    return result;
}

double MTime(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return -1;
    return (double)st.st_mtim.tv_sec + st.st_mtim.tv_nsec * 1e-9;
}

void MakeDirs(const std::string& path) {
    std::string cur;
    for (size_t i = 0; i <= path.size(); ++i) {
        if ((i == path.size() || path[i] == '/') && !cur.empty()) mkdir(cur.c_str(), 0755);
        if (i < path.size()) cur += path[i];
    }
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) Die("cannot write " + path);
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

double NowMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs cmd with stdin from /dev/null and both streams to the given files (or /dev/null), and takes
// the wall time from spawn to reaped exit and the child's peak RSS. env, when given, replaces the
// environment.
Sample RunOnce(const Cmd& cmd, const std::string& outPath = "/dev/null", const std::string& errPath = "/dev/null",
               const std::vector<std::string>* env = nullptr) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (const auto& a : cmd) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    std::vector<char*> envp;
    if (env) {
        for (const auto& e : *env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
    }

    Sample s;
    double start = NowMs();
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), env ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) Die("cannot start " + cmd[0] + ": " + strerror(rc));
    int st = 0;
    struct rusage ru;
    while (wait4(pid, &st, 0, &ru) < 0) {
        if (errno != EINTR) Die("wait4: " + std::string(strerror(errno)));
    }
    s.ms = NowMs() - start;
    s.maxRssKb = ru.ru_maxrss;
    if (WIFEXITED(st)) s.status = WEXITSTATUS(st);
    if (WIFSIGNALED(st)) s.signal = WTERMSIG(st);
    return s;
}

std::string Describe(const Cmd& cmd) {
    std::string s;
    for (const auto& a : cmd) s += (s.empty() ? "" : " ") + a;
    return s;
}

// One checked run before timing: a contender that does not do its job is not measured.
void Check(const Cmd& cmd, int wantStatus, const std::string& wantOut, const std::string& wantErr) {
    std::string out = opt.scratch + "/check.out", err = opt.scratch + "/check.err";
    Sample s = RunOnce(cmd, out, err);
    std::string o = ReadText(out), e = ReadText(err);
    if (s.signal || s.status != wantStatus || o.find(wantOut) == std::string::npos ||
        e.find(wantErr) == std::string::npos) {
        Die("contender misbehaves: " + Describe(cmd) + "\n  status " + std::to_string(s.status) + " signal " +
            std::to_string(s.signal) + " (want " + std::to_string(wantStatus) + ")\n  stdout: " + o +
            "\n  stderr: " + e);
    }
}

// Every round runs each contender once, starting with a different one each round, so that drift
// (frequency, caches, other load) spreads over all of them alike.
std::vector<std::vector<Sample>> Interleave(const std::vector<Cmd>& cmds, int runs, int warmup = 2) {
    std::vector<std::vector<Sample>> all(cmds.size());
    for (int w = 0; w < warmup; ++w)
        for (const auto& c : cmds) RunOnce(c);
    for (int r = 0; r < runs; ++r) {
        for (size_t k = 0; k < cmds.size(); ++k) {
            size_t i = (k + (size_t)r) % cmds.size();
            Sample s = RunOnce(cmds[i]);
            if (s.signal) Die("killed by signal " + std::to_string(s.signal) + ": " + Describe(cmds[i]));
            all[i].push_back(s);
        }
    }
    return all;
}

std::vector<double> Times(const std::vector<Sample>& v) {
    std::vector<double> t;
    for (const auto& s : v) t.push_back(s.ms);
    return t;
}

std::vector<double> Ratios(const std::vector<Sample>& a, const std::vector<Sample>& b) {
    std::vector<double> r;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) r.push_back(a[i].ms / b[i].ms);
    return r;
}

// Median of the per-round ratios a/b: each pair ran back to back, so the ratio cancels slow drift.
double PairedRatio(const std::vector<Sample>& a, const std::vector<Sample>& b) { return Median(Ratios(a, b)); }

// The median of the per-round ratios with a 95% interval from resampling the rounds; on a shared
// machine the spread of single runs is wide, and the interval says how far the median can be trusted.
struct RatioStats {
    double median, low, high;
};

RatioStats PairedStats(const std::vector<Sample>& a, const std::vector<Sample>& b) {
    std::vector<double> r = Ratios(a, b);
    RatioStats st = {Median(r), 0, 0};
    uint64_t state = 0x9E3779B97F4A7C15u;  // fixed seed: the same samples give the same interval
    std::vector<double> medians, pick(r.size());
    for (int k = 0; k < 2000; ++k) {
        for (auto& x : pick) {
            state = state * 6364136223846793005u + 1442695040888963407u;
            x = r[(size_t)(state >> 33) % r.size()];
        }
        medians.push_back(Median(pick));
    }
    std::sort(medians.begin(), medians.end());
    st.low = medians[medians.size() * 25 / 1000];
    st.high = medians[medians.size() * 975 / 1000];
    return st;
}

enum Outcome { MET, UNDECIDED, NOT_MET };

// "ratio <= target" (or "< target" when strict): missed only when the whole interval lies beyond it.
Outcome Judge(const RatioStats& st, double target, bool strict) {
    auto meets = [&](double v) { return strict ? v < target : v <= target; };
    if (meets(st.median)) return MET;
    return meets(st.low) ? UNDECIDED : NOT_MET;
}

// ---------------------------------------------------------------------------------------------------
// The table

struct Row {
    std::string section, item, figure, value, target, verdict;
};
std::vector<Row> rows;
int missed = 0;
int undecided = 0;

std::string Fmt(const char* f, double v) {
    char buf[64];
    snprintf(buf, sizeof buf, f, v);
    return buf;
}

void Figure(const std::string& section, const std::string& item, const std::string& figure, const std::string& value) {
    rows.push_back({section, item, figure, value, "", ""});
    printf("  %-10s %-22s %-30s %21s\n", section.c_str(), item.c_str(), figure.c_str(), value.c_str());
    fflush(stdout);
}

// gating false: the verdict is shown but does not make the bench fail.
void Verdict(const std::string& section, const std::string& item, const std::string& figure, const std::string& value,
             const std::string& target, bool met, bool gating = true) {
    std::string verdict = met ? "ok" : gating ? "MISSED" : "missed (not gating)";
    if (!met && gating) ++missed;
    rows.push_back({section, item, figure, value, target, verdict});
    printf("  %-10s %-22s %-30s %21s  %-10s %s\n", section.c_str(), item.c_str(), figure.c_str(), value.c_str(),
           target.c_str(), verdict.c_str());
    fflush(stdout);
}

void RatioVerdict(const std::string& section, const std::string& item, const std::string& figure, const RatioStats& st,
                  const std::string& target, double limit, bool strict) {
    Outcome o = Judge(st, limit, strict);
    std::string value = Fmt("%.3f", st.median) + Fmt(" [%.3f,", st.low) + Fmt("%.3f]", st.high);
    std::string verdict = o == MET ? "ok" : o == NOT_MET ? "MISSED" : "undecided (interval spans the target)";
    if (o == NOT_MET) ++missed;
    if (o == UNDECIDED) ++undecided;
    rows.push_back({section, item, figure, value, target, verdict});
    printf("  %-10s %-22s %-30s %21s  %-10s %s\n", section.c_str(), item.c_str(), figure.c_str(), value.c_str(),
           target.c_str(), verdict.c_str());
    fflush(stdout);
}

void PrintTable() {
    printf("\n%-10s | %-22s | %-30s | %21s | %-10s | %s\n", "section", "case", "figure", "value", "target", "verdict");
    printf("%s\n", std::string(120, '-').c_str());
    for (const auto& r : rows)
        printf("%-10s | %-22s | %-30s | %21s | %-10s | %s\n", r.section.c_str(), r.item.c_str(), r.figure.c_str(),
               r.value.c_str(), r.target.c_str(), r.verdict.c_str());
}

// ---------------------------------------------------------------------------------------------------
// Scenario building

std::string Lvr(const Target& t) { return t.build + "/lvr"; }
std::string Limit(const Target& t) { return t.build + "/bench/lvr-limit"; }
std::string NoJvm(const Target& t) { return t.build + "/bench/nojvm/lib/server/libjvm.so"; }
std::string AppJar(const Target& t) { return t.build + "/bench/app.jar"; }
std::string DepthJar(const Target& t) { return t.build + "/bench/depth.jar"; }
std::string HelloClass(const Target& t) { return t.build + "/bench/classes/BenchHello.class"; }

void Pack(const Target& t, const std::string& out, const std::string& config, const std::string& jar,
          const std::string& launcher = "") {
    std::string cfg = out + ".cfg-src";
    WriteText(cfg, config);
    Cmd cmd = {opt.pack, "--launcher", launcher.empty() ? Lvr(t) : launcher, "--config", cfg, "--jar", jar, "-o", out};
    std::string log = out + ".pack-log";
    Sample s = RunOnce(cmd, log, log);
    unlink(cfg.c_str());
    if (s.status != 0) Die("lvr-pack failed for " + out + ":\n" + ReadText(log));
    unlink(log.c_str());
}

std::string RuntimeConfig(const Target& t, const std::string& variant) {
    // The usual set-up of a bundled runtime: its directory and the variant, found by the launcher's
    // own search rather than handed over as a library path.
    return "mainclass=BenchHello\njre=" + t.jre + "\nvm=" + variant + "\n";
}

long long Instructions(const Cmd& cmd) {
    std::string out = opt.scratch + "/callgrind.out", err = opt.scratch + "/callgrind.err";
    Cmd vg = {"/usr/bin/valgrind", "--tool=callgrind", "--callgrind-out-file=" + out};
    vg.insert(vg.end(), cmd.begin(), cmd.end());
    RunOnce(vg, "/dev/null", err);
    std::string log = ReadText(err);
    size_t at = log.find("Collected :");
    if (at == std::string::npos) Die("no instruction count from valgrind:\n" + log);
    return atoll(log.c_str() + at + strlen("Collected :"));
}

// ---------------------------------------------------------------------------------------------------
// Start-up: lvr against the in-process floor and against the java command.

void Startup(const Target& t) {
    for (const auto& variant : t.variants) {
        std::string dir = opt.scratch + "/" + t.name + "-startup-" + variant;
        MakeDirs(dir);
        std::string hello = dir + "/hello";
        Pack(t, hello, RuntimeConfig(t, variant), AppJar(t));
        std::string libjvm = t.jre + "/lib/" + variant + "/libjvm.so";
        Cmd lvr = {hello};
        Cmd limit = {Limit(t),
                     libjvm,
                     "BenchHello",
                     "-Djava.class.path=" + hello,
                     "-Dlvr.app.path=" + hello,
                     "-Dapplication.home=" + dir + "/"};
        Cmd java = {t.jre + "/bin/java", "-" + variant, "-cp", AppJar(t), "BenchHello"};
        for (const auto& c : {lvr, limit, java}) Check(c, 0, "Hello\n", "");

        std::vector<Cmd> cmds = {lvr, limit, java};
        auto s = Interleave(cmds, opt.runs);
        // An undecided verdict gets more rounds before it stands.
        for (int more = 0; more < 3; ++more) {
            if (Judge(PairedStats(s[0], s[1]), 1.03, false) != UNDECIDED &&
                Judge(PairedStats(s[0], s[2]), 1.00, true) != UNDECIDED)
                break;
            auto extra = Interleave(cmds, opt.runs, 0);
            for (size_t i = 0; i < s.size(); ++i) s[i].insert(s[i].end(), extra[i].begin(), extra[i].end());
        }
        std::string item = t.name + " " + variant;
        Figure("start-up", item, "rounds", std::to_string(s[0].size()));
        Figure("start-up", item, "lvr ms (median)", Fmt("%.2f", Median(Times(s[0]))));
        Figure("start-up", item, "limit ms (median)", Fmt("%.2f", Median(Times(s[1]))));
        Figure("start-up", item, "java -cp ms (median)", Fmt("%.2f", Median(Times(s[2]))));
        RatioVerdict("start-up", item, "lvr / limit", PairedStats(s[0], s[1]), "<= 1.03", 1.03, false);
        RatioVerdict("start-up", item, "lvr / java -cp", PairedStats(s[0], s[2]), "< 1.00", 1.00, true);
        if (!opt.quick) {
            // Instructions of all threads (callgrind runs them one at a time): nearly free of the
            // machine's noise, they show what each contender does beyond the others.
            std::vector<double> instr[3];
            for (int k = 0; k < 3; ++k)
                for (size_t i = 0; i < cmds.size(); ++i) instr[i].push_back((double)Instructions(cmds[i]));
            const char* names[3] = {"lvr", "limit", "java -cp"};
            for (int i = 0; i < 3; ++i)
                Figure("start-up", item, std::string(names[i]) + " instructions", Fmt("%.0f", Median(instr[i])));
            Figure("start-up", item, "lvr / limit instructions", Fmt("%.4f", Median(instr[0]) / Median(instr[1])));
            Figure("start-up", item, "lvr / java -cp instructions", Fmt("%.4f", Median(instr[0]) / Median(instr[2])));
        }
    }
}

// The same three contenders on another architecture's build and runtime, each under the emulator,
// which runs the launcher's own code as slowly as the runtime's: the ratios compare the builds with
// `java` there, the times say nothing about a real machine. Fewer rounds, since a start takes seconds.
void EmulatedStartup(const Target& t) {
    for (const auto& variant : t.variants) {
        std::string dir = opt.scratch + "/" + t.name + "-emulated-" + variant;
        MakeDirs(dir);
        std::string hello = dir + "/hello";
        Pack(t, hello, RuntimeConfig(t, variant), AppJar(t));
        auto emulated = [&](Cmd cmd) {
            cmd.insert(cmd.begin(), t.emulator.begin(), t.emulator.end());
            return cmd;
        };
        Cmd lvr = emulated({hello});
        Cmd limit =
            emulated({Limit(t), t.jre + "/lib/" + variant + "/libjvm.so", "BenchHello", "-Djava.class.path=" + hello,
                      "-Dlvr.app.path=" + hello, "-Dapplication.home=" + dir + "/"});
        Cmd java = emulated({t.jre + "/bin/java", "-" + variant, "-cp", AppJar(t), "BenchHello"});
        for (const auto& c : {lvr, limit, java}) Check(c, 0, "Hello\n", "");
        auto s = Interleave({lvr, limit, java}, opt.quick ? 7 : std::max(11, opt.runs / 2), 1);
        std::string item = t.name + " " + variant;
        auto interval = [](const RatioStats& st) {
            return Fmt("%.3f", st.median) + Fmt(" [%.3f,", st.low) + Fmt("%.3f]", st.high);
        };
        Figure("emulated", item, "rounds", std::to_string(s[0].size()));
        Figure("emulated", item, "lvr ms (median)", Fmt("%.0f", Median(Times(s[0]))));
        Figure("emulated", item, "limit ms (median)", Fmt("%.0f", Median(Times(s[1]))));
        Figure("emulated", item, "java -cp ms (median)", Fmt("%.0f", Median(Times(s[2]))));
        Figure("emulated", item, "lvr / limit", interval(PairedStats(s[0], s[1])));
        Figure("emulated", item, "lvr / java -cp", interval(PairedStats(s[0], s[2])));
    }
}

// ---------------------------------------------------------------------------------------------------
// The launcher's own cost, with a libjvm whose VM creation fails at once (exit status 4).

// A configuration that looks like a big real one: comments, options, properties, arguments, and keys
// no lookup asks for, so every lookup walks all of it.
std::string PaddedConfig(const std::string& head, int lines) {
    std::string text = head;
    int have = (int)std::count(head.begin(), head.end(), '\n');
    for (int i = have; i < lines; ++i) {
        switch (i % 5) {
            case 0:
                text += "# comment line " + std::to_string(i) + " of the configuration\n";
                break;
            case 1:
                text += "option=-Dbench.option." + std::to_string(i) + "=value\n";
                break;
            case 2:
                text += "property=bench.property." + std::to_string(i) + "=value\n";
                break;
            case 3:
                text += "argv=word" + std::to_string(i) + " \"two words\"\n";
                break;
            default:
                text += "unrelated.key." + std::to_string(i) + "=$HOME and %PATH%\n";
                break;
        }
    }
    return text;
}

struct CostCase {
    std::string name;
    int size;
    bool jars;
    Cmd cmd;
};

void OwnCost(const Target& t) {
    const std::string head = "mainclass=BenchHello\njvmdll=" + NoJvm(t) + "\n";
    std::vector<CostCase> cases = {{"10 lines", 10, false, {}},       {"1000 lines", 1000, false, {}},
                                   {"10000 lines", 10000, false, {}}, {"1 jar", 1, true, {}},
                                   {"200 jars", 200, true, {}},       {"2000 jars", 2000, true, {}}};
    for (auto& c : cases) {
        std::string dir = opt.scratch + "/" + t.name + "-cost-" + (c.jars ? "jars" : "lines") + std::to_string(c.size);
        MakeDirs(dir);
        std::string exe = dir + "/app";
        if (c.jars) {
            MakeDirs(dir + "/lib");
            for (int i = 0; i < c.size; ++i) {
                std::string jar = dir + "/lib/library-" + std::to_string(i) + ".jar";
                if (!Exists(jar)) WriteText(jar, "");
            }
            Pack(t, exe, head + "libs=lib\n", AppJar(t));
        } else {
            Pack(t, exe, PaddedConfig(head, c.size), AppJar(t));
        }
        c.cmd = {exe};
        Check(c.cmd, 4, "", "Java Virtual Machine starts failed.");
    }

    std::vector<Cmd> cmds;
    for (const auto& c : cases) cmds.push_back(c.cmd);
    auto s = Interleave(cmds, opt.quick ? 21 : 101, 3);
    std::vector<long long> instr;
    for (const auto& c : cases) instr.push_back(Instructions(c.cmd));

    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        std::string item = t.name + " " + c.name;
        double ms = Median(Times(s[i]));
        bool small = c.size == 1 || c.size == 10, large = c.size == 2000 || c.size == 10000;
        if (small) {
            Verdict("own cost", item, "wall ms (median)", Fmt("%.3f", ms), "< 2 ms", ms < 2.0, opt.strictTime);
        } else if (large) {
            Verdict("own cost", item, "wall ms (median)", Fmt("%.3f", ms), "< 10 ms", ms < 10.0, opt.strictTime);
        } else {
            Figure("own cost", item, "wall ms (median)", Fmt("%.3f", ms));
        }
        Figure("own cost", item, "instructions", std::to_string(instr[i]));
        Figure("own cost", item, std::string("instructions per ") + (c.jars ? "jar" : "line"),
               Fmt("%.0f", (double)instr[i] / c.size));
    }
    // Growth: the cost of one more line (jar) between the large sizes against the cost of one more
    // between the small sizes. Linear work gives about 1 (the doubling of growing buffers moves it by
    // a few tenths either way); work that grows with the square of the input gives about 10 here.
    for (int g = 0; g < 2; ++g) {
        size_t a = g * 3, b = a + 1, c = a + 2;
        double m1 = (double)(instr[b] - instr[a]) / (cases[b].size - cases[a].size);
        double m2 = (double)(instr[c] - instr[b]) / (cases[c].size - cases[b].size);
        std::string unit = g ? "jar" : "line";
        std::string item = t.name + " " + unit + "s";
        Figure("own cost", item, "marginal instr/" + unit + " small", Fmt("%.0f", m1));
        Figure("own cost", item, "marginal instr/" + unit + " large", Fmt("%.0f", m2));
        Verdict("own cost", item, "growth (large / small)", Fmt("%.3f", m2 / m1), "<= 1.5", m2 <= 1.5 * m1);
    }
}

// ---------------------------------------------------------------------------------------------------
// A large configuration in a real launch: lookups run before and after the VM is created, so what
// the configuration's size costs shows in the whole launch, not only in the launcher's own work.

// Pads head to lines lines with text that no lookup asks for: comments, or keys of the application's
// own (which, unlike comments, look like settings to the line grammar).
std::string ConfigPadding(const std::string& head, int lines, bool keys) {
    std::string text = head;
    for (int i = (int)std::count(head.begin(), head.end(), '\n'); i < lines; ++i) {
        if (keys)
            text += "app.setting." + std::to_string(i) + " = $HOME/data and %PATH%\n";
        else
            text += "# comment line " + std::to_string(i) + " of the product's configuration\n";
    }
    return text;
}

void ConfigSize(const Target& t) {
    const std::string variant = t.variants.back();
    std::string dir = opt.scratch + "/" + t.name + "-config-" + variant;
    MakeDirs(dir);
    const std::string head = RuntimeConfig(t, variant);
    struct Case {
        const char* name;
        int lines;
        bool keys;
    } cases[] = {{"10 lines", 10, false}, {"10,000 comment lines", 10000, false}, {"10,000 key lines", 10000, true}};
    std::vector<Cmd> cmds;
    for (const auto& c : cases) {
        std::string exe = dir + "/app-" + std::to_string(c.lines) + (c.keys ? "-keys" : "");
        Pack(t, exe, ConfigPadding(head, c.lines, c.keys), AppJar(t));
        cmds.push_back({exe});
        Check(cmds.back(), 0, "Hello\n", "");
    }
    auto s = Interleave(cmds, opt.runs);
    for (int more = 0; more < 3; ++more) {
        if (Judge(PairedStats(s[1], s[0]), 1.03, false) != UNDECIDED &&
            Judge(PairedStats(s[2], s[0]), 1.03, false) != UNDECIDED)
            break;
        auto extra = Interleave(cmds, opt.runs, 0);
        for (size_t i = 0; i < s.size(); ++i) s[i].insert(s[i].end(), extra[i].begin(), extra[i].end());
    }
    std::string item = t.name + " " + variant;
    Figure("config", item, "rounds", std::to_string(s[0].size()));
    for (size_t i = 0; i < cmds.size(); ++i)
        Figure("config", item, std::string(cases[i].name) + " ms (median)", Fmt("%.2f", Median(Times(s[i]))));
    RatioVerdict("config", item, "10,000 lines / 10 lines", PairedStats(s[1], s[0]), "<= 1.03", 1.03, false);
    RatioVerdict("config", item, "10,000 key lines / 10 lines", PairedStats(s[2], s[0]), "<= 1.03", 1.03, false);
}

// ---------------------------------------------------------------------------------------------------
// Archive size: the same application with a 1 MiB and a 1 GiB archive.

uint32_t crcTable[256];

void InitCrc() {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        crcTable[i] = c;
    }
}

uint32_t Crc(uint32_t crc, const unsigned char* p, size_t n) {
    crc = ~crc;
    while (n--) crc = crcTable[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void Put16(std::string& s, unsigned v) {
    s += (char)(v & 0xFF);
    s += (char)((v >> 8) & 0xFF);
}
void Put32(std::string& s, uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

// A stored-only ZIP: the class, then one big entry of a repeating pattern. Written as a stream, since
// the big case is 1 GiB.
void WriteStoredJar(const std::string& path, const std::string& classBytes, long long bigSize) {
    InitCrc();
    const size_t chunkSize = 1 << 20;
    std::string chunk(chunkSize, '\0');
    for (size_t i = 0; i < chunkSize; ++i) chunk[i] = (char)((i * 2654435761u) >> 24);
    uint32_t bigCrc = 0;
    for (long long left = bigSize; left > 0; left -= (long long)chunkSize)
        bigCrc = Crc(bigCrc, (const unsigned char*)chunk.data(), (size_t)std::min<long long>(left, chunkSize));

    struct Entry {
        std::string name;
        uint32_t crc, size, offset;
    };
    std::vector<Entry> entries = {
        {"BenchHello.class", Crc(0, (const unsigned char*)classBytes.data(), classBytes.size()),
         (uint32_t)classBytes.size(), 0},
        {"big.bin", bigCrc, (uint32_t)bigSize, 0}};
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) Die("cannot write " + path);
    uint32_t pos = 0;
    for (size_t e = 0; e < entries.size(); ++e) {
        Entry& en = entries[e];
        en.offset = pos;
        std::string h;
        Put32(h, 0x04034b50);
        Put16(h, 10);
        Put16(h, 0);
        Put16(h, 0);
        Put16(h, 0);
        Put16(h, 0x21);
        Put32(h, en.crc);
        Put32(h, en.size);
        Put32(h, en.size);
        Put16(h, (unsigned)en.name.size());
        Put16(h, 0);
        h += en.name;
        fwrite(h.data(), 1, h.size(), f);
        pos += (uint32_t)h.size();
        if (e == 0) {
            fwrite(classBytes.data(), 1, classBytes.size(), f);
        } else {
            for (long long left = bigSize; left > 0; left -= (long long)chunkSize)
                fwrite(chunk.data(), 1, (size_t)std::min<long long>(left, chunkSize), f);
        }
        pos += en.size;
    }
    std::string cd;
    for (const auto& en : entries) {
        Put32(cd, 0x02014b50);
        Put16(cd, 20);
        Put16(cd, 10);
        Put16(cd, 0);
        Put16(cd, 0);
        Put16(cd, 0);
        Put16(cd, 0x21);
        Put32(cd, en.crc);
        Put32(cd, en.size);
        Put32(cd, en.size);
        Put16(cd, (unsigned)en.name.size());
        Put16(cd, 0);
        Put16(cd, 0);
        Put16(cd, 0);
        Put16(cd, 0);
        Put32(cd, 0);
        Put32(cd, en.offset);
        cd += en.name;
    }
    std::string end;
    Put32(end, 0x06054b50);
    Put16(end, 0);
    Put16(end, 0);
    Put16(end, (unsigned)entries.size());
    Put16(end, (unsigned)entries.size());
    Put32(end, (uint32_t)cd.size());
    Put32(end, pos);
    Put16(end, 0);
    fwrite(cd.data(), 1, cd.size(), f);
    fwrite(end.data(), 1, end.size(), f);
    if (fclose(f) != 0) Die("cannot write " + path);
}

void ArchiveSize(const Target& t) {
    const std::string variant = t.variants.back();
    std::string shared = opt.scratch + "/archive";
    MakeDirs(shared);
    std::string classBytes = ReadText(HelloClass(t));
    if (classBytes.empty()) Die("no " + HelloClass(t));
    struct Size {
        const char* name;
        long long bytes;
    } sizes[] = {{"1 MiB", 1LL << 20}, {"1 GiB", 1LL << 30}};

    std::vector<Cmd> cmds;
    for (const auto& sz : sizes) {
        std::string jar = shared + "/app-" + std::to_string(sz.bytes) + ".jar";
        // Built once: the big archive takes a while to write.
        if (FileSize(jar) < sz.bytes) WriteStoredJar(jar, classBytes, sz.bytes);
        std::string exe = opt.scratch + "/" + t.name + "-archive-" + std::to_string(sz.bytes);
        if (FileSize(exe) < sz.bytes || MTime(exe) < MTime(Lvr(t)) || MTime(exe) < MTime(jar))
            Pack(t, exe, RuntimeConfig(t, variant), jar);
        cmds.push_back({exe});
        Check(cmds.back(), 0, "Hello\n", "");
    }
    auto s = Interleave(cmds, opt.quick ? 11 : 31);
    std::string item = t.name + " " + variant;
    std::vector<double> rss[2];
    for (int i = 0; i < 2; ++i) {
        for (const auto& x : s[i]) rss[i].push_back((double)x.maxRssKb);
        Figure("archive", item, std::string(sizes[i].name) + " ms (median)", Fmt("%.2f", Median(Times(s[i]))));
        Figure("archive", item, std::string(sizes[i].name) + " peak RSS KiB (median)", Fmt("%.0f", Median(rss[i])));
    }
    RatioStats ratio = PairedStats(s[1], s[0]);
    double rssDiff = Median(rss[1]) - Median(rss[0]);
    RatioVerdict("archive", item, "wall 1 GiB / 1 MiB", ratio, "<= 1.05", 1.05, false);
    Verdict("archive", item, "peak RSS 1 GiB - 1 MiB (KiB)", Fmt("%.0f", rssDiff), "|d| <= 4096",
            rssDiff <= 4096 && rssDiff >= -4096);
}

// ---------------------------------------------------------------------------------------------------
// Depth: how deep main can recurse with lvr and with `java`, the same runtime and the same options. A
// figure of the stack main's thread gets, not of time.

long Depth(const Cmd& cmd) {
    std::string out = opt.scratch + "/depth.out", err = opt.scratch + "/depth.err";
    Sample s = RunOnce(cmd, out, err);
    long depth = atol(ReadText(out).c_str());
    if (s.signal || s.status != 0 || depth <= 0)
        Die("contender misbehaves: " + Describe(cmd) + "\n  status " + std::to_string(s.status) + " signal " +
            std::to_string(s.signal) + "\n  stdout: " + ReadText(out) + "\n  stderr: " + ReadText(err));
    return depth;
}

void StackDepth(const Target& t) {
    const char* const stackOptions[] = {"", "-Xss64m"};
    // For both contenders: the recursion stays interpreted, so a depth measures the stack alone.
    const Cmd fixedFrames = {"-XX:CompileCommand=quiet", "-XX:CompileCommand=exclude,BenchDepth::down"};
    for (const auto& variant : t.variants) {
        for (const char* option : stackOptions) {
            std::string name = std::string(*option ? option + 1 : "default");
            std::string dir = opt.scratch + "/" + t.name + "-depth-" + variant + "-" + name;
            MakeDirs(dir);
            std::string exe = dir + "/depth";
            std::string config = "mainclass=BenchDepth\njre=" + t.jre + "\nvm=" + variant + "\n";
            Cmd java = {t.jre + "/bin/java", "-" + variant};
            for (const auto& o : fixedFrames) {
                config += "option=" + o + "\n";
                java.push_back(o);
            }
            if (*option) {
                config += std::string("option=") + option + "\n";
                java.push_back(option);
            }
            Pack(t, exe, config, DepthJar(t));
            Cmd lvr = {exe};
            java.insert(java.end(), {"-cp", DepthJar(t), "BenchDepth"});

            // Taking turns as the timings do, though with the frames fixed a depth should not move.
            std::vector<double> depths[2];
            int rounds = opt.quick ? 3 : 5;
            for (int r = 0; r < rounds; ++r) {
                for (int k = 0; k < 2; ++k) {
                    int i = (k + r) % 2;
                    depths[i].push_back((double)Depth(i ? java : lvr));
                }
            }
            std::string item = t.name + " " + variant + " " + name;
            double lvrDepth = Median(depths[0]), javaDepth = Median(depths[1]);
            Figure("depth", item, "lvr depth (median)", Fmt("%.0f", lvrDepth));
            Figure("depth", item, "java -cp depth (median)", Fmt("%.0f", javaDepth));
            Verdict("depth", item, "lvr / java -cp", Fmt("%.3f", lvrDepth / javaDepth), ">= 0.90",
                    lvrDepth >= 0.9 * javaDepth);
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Class-data sharing (cds=auto): warm runs with the archive in place, and first runs on an empty cache,
// against java -cp with the same runtime and VM.

std::string HeavyJar(const Target& t) { return t.build + "/bench/heavy.jar"; }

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

void RemoveTree(const std::string& path) {
    std::string cmd = "rm -rf '" + path + "'";
    if (system(cmd.c_str()) != 0) Die("cannot remove " + path);
}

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

            // Warm: the archive made once, then checked to be the one the runtime maps.
            std::string warm = dir + "/warm-cache";
            RemoveTree(warm);
            std::vector<std::string> warmEnv = EnvWith(warm), traceEnv = EnvWith(warm, true);
            RunOnce(lvr, "/dev/null", "/dev/null", &warmEnv);
            if (!WaitForArchive(warm + "/lvr", 300)) Die("no archive was written for " + exe);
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

// ---------------------------------------------------------------------------------------------------
// The shipped archive: the heavy application bundled (lvr-pack --runtime) with cds=auto carries the
// archive of its classes, so every user's first run is warm; installed from its package, for a user
// whose home it cannot write as well. Against java -VARIANT -cp with the same JDK.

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

// ---------------------------------------------------------------------------------------------------
// Bundles: Hello packed with lvr-pack --runtime from the target's JDK, started where it was packed,
// against java -cp of the installed JDK; and its size against the app image that the JDK's own
// jpackage makes from the same JAR with the same modules.

long long TreeSize(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return 0;
    if (S_ISREG(st.st_mode)) return (long long)st.st_size;
    if (!S_ISDIR(st.st_mode)) return 0;
    long long total = 0;
    if (DIR* d = opendir(path.c_str())) {
        while (struct dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") total += TreeSize(path + "/" + name);
        }
        closedir(d);
    }
    return total;
}

std::string MiB(long long bytes) { return Fmt("%.1f", (double)bytes / (1024.0 * 1024.0)); }

void Bundles(const Target& t) {
    const double kLimitI386 = 40.0 * 1024 * 1024;
    // The JDK's own packager, once per JAR: it takes half a minute.
    std::string image = opt.scratch + "/" + t.name + "-jpackage";
    std::string imageApp = image + "/hello";
    if (MTime(imageApp) < MTime(AppJar(t))) {
        RemoveTree(image);
        std::string input = image + "-input";
        RemoveTree(input);
        MakeDirs(input);
        WriteText(input + "/app.jar", ReadText(AppJar(t)));
        Cmd jpackage = {t.jre + "/bin/jpackage",
                        "--type",
                        "app-image",
                        "--input",
                        input,
                        "--main-jar",
                        "app.jar",
                        "--main-class",
                        "BenchHello",
                        "--name",
                        "hello",
                        "--add-modules",
                        "java.base",
                        "--dest",
                        image};
        std::string log = opt.scratch + "/jpackage.log";
        Sample s = RunOnce(jpackage, log, log);
        if (s.status != 0) Die("jpackage failed:\n" + ReadText(log));
    }
    long long imageSize = TreeSize(imageApp);
    Figure("bundle", t.name, "jpackage app image MiB", MiB(imageSize));

    for (const auto& variant : t.variants) {
        std::string item = t.name + " " + variant;
        std::string dir = opt.scratch + "/" + t.name + "-bundle-" + variant;
        RemoveTree(dir);
        MakeDirs(dir);
        std::string cfg = dir + ".cfg";
        WriteText(cfg, "mainclass=BenchHello\n");
        std::string log = dir + ".pack-log";
        Cmd pack = {opt.pack,    "--launcher", Lvr(t), "--config", cfg,  "--jar",       AppJar(t),
                    "--runtime", t.jre,        "--vm", variant,    "-o", dir + "/hello"};
        Sample packed = RunOnce(pack, log, log);
        if (packed.status != 0) Die("lvr-pack --runtime failed:\n" + ReadText(log));
        Cmd bundled = {dir + "/hello"};
        Cmd java = {t.jre + "/bin/java", "-" + variant, "-cp", AppJar(t), "BenchHello"};
        Check(bundled, 0, "Hello\n", "");
        Check(java, 0, "Hello\n", "");
        auto s = Interleave({bundled, java}, opt.runs);
        for (int more = 0; more < 3 && Judge(PairedStats(s[0], s[1]), 1.00, false) == UNDECIDED; ++more) {
            auto extra = Interleave({bundled, java}, opt.runs, 0);
            for (size_t i = 0; i < s.size(); ++i) s[i].insert(s[i].end(), extra[i].begin(), extra[i].end());
        }
        Figure("bundle", item, "bundled ms (median)", Fmt("%.2f", Median(Times(s[0]))));
        Figure("bundle", item, "java -cp ms (median)", Fmt("%.2f", Median(Times(s[1]))));
        RatioVerdict("bundle", item, "bundled / java -cp", PairedStats(s[0], s[1]), "<= 1.00", 1.00, false);

        long long size = TreeSize(dir);
        Figure("bundle", item, "bundle MiB", MiB(size));
        Verdict("bundle", item, "bundle / jpackage image", Fmt("%.3f", (double)size / (double)imageSize), "< 1.00",
                size < imageSize);
        if (t.name == "i386") Verdict("bundle", item, "bundle MiB", MiB(size), "<= 40.0", (double)size <= kLimitI386);
    }
}

// ---------------------------------------------------------------------------------------------------
// Splash screen: what its code costs a start that shows none, and how soon a packed application has
// its splash screen up against java -jar with the same runtime and JAR.

std::string NoDesktop(const Target& t) { return t.build + "/bench/lvr-nodesktop"; }
std::string SplashJar(const Target& t) { return t.build + "/bench/splash.jar"; }
// The colour of bench/SplashImage.java's image, as bench/CMakeLists.txt draws it.
const char kSplashColour[] = "2E7D32";

void SplashCost(const Target& t) {
    std::string dir = opt.scratch + "/" + t.name + "-splash-cost";
    MakeDirs(dir);
    const std::string config = "mainclass=BenchHello\njvmdll=" + NoJvm(t) + "\n";
    Cmd with = {dir + "/with"}, without = {dir + "/without"};
    Pack(t, with[0], config, AppJar(t));
    Pack(t, without[0], config, AppJar(t), NoDesktop(t));
    for (const auto& c : {with, without}) Check(c, 4, "", "Java Virtual Machine starts failed.");
    auto s = Interleave({with, without}, opt.quick ? 21 : 101, 3);
    std::string item = t.name + " no splash";
    Figure("splash", item, "lvr ms (median)", Fmt("%.3f", Median(Times(s[0]))));
    Figure("splash", item, "without desktop code ms", Fmt("%.3f", Median(Times(s[1]))));
    RatioVerdict("splash", item, "wall lvr / without", PairedStats(s[0], s[1]), "<= 1.02", 1.02, false);
    if (!opt.quick) {
        double a = (double)Instructions(with), b = (double)Instructions(without);
        // Two more lookups (splashimage, and errordialog on this failing start) and two more imported
        // functions: a few thousand instructions, microseconds, against a whole start of the
        // launcher without a VM.
        Figure("splash", item, "instructions lvr - without", Fmt("%.0f", a - b));
        Verdict("splash", item, "instructions lvr / without", Fmt("%.4f", a / b), "<= 1.03", a <= 1.03 * b);
    }
}

// A private X server for the splash rows; its display number is the one it picked.
struct Xvfb {
    pid_t pid = -1;
    std::string display;
    Xvfb() {
        int ends[2];
        if (pipe(ends) != 0) return;
        pid = fork();
        if (pid == 0) {
            int devnull = open("/dev/null", O_RDWR);
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
            dup2(ends[1], 3);
            closefrom(4);
            execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                   (char*)nullptr);
            _exit(127);
        }
        close(ends[1]);
        char c;
        std::string number;
        while (read(ends[0], &c, 1) == 1 && c != '\n') number += c;
        close(ends[0]);
        if (!number.empty()) display = ":" + number;
    }
    ~Xvfb() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
};

// One timed run of the waiting helper: the milliseconds it measured, -1 when it failed.
double SplashUp(const Cmd& cmd) {
    std::string out = opt.scratch + "/splash.out", err = opt.scratch + "/splash.err";
    Sample s = RunOnce(cmd, out, err);
    if (s.signal || s.status != 0) return -1;
    return atof(ReadText(out).c_str());
}

void SplashOnScreen(const Target& t) {
    std::string helper = Absolute("/proc/self/exe");
    helper = helper.substr(0, helper.rfind('/')) + "/lvr-splash-wait";
    if (!Exists(helper) || !Exists(SplashJar(t))) {
        Figure("splash", t.name, "on screen: skipped", "no lvr-splash-wait (libx11-dev)");
        return;
    }
    // One server for every target, for as long as the bench runs.
    static Xvfb x;
    if (x.display.empty()) {
        Figure("splash", t.name, "on screen: skipped", "Xvfb did not start");
        return;
    }
    setenv("DISPLAY", x.display.c_str(), 1);
    for (const auto& variant : t.variants) {
        std::string dir = opt.scratch + "/" + t.name + "-splash-" + variant;
        MakeDirs(dir);
        std::string exe = dir + "/splash";
        Pack(t, exe, RuntimeConfig(t, variant), SplashJar(t));
        Cmd lvr = {helper, kSplashColour, exe};
        Cmd java = {helper, kSplashColour, t.jre + "/bin/java", "-" + variant, "-jar", SplashJar(t)};
        for (const auto& c : {lvr, java})
            if (SplashUp(c) < 0)
                Die("no splash screen came up: " + Describe(c) + "\n" + ReadText(opt.scratch + "/splash.err"));
        std::vector<Sample> times[2];
        int rounds = opt.quick ? 15 : opt.runs;
        for (int r = 0; r < rounds + 2; ++r) {
            for (int k = 0; k < 2; ++k) {
                int i = (k + r) % 2;
                Sample s;
                s.ms = SplashUp(i ? java : lvr);
                if (s.ms < 0) Die("no splash screen came up: " + Describe(i ? java : lvr));
                if (r >= 2) times[i].push_back(s);
            }
        }
        std::string item = t.name + " " + variant;
        Figure("splash", item, "on screen lvr ms (median)", Fmt("%.2f", Median(Times(times[0]))));
        Figure("splash", item, "on screen java -jar ms", Fmt("%.2f", Median(Times(times[1]))));
        RatioVerdict("splash", item, "on screen lvr / java -jar", PairedStats(times[0], times[1]), "<= 1.30", 1.30,
                     false);
    }
    unsetenv("DISPLAY");
}

// lvr-bench --compare [--runs N] CMD... [:: CMD...]...: the same interleaved timing for any commands,
// for looking into a figure; each is compared with the first.
int Compare(int argc, char** argv) {
    std::vector<Cmd> cmds(1);
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) {
            opt.runs = atoi(argv[++i]);
        } else if (a == "::") {
            cmds.emplace_back();
        } else {
            cmds.back().push_back(a);
        }
    }
    for (const auto& c : cmds)
        if (c.empty()) return 64;
    auto s = Interleave(cmds, opt.runs, 3);
    for (size_t i = 0; i < cmds.size(); ++i) {
        std::vector<double> t = Times(s[i]);
        std::sort(t.begin(), t.end());
        printf("    quartiles %.2f %.2f %.2f  min %.2f max %.2f\n", t[t.size() / 4], t[t.size() / 2],
               t[3 * t.size() / 4], t.front(), t.back());
        printf("%2zu  median %8.2f ms  vs 1st %.3f  peak RSS %6ld KiB  %s\n", i + 1, Median(Times(s[i])),
               PairedRatio(s[i], s[0]), s[i][s[i].size() / 2].maxRssKb, Describe(cmds[i]).c_str());
    }
    return 0;
}

void Usage() {
    fprintf(stderr,
            "usage: lvr-bench --pack LVR-PACK --scratch DIR --target NAME,BUILD,JRE,VARIANTS [--target ...]\n"
            "                 [--cds-target NAME,BUILD,JRE,VARIANTS]\n"
            "                 [--emulated-target NAME,BUILD,JRE,VARIANTS,EMULATOR] [--runs N] [--quick]\n"
            "                 [--strict-time]\n"
            "                 [--only startup,cost,config,archive,depth,cds,shipped,package,bundle,splash,emulated]\n"
            "       lvr-bench --compare [--runs N] CMD... [:: CMD...]...\n");
    exit(64);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--compare") return Compare(argc - 2, argv + 2);
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) Usage();
            return argv[++i];
        };
        if (a == "--pack") {
            opt.pack = next();
        } else if (a == "--scratch") {
            opt.scratch = next();
        } else if (a == "--runs") {
            opt.runs = atoi(next().c_str());
        } else if (a == "--quick") {
            opt.quick = true;
            opt.runs = 15;
        } else if (a == "--strict-time") {
            opt.strictTime = true;
        } else if (a == "--only") {
            opt.only = next();
        } else if (a == "--target" || a == "--cds-target") {
            auto parts = Split(next(), ',');
            if (parts.size() != 4) Usage();
            (a == "--target" ? opt.targets : opt.cdsTargets)
                .push_back({parts[0], parts[1], parts[2], Split(parts[3], ':'), {}});
        } else if (a == "--emulated-target") {
            auto parts = Split(next(), ',');
            if (parts.size() != 5) Usage();
            opt.emulatedTargets.push_back({parts[0], parts[1], parts[2], Split(parts[3], ':'), {parts[4], "-L", "/"}});
        } else {
            Usage();
        }
    }
    if (opt.pack.empty() || opt.scratch.empty() || opt.targets.empty() || opt.runs < 1) Usage();
    MakeDirs(opt.scratch);
    // Scenario files name these paths; relative ones would resolve against wherever a case runs.
    opt.scratch = Absolute(opt.scratch);
    opt.pack = Absolute(opt.pack);
    for (auto& t : opt.targets) t.build = Absolute(t.build);
    for (auto& t : opt.cdsTargets) t.build = Absolute(t.build);
    for (auto& t : opt.emulatedTargets) t.build = Absolute(t.build);
    // No display either: only the splash rows have one, their own.
    for (const auto& k : {"LVR_TRACE", "JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS", "JDK_JAVA_OPTIONS", "CLASSPATH",
                          "CLASS_PATH", "XDG_CACHE_HOME", "DISPLAY", "WAYLAND_DISPLAY", "GDK_SCALE", "J2D_UISCALE"})
        unsetenv(k);

    auto want = [](const char* part) {
        return ("," + opt.only + ",").find(std::string(",") + part + ",") != std::string::npos;
    };
    printf("lvr bench: medians of interleaved runs; ratios are medians of per-round ratios\n");
    for (const auto& t : opt.targets) {
        if (want("startup")) Startup(t);
        if (want("cost")) OwnCost(t);
        if (want("config")) ConfigSize(t);
        if (want("archive")) ArchiveSize(t);
        if (want("depth")) StackDepth(t);
        if (want("cds")) ClassDataSharing(t);
        if (want("shipped")) ShippedArchive(t);
        if (want("package")) InstalledPackage(t);
        if (want("bundle")) Bundles(t);
        if (want("splash")) {
            SplashCost(t);
            SplashOnScreen(t);
        }
    }
    if (want("cds"))
        for (const auto& t : opt.cdsTargets) ClassDataSharing(t);
    if (want("emulated"))
        for (const auto& t : opt.emulatedTargets) EmulatedStartup(t);
    PrintTable();
    if (undecided)
        printf(
            "\n%d verdict(s) undecided: the interval of the measurement spans the target; more --runs or a "
            "quieter machine decide them\n",
            undecided);
    if (missed) {
        printf("\n%d target(s) MISSED\n", missed);
        return 1;
    }
    printf("\nall targets met%s\n", opt.strictTime ? "" : " (wall-time targets in ms shown, not gating)");
    return 0;
}
