// One launch, from the loaded settings to the application's main method. Only this file prints a
// launcher message, and at most one per launch.
#include "launcher/launch.h"

#include <stdio.h>
#include <stdlib.h>

#include "base/os.h"
#include "base/trace.h"
#include "cds/cds.h"
#include "config/settings.h"
#include "desktop/desktop.h"
#include "jvm/jvm_bridge.h"
#include "launcher/jdk_options.h"
#include "runtime/runtime.h"

namespace {

enum {
    LAUNCH_NO_RUNTIME = 1,
    LAUNCH_NO_VERSION = 5,
    LAUNCH_TOO_OLD = 6,
    LAUNCH_TOO_NEW = 12,
    // RunMain's report of an exception that escaped main, which the runtime reports itself: printed
    // already, or left pending for the handler that leaving the VM calls.
    LAUNCH_MAIN_THREW = 1,
};

// "NAME=VALUE": the name is everything before the first "=", blanks included; the value starts
// after the blanks that follow it.
void ApplyExport(const char* text) {
    const char* eq = strchr(text, '=');
    if (!eq) {
        Trace("export %s skipped: no \"=\"", text);
        return;
    }
    MyCString name(text, (int)(eq - text));
    const char* value = eq + 1;
    while (*value == ' ' || *value == '\t') ++value;
    if (setenv(name.c_str(), value, 1) == 0) {
        Trace("export \"%s\"=\"%s\"", name.c_str(), value);
    } else {
        Trace("export \"%s\" refused", name.c_str());
    }
}

void AddGeneratedOption(CJvmBridge& bridge, const char* prefix, const MyCString& value) {
    MyCString option(prefix);
    option.Append(value);
    bridge.AddOption(option.c_str());
}

int CheckRuntimeVersion(CSettingsLoader& settings, CJvmBridge& bridge, MyCString& minJre, MyCString& version,
                        MyCString& maxJre) {
    minJre = GetFirstSetting(settings, "minjre");
    maxJre = GetFirstSetting(settings, "maxjre");
    if (minJre.IsEmpty() && maxJre.IsEmpty()) return 0;
    if (!bridge.GetJavaVersion(version)) {
        Trace("java.version cannot be read");
        return LAUNCH_NO_VERSION;
    }
    Trace("java.version %s, minjre \"%s\", maxjre \"%s\"", version.c_str(), minJre.c_str(), maxJre.c_str());
    return CheckVersionBounds(minJre.c_str(), version.c_str(), maxJre.c_str());
}

// One write, so the line stays whole next to the runtime's own output on a shared target.
void WriteLine(const MyCString& text) {
    MyCString line(text);
    line.Append('\n');
    fflush(stderr);
    OsWriteStderr(line.c_str(), line.length);
}

// dialogFor: the configuration whose errordialog decides on a dialog as well, or null for none.
void ReportText(CSettingsLoader* dialogFor, const MyCString& text) {
    WriteLine(text);
    if (dialogFor) ShowErrorDialog(*dialogFor, text.data);
}

void ReportFailure(CSettingsLoader* dialogFor, int result, MyCString& minJre, MyCString& version, MyCString& maxJre) {
    MyCString text = GetMessageText(result);
    if (result == LAUNCH_TOO_OLD || result == LAUNCH_TOO_NEW) {
        const char* args[5] = {version.c_str(), minJre.c_str(), maxJre.c_str(), "", ""};
        text = FormatMessageTemplate(text.c_str(), args, 5);
    }
    ReportText(dialogFor, text);
}

// What main's thread needs of the launch. It lives on the first thread's stack, which waits meanwhile.
struct CJavaStart {
    CSettingsLoader* settings;
    CJvmBridge* bridge;
    LaunchHook hook;
    const char* libjvm;
    const char* mainClass;
    MyCStringArray* argvValues;
    int count;
    char** args;
    int extraCount;
    char** extraArgs;
    bool ownThread;
};

// The VM's whole life, on one thread as with the JDK's launcher: created here, main run here, and left
// from here, which waits for the application's other non-daemon threads.
int StartJava(void* p) {
    CJavaStart& start = *static_cast<CJavaStart*>(p);
    CSettingsLoader& settings = *start.settings;
    CJvmBridge& bridge = *start.bridge;
    MyCStringArray values;
    MyCString minJre, version, maxJre;

    // What `java` passes for the JDK's tools (jps, jcmd, crash logs), first, so that configured options
    // override it. The launcher type tells the runtime that the first thread never runs Java, so it is
    // claimed only when that holds.
    if (start.ownThread) bridge.PrependOption("-Dsun.java.launcher=SUN_STANDARD");
    MyCString command("-Dsun.java.command=");
    command.Append(
        JavaCommand(start.mainClass, *start.argvValues, start.count, start.args, start.extraCount, start.extraArgs));
    bridge.PrependOption(command.c_str());

    int result = bridge.CreateJvm(start.libjvm);
    if (result == 0) CheckClassDataSharing(bridge);
    if (result == 0) {
        // Properties go to Java as UTF-8, so they are collected without conversion to the locale.
        settings.EnumerateUserLast(MyCString("property"), CSettingsLoader::EnumCommonCallbackUtf8, &values, false);
        for (int i = 0; i < values.Count(); ++i) {
            Trace("property %s", values.Item(i));
            bridge.SetProperty(bridge.env, values.Item(i));
        }
        values.Clear();
        result = CheckRuntimeVersion(settings, bridge, minJre, version, maxJre);
    }

    bool threw = false;
    if (result == 0) {
        if (start.hook) start.hook();
        result = bridge.RunMain(start.mainClass, *start.argvValues, start.count, start.args, start.extraCount,
                                start.extraArgs);
        if (result == RUN_MAIN_EXCEPTION) {
            Trace("an exception escaped main");
            result = LAUNCH_MAIN_THREW;
            threw = true;
        }
    }

    // Nothing from here to DestroyJvm calls into Java: an exception that escaped main is still pending,
    // for the uncaught-exception handler that leaving the VM runs.
    Trace("launch result %d", result);
    if (result != 0 && !threw) ReportFailure(&settings, result, minJre, version, maxJre);
    bridge.DestroyJvm();
    return result;
}

// JDK_JAVA_OPTIONS as java reads it, with java's note that it did; its options go before the
// configuration's, as java puts them before those of its command line, so that the configuration
// wins where the VM takes the last of an option. 0, or 1 (java's status) with java's line in error.
int AddJdkJavaOptions(CJvmBridge& bridge, CSplashOptions& splash, MyCString& error) {
    const char* value = getenv("JDK_JAVA_OPTIONS");
    if (!value) return 0;
    MyCString note("NOTE: Picked up JDK_JAVA_OPTIONS: ");
    note.Append(value);
    WriteLine(note);
    CJdkOptions options;
    bool ok = ReadJdkJavaOptions(value, options);
    for (int i = 0; i < options.warnings.Count(); ++i) WriteLine(MyCString(options.warnings.Item(i)));
    if (!ok) {
        error = options.error;
        return 1;
    }
    for (int i = 0; i < options.vmOptions.Count(); ++i) {
        Trace("JDK_JAVA_OPTIONS gives %s", options.vmOptions.Item(i));
        if (!splash.Take(options.vmOptions.Item(i))) bridge.AddOption(options.vmOptions.Item(i));
    }
    return 0;
}

// The exports, JDK_JAVA_OPTIONS (when asked for), then every option the VM gets before the launch's
// own: what an archive is made for. The splash screen's options stay the launcher's.
int AddLaunchOptions(CSettingsLoader& settings, CJvmBridge& bridge, CSplashOptions& splash, bool fromUser,
                     MyCString& error) {
    // The exports may have been applied already (the single-instance check needs them), so the
    // variable is always read as they leave it.
    ApplyExports(settings);
    if (fromUser && AddJdkJavaOptions(bridge, splash, error) != 0) return 1;
    MyCStringArray values;
    // The per-user file's options come last, so that they win.
    GetAllSettingsUserLast(settings, "option", values);
    for (int i = 0; i < values.Count(); ++i)
        if (!splash.Take(values.Item(i))) bridge.AddOption(values.Item(i));
    values.Clear();
    AddGeneratedOption(bridge, "-Djava.class.path=", BuildClassPath(settings));
    AddGeneratedOption(bridge, "-Dlvr.app.path=", settings.exePath);
    AddGeneratedOption(bridge, "-Dapplication.home=", settings.appHome);
    return 0;
}

}  // namespace

