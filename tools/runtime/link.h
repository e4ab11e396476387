// A Java runtime bundled with the application: linked from a JDK's modules by that JDK's jlink into
// DIR/jre beside DIR/NAME, where the launcher's default search finds it. Holding only the modules
// the application needs keeps it small; checking its architecture against the launcher's keeps a
// bundle from shipping a runtime the launcher would pass over.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "tools/common/elf.h"

namespace lvrpack {

/// Whether text is a Java module name (dot-separated identifiers).
bool IsModuleName(const std::string& text);

/// Whether name is a VM that jlink's --vm can select (server, client, minimal).
bool IsLinkableVm(const std::string& name);

struct CRuntimeRequest {
    std::string jdk;                      // --runtime: the JDK whose modules are linked
    std::string vm;                       // --vm: the only VM linked; empty: the configuration's or server
    std::string toolsJdk;                 // --jlink-jdk: whose jdeps and jlink run; empty: jdk's own
    std::vector<std::string> addModules;  // --add-modules
    std::string launcher;                 // the launcher the runtime must match
    std::string jar;                      // the application's JAR
    std::string config;                   // the configuration text (its classpath and libs are analysed)
    std::string appDir;                   // the application's directory ("." for a bare name)
};

/// Makes DIR/jre. The constructor checks what can be checked before any work (tools, modules,
/// architecture, an existing DIR/jre); Link runs jdeps and jlink into a scratch directory beside it,
/// Install moves the result into place. A runtime not installed is removed with the object.
class CRuntimeBundle {
public:
    explicit CRuntimeBundle(const CRuntimeRequest& request);
    ~CRuntimeBundle();
    CRuntimeBundle(const CRuntimeBundle&) = delete;
    CRuntimeBundle& operator=(const CRuntimeBundle&) = delete;

    /// Finds the modules (jdeps) and links them (jlink); throws with the tool's message on failure.
    void Link();
    /// Replaces DIR/jre (an earlier runtime image) with the linked one.
    void Install();

    /// The modules asked of jlink, in order: jdeps' findings, then --add-modules.
    const std::vector<std::string>& Modules() const { return modules_; }
    /// The modules the linked runtime holds (those asked and what they need), as its release file
    /// lists them.
    const std::vector<std::string>& LinkedModules() const { return linked_; }
    /// DIR/jre.
    const std::string& Path() const { return target_; }
    /// Bytes of the linked runtime's files.
    uint64_t Size() const { return size_; }
    /// Debian's name of its architecture.
    const std::string& Arch() const { return arch_; }
    /// The class path entries and libs JARs of the configuration that lie in the application's
    /// directory, relative to it: with the application and its runtime, what an installed copy needs.
    const std::vector<std::string>& ApplicationFiles() const { return appFiles_; }
    /// The one VM the runtime holds: --vm, else the configuration's vm= when the JDK has it, else
    /// server (or the JDK's only VM).
    const std::string& Vm() const { return vm_; }
    /// The class-data archives made for it, relative to the runtime (lib/VM/classes.jsa, ...).
    const std::vector<std::string>& Archives() const { return archives_; }
    /// Native files stripped, and the bytes that saved.
    int Stripped() const { return stripped_; }
    uint64_t StripSaved() const { return stripSaved_; }
    /// Why the runtime lacks something it would have had (no archive, files not stripped).
    const std::vector<std::string>& Notes() const { return notes_; }

private:
    std::vector<std::string> FindModules();
    std::vector<std::string> AnalysedFiles();
    void ChooseVm();
    void Slim(const std::string& output, const CElfInfo& jvm);

    CRuntimeRequest request_;
    std::string jlink_, jdeps_;
    std::string modulePath_;  // empty: jlink links from its own run-time image
    int feature_ = 0;         // the JDK's feature version
    CElfInfo launcherElf_;
    std::string arch_;
    std::string target_;
    std::string scratch_;  // the scratch directory, empty once removed
    std::vector<std::string> modules_;
    std::vector<std::string> linked_;
    std::vector<std::string> appFiles_;
    uint64_t size_ = 0;
    std::string vm_;
    std::vector<std::string> archives_;
    int stripped_ = 0;
    uint64_t stripSaved_ = 0;
    std::vector<std::string> notes_;
};

}  // namespace lvrpack
