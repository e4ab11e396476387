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
    int OptionCount() const { return optionOffsets.length; }
    const char* Option(int i) const { return optionText.data + optionOffsets.data[i]; }

    /// 0; 2 when the library cannot be loaded or lacks JNI_CreateJavaVM; 4 when creation fails.
    int CreateJvm(const char* libjvmPath);
    /// Leaves and destroys the VM (waiting for non-daemon threads) and unloads the library. Safe twice.
    void Teardown();

    /// True when an exception was pending; it is cleared, after being printed when describe is set.
    static bool CheckException(JNIEnv* env, bool describe);
    /// System.setProperty(name, value) from "name=value" (UTF-8; no "=" gives an empty value).
    void SetProperty(JNIEnv* env, char* text);
    /// System.exit(status); returns only when the call fails or returns.
    static void ExitJvm(JNIEnv* env, int status);
    /// java.version into target (local encoding). False when it cannot be asked.
    bool GetJavaVersion(MyCString& target);

    /// Loads mainClass and runs its main(String[]): RUN_MAIN_OK, RUN_MAIN_EXCEPTION when an exception
    /// escaped main (printed by the runtime), RUN_MAIN_NO_CLASS or RUN_MAIN_NO_METHOD.
    int RunMain(const char* mainClass, MyCStringArray& configured, int count, char** args, int extraCount,
                char** extraArgs);
    jclass FindMainClass(const char* name);
    jobjectArray BuildJavaArgs(int count1, char** args1, int count2, char** args2, int count3, char** args3);

    CBufferT<int> optionOffsets;
    CBufferT<char> optionText;
    OsLibrary library;
    JavaVM* vm;
    JNIEnv* env;
};

/// Splits text in place into arguments (blanks separate, quotes group, backslash escapes) and
/// appends their addresses to list; returns the list's length.
int SplitArguments(CBufferT<char*>& list, char* text);
/// 0 within bounds, 6 below minText, 12 above maxText ("%d.%d.%d_%d" fields, prefix comparison).
int CheckVersionBounds(const char* minText, const char* versionText, const char* maxText);

/// The live bridge while the launch runs; null before and after. Not exported.
extern CJvmBridge* pjvm;
