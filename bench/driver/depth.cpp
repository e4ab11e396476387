// Depth: how deep main can recurse with lvr and with `java`, the same runtime and the same options. A
// figure of the stack main's thread gets, not of time.
#include <stdlib.h>

#include "bench/driver/bench.h"

namespace lvrbench {

namespace {

long Depth(const Cmd& cmd) {
    std::string out = opt.scratch + "/depth.out", err = opt.scratch + "/depth.err";
    Sample s = RunOnce(cmd, out, err);
    long depth = atol(ReadText(out).c_str());
    if (s.signal || s.status != 0 || depth <= 0)
        Die("contender misbehaves: " + Describe(cmd) + "\n  status " + std::to_string(s.status) + " signal " +
            std::to_string(s.signal) + "\n  stdout: " + ReadText(out) + "\n  stderr: " + ReadText(err));
    return depth;
}

}  // namespace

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

}  // namespace lvrbench
