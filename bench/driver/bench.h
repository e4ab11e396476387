// What the benchmark driver's sections share: the targets and options of the run, running and timing
// commands, the one table every row goes to, and the scenarios' pieces. Each section has a file of
// its own; main.cpp reads the command line and runs the sections asked for.
#pragma once

#include <string>
#include <vector>

namespace lvrbench {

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
    std::string only =
        "startup,cost,config,search,archive,depth,cds,clojure,shipped,package,bundle,splash,instance,emulated";
};
extern Options opt;

using Cmd = std::vector<std::string>;

struct Sample {
    double ms = 0;
    long maxRssKb = 0;
    int status = -1;
    int signal = 0;
};

// Small helpers (helpers.cpp).
[[noreturn]] void Die(const std::string& what);
std::vector<std::string> Split(const std::string& s, char sep);
bool Exists(const std::string& path);
long long FileSize(const std::string& path);
std::string Absolute(const std::string& path);
double MTime(const std::string& path);
void MakeDirs(const std::string& path);
void WriteText(const std::string& path, const std::string& text);
std::string ReadText(const std::string& path);
void RemoveTree(const std::string& path);
double NowMs();
double Median(std::vector<double> v);
Sample RunOnce(const Cmd& cmd, const std::string& outPath = "/dev/null", const std::string& errPath = "/dev/null",
               const std::vector<std::string>* env = nullptr);
std::string Describe(const Cmd& cmd);
void Check(const Cmd& cmd, int wantStatus, const std::string& wantOut, const std::string& wantErr);
std::vector<std::vector<Sample>> Interleave(const std::vector<Cmd>& cmds, int runs, int warmup = 2);
std::vector<double> Times(const std::vector<Sample>& v);
double PairedRatio(const std::vector<Sample>& a, const std::vector<Sample>& b);
struct RatioStats {
    double median, low, high;
};
RatioStats PairedStats(const std::vector<Sample>& a, const std::vector<Sample>& b);
enum Outcome { MET, UNDECIDED, NOT_MET };
Outcome Judge(const RatioStats& st, double target, bool strict);

// The table (table.cpp).
extern int missed;
extern int undecided;
std::string Fmt(const char* f, double v);
void Figure(const std::string& section, const std::string& item, const std::string& figure, const std::string& value);
void Verdict(const std::string& section, const std::string& item, const std::string& figure, const std::string& value,
             const std::string& target, bool met, bool gating = true);
void RatioVerdict(const std::string& section, const std::string& item, const std::string& figure, const RatioStats& st,
                  const std::string& target, double limit, bool strict);
void PrintTable();

// Scenario building (scenario.cpp): the pieces bench/CMakeLists.txt builds in each build directory.
std::string Lvr(const Target& t);
std::string Limit(const Target& t);
std::string NoJvm(const Target& t);
std::string AppJar(const Target& t);
std::string DepthJar(const Target& t);
std::string HeavyJar(const Target& t);
std::string HelloClass(const Target& t);
void Pack(const Target& t, const std::string& out, const std::string& config, const std::string& jar,
          const std::string& launcher = "");
std::string RuntimeConfig(const Target& t, const std::string& variant);
long long Instructions(const Cmd& cmd);
/// The launcher against without, a build of it with some code compiled out, both packed with config
/// (whose jvmdll is the stand-in NoJvm, so the launcher's own work is all there is to time): wall
/// time, and without --quick instructions, with their limits.
void CodeCost(const Target& t, const std::string& section, const std::string& item, const std::string& config,
              const std::string& without, const std::string& withoutName, double wallLimit, double instructionLimit);

// The sections, in the order main runs them.
void Startup(const Target& t);           // startup.cpp
void OwnCost(const Target& t);           // cost.cpp
void ConfigSize(const Target& t);        // config.cpp
void InstalledSearch(const Target& t);   // search.cpp
void ArchiveSize(const Target& t);       // archive.cpp
void StackDepth(const Target& t);        // depth.cpp
void ClassDataSharing(const Target& t);  // cds.cpp
void ClojureSharing(const Target& t);    // clojure.cpp
void ShippedArchive(const Target& t);    // shipped.cpp
void InstalledPackage(const Target& t);  // shipped.cpp
void Bundles(const Target& t);           // bundles.cpp
void SplashCost(const Target& t);        // splash.cpp
void SplashOnScreen(const Target& t);    // splash.cpp
void InstanceHandOver(const Target& t);  // instance.cpp
void InstanceCost(const Target& t);      // instance.cpp
void EmulatedStartup(const Target& t);   // startup.cpp

}  // namespace lvrbench
