// The runtime search among installed runtimes: Hello found by source "i" with 30 more runtimes in a
// place below HOME (of another architecture, too old, broken, without a release file, or a second
// name of one already seen), against the same runtime named directly by jvmdll.
#include <stdlib.h>

#include "bench/driver/bench.h"

namespace lvrbench {

namespace {

std::string OwnReleaseArch(const Target& t) { return t.name == "i386" ? "x86" : "x86_64"; }
std::string OtherReleaseArch(const Target& t) { return t.name == "i386" ? "x86_64" : "x86"; }

// 30 entries of ~/.jdks/: what a machine that has seen many JDKs holds besides the one that fits.
void InstallRuntimes(const Target& t, const std::string& place) {
    RemoveTree(place);
    MakeDirs(place);
    auto runtime = [&](const std::string& name, const std::string& version, const std::string& arch, bool library) {
        std::string dir = place + "/" + name;
        MakeDirs(dir + "/lib/server");
        WriteText(dir + "/release", "IMPLEMENTOR=\"bench\"\nJAVA_VERSION=\"" + version + "\"\nOS_ARCH=\"" + arch +
                                        "\"\nMODULES=\"java.base java.logging java.xml\"\n");
        if (library) WriteText(dir + "/lib/server/libjvm.so", "not a library: never probed, never loaded\n");
    };
    for (int i = 0; i < 10; ++i)
        runtime("other-arch-" + std::to_string(i), "99.0." + std::to_string(i), OtherReleaseArch(t), true);
    for (int i = 0; i < 10; ++i)
        runtime("old-" + std::to_string(i), "1.8.0_" + std::to_string(100 + i), OwnReleaseArch(t), true);
    // Newer than any real one but without a libjvm.so: each is probed, and passed over.
    for (int i = 0; i < 4; ++i)
        runtime("broken-" + std::to_string(i), "98.0." + std::to_string(i), OwnReleaseArch(t), false);
    for (int i = 0; i < 4; ++i) MakeDirs(place + "/no-release-" + std::to_string(i) + "/lib");
    for (int i = 0; i < 2; ++i) {
        std::string link = place + "/link-" + std::to_string(i);
        RunOnce({"/bin/ln", "-s", t.jre, link});
    }
}

}  // namespace

void InstalledSearch(const Target& t) {
    const std::string variant = t.variants.back();
    std::string dir = opt.scratch + "/" + t.name + "-search-" + variant;
    MakeDirs(dir);
    std::string home = dir + "/home";
    InstallRuntimes(t, home + "/.jdks");
    const char* savedHome = getenv("HOME");
    std::string oldHome = savedHome ? savedHome : "";
    setenv("HOME", home.c_str(), 1);

    std::string searched = dir + "/searched";
    Pack(t, searched, "mainclass=BenchHello\njre_order=i\nvm=" + variant + "\n", AppJar(t));
    // What the search chooses among the machine's runtimes and these is what the other names.
    std::string trace = dir + "/trace.txt";
    std::vector<std::string> env = {"HOME=" + home, "LVR_TRACE=1", "PATH=/usr/bin:/bin"};
    RunOnce({searched}, "/dev/null", trace, &env);
    std::string log = ReadText(trace);
    const std::string chosen = "lvr: runtime chosen (source i): ";
    size_t at = log.find(chosen);
    if (at == std::string::npos) Die("source i found no runtime for " + t.name + ":\n" + log);
    std::string libjvm = log.substr(at + chosen.size(), log.find('\n', at) - at - chosen.size());
    std::string direct = dir + "/direct";
    Pack(t, direct, "mainclass=BenchHello\njvmdll=" + libjvm + "\nvm=" + variant + "\n", AppJar(t));

    std::vector<Cmd> cmds = {{searched}, {direct}};
    for (const auto& c : cmds) Check(c, 0, "Hello\n", "");
    auto s = Interleave(cmds, opt.runs);
    for (int more = 0; more < 3; ++more) {
        if (Judge(PairedStats(s[0], s[1]), 1.02, false) != UNDECIDED) break;
        auto extra = Interleave(cmds, opt.runs, 0);
        for (size_t i = 0; i < s.size(); ++i) s[i].insert(s[i].end(), extra[i].begin(), extra[i].end());
    }
    std::string item = t.name + " " + variant;
    Figure("search", item, "runtime found", libjvm);
    Figure("search", item, "rounds", std::to_string(s[0].size()));
    Figure("search", item, "jre_order=i ms (median)", Fmt("%.2f", Median(Times(s[0]))));
    Figure("search", item, "jvmdll ms (median)", Fmt("%.2f", Median(Times(s[1]))));
    RatioVerdict("search", item, "i / jvmdll", PairedStats(s[0], s[1]), "<= 1.02", 1.02, false);
    if (!opt.quick) {
        // The launcher's own instructions, free of the VM's (whose threads make every count of a whole
        // start a little different): the stand-in runtime of the own-cost rows, installed as the newest
        // runtime there, whose VM creation fails at once, found by the search and named directly.
        std::string standin = home + "/.jdks/standin-99";
        MakeDirs(standin + "/lib/server");
        WriteText(standin + "/release", "JAVA_VERSION=\"99\"\nOS_ARCH=\"" + OwnReleaseArch(t) + "\"\n");
        RunOnce({"/bin/cp", NoJvm(t), standin + "/lib/server/libjvm.so"});
        std::string searchedStandin = dir + "/searched-standin", directStandin = dir + "/direct-standin";
        Pack(t, searchedStandin, "mainclass=BenchHello\njre_order=i\nvm=" + variant + "\n", AppJar(t));
        Pack(t, directStandin,
             "mainclass=BenchHello\njvmdll=" + standin + "/lib/server/libjvm.so\nvm=" + variant + "\n", AppJar(t));
        Check({searchedStandin}, 4, "", "");
        Check({directStandin}, 4, "", "");
        auto w = Interleave({{searchedStandin}, {directStandin}}, opt.runs);
        Figure("search", item, "stand-in: i ms (median)", Fmt("%.2f", Median(Times(w[0]))));
        Figure("search", item, "stand-in: jvmdll ms (median)", Fmt("%.2f", Median(Times(w[1]))));
        double a = (double)Instructions({searchedStandin}), b = (double)Instructions({directStandin});
        Figure("search", item, "stand-in: i - jvmdll instructions", Fmt("%.0f", a - b));
        Figure("search", item, "stand-in: i / jvmdll instructions", Fmt("%.4f", a / b));
        RemoveTree(standin);
    }
    if (savedHome)
        setenv("HOME", oldHome.c_str(), 1);
    else
        unsetenv("HOME");
}

}  // namespace lvrbench
