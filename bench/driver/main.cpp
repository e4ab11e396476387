// The benchmark driver: builds its scenarios in a scratch directory, runs the contenders interleaved,
// prints one table, and fails only when a target is missed. bench/run.sh builds it and calls it.
//
//   lvr-bench --pack LVR-PACK --scratch DIR --target NAME,BUILD,JRE,VARIANTS [--target ...]
//             [--cds-target NAME,BUILD,JRE,VARIANTS] [--emulated-target NAME,BUILD,JRE,VARIANTS,EMULATOR]
//             [--runs N] [--quick] [--strict-time]
//             [--only SECTION,...]   (startup, cost, config, search, archive, depth, cds, clojure,
//                                     shipped, package, bundle, splash, instance, emulated)
//
// VARIANTS is a ":"-separated list of VM variants below JRE/lib (client:server). EMULATOR runs the
// programs of an emulated target's build (qemu-user: /usr/bin/qemu-aarch64, which gets "-L /").
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include "bench/driver/bench.h"

namespace lvrbench {

Options opt;

}  // namespace lvrbench

using namespace lvrbench;

namespace {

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
            "                 [--only "
            "startup,cost,config,search,archive,depth,cds,clojure,shipped,package,bundle,splash,instance,emulated]\n"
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
        if (want("search")) InstalledSearch(t);
        if (want("archive")) ArchiveSize(t);
        if (want("depth")) StackDepth(t);
        if (want("cds")) ClassDataSharing(t);
        if (want("clojure")) ClojureSharing(t);
        if (want("shipped")) ShippedArchive(t);
        if (want("package")) InstalledPackage(t);
        if (want("bundle")) Bundles(t);
        if (want("splash")) {
            SplashCost(t);
            SplashOnScreen(t);
        }
        if (want("instance")) {
            InstanceHandOver(t);
            InstanceCost(t);
        }
    }
    if (want("cds"))
        for (const auto& t : opt.cdsTargets) ClassDataSharing(t);
    if (want("clojure"))
        for (const auto& t : opt.cdsTargets) ClojureSharing(t);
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
