// Scenario building: where a build keeps the benchmark's pieces, packing an application, and
// counting a command's instructions.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "bench/driver/bench.h"

namespace lvrbench {

std::string Lvr(const Target& t) { return t.build + "/lvr"; }
std::string Limit(const Target& t) { return t.build + "/bench/lvr-limit"; }
// Goes into configs as jvmdll, so it relies on main having made t.build absolute. Starts that use
// it are expected to end with status 4.
std::string NoJvm(const Target& t) { return t.build + "/bench/nojvm/lib/server/libjvm.so"; }
std::string AppJar(const Target& t) { return t.build + "/bench/app.jar"; }
std::string DepthJar(const Target& t) { return t.build + "/bench/depth.jar"; }
std::string HeavyJar(const Target& t) { return t.build + "/bench/heavy.jar"; }
std::string HelloClass(const Target& t) { return t.build + "/bench/classes/BenchHello.class"; }

// An empty launcher selects the build's own lvr; CodeCost passes another to get a second
// executable from the same config and JAR.
void Pack(const Target& t, const std::string& out, const std::string& config, const std::string& jar,
          const std::string& launcher) {
    std::string cfg = out + ".cfg-src";
    WriteText(cfg, config);
    Cmd cmd = {opt.pack, "--launcher", launcher.empty() ? Lvr(t) : launcher, "--config", cfg, "--jar", jar, "-o", out};
    std::string log = out + ".pack-log";
    Sample s = RunOnce(cmd, log, log);
    // Removed before the status is tested, so a failed pack leaves only its log behind.
    unlink(cfg.c_str());
    if (s.status != 0) Die("lvr-pack failed for " + out + ":\n" + ReadText(log));
    unlink(log.c_str());
}

// Ends with a newline so that callers can append further keys, as InstanceCost does with
// singleinstance.
std::string RuntimeConfig(const Target& t, const std::string& variant) {
    // The usual set-up of a bundled runtime: its directory and the variant, found by the launcher's
    // own search rather than handed over as a library path.
    return "mainclass=BenchHello\njre=" + t.jre + "\nvm=" + variant + "\n";
}

// The config must make the start fail with status 4, since both executables are checked for that
// before timing.
void CodeCost(const Target& t, const std::string& section, const std::string& item, const std::string& config,
              const std::string& without, const std::string& withoutName, double wallLimit, double instructionLimit) {
    std::string dir = opt.scratch + "/" + t.name + "-" + section + "-cost";
    MakeDirs(dir);
    Cmd with = {dir + "/with"}, baseline = {dir + "/without"};
    Pack(t, with[0], config, AppJar(t));
    Pack(t, baseline[0], config, AppJar(t), without);
    for (const auto& c : {with, baseline}) Check(c, 4, "", "Java Virtual Machine starts failed.");
    // The round count is fixed here, so --runs has no effect on these rows.
    auto s = Interleave({with, baseline}, opt.quick ? 21 : 101, 3);
    Figure(section, item, "lvr ms (median)", Fmt("%.3f", Median(Times(s[0]))));
    Figure(section, item, withoutName + " ms", Fmt("%.3f", Median(Times(s[1]))));
    RatioVerdict(section, item, "wall lvr / without", PairedStats(s[0], s[1]), Fmt("<= %.2f", wallLimit), wallLimit,
                 false);
    if (opt.quick) return;
    double a = (double)Instructions(with), b = (double)Instructions(baseline);
    Figure(section, item, "instructions lvr - without", Fmt("%.0f", a - b));
    // Judged on the unrounded counts: with a limit of 1.01 and b = 1000000, a = 1010040 misses
    // although the ratio prints as 1.0100.
    Verdict(section, item, "instructions lvr / without", Fmt("%.4f", a / b), Fmt("<= %.2f", instructionLimit),
            a <= instructionLimit * b);
}

// The file names are fixed, so two calls must not overlap.
long long Instructions(const Cmd& cmd) {
    std::string out = opt.scratch + "/callgrind.out", err = opt.scratch + "/callgrind.err";
    Cmd vg = {"/usr/bin/valgrind", "--tool=callgrind", "--callgrind-out-file=" + out};
    vg.insert(vg.end(), cmd.begin(), cmd.end());
    // The exit status is ignored because the measured starts fail on purpose; a missing "Collected
    // :" line is what reveals a failed count.
    RunOnce(vg, "/dev/null", err);
    std::string log = ReadText(err);
    size_t at = log.find("Collected :");
    if (at == std::string::npos) Die("no instruction count from valgrind:\n" + log);
    // atoll skips the blanks after the colon and stops at the first character that is no digit.
    return atoll(log.c_str() + at + strlen("Collected :"));
}

}  // namespace lvrbench
