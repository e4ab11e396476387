// What the desktop tests need beside the shared helpers: a private X server, a process that runs
// while the test looks at the screen, screenshots read back as pixels, and PNG images to show.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace desktoptest {

/// An Xvfb of its own (the display number it picks itself), stopped when the object goes.
class CXvfb {
public:
    explicit CXvfb(int width = 1024, int height = 768);
    ~CXvfb();
    CXvfb(const CXvfb&) = delete;
    CXvfb& operator=(const CXvfb&) = delete;

    /// ":N", or empty when the server did not start.
    const std::string& display() const { return display_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    pid_t pid_ = -1;
    int width_, height_;
    std::string display_;
};

/// 0xRRGGBB pixels of a screenshot.
struct CImage {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[(size_t)y * width + x]; }
};

/// The whole screen of display, through xwd; false when xwd fails or writes what this cannot read.
bool Screenshot(const std::string& display, CImage& image);
/// The smallest rectangle holding every pixel that is not black: x, y, width, height (all 0 for none).
struct CBox {
    int x = 0, y = 0, width = 0, height = 0;
};
CBox NonBlack(const CImage& image);

/// A child process with its standard output read line by line while it runs; its standard error
/// collected. Killed (if still running) and waited for when the object goes.
class CChild {
public:
    /// argv[0] is a path; env replaces nothing but the variables it names ("" values unset them).
    CChild(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
           const std::string& cwd = "");
    ~CChild();
    CChild(const CChild&) = delete;
    CChild& operator=(const CChild&) = delete;

    /// The next line of standard output (without its line feed); false at its end or after seconds.
    bool ReadLine(std::string& line, int seconds = 60);
    /// Waits for the end (killing it after seconds); the exit status, or -1 after a signal.
    int Wait(int seconds = 60);
    /// Everything read so far: standard output and standard error.
    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }

private:
    void Pump(int milliseconds);

    pid_t pid_ = -1;
    int outFd_ = -1, errFd_ = -1;
    std::string out_, err_;
    size_t lineStart_ = 0;
    int status_ = -1;
    bool waited_ = false;
};

/// A PNG of width x height pixels coloured by color(x, y) (0xRRGGBB), uncompressed.
std::string MakePng(int width, int height, const std::function<uint32_t(int, int)>& color);

/// Java's own java command of this build's runtime.
std::string Java();

/// Variables that neither the launcher nor the runtime may see from the test's own environment.
std::map<std::string, std::string> CleanEnvironment(const std::string& display);

}  // namespace desktoptest
