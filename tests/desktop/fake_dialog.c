/* A stand-in for zenity, kdialog, yad and xmessage (installed under those names): records how it was
 * started into $FAKE_DIALOG_DIR/<its name>, then stays, as a dialog does while nobody closes it, until
 * $FAKE_DIALOG_DIR/release exists (at most a minute), and marks its end in <its name>.done.
 *
 * The record, one item a line (arguments NUL-terminated on their own lines):
 *   arg:<argument>\0      each argument after the program name
 *   fd:<n>:<target>       each open descriptor and what it refers to
 *   env:<NAME>            each variable whose name starts with KEYSHM
 *   session-leader:<0|1>  whether it leads a session of its own
 *   blocked:<n>           each blocked signal
 *   ignored:<n>           each ignored signal
 */
#include <dirent.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv) {
    const char* dir = getenv("FAKE_DIALOG_DIR");
    if (!dir) return 2;
    const char* name = strrchr(argv[0], '/');
    name = name ? name + 1 : argv[0];
    static char path[PATH_MAX], temporary[PATH_MAX + 16];
    snprintf(path, sizeof path, "%s/%s", dir, name);
    snprintf(temporary, sizeof temporary, "%s.part", path);

    /* Descriptors first, before this program opens any of its own. */
    static char targets[64][PATH_MAX];
    static int numbers[64];
    int count = 0;
    DIR* list = opendir("/proc/self/fd");
    if (list) {
        int own = dirfd(list);
        struct dirent* e;
        while ((e = readdir(list)) != NULL && count < 64) {
            if (e->d_name[0] == '.' || atoi(e->d_name) == own) continue;
            char link[320];
            snprintf(link, sizeof link, "/proc/self/fd/%s", e->d_name);
            ssize_t n = readlink(link, targets[count], PATH_MAX - 1);
            targets[count][n > 0 ? n : 0] = 0;
            numbers[count++] = atoi(e->d_name);
        }
        closedir(list);
    }

    FILE* out = fopen(temporary, "w");
    if (!out) return 2;
    for (int i = 1; i < argc; ++i) fprintf(out, "arg:%s%c\n", argv[i], 0);
    for (int i = 0; i < count; ++i) fprintf(out, "fd:%d:%s\n", numbers[i], targets[i]);
    for (char** e = environ; *e; ++e)
        if (strncmp(*e, "KEYSHM", 6) == 0) fprintf(out, "env:%.*s\n", (int)strcspn(*e, "="), *e);
    fprintf(out, "session-leader:%d\n", getsid(0) == getpid());
    sigset_t blocked;
    sigprocmask(SIG_BLOCK, NULL, &blocked);
    for (int s = 1; s < 32; ++s) {
        if (sigismember(&blocked, s) == 1) fprintf(out, "blocked:%d\n", s);
        struct sigaction action;
        if (sigaction(s, NULL, &action) == 0 && action.sa_handler == SIG_IGN) fprintf(out, "ignored:%d\n", s);
    }
    fclose(out);
    rename(temporary, path);

    static char release[PATH_MAX + 16], done[PATH_MAX + 16];
    snprintf(release, sizeof release, "%s/release", dir);
    snprintf(done, sizeof done, "%s.done", path);
    struct timespec tick = {0, 20 * 1000 * 1000};
    for (int i = 0; i < 3000 && access(release, F_OK) != 0; ++i) nanosleep(&tick, NULL);
    FILE* mark = fopen(done, "w");
    if (mark) fclose(mark);
    return 0;
}
