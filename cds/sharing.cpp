// Every runtime from Java 13 on gets one mechanism: the first run records its class list
// (-XX:DumpLoadedClassList), and after it has exited a detached writer dumps a static archive from
// that list (-Xshare:dump, with -XX:+AOTClassLinking from Java 24 on, which links the classes ahead of
// time as the AOT cache does). Measured on the heavy benchmark application this beats the dynamic archive written at
// exit (Java 17: 0.37x against 0.44x warm, and the dynamic dump doubles the first run's exit time) and works on a VM
// without a base archive (the i386 client VM), where a dynamic archive cannot be made at all. The Java 25 ahead-of-time
// cache is as fast warm, but only a training run makes one, and with Clojure that run took 2.7 times as long as a plain
// one: a user's first run must not pay that, so only a packer's training run makes a cache (ship.cpp).
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/os.h"
#include "base/trace.h"
#include "base/unicode.h"
#include "cds/cache.h"
#include "cds/cds.h"
#include "cds/classpath.h"
#include "cds/facts.h"
#include "cds/identity.h"
#include "cds/options.h"
#include "cds/seal.h"
#include "cds/ship.h"
#include "cds/shipped.h"
#include "cds/trust.h"
#include "cds/writer.h"
#include "config/settings.h"
#include "jvm/jvm_bridge.h"

// atexit itself lives in a static part of the C library that the launcher does not link.
extern "C" int __cxa_atexit(void (*function)(void*), void* argument, void* dso);
extern "C" void* __dso_handle;

