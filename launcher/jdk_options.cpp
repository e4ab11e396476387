// JDK_JAVA_OPTIONS as the java command reads it: the same words, the same argument files, the same
// options refused with the same messages, and the same translation of java's own spellings into the
// virtual machine's. An application packed with lvr is what "java -jar" starts, so what java does for
// -jar is what happens here: the class path stays the application's.
#include "launcher/jdk_options.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/trace.h"

namespace {

const char kVariable[] = "JDK_JAVA_OPTIONS";

// The blanks of the C locale, which java's launcher splits the variable by.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Blanks and line ends in an argument file.
bool IsFileBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool Is(const char* word, const char* name) { return strcmp(word, name) == 0; }
bool Starts(const char* word, const char* prefix) { return strncmp(word, prefix, strlen(prefix)) == 0; }

// Options that end java's work without the application, or name what it starts.
bool IsTerminal(const char* w) {
    static const char* const kNames[] = {
        "-jar",   "-m", "--module",     "--dry-run", "-h",        "-?",           "-help",
        "--help", "-X", "--help-extra", "-version",  "--version", "-fullversion", "--full-version"};
    for (const char* name : kNames)
        if (Is(w, name)) return true;
    return Starts(w, "--module=");
}

// Module options whose value may follow as the next word; java passes them on as "name=value".
bool IsModuleOption(const char* w) {
    static const char* const kNames[] = {"--module-path",
                                         "-p",
                                         "--upgrade-module-path",
                                         "--add-modules",
                                         "--enable-native-access",
                                         "--limit-modules",
                                         "--add-exports",
                                         "--add-opens",
                                         "--add-reads",
                                         "--patch-module"};
    for (const char* name : kNames)
        if (Is(w, name)) return true;
    return false;
}

bool IsLongFormModuleOption(const char* w) {
    static const char* const kPrefixes[] = {
        "--module-path=",   "--upgrade-module-path=", "--add-modules=", "--enable-native-access=",
        "--limit-modules=", "--add-exports=",         "--add-reads=",   "--patch-module="};
    for (const char* prefix : kPrefixes)
        if (Starts(w, prefix)) return true;
    return false;
}

bool IsClassPathOption(const char* w) { return Is(w, "-cp") || Is(w, "-classpath") || Is(w, "--class-path"); }

// The options of java's own launcher that take the next word as their value.
bool TakesNextWord(const char* w) {
    return IsModuleOption(w) || IsClassPathOption(w) || Is(w, "--module") || Is(w, "-m") ||
           Is(w, "--describe-module") || Is(w, "-d") || Is(w, "--source");
}

// What java's launcher learns of the words as it goes: whether the next one is an option's value,
// whether @-files are still expanded, and whether a main class has been named.
struct CWordState {
    bool valueExpected = false;
    bool expanding = true;
    bool mainClass = false;

    void See(const char* w) {
        if (w[0] == '-') {
            valueExpected = false;
            if (TakesNextWord(w)) {
                // -m and --module name the main class; they are refused anyway.
                valueExpected = !(Is(w, "--module") || Is(w, "-m"));
            } else if (Is(w, "--disable-@files")) {
                expanding = false;
            } else if (Starts(w, "--module=")) {
                mainClass = true;
            }
            return;
        }
        if (!valueExpected) mainClass = true;
        valueExpected = false;
    }
};

// The file names java opens: the text after "@", as it is.
bool ReadArgumentFile(const char* path, MyCStringArray& words, MyCString& error) {
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        if (fd >= 0) close(fd);
        error.Format("Error: could not open `%s'", path);
        return false;
    }
    if (st.st_size > 0x7fffffffL) {
        close(fd);
        error.Format("Error: Argument file size should not be larger than %lu.", 0x7fffffffUL);
        return false;
    }
    MyCString text;
    char buffer[16384];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || (n > 0 && text.length > 0x7fffffff - n)) {
            close(fd);
            error.Format("Error: loading: %s", path);
            return false;
        }
        if (n == 0) break;
        text.Append(buffer, (int)n);
    }
    close(fd);
    SplitArgumentFile(text.data, text.length, words);
    return true;
}

