#include <stdio.h>

#include "base/unicode.h"
#include "jvm/jvm_bridge.h"

namespace {

struct CVersionFields {
    int field[4];
    int count;  // fields read, 0 to 4; -1 for an empty text or one of blanks only
};

CVersionFields ParseVersion(const char* text) {
    CVersionFields v = {{0, 0, 0, 0}, -1};
    if (text) v.count = sscanf(text, "%d.%d.%d_%d", &v.field[0], &v.field[1], &v.field[2], &v.field[3]);
    return v;
}

// Compares only the fields both texts supply, so a short bound acts as a prefix.
int CompareFields(const CVersionFields& a, const CVersionFields& b) {
    int n = a.count < b.count ? a.count : b.count;
    for (int k = 0; k < n; ++k) {
        if (a.field[k] < b.field[k]) return -1;
        if (a.field[k] > b.field[k]) return 1;
    }
    return 0;
}

}  // namespace

bool CJvmBridge::GetJavaVersion(MyCString& target) {
    if (!env) return false;
    jclass system = env->FindClass("java/lang/System");
    if (!system) {
        CheckException(env, false);
        return false;
    }
    jmethodID getProperty = env->GetStaticMethodID(system, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;");
    if (!getProperty) {
        CheckException(env, false);
        env->DeleteLocalRef(system);
        return false;
    }

    jstring key = env->NewStringUTF("java.version");
    jstring value = key ? static_cast<jstring>(env->CallStaticObjectMethod(system, getProperty, key)) : nullptr;
    if (value) {
        const jchar* units = env->GetStringChars(value, nullptr);
        if (units) {
            jsize length = env->GetStringLength(value);
            UnicodeString wide(reinterpret_cast<const unsigned short*>(units), length < 0 ? -1 : length);
            WideToLocal(target, wide.c_str());
            env->ReleaseStringChars(value, units);
        }
    }
    CheckException(env, false);

    if (value) env->DeleteLocalRef(value);
    if (key) env->DeleteLocalRef(key);
    env->DeleteLocalRef(system);
    return true;
}

int CheckVersionBounds(const char* minText, const char* versionText, const char* maxText) {
    CVersionFields version = ParseVersion(versionText);
    if (CompareFields(version, ParseVersion(minText)) < 0) return 6;
    if (CompareFields(version, ParseVersion(maxText)) > 0) return 12;
    return 0;
}
