// The single instance: how long a later run takes to hand its arguments to the running instance,
// against a JVM start with java -cp; and what the code costs an application that does not use it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/driver/bench.h"

extern char** environ;

namespace lvrbench {

namespace {

std::string InstanceJar(const Target& t) { return t.build + "/bench/instance.jar"; }
std::string NoInstance(const Target& t) { return t.build + "/bench/lvr-noinstance"; }

// The instance, started in the background and ended with SIGTERM (System.exit(0)) when it goes.
struct CInstance {
    pid_t pid = -1;
    CInstance(const std::string& exe, const std::string& out) {
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 2, (out + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>("instance"), nullptr};
        if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        double deadline = NowMs() + 60000;
        while (pid > 0 && ReadText(out).find("ready") == std::string::npos) {
            if (NowMs() > deadline) Die("the instance did not start: " + ReadText(out + ".err"));
            usleep(10 * 1000);
        }
    }
    ~CInstance() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
};

}  // namespace

void InstanceHandOver(const Target& t) {
    for (const auto& variant : t.variants) {
        std::string dir = opt.scratch + "/" + t.name + "-instance-" + variant;
        RemoveTree(dir);
        MakeDirs(dir + "/run");
        chmod((dir + "/run").c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", (dir + "/run").c_str(), 1);
        std::string exe = dir + "/app";
        Pack(t, exe,
             "mainclass=BenchInstance\njre=" + t.jre + "\nvm=" + variant +
                 "\nsingleinstance=true\ninstancehandler=BenchInstance.handle\n",
             InstanceJar(t));
        {
            CInstance instance(exe, dir + "/instance.out");
            Cmd later = {exe, dir + "/document.txt", "--new-window"};
            Cmd java = {t.jre + "/bin/java", "-" + variant, "-cp", AppJar(t), "BenchHello"};
            // A later run that started a VM would print the application's "ready".
            Sample s = RunOnce(later, dir + "/later.out", dir + "/later.err");
            if (s.status != 0 || !ReadText(dir + "/later.out").empty())
                Die("the later run did not hand over: " + ReadText(dir + "/later.err"));
            Check(java, 0, "Hello\n", "");
            auto runs = Interleave({later, java}, opt.runs);
            std::string item = t.name + " " + variant;
            Figure("instance", item, "hand-over ms (median)", Fmt("%.2f", Median(Times(runs[0]))));
            Figure("instance", item, "java -cp ms (median)", Fmt("%.2f", Median(Times(runs[1]))));
            RatioVerdict("instance", item, "hand-over / java -cp", PairedStats(runs[0], runs[1]), "<= 0.10", 0.10,
                         false);
        }
        unsetenv("XDG_RUNTIME_DIR");
    }
}

// Two lookups (singleinstance, restartstatus) and one variable taken out of the environment.
void InstanceCost(const Target& t) {
    CodeCost(t, "instance", t.name + " off, stand-in",
             "mainclass=BenchHello\njvmdll=" + NoJvm(t) + "\nsingleinstance=false\n", NoInstance(t),
             "without instance code", 1.02, 1.01);

    // And with the VM: Hello started by both launchers.
    std::string dir = opt.scratch + "/" + t.name + "-instance-cost";
    Cmd hello = {dir + "/hello"}, helloWithout = {dir + "/hello-without"};
    const std::string real = RuntimeConfig(t, t.variants.back()) + "singleinstance=false\n";
    Pack(t, hello[0], real, AppJar(t));
    Pack(t, helloWithout[0], real, AppJar(t), NoInstance(t));
    for (const auto& c : {hello, helloWithout}) Check(c, 0, "Hello\n", "");
    auto v = Interleave({hello, helloWithout}, opt.runs);
    std::string started = t.name + " " + t.variants.back() + " off";
    Figure("instance", started, "lvr ms (median)", Fmt("%.2f", Median(Times(v[0]))));
    Figure("instance", started, "without instance code ms", Fmt("%.2f", Median(Times(v[1]))));
    // The VM's own noise is far larger than two lookups: a figure, the stand-in rows decide.
    RatioStats st = PairedStats(v[0], v[1]);
    Figure("instance", started, "lvr / without",
           Fmt("%.3f", st.median) + Fmt(" [%.3f,", st.low) + Fmt("%.3f]", st.high));
}

}  // namespace lvrbench