void ApplyExports(CSettingsLoader& settings) {
    static const CSettingsLoader* appliedFor = nullptr;
    if (appliedFor == &settings) return;
    appliedFor = &settings;
    MyCStringArray values;
    // Every export value is expanded before the first one is set: a later line sees the variables as
    // they were before the launch, while options, properties and argv see the exports. The per-user
    // file's come last, so that they win.
    GetAllSettingsUserLast(settings, "export", values);
    for (int i = 0; i < values.Count(); ++i) ApplyExport(values.Item(i));
}

int MakeShippedArchive(const char* classList) {
    CSettingsLoader& settings = *pldr;
    CJvmBridge& bridge = *pjvm;
    CSplashOptions splash;
    MyCString unused;
    // Made for every user of the application: nothing from this user's environment goes in.
    AddLaunchOptions(settings, bridge, splash, false, unused);
    MyCString libjvm = FindJavaRuntime(settings);
    if (libjvm.IsEmpty()) {
        MyCString none;
        // Making the archive a package ships is no start of the application: no dialog.
        ReportFailure(nullptr, LAUNCH_NO_RUNTIME, none, none, none);
        return LAUNCH_NO_RUNTIME;
    }
    return WriteShippedArchive(settings, bridge, libjvm, classList);
}

int LaunchApplication(int count, char** args, LaunchHook hook, int extraCount, char** extraArgs) {
    CSettingsLoader& settings = *pldr;
    CJvmBridge& bridge = *pjvm;
    MyCStringArray values;
    MyCStringArray argvValues;
    CSplashOptions splash;

    MyCString refused;
    if (AddLaunchOptions(settings, bridge, splash, true, refused) != 0) {
        Trace("launch result 1: JDK_JAVA_OPTIONS refused");
        ReportText(&settings, refused);
        return 1;
    }

    // Read before the VM exists: the command that the JDK's tools show names them.
    GetAllSettingsUserLast(settings, "argv", argvValues);
    for (int i = 0; i < argvValues.Count(); ++i) Trace("argv %s", argvValues.Item(i));
    Trace("%d command-line argument(s)", count);
    // An external configuration file must not be able to swap the application's entry point.
    MyCString mainClass = GetFirstSetting(settings, "mainclass", true);
    Trace("main class %s", mainClass.c_str());

    MyCString libjvm = FindJavaRuntime(settings);
    int result = libjvm.IsEmpty() ? LAUNCH_NO_RUNTIME : bridge.LoadJvm(libjvm.c_str());
    // As early as the splash library can be loaded, which needs the runtime's libraries in place.
    if (result == 0) ShowSplashScreen(settings, splash, libjvm.c_str());
    // Before the options that name this run's arguments, which must not make a new archive each run.
    if (result == 0) PrepareClassDataSharing(settings, bridge, libjvm);
    if (result != 0) {
        MyCString none;
        Trace("launch result %d", result);
        ReportFailure(&settings, result, none, none, none);
        return result;
    }
    CJavaStart start = {&settings, &bridge,    hook,      libjvm.c_str(), mainClass.c_str(), &argvValues, count,
                        args,      extraCount, extraArgs, false};
    return RunOnOwnThread(bridge.MainStackSize(), StartJava, &start, &start.ownThread);
}
