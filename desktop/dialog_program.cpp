// Which dialog program shows a launcher message, and its command line.
#include <string.h>
#include <unistd.h>

#include "base/os.h"
#include "desktop/dialog.h"

namespace {

const char* const kPrograms[] = {"zenity", "kdialog", "yad", "xmessage"};

void AddJoined(MyCStringArray& args, const char* prefix, const char* value) {
    MyCString joined(prefix);
    joined.Append(value);
    args.Add(joined.c_str());
}

}  // namespace

MyCString FindDialogProgram(const char* searchPath, MyCString& name) {
    if (!searchPath) return MyCString();
    for (const char* program : kPrograms) {
        for (const char* dir = searchPath; *dir;) {
            const char* end = strchr(dir, ':');
            int length = end ? (int)(end - dir) : (int)strlen(dir);
            // An empty or relative entry means the working directory, which can be anybody's
            // (a download folder): no program is run from there.
            if (length > 0 && dir[0] == '/') {
                MyCString candidate(dir, length);
                if (candidate.data[candidate.length - 1] != '/') candidate.Append('/');
                candidate.Append(program);
                if (OsIsRegularFile(candidate.c_str()) && access(candidate.c_str(), X_OK) == 0) {
                    name = program;
                    return candidate;
                }
            }
            dir += length;
            if (*dir == ':') ++dir;
        }
    }
    return MyCString();
}

void DialogArguments(const char* name, const char* path, const char* title, const char* text, MyCStringArray& args) {
    args.Add(path);
    // "--text=..." keeps the text one argument whatever it starts with; without markup a "<" or "&" in
    // a message is shown, not parsed.
    if (strcmp(name, "zenity") == 0) {
        args.Add("--error");
        AddJoined(args, "--title=", title);
        args.Add("--no-markup");
        AddJoined(args, "--text=", text);
    } else if (strcmp(name, "yad") == 0) {
        AddJoined(args, "--title=", title);
        args.Add("--image=dialog-error");
        args.Add("--no-markup");
        AddJoined(args, "--text=", text);
        args.Add("--button=OK:0");
    } else if (strcmp(name, "kdialog") == 0) {
        // Each option takes the next argument as its value, whatever it looks like.
        args.Add("--title");
        args.Add(title);
        args.Add("--error");
        args.Add(text);
    } else {
        // xmessage takes any argument that starts with "-" and abbreviates one of its toolkit's
        // options for that option, so such a text is shown after a blank.
        args.Add("-title");
        args.Add(title);
        args.Add("-center");
        AddJoined(args, text[0] == '-' ? " " : "", text);
    }
}