// java's translation of one option of its own into the VM's, for those that have one.
struct CAlias {
    const char* launcher;
    const char* vm;
};
const CAlias kAliases[] = {
    {"-verbosegc", "-verbose:gc"},
    {"-t", "-Xt"},
    {"-tm", "-Xtm"},
    {"-debug", "-Xdebug"},
    {"-noclassgc", "-Xnoclassgc"},
    {"-verify", "-Xverify:all"},
    {"-verifyremote", "-Xverify:remote"},
    {"-noverify", "-Xverify:none"},
    {"-Xdiag", "-Dsun.java.launcher.diag=true"},
    {"--show-module-resolution", "-Djdk.module.showModuleResolution=true"},
};

// What java does itself, before or instead of the application; nothing of it reaches a VM.
bool IsJavasOwn(const char* w) {
    static const char* const kNames[] = {"-showversion", "--show-version", "--list-modules", "--show-resolved-modules",
                                         "--validate-modules", "--disable-@files",
                                         // The VM to start, which vm= chooses here.
                                         "-server", "-client", "-minimal", "-zero", "-core"};
    for (const char* name : kNames)
        if (Is(w, name)) return true;
    return Is(w, "-XshowSettings") || Starts(w, "-XshowSettings:") || Starts(w, "-XXaltjvm=") ||
           Starts(w, "-J-XXaltjvm=");
}

bool Translate(MyCStringArray& words, CJdkOptions& out) {
    for (int i = 0; i < words.Count(); ++i) {
        const char* w = words.Item(i);
        // A value follows as the next word only when that word is no option.
        const char* next = i + 1 < words.Count() && words.Item(i + 1)[0] != '-' ? words.Item(i + 1) : nullptr;
        const char* equals = Starts(w, "--") ? strchr(w, '=') : nullptr;

        if (IsClassPathOption(w) || Starts(w, "--class-path=")) {
            if (!equals && !next) {
                out.error.Format("Error: %s requires class path specification", w);
                return false;
            }
            Trace("JDK_JAVA_OPTIONS: %s %s left out: the application's class path is the launcher's, as with java -jar",
                  w, equals ? "" : next);
            if (!equals) ++i;
            continue;
        }
        if (Is(w, "--describe-module") || Is(w, "-d") || Starts(w, "--describe-module=") || Is(w, "--source") ||
            Starts(w, "--source=")) {
            // --source needs a version; --describe-module takes any name, even an empty one.
            bool source = Starts(w, "--source");
            const char* value = equals ? equals + 1 : next;
            if (!value || (source && !*value)) {
                out.error.Format(source ? "Error: %s requires source version" : "Error: %s requires module name", w);
                return false;
            }
            Trace("JDK_JAVA_OPTIONS: %s is java's own, left out", w);
            if (!equals) ++i;
            continue;
        }
        if (IsModuleOption(w)) {
            if (next && next[0]) {
                MyCString option(Is(w, "-p") ? "--module-path" : w);
                option.Append('=');
                option.Append(next);
                out.vmOptions.Add(option.c_str());
                ++i;
                continue;
            }
            bool path = Is(w, "--module-path") || Is(w, "-p") || Is(w, "--upgrade-module-path");
            out.error.Format(
                path ? "Error: %s requires module path specification" : "Error: %s requires modules to be specified",
                w);
            return false;
        }
        if (IsLongFormModuleOption(w) && !equals[1]) {
            out.error.Format("Error: %s requires modules to be specified", w);
            return false;
        }
        if (IsJavasOwn(w)) {
            Trace("JDK_JAVA_OPTIONS: %s is java's own, left out", w);
            continue;
        }
        bool aliased = false;
        for (const CAlias& a : kAliases) {
            if (Is(w, a.launcher)) {
                out.vmOptions.Add(a.vm);
                aliased = true;
                break;
            }
        }
        if (aliased) continue;
        if (Is(w, "-Xfuture")) {
            out.warnings.Add("Warning: -Xfuture option is deprecated and may be removed in a future release.");
            out.vmOptions.Add("-Xverify:all");
            continue;
        }
        if (Starts(w, "-ss") || Starts(w, "-oss") || Starts(w, "-ms") || Starts(w, "-mx")) {
            MyCString option("-X");
            option.Append(w + 1);
            out.vmOptions.Add(option.c_str());
            continue;
        }
        if (Is(w, "-checksource") || Is(w, "-cs") || Is(w, "-noasyncgc")) {
            MyCString warning;
            warning.Format("Warning: %s option is no longer supported.", w);
            out.warnings.Add(warning.c_str());
            continue;
        }
        out.vmOptions.Add(w);
    }
    return true;
}

}  // namespace

