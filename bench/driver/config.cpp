// A large configuration in a real launch: lookups run before and after the VM is created, so what
// the configuration's size costs shows in the whole launch, not only in the launcher's own work.
#include <algorithm>

#include "bench/driver/bench.h"

namespace lvrbench {

namespace {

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

}  // namespace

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

}  // namespace lvrbench
