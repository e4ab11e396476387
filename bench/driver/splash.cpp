// Splash screen: what its code costs a start that shows none, and how soon a packed application has
// its splash screen up against java -jar with the same runtime and JAR.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/driver/bench.h"

namespace lvrbench {

namespace {

std::string NoDesktop(const Target& t) { return t.build + "/bench/lvr-nodesktop"; }

std::string SplashJar(const Target& t) { return t.build + "/bench/splash.jar"; }

// The colour of bench/SplashImage.java's image, as bench/CMakeLists.txt draws it.
const char kSplashColour[] = "2E7D32";

}  // namespace

// Two more lookups (splashimage, and errordialog on this failing start) and two more imported
// functions: a few thousand instructions, microseconds, against a whole start of the launcher
// without a VM.
void SplashCost(const Target& t) {
    CodeCost(t, "splash", t.name + " no splash", "mainclass=BenchHello\njvmdll=" + NoJvm(t) + "\n", NoDesktop(t),
             "without desktop code", 1.02, 1.03);
}

namespace {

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

}  // namespace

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

}  // namespace lvrbench
