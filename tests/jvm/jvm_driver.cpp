// Runs one JVM scenario in a process of its own (a runtime can be created only once per process) and
// prints what happened, one "key=value" line at a time, for the gtest side to check.
//
//   jvm_driver <scenario> <libjvm.so> [items...]
//   items: -o<option>  -p<name=value>  -m<main class>  -c<configured text>  -a<argument>  -x<extra argument>
//   scenarios:
//     create   load and create only; reports option counts, whether the library stays mapped, Teardown twice
//     version  create, then GetJavaVersion
//     run      create, SetProperty for every -p, RunMain with -m/-c/-a/-x, Teardown
//     stack    load only, then the stack size for main's thread that the options and the runtime give
#include <dlfcn.h>
#include <locale.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/unicode.h"
#include "jvm/jvm_bridge.h"

namespace {

struct Items {
    std::vector<std::string> options, properties, configured, args, extra;
    std::string mainClass;
};

const char* Mapped(const char* path) {
    void* handle = dlopen(path, RTLD_LAZY | RTLD_NOLOAD);
    if (!handle) return "no";
    dlclose(handle);
    return "yes";
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> p;
    for (auto& t : texts) p.push_back(&t[0]);
    return p;
}

int Create(CJvmBridge& bridge, const char* libjvm, Items& items) {
    for (auto& o : items.options) bridge.AddOption(o.c_str());
    printf("options before=%d\n", bridge.OptionCount());
    int result = bridge.CreateJvm(libjvm);
    printf("create=%d\n", result);
    printf("options after=%d\n", bridge.OptionCount());
    printf("vm=%s\n", bridge.vm ? "yes" : "no");
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    setlocale(LC_ALL, "");
    // Java writes to the same descriptor; every line must be out before the runtime's next one.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc < 3) {
        fprintf(stderr, "usage: jvm_driver <create|version|run|stack> <libjvm.so> [items...]\n");
        return 100;
    }
    std::string scenario = argv[1];
    const char* libjvm = argv[2];
    Items items;
    for (int i = 3; i < argc; ++i) {
        std::string item = argv[i];
        std::string rest = item.size() >= 2 ? item.substr(2) : "";
        if (item.rfind("-o", 0) == 0)
            items.options.push_back(rest);
        else if (item.rfind("-p", 0) == 0)
            items.properties.push_back(rest);
        else if (item.rfind("-m", 0) == 0)
            items.mainClass = rest;
        else if (item.rfind("-c", 0) == 0)
            items.configured.push_back(rest);
        else if (item.rfind("-a", 0) == 0)
            items.args.push_back(rest);
        else if (item.rfind("-x", 0) == 0)
            items.extra.push_back(rest);
        else {
            fprintf(stderr, "jvm_driver: unknown item %s\n", argv[i]);
            return 100;
        }
    }

    CJvmBridge bridge;
    if (scenario == "create") {
        Create(bridge, libjvm, items);
        printf("mapped before teardown=%s\n", Mapped(libjvm));
        bridge.Teardown();
        printf("library=%s\n", bridge.library ? "yes" : "no");
        printf("mapped after teardown=%s\n", Mapped(libjvm));
        bridge.Teardown();
        printf("teardown twice done\n");
        return 0;
    }
    if (scenario == "version") {
        if (Create(bridge, libjvm, items) != 0) return 0;
        MyCString version;
        bool known = bridge.GetJavaVersion(version);
        printf("known=%d\n", known ? 1 : 0);
        printf("version=%s\n", version.c_str());
        bridge.Teardown();
        return 0;
    }
    if (scenario == "stack") {
        for (auto& o : items.options) bridge.AddOption(o.c_str());
        printf("load=%d\n", bridge.LoadJvm(libjvm));
        printf("stack=%llu\n", (unsigned long long)bridge.MainStackSize());
        printf("options=%d\n", bridge.OptionCount());
        return 0;
    }
    if (scenario == "run") {
        if (Create(bridge, libjvm, items) != 0) return 0;
        for (auto& p : items.properties) bridge.SetProperty(bridge.env, &p[0]);
        MyCStringArray configured;
        for (auto& c : items.configured) configured.Add(c.c_str());
        std::vector<char*> args = Pointers(items.args), extra = Pointers(items.extra);
        int result =
            bridge.RunMain(items.mainClass.c_str(), configured, (int)args.size(), args.empty() ? nullptr : args.data(),
                           (int)extra.size(), extra.empty() ? nullptr : extra.data());
        printf("runmain=%d\n", result);
        bridge.Teardown();
        printf("teardown done\n");
        return 0;
    }
    fprintf(stderr, "jvm_driver: unknown scenario %s\n", scenario.c_str());
    return 100;
}
