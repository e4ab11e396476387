// The launcher's own cost, with a libjvm whose VM creation fails at once (exit status 4).
#include <algorithm>

#include "bench/driver/bench.h"

namespace lvrbench {

namespace {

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

}  // namespace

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

}  // namespace lvrbench
