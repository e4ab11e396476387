// The one object through which the launcher talks to the Java runtime, loaded at run time.
#pragma once

#include <jni.h>

#include "base/os.h"
#include "base/strings.h"

/// Results of RunMain.
enum { RUN_MAIN_OK = 0, RUN_MAIN_EXCEPTION = -1, RUN_MAIN_NO_CLASS = 7, RUN_MAIN_NO_METHOD = 8 };

class CJvmBridge {
public:
    CJvmBridge();
    ~CJvmBridge();
    CJvmBridge(const CJvmBridge&) = delete;
    CJvmBridge& operator=(const CJvmBridge&) = delete;

    /// Appends one option, passed to the runtime unchanged.
    void AddOption(const char* option);
    /// Puts one option before all others, so that every option added so far or later can override it.
    void PrependOption(const char* option);
    /// Puts option in the place of option i.
    void ReplaceOption(int i, const char* option);
    int OptionCount() const { return optionOffsets.length; }
    const char* Option(int i) const { return optionText.data + optionOffsets.data[i]; }

    /// 0; 2 when the library cannot be loaded (the loader's reason is printed) or lacks JNI_CreateJavaVM.
    int LoadJvm(const char* libjvmPath);
    /// Bytes of stack `java` gives the thread that runs main: the last -Xss or -XX:ThreadStackSize among
    /// the options (at least 64 KiB), else the loaded runtime's default; 0 when neither tells.
    uint64_t MainStackSize();
    /// The JNI exit hook CreateJvm passes ("exit"): the runtime calls it with the status it ends the
    /// process with (System.exit, Runtime.halt), after the shutdown hooks, and exits itself when it
    /// returns. Null (the default) passes none.
    void SetExitHook(void(JNICALL* hook)(jint status)) { exitHook = hook; }
    /// Loads the library unless LoadJvm did, then creates the VM on this thread: 0, 2, or 4 when the
    /// runtime refuses.
    int CreateJvm(const char* libjvmPath);
    /// Leaves the VM from this thread, which hands an exception left pending to the thread's
    /// uncaught-exception handler, then destroys it, which waits for the non-daemon threads.
    void DestroyJvm();
    /// DestroyJvm from whichever thread calls it, then unloads the library. Safe twice.
    void Teardown();

    /// True when an exception was pending; it is cleared, after being printed when describe is set.
    static bool CheckException(JNIEnv* env, bool describe);
    /// System.setProperty(name, value) from "name=value" (UTF-8; no "=" gives an empty value).
    void SetProperty(JNIEnv* env, char* text);
    /// System.exit(status); returns only when the call fails or returns.
    static void ExitJvm(JNIEnv* env, int status);
    /// java.version into target (local encoding). False when it cannot be asked.
    bool GetJavaVersion(MyCString& target);

    /// Loads mainClass and runs its main method as the runtime's own launcher would: RUN_MAIN_OK,
    /// RUN_MAIN_EXCEPTION when the class failed to initialise (printed by the runtime) or something
    /// escaped main (left pending on env for DestroyJvm: no other JNI call may come first),
    /// RUN_MAIN_NO_CLASS or RUN_MAIN_NO_METHOD.
    int RunMain(const char* mainClass, MyCStringArray& configured, int count, char** args, int extraCount,
                char** extraArgs);
    /// The class, loaded but not initialised, or null with result RUN_MAIN_NO_CLASS (not there, or not
    /// loadable for want of a class) or RUN_MAIN_EXCEPTION (any other error); the error is printed.
    jclass FindMainClass(const char* name, int& result);
    jobjectArray BuildJavaArgs(int count1, char** args1, int count2, char** args2, int count3, char** args3);

    CBufferT<int> optionOffsets;
    CBufferT<char> optionText;
    OsLibrary library;
    JavaVM* vm;
    JNIEnv* env;
    void(JNICALL* exitHook)(jint status);
};

/// A Java string of UTF-8 text, through UTF-16 (not modified UTF-8), so characters above U+FFFF
/// survive.
jstring NewJavaStringFromUtf8(JNIEnv* env, const char* utf8);

/// Splits text in place into arguments (blanks separate, quotes group, backslash escapes) and
/// appends their addresses to list; returns the list's length.
int SplitArguments(CBufferT<char*>& list, char* text);
/// The class name (dots for slashes) and main's arguments, blank-separated, as the JDK's launcher
/// reports them to the tools in sun.java.command. configured is left as it was.
MyCString JavaCommand(const char* mainClass, MyCStringArray& configured, int count, char** args, int extraCount,
                      char** extraArgs);
/// Reads the size after -Xss ("512k", "64m", "1g", plain bytes); false when it is malformed.
bool ParseStackSize(const char* text, uint64_t& bytes);
/// 0 within bounds, 6 below minText, 12 above maxText ("%d.%d.%d_%d" fields, prefix comparison).
int CheckVersionBounds(const char* minText, const char* versionText, const char* maxText);

/// The live bridge while the launch runs; null before and after. Not exported.
extern CJvmBridge* pjvm;
