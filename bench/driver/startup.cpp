// Start-up: lvr against the in-process floor and against the java command.
#include <algorithm>

#include "bench/driver/bench.h"

namespace lvrbench {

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

}  // namespace lvrbench