void SplitArgumentFile(const char* text, int n, MyCStringArray& words) {
    enum { SEEK, WORD, QUOTED, ESCAPE, CONTINUE, COMMENT } state = SEEK;
    MyCString word;
    // Where the word's last piece began: a "#" inside a word drops the piece since the last quote
    // and keeps what came before it for the next word, as java's reading does.
    int piece = 0;
    char quote = 0;
    // A backslash makes the word count at the end of the file even when it came to nothing.
    bool escaped = false;
    for (int i = 0; i < n; ++i) {
        char c = text[i];
        if (state == SEEK || state == CONTINUE) {
            if (IsFileBlank(c)) continue;
            state = state == SEEK ? WORD : QUOTED;
            if (state == WORD) piece = word.length;
        } else if (state == COMMENT) {
            if (c == '\n' || c == '\r') state = SEEK;
            continue;
        } else if (state == ESCAPE) {
            if (c == '\n' || c == '\r') {
                state = CONTINUE;
            } else {
                word.Append(c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c == 'f' ? '\f' : c);
                state = QUOTED;
            }
            continue;
        }
        if (state == QUOTED) {
            if (c == '\n' || c == '\r') {
                words.Add(word.c_str());
                word.SetLength(0);
                escaped = false;
                state = SEEK;
            } else if (c == '\\') {
                state = ESCAPE;
                escaped = true;
            } else if (c == quote) {
                state = WORD;
                piece = word.length;
            } else {
                word.Append(c);
            }
            continue;
        }
        // WORD
        if (IsFileBlank(c)) {
            words.Add(word.c_str());
            word.SetLength(0);
            escaped = false;
            state = SEEK;
        } else if (c == '#') {
            word.SetLength(piece);
            state = COMMENT;
        } else if (c == '"' || c == '\'') {
            quote = c;
            state = QUOTED;
        } else {
            word.Append(c);
        }
    }
    // A word cut short by the end of the file counts only when it holds something.
    if ((state == WORD || state == QUOTED) && (word.length > 0 || escaped)) words.Add(word.c_str());
}

bool SplitJdkJavaOptions(const char* value, MyCStringArray& words, MyCString& error) {
    CWordState state;
    const char* p = value ? value : "";
    MyCString word;
    while (*p) {
        while (*p && IsBlank(*p)) ++p;
        if (!*p) break;
        word.SetLength(0);
        while (*p && !IsBlank(*p)) {
            if (*p == '"' || *p == '\'') {
                const char* close = strchr(p + 1, *p);
                if (!close) {
                    error.Format("Error: Unmatched quote in environment variable %s", kVariable);
                    return false;
                }
                word.Append(p + 1, (int)(close - p - 1));
                p = close + 1;
            } else {
                word.Append(*p++);
            }
        }
        const char* w = word.c_str();
        if (!state.expanding || w[0] != '@' || w[1] == 0) {
            state.See(w);
            if (IsTerminal(w)) {
                error.Format("Error: Option %s is not allowed in environment variable %s", w, kVariable);
                return false;
            }
            words.Add(w);
        } else if (w[1] == '@') {
            // "@@x" is the word "@x", not a file.
            state.See(w + 1);
            words.Add(w + 1);
        } else {
            MyCStringArray inFile;
            if (!ReadArgumentFile(w + 1, inFile, error)) return false;
            for (int i = 0; i < inFile.Count(); ++i) state.See(inFile.Item(i));
            for (int i = 0; i < inFile.Count(); ++i) {
                if (IsTerminal(inFile.Item(i))) {
                    error.Format("Error: Option %s in %s is not allowed in environment variable %s", inFile.Item(i), w,
                                 kVariable);
                    return false;
                }
                words.Add(inFile.Item(i));
            }
        }
        if (state.mainClass) {
            error.Format("Error: Cannot specify main class in environment variable %s", kVariable);
            return false;
        }
    }
    return true;
}

bool ReadJdkJavaOptions(const char* value, CJdkOptions& options) {
    MyCStringArray words;
    if (!SplitJdkJavaOptions(value, words, options.error)) return false;
    return Translate(words, options);
}
