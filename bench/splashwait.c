/* Starts a command and prints how many milliseconds after its start the middle of the screen showed
 * the given colour: when a splash screen of that colour is up. Then the command is killed. Exit status
 * 0; 1 when the colour did not come within 30 seconds; 2 for no display.
 *
 *   lvr-splash-wait RRGGBB COMMAND [ARG...]
 *
 * The screen is read only after a window has been mapped, so that polling costs the command nothing
 * while it starts. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static double NowMs(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

static int Shift(unsigned long mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: lvr-splash-wait RRGGBB COMMAND [ARG...]\n");
        return 64;
    }
    unsigned long want = strtoul(argv[1], NULL, 16);
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "lvr-splash-wait: cannot open the display\n");
        return 2;
    }
    int screen = DefaultScreen(display);
    Window root = RootWindow(display, screen);
    Visual* visual = DefaultVisual(display, screen);
    int x = DisplayWidth(display, screen) / 2, y = DisplayHeight(display, screen) / 2;
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);
    /* The splash screen of a command killed just before may not have gone yet. */
    for (int i = 0; i < 2000; ++i) {
        XImage* image = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap);
        unsigned long pixel = image ? XGetPixel(image, 0, 0) : 0;
        if (image) XDestroyImage(image);
        if (pixel == 0) break;
        usleep(1000);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    double start = NowMs();
    if (posix_spawn(&pid, argv[2], &actions, NULL, argv + 2, environ) != 0) {
        fprintf(stderr, "lvr-splash-wait: cannot start %s\n", argv[2]);
        return 2;
    }

    int mapped = 0, found = 0;
    double elapsed = 0;
    while (!found && NowMs() - start < 30000) {
        if (!mapped) {
            struct pollfd p = {ConnectionNumber(display), POLLIN, 0};
            if (!XPending(display)) poll(&p, 1, 100);
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == MapNotify) mapped = 1;
            }
            if (!mapped) continue;
        }
        XImage* image = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap);
        if (image) {
            unsigned long pixel = XGetPixel(image, 0, 0);
            XDestroyImage(image);
            unsigned long rgb = ((pixel & visual->red_mask) >> Shift(visual->red_mask)) << 16 |
                                ((pixel & visual->green_mask) >> Shift(visual->green_mask)) << 8 |
                                ((pixel & visual->blue_mask) >> Shift(visual->blue_mask));
            if (rgb == want) {
                elapsed = NowMs() - start;
                found = 1;
                break;
            }
        }
        usleep(250);
    }
    kill(pid, SIGKILL);
    int status;
    waitpid(pid, &status, 0);
    XCloseDisplay(display);
    if (!found) {
        fprintf(stderr, "lvr-splash-wait: no %06lx in the middle of the screen within 30 s\n", want);
        return 1;
    }
    printf("%.3f\n", elapsed);
    return 0;
}
