// Shared test helpers: child processes with captured output, scratch directories, and generated
// executables laid out exactly as the launcher reads them.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

namespace lvrtest {

struct RunResult {
    int status = -1;        // exit status, or -1 when killed by a signal
    int signal = 0;         // terminating signal, 0 when it exited
    bool timedOut = false;  // killed after the timeout
    std::string out;
    std::string err;
};

struct RunOptions {
    std::map<std::string, std::string> setEnv;  // added or replaced
    std::vector<std::string> unsetEnv;          // removed ("*" removes everything not in setEnv)
    std::string cwd;                            // empty: the test's own
    std::string input;                          // written to the child's standard input
    int timeoutSeconds = 120;
};

/// argv as this machine starts it: a program of this build's own architecture gets the build's
/// emulator in front of it (LVR_TEST_EMULATOR; nothing where such programs run natively).
std::vector<std::string> Runnable(const std::vector<std::string>& argv);

/// Whether this build's programs run under an emulator (the ARM builds on an x86 machine).
bool Emulated();

/// Runnable(argv) as a shell's command line, every word quoted.
std::string ShellCommand(const std::vector<std::string>& argv);

/// Runs argv[0] (a path) with argv, through Runnable, waits, and captures both streams.
RunResult Run(const std::vector<std::string>& argv, const RunOptions& options = RunOptions());
/// Runs an application executable with args, with nothing of the test's own environment that the
/// launcher or the runtime reads (unless options set it); expects it to end by itself, not by a signal.
RunResult RunApplication(const std::string& exe, const std::vector<std::string>& args, RunOptions options);

/// A program the test talks to while it runs: its standard input stays open until CloseInput, its
/// standard output and error are collected as they come. It starts with every signal at its default and
/// none blocked, whatever the test runner was given; it is killed, if still running, when the object
/// goes. options.input and options.timeoutSeconds are not used.
class Running {
public:
    /// argv[0] is a path, started through Runnable. With uid >= 0 the child first becomes that user
    /// (and its group of the same number): the tests run as root in CI.
    explicit Running(const std::vector<std::string>& argv, const RunOptions& options = RunOptions(), long uid = -1);
    ~Running();
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

    /// Ends the program's standard input.
    void CloseInput();
    /// Reads until marker is a whole line of standard output; false on timeout or end of output.
    bool WaitForLine(const std::string& marker, int timeoutMs = 60000) { return WaitFor(marker + "\n", timeoutMs); }
    /// Reads until standard output contains text; false on timeout or end of output.
    bool WaitFor(const std::string& text, int timeoutMs = 60000);
    void Signal(int s);
    /// Collects the rest of the output and the exit; kills the program when it outlasts the timeout.
    void Finish(int timeoutMs = 60000);
    /// The status, the signal and both streams, for a failure message.
    std::string Describe() const;
    int pid() const { return pid_; }

    std::string out, err;
    int status = -1;  // exit status, or -1 when killed by a signal
    int signal = 0;
    bool timedOut = false;

private:
    // One poll round over both streams; false once both have ended.
    bool Pump(int timeoutMs);

    int pid_ = -1;
    int input_ = -1;
    int fds_[2] = {-1, -1};
    bool reaped_ = false;
};

/// Milliseconds of the monotonic clock.
int64_t NowMs();
/// The CRC-32 of ZIP and PNG.
uint32_t Crc32(const std::string& bytes);

/// The parts of line between separators: one more than there are separators.
std::vector<std::string> Fields(const std::string& line, char separator);
/// The lines of text, without their line feeds; a last line feed ends the last line.
std::vector<std::string> Lines(const std::string& text);

/// A scratch directory removed (recursively) at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    /// path() + "/" + name
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes, int mode = 0644);
/// The path with every link resolved, or the path itself when it does not resolve.
std::string RealPath(const std::string& path);
/// Whether part occurs in text.
inline bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
std::string ReadFile(const std::string& path);
void MakeDirs(const std::string& path);
bool Exists(const std::string& path);

/// Bytes of a minimal valid ZIP archive holding one stored file (name, content), with comment.
std::string MakeZip(const std::string& name, const std::string& content, const std::string& comment = "");
/// The same with several stored files (name, content), in this order.
std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& files, const std::string& comment = "");

/// Writes launcher image + config text + its length + 16 zero bytes + archive + comment, patching the
/// archive-length slot with archiveLength (default: the archive's size). No checks at all, so tests
/// can build malformed files too. Mode 0755.
void WriteGenerated(const std::string& out, const std::string& launcher, const std::string& config,
                    const std::string& archive, const std::string& comment = "", int64_t archiveLength = -1);

/// Packs with the real lvr-pack: launcher (default LVR_BINARY), config text, jar file. Fails the test
/// when lvr-pack fails.
void Pack(const std::string& out, const std::string& config, const std::string& jar,
          const std::string& launcher = LVR_BINARY);

/// The jar with the Java test classes of this build (built on first use in the build tree).
std::string TestJar();
/// The runtime home of this build's architecture, and its libjvm.so (server variant).
std::string TestJre();
std::string TestLibjvm(const char* variant = "server");
/// TestLibjvm(), and on the amd64 build the Temurin 25 runtime's as well where it is installed: the
/// success paths that depend on the runtime's behaviour run against both.
std::vector<std::string> TestLibjvms();

/// Offset of the archive-length slot in a launcher image, or npos when not exactly one.
size_t FindSlot(const std::string& image);

}  // namespace lvrtest
