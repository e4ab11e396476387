// Small helpers: files, running and timing a command, and the statistics of paired runs.
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "bench/driver/bench.h"

extern char** environ;

namespace lvrbench {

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
Sample RunOnce(const Cmd& cmd, const std::string& outPath, const std::string& errPath,
               const std::vector<std::string>* env) {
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
std::vector<std::vector<Sample>> Interleave(const std::vector<Cmd>& cmds, int runs, int warmup) {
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

namespace {

std::vector<double> Ratios(const std::vector<Sample>& a, const std::vector<Sample>& b) {
    std::vector<double> r;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) r.push_back(a[i].ms / b[i].ms);
    return r;
}

}  // namespace

// Median of the per-round ratios a/b: each pair ran back to back, so the ratio cancels slow drift.
double PairedRatio(const std::vector<Sample>& a, const std::vector<Sample>& b) { return Median(Ratios(a, b)); }

// The median of the per-round ratios with a 95% interval from resampling the rounds; on a shared
// machine the spread of single runs is wide, and the interval says how far the median can be trusted.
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

// "ratio <= target" (or "< target" when strict): missed only when the whole interval lies beyond it.
Outcome Judge(const RatioStats& st, double target, bool strict) {
    auto meets = [&](double v) { return strict ? v < target : v <= target; };
    if (meets(st.median)) return MET;
    return meets(st.low) ? UNDECIDED : NOT_MET;
}

// Removes path and everything below it; a failure ends the run.
void RemoveTree(const std::string& path) {
    std::string cmd = "rm -rf '" + path + "'";
    if (system(cmd.c_str()) != 0) Die("cannot remove " + path);
}

}  // namespace lvrbench
