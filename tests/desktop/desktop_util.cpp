/*
 * Runs processes for the desktop tests and converts images to and from bytes. CXvfb forks an X
 * server and reads its number from a pipe; the resulting display string is what Screenshot and
 * CleanEnvironment take. Screenshot decodes the output of xwd into a CImage, which NonBlack
 * reduces to a box. CChild holds the read ends of its process's two output pipes, and both
 * ReadLine and Wait fill its buffers through Pump. MakePng writes an image by hand, with Chunk
 * framing each part.
 */
#include "desktop/desktop_util.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "support/test_support.h"

extern char** environ;

namespace desktoptest {

using lvrtest::Crc32;
using lvrtest::NowMs;

namespace {

// The caller must ensure four bytes from at on. The casts to unsigned char keep a byte such as
// 0xFF from being sign-extended over its neighbours.
uint32_t Big32(const std::string& s, size_t at) {
    return ((uint32_t)(unsigned char)s[at] << 24) | ((uint32_t)(unsigned char)s[at + 1] << 16) |
           ((uint32_t)(unsigned char)s[at + 2] << 8) | (uint32_t)(unsigned char)s[at + 3];
}

void PutBig32(std::string& s, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s += (char)((v >> shift) & 0xFF);
}

// The length counts data alone, but the checksum covers type and data, so those two are joined
// first. type needs four characters.
void Chunk(std::string& png, const char* type, const std::string& data) {
    PutBig32(png, (uint32_t)data.size());
    std::string body = std::string(type, 4) + data;
    png += body;
    PutBig32(png, Crc32(body));
}

// Each mask's lowest set bit and width, for turning a pixel into 8-bit channels.
int Shift(uint32_t mask) {
    int s = 0;
    // Testing mask itself ends the loop for an empty mask, which gives 0; 0xFF00 gives 8.
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

}  // namespace

// Blocks until the server reports its number, closes the pipe or about 30 seconds pass. If nothing
// was read, display_ stays empty.
CXvfb::CXvfb(int width, int height) : width_(width), height_(height) {
    int ends[2];
    if (pipe(ends) != 0) return;
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    pid_ = fork();
    if (pid_ == 0) {
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        // Descriptor 3 is the one -displayfd names below; close_range then drops everything above
        // it that the test had open.
        dup2(ends[1], 3);
        close_range(4, ~0U, 0);
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
               (char*)nullptr);
        _exit(127);
    }
    // While the parent held this write end, a server that died early would never show as end of
    // file, and the loop would last until the deadline.
    close(ends[1]);
    // The server writes its number once it accepts clients.
    std::string number;
    struct pollfd p = {ends[0], POLLIN, 0};
    int64_t deadline = NowMs() + 30000;
    // Waits at most a second per round, so the deadline is checked again. Reading byte by byte
    // stops exactly at the line feed: "99\n" becomes ":99".
    while (NowMs() < deadline && poll(&p, 1, 1000) >= 0) {
        char c;
        if (!(p.revents & (POLLIN | POLLHUP))) continue;
        if (read(ends[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    close(ends[0]);
    if (!number.empty()) display_ = ":" + number;
}

CXvfb::~CXvfb() {
    // After a failed pipe or fork pid_ is -1, and kill with -1 would signal every process the user
    // may signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int st;
    while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
}

bool Screenshot(const std::string& display, CImage& image) {
    lvrtest::RunOptions options;
    options.setEnv["DISPLAY"] = display;
    lvrtest::RunResult r = lvrtest::Run({"/usr/bin/xwd", "-root", "-silent"}, options);
    const std::string& x = r.out;
    // The last header field read below ends at byte 80, so this covers each Big32 call.
    if (r.status != 0 || x.size() < 100) return false;
    // The header's fields are 32-bit and big-endian as xwd writes them on any machine.
    uint32_t headerSize = Big32(x, 0), version = Big32(x, 4), format = Big32(x, 8);
    uint32_t width = Big32(x, 16), height = Big32(x, 20), byteOrder = Big32(x, 28);
    uint32_t bitsPerPixel = Big32(x, 44), bytesPerLine = Big32(x, 48);
    uint32_t red = Big32(x, 56), green = Big32(x, 60), blue = Big32(x, 64), colors = Big32(x, 76);
    if (version != 7 || format != 2 || bitsPerPixel != 32) return false;
    // The pixels follow the header, whose length the data itself states, and 12 bytes per colour:
    // a header of 107 with 256 colours gives 107 + 3072 = 3179.
    size_t data = (size_t)headerSize + (size_t)colors * 12;
    if (data + (size_t)bytesPerLine * height > x.size()) return false;
    image.width = (int)width;
    image.height = (int)height;
    image.pixels.assign((size_t)width * height, 0);
    for (uint32_t row = 0; row < height; ++row) {
        for (uint32_t col = 0; col < width; ++col) {
            const unsigned char* p =
                reinterpret_cast<const unsigned char*>(x.data()) + data + row * bytesPerLine + col * 4;
            // Byte order 0 puts the least significant byte first: 33 22 11 00 becomes 0x00112233.
            uint32_t v = byteOrder == 0 ? p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24)
                                        : ((uint32_t)p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
            // Masks are taken to be eight bits wide. With a red mask of 0xFF0000, 0x112233 gives
            // 0x110000 >> 16 = 0x11.
            uint32_t r8 = (v & red) >> Shift(red), g8 = (v & green) >> Shift(green), b8 = (v & blue) >> Shift(blue);
            image.pixels[(size_t)row * width + col] = (r8 << 16) | (g8 << 8) | b8;
        }
    }
    return true;
}

CBox NonBlack(const CImage& image) {
    // The box starts inside out, so the first pixel found sets all four edges, and x1 still at -1
    // means none was found. Edges are inclusive: columns 3 to 5 give a width of 5 - 3 + 1 = 3.
    int x0 = image.width, y0 = image.height, x1 = -1, y1 = -1;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (image.At(x, y) == 0) continue;
            if (x < x0) x0 = x;
            if (y < y0) y0 = y;
            if (x > x1) x1 = x;
            if (y > y1) y1 = y;
        }
    }
    CBox box;
    if (x1 >= 0) box = {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    return box;
}

CChild::CChild(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               const std::string& cwd) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return;
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        // Every name in env is left out here, and only those with a value return below; thus an
        // empty value unsets a variable.
        if (!env.count(entry.substr(0, entry.find('=')))) entries.push_back(entry);
    }
    for (const auto& kv : env)
        if (!kv.second.empty()) entries.push_back(kv.first + "=" + kv.second);
    std::vector<char*> envp, args;
    // These pointers lead into entries, which must not change before execve has used them.
    // Building the lists before the fork spares the child any allocation.
    for (auto& e : entries) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        close_range(3, ~0U, 0);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    // The parent's copies of the write ends must go, or the streams would never reach their end.
    close(out[1]);
    close(err[1]);
    outFd_ = out[0];
    errFd_ = err[0];
}

CChild::~CChild() {
    // Once waited for, the process id may belong to another process, so it must not be signalled
    // again.
    if (pid_ > 0 && !waited_) {
        kill(pid_, SIGKILL);
        Wait(10);
    }
    if (outFd_ >= 0) close(outFd_);
    if (errFd_ >= 0) close(errFd_);
}

// One round takes at most 4096 bytes from each ready stream. Serving both keeps the child from
// blocking on a full error pipe while the test waits for a line. poll ignores a finished stream's
// -1.
void CChild::Pump(int milliseconds) {
    struct pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    if (poll(fds, 2, milliseconds) <= 0) return;
    int* ends[2] = {&outFd_, &errFd_};
    std::string* sinks[2] = {&out_, &err_};
    for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buf[4096];
        ssize_t n = read(fds[i].fd, buf, sizeof buf);
        if (n > 0) {
            sinks[i]->append(buf, (size_t)n);
        } else {
            // End of file or a read error finishes the stream; the -1 tells ReadLine and Wait so.
            close(*ends[i]);
            *ends[i] = -1;
        }
    }
}

// lineStart_ marks the first character not yet handed out, and out_ is never shortened. Lines
// already buffered are returned even after the stream ended; a last piece without a line feed is
// left to out().
bool CChild::ReadLine(std::string& line, int seconds) {
    int64_t deadline = NowMs() + seconds * 1000;
    for (;;) {
        size_t end = out_.find('\n', lineStart_);
        if (end != std::string::npos) {
            line = out_.substr(lineStart_, end - lineStart_);
            lineStart_ = end + 1;
            return true;
        }
        if (outFd_ < 0 || NowMs() >= deadline) return false;
        Pump(100);
    }
}

// Reads before it waits, since a child stuck on a full pipe would not exit. The status is kept,
// because waitpid can collect a child only once.
int CChild::Wait(int seconds) {
    if (waited_) return status_;
    int64_t deadline = NowMs() + seconds * 1000;
    while ((outFd_ >= 0 || errFd_ >= 0) && NowMs() < deadline) Pump(100);
    int st = 0;
    for (;;) {
        pid_t got = waitpid(pid_, &st, WNOHANG);
        if (got == pid_) break;
        if (got < 0 && errno != EINTR) return -1;
        if (NowMs() >= deadline) kill(pid_, SIGKILL);
        usleep(20000);
    }
    while (outFd_ >= 0 || errFd_ >= 0) Pump(100);
    waited_ = true;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return status_;
}

std::string MakePng(int width, int height, const std::function<uint32_t(int, int)>& color) {
    std::string raw;
    for (int y = 0; y < height; ++y) {
        raw += '\0';  // no filter
        for (int x = 0; x < width; ++x) {
            uint32_t c = color(x, y);
            raw += (char)(c >> 16);
            raw += (char)(c >> 8);
            raw += (char)c;
        }
    }
    // A zlib stream of stored blocks, so that no compressor is needed.
    std::string z = "\x78\x01";
    // A stored block's length has 16 bits, so 70000 bytes become blocks of 65535 and 4465, the
    // second marked last. The at == 0 test gives even empty data one block.
    for (size_t at = 0; at < raw.size() || at == 0;) {
        size_t n = std::min<size_t>(raw.size() - at, 65535);
        bool last = at + n >= raw.size();
        z += (char)(last ? 1 : 0);
        z += (char)(n & 0xFF);
        z += (char)(n >> 8);
        // The length is repeated with its bits inverted, as the format demands: 7 is written 07 00
        // F8 FF.
        z += (char)(~n & 0xFF);
        z += (char)((~n >> 8) & 0xFF);
        z += raw.substr(at, n);
        at += n;
        if (last) break;
    }
    // Adler-32 of the uncompressed bytes, reduced at each step so that neither sum overflows. A
    // single byte 1 gives a = 2 and b = 2.
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    PutBig32(z, (b << 16) | a);

    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    PutBig32(header, (uint32_t)width);
    PutBig32(header, (uint32_t)height);
    // The explicit length keeps the zero bytes, at which a plain C string would end.
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", z);
    Chunk(png, "IEND", "");
    return png;
}

std::string Java() { return lvrtest::TestJre() + "/bin/java"; }

// The empty values make CChild drop these names from the environment it copies. An empty display
// unsets DISPLAY the same way.
std::map<std::string, std::string> CleanEnvironment(const std::string& display) {
    std::map<std::string, std::string> env;
    for (const char* name : {"JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS", "JDK_JAVA_OPTIONS", "CLASSPATH", "CLASS_PATH",
                             "JRE_HOME", "JAVA_HOME", "LVR_TRACE", "GDK_SCALE", "J2D_UISCALE", "WAYLAND_DISPLAY"})
        env[name] = "";
    env["DISPLAY"] = display;
    return env;
}

}  // namespace desktoptest