namespace {

const int kMinJava = 13;
const int kAotLinkingJava = 24;
// The longest file name the runtime makes from a pattern (its JVM_MAXPATHLEN, less room to spare).
const int kRuntimePathLimit = 4000;

// The state of this run, read again by the exit hook.
struct CSharingRun {
    bool recording = false;          // this run records the class list; the writer starts at exit
    bool started = false;            // the VM was created, so the list is worth a dump
    bool mapping = false;            // this run passes an archive
    bool shipped = false;            // the application's own, not one of the cache
    MyCString archive;               // its path, for messages
    CWriterRequest writer;           // the cache directory, the stem and the list among them
    bool classPathExpanded = false;  // the VM got the class path with what manifests name
    MyCString givenClassPath;        // the class path the application is to see then
} sharingRun;

// The class list (kRecordFlag) or the ahead-of-time configuration (kTrainFlag) a run for lvr-pack
// records, or empty.
MyCString recordingRequest;
bool trainingRequest = false;

// Also reached through System.exit, which ends the process from inside the runtime.
void AtExitStartWriter(void*) {
    CSharingRun& run = sharingRun;
    if (!run.recording) return;
    run.recording = false;
    if (!run.started) {
        unlinkat(run.writer.cache.fd, run.writer.classList.c_str(), 0);
        return;
    }
    StartArchiveWriter(run.writer);
}

// True when the archive of stem is there, trusted and sealed. The runtime opens it by its path, which
// only this user can make lead elsewhere (cache.h). Anything else in its place is removed, so that
// this run records a new one.
bool OpenSealedArchive(CCacheDirectory& cache, const MyCString& stem, uint64_t identity, MyCString& archive) {
    MyCString name = StemFile(stem, ".jsa"), sealName = StemFile(stem, ".seal"), why;
    struct stat st, sealStat;
    if (fstatat(cache.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    int fd = OpenTrustedFile(cache.fd, name.c_str(), O_RDONLY, OWNER_USER, &st, why);
    if (fd >= 0) {
        int sealFd = OpenTrustedFile(cache.fd, sealName.c_str(), O_RDONLY, OWNER_USER, &sealStat, why);
        bool sealed = sealFd >= 0 && SealMatches(ReadSeal(sealFd), identity, st);
        if (sealFd >= 0) close(sealFd);
        close(fd);
        if (sealed) return true;
        if (why.IsEmpty()) {
            Trace("cds: %s is not the archive that was written: removed", archive.c_str());
        } else {
            Trace("cds: the seal %s/%s %s: the archive is not used, both are removed", cache.path.c_str(),
                  sealName.c_str(), why.c_str());
        }
    } else {
        Trace("cds: %s %s: not used, removed", archive.c_str(), why.c_str());
    }
    unlinkat(cache.fd, name.c_str(), 0);
    unlinkat(cache.fd, sealName.c_str(), 0);
    return false;
}

// java.vm.info says "sharing" exactly when the runtime mapped an archive.
bool RuntimeIsSharing(JNIEnv* env, bool* known) {
    *known = false;
    jclass system = env->FindClass("java/lang/System");
    if (!system) {
        CJvmBridge::CheckException(env, false);
        return false;
    }
    jmethodID getProperty = env->GetStaticMethodID(system, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;");
    bool sharing = false;
    if (getProperty) {
        jstring key = env->NewStringUTF("java.vm.info");
        jstring value = key ? static_cast<jstring>(env->CallStaticObjectMethod(system, getProperty, key)) : nullptr;
        if (value) {
            const char* chars = env->GetStringUTFChars(value, nullptr);
            if (chars) {
                *known = true;
                sharing = strstr(chars, "sharing") != nullptr;
                env->ReleaseStringUTFChars(value, chars);
            }
            env->DeleteLocalRef(value);
        }
        if (key) env->DeleteLocalRef(key);
    }
    CJvmBridge::CheckException(env, false);
    env->DeleteLocalRef(system);
    return sharing;
}

// The archive to map, or the class list to record, for a runtime that takes one: true when the bridge
// got the options for either.
bool OfferOrRecord(CSettingsLoader& settings, CJvmBridge& bridge, const MyCString& libjvm, const CRuntimeFacts& facts,
                   bool aotLinking) {
    CArchiveIdentity id;
    if (!ArchiveIdentity(settings.exePath, settings.appHome, libjvm, facts, aotLinking, bridge, id)) return false;
    const uint64_t identity = id.Sealed();

    CSharingRun& run = sharingRun;
    CWriterRequest& writer = run.writer;
    writer.stem = id.Stem(settings.exePath);
    writer.exePath = settings.exePath;
    const char* quiet = QuietSharingOption(facts.major);

    // The application's own archive first: with it, no user needs a cache of their own. Options name
    // files by their paths: the application sees every option and may hand them to a runtime it starts,
    // where a descriptor number would name whatever that process has open.
    MyCString whyNot;
    bool aheadOfTime = false;
    if (OpenShippedArchive(settings.exePath, identity, run.archive, &aheadOfTime, whyNot)) {
        bool refused = OpenCacheDirectory(false, writer.cache) &&
                       HasTrustedMarker(writer.cache.fd, StemFile(writer.stem, ".shipped-refused").c_str());
        if (!refused) {
            // Mapped as a plain archive, a cache would leave its method profiles unused.
            MyCString option(aheadOfTime ? "-XX:AOTCache=" : "-XX:SharedArchiveFile=");
            option.Append(run.archive);
            bridge.AddOption(option.c_str());
            bridge.PrependOption(quiet);
            run.mapping = run.shipped = true;
            Trace("cds: using the shipped archive %s", run.archive.c_str());
            return true;
        }
        Trace("cds: the runtime refused the shipped archive %s before: the per-user archive takes over",
              run.archive.c_str());
    } else if (!whyNot.IsEmpty()) {
        Trace("cds: %s", whyNot.c_str());
    }

    if (writer.cache.fd < 0 && !OpenCacheDirectory(true, writer.cache)) return false;
    writer.libjvm = libjvm;
    writer.aotLinking = aotLinking;
    MyCString stemPath = StemFile(writer.cache.path, "/");
    stemPath.Append(writer.stem);
    run.archive = StemFile(stemPath, ".jsa");

    if (OpenSealedArchive(writer.cache, writer.stem, identity, run.archive)) {
        MyCString option("-XX:SharedArchiveFile=");
        option.Append(run.archive);
        bridge.AddOption(option.c_str());
        // The runtime applies -Xlog options in order: in front, the user's own logging of the same tags
        // still wins.
        bridge.PrependOption(quiet);
        run.mapping = true;
        Trace("cds: using archive %s", run.archive.c_str());
        return true;
    }
    if (HasTrustedMarker(writer.cache.fd, StemFile(writer.stem, ".failed").c_str())) {
        Trace("cds: off: an earlier attempt at %s failed; a new executable or runtime tries again",
              run.archive.c_str());
        return false;
    }

    // The runtime's own complaint about a list file it cannot open is not ours to quiet, so the file is
    // made here first: when that fails, the run goes without. The runtime names it after its process
    // ("%p" is "pid" and the number), so a runtime the application starts with this run's options
    // writes a list of its own beside it, never into this one.
    writer.classList.Format("%s.pid%ld.list", writer.stem.c_str(), (long)getpid());
    MyCString list = StemFile(writer.cache.path, "/");
    list.Append(writer.classList);
    MyCString option("-XX:DumpLoadedClassList=");
    option.Append(writer.cache.path);
    option.Append('/');
    option.Append(writer.stem);
    option.Append(".%p.list");
    // Longer than the runtime takes, the name would not be made at all.
    if (list.length >= kRuntimePathLimit) {
        Trace("cds: off: the class list's path %s is too long", list.c_str());
        return false;
    }
    int fd =
        openat(writer.cache.fd, writer.classList.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        Trace("cds: off: cannot create the class list %s: %s", list.c_str(), strerror(errno));
        return false;
    }
    close(fd);
    for (int i = 0; i < bridge.OptionCount(); ++i)
        if (KeepForDump(bridge.Option(i))) writer.dumpOptions.Add(bridge.Option(i));
    for (const char* name : kOptionVariables) {
        const char* value = getenv(name);
        if (!value) continue;
        MyCStringArray words;
        SplitWords(value, words);
        for (int i = 0; i < words.Count(); ++i)
            if (KeepForDump(words.Item(i))) writer.dumpOptions.Add(words.Item(i));
    }
    bridge.AddOption(option.c_str());
    bridge.PrependOption(quiet);
    run.recording = true;
    __cxa_atexit(AtExitStartWriter, nullptr, &__dso_handle);
    Trace("cds: no archive yet at %s: recording the class list in %s; the archive is written after exit",
          run.archive.c_str(), list.c_str());
    return true;
}

}  // namespace

void PrepareClassDataSharing(CSettingsLoader& settings, CJvmBridge& bridge, const MyCString& libjvm) {
    if (!recordingRequest.IsEmpty()) {
        CRuntimeFacts facts;
        ReadRuntimeFacts(libjvm, facts);
        // The cache checks the class path it is used with against the training's, which must be the
        // one every run has.
        CSharingRun& run = sharingRun;
        run.classPathExpanded = ExpandClassPathOption(bridge, run.givenClassPath);
        if (trainingRequest) {
            bridge.AddOption("-XX:AOTMode=record");
            MyCString option("-XX:AOTConfiguration=");
            option.Append(recordingRequest);
            bridge.AddOption(option.c_str());
        } else {
            MyCString option("-XX:DumpLoadedClassList=");
            option.Append(recordingRequest);
            bridge.AddOption(option.c_str());
        }
        bridge.PrependOption(QuietSharingOption(facts.major));
        Trace("cds: recording the %s in %s for a shipped archive",
              trainingRequest ? "ahead-of-time configuration" : "class list", recordingRequest.c_str());
        return;
    }
    MyCString mode = GetFirstSetting(settings, "cds");
    if (mode.IsEmpty() || mode.CompareToIgnoreCase(CStringRefT<char>("off")) == 0) return;
    if (mode.CompareToIgnoreCase(CStringRefT<char>("auto")) != 0) {
        Trace("cds: value \"%s\" not understood (auto or off): off", mode.c_str());
        return;
    }

    for (int i = 0; i < bridge.OptionCount(); ++i) {
        if (NamesSharing(bridge.Option(i))) {
            Trace("cds: off: the option %s already decides about sharing", bridge.Option(i));
            return;
        }
    }
    for (const char* name : kOptionVariables) {
        const char* value = getenv(name);
        if (!value || !*value) continue;
        if (NamesSharing(value)) {
            Trace("cds: off: %s already decides about sharing", name);
            return;
        }
        // Those options come before ours, so our quieting would silence the user's own logging.
        if (strstr(value, "-Xlog")) {
            Trace("cds: off: %s configures logging", name);
            return;
        }
    }

    CRuntimeFacts facts;
    if (!ReadRuntimeFacts(libjvm, facts)) {
        Trace("cds: off: no release file near %s tells the runtime's version", libjvm.data);
        return;
    }
    if (facts.major < kMinJava) {
        Trace("cds: off: the runtime at %s is Java %d; automatic archives need Java %d or later", facts.home.c_str(),
              facts.major, kMinJava);
        return;
    }
    bool aotLinking = facts.major >= kAotLinkingJava;
    Trace(
        "cds: Java %d runtime at %s, %s: static archive of the classes the first run loads, dumped after it "
        "by a background process%s",
        facts.major, facts.home.c_str(),
        facts.baseArchive ? "base archive beside libjvm.so" : "no base archive beside libjvm.so",
        aotLinking ? ", with ahead-of-time linked classes" : "");

    // The JARs that manifests name are in the archive only when the class path names them too.
    CSharingRun& run = sharingRun;
    run.classPathExpanded = ExpandClassPathOption(bridge, run.givenClassPath);
    if (!OfferOrRecord(settings, bridge, libjvm, facts, aotLinking) && run.classPathExpanded) {
        RestoreClassPathOption(bridge, run.givenClassPath);
        run.classPathExpanded = false;
    }
}

void CheckClassDataSharing(CJvmBridge& bridge) {
    CSharingRun& run = sharingRun;
    run.started = true;
    if (run.classPathExpanded && bridge.env) {
        // Before any of the application's code runs: it sees the class path it would see without us.
        MyCString property("java.class.path=");
        property.Append(LocalToUtf8(run.givenClassPath.c_str()));
        bridge.SetProperty(bridge.env, property.Data());
    }
    if (!run.mapping || !bridge.env) return;
    bool known = false;
    bool sharing = RuntimeIsSharing(bridge.env, &known);
    if (!known) return;
    if (sharing) {
        Trace("cds: archive %s used", run.archive.c_str());
        return;
    }
    CWriterRequest& writer = run.writer;
    if (run.shipped) {
        // Not ours to remove; this user's later runs go the per-user way.
        if (writer.cache.fd >= 0 || OpenCacheDirectory(true, writer.cache))
            TouchMarker(writer.cache.fd, StemFile(writer.stem, ".shipped-refused").c_str());
        Trace("cds: the shipped archive %s was refused by the runtime: later runs use a per-user archive",
              run.archive.c_str());
        return;
    }
    // A refused archive costs every later run the refusal; one more attempt, then no more.
    MyCString rejected = StemFile(writer.stem, ".rejected");
    bool again = HasTrustedMarker(writer.cache.fd, rejected.c_str());
    unlinkat(writer.cache.fd, StemFile(writer.stem, ".jsa").c_str(), 0);
    unlinkat(writer.cache.fd, StemFile(writer.stem, ".seal").c_str(), 0);
    if (again) {
        TouchMarker(writer.cache.fd, StemFile(writer.stem, ".failed").c_str());
        Trace("cds: archive %s rejected by the runtime again: removed, no more attempts", run.archive.c_str());
    } else {
        TouchMarker(writer.cache.fd, rejected.c_str());
        Trace("cds: archive %s rejected by the runtime: removed; the next run records a new one", run.archive.c_str());
    }
}

bool TakeRecordingRequest(int& argc, char**& argv) {
    const char* gate = getenv(kWriterVariable);
    if (argc < 3 || !gate || strcmp(gate, "1") != 0) return false;
    if (strcmp(argv[1], kRecordFlag) != 0 && strcmp(argv[1], kTrainFlag) != 0) return false;
    unsetenv(kWriterVariable);
    trainingRequest = strcmp(argv[1], kTrainFlag) == 0;
    recordingRequest = argv[2];
    argv[2] = argv[0];
    argv += 2;
    argc -= 2;
    return true;
}

const char* ShippedArchiveRequest(int argc, char** argv) {
    const char* gate = getenv(kWriterVariable);
    if (!gate || strcmp(gate, "1") != 0) return nullptr;
    bool check = argc == 2 && strcmp(argv[1], kCheckFlag) == 0;
    if (!check && (argc != 3 || strcmp(argv[1], kShipFlag) != 0)) return nullptr;
    unsetenv(kWriterVariable);
    // Made for runs without them, the archive would carry their options to every user.
    for (const char* name : kOptionVariables) unsetenv(name);
    return check ? kCheckFlag : argv[2];
}
