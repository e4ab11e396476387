/*
 * Builds the text of a server application's systemd unit and the paths that belong to it, as plain
 * strings and without touching the file system. The name goes unescaped into the unit, the paths
 * and the shell lines of the RPM scriptlets, so it has to pass ServiceUserProblem first. The
 * directory functions serve both the unit and the creation of the service's user, which keeps the
 * user's home and the working directory the same.
 */
#include "tools/package/service.h"

#include <ctype.h>

#include "tools/package/fields.h"

namespace lvrpack {

namespace {

// systemd reads "%" as the start of a specifier in every value and a "\" at the end of a line as
// its continuation.
std::string UnitValue(const std::string& text) {
    std::string out;
    // "50% faster" becomes "50%% faster", which systemd shows with a single percent sign again.
    for (char c : Trimmed(text)) out += c == '%' ? std::string("%%") : std::string(1, c);
    while (!out.empty() && out.back() == '\\') out.pop_back();
    return Trimmed(out);
}

}  // namespace

std::string ServiceUserProblem(const std::string& name) {
    // The empty name is caught first, so name[0] can be read: "app-2" passes, "2app" and "App"
    // fail here.
    if (name.empty() || !islower((unsigned char)name[0]))
        return "it does not start with a lower-case letter, as a system user's name must";
    if (name.size() > 32) return "it is longer than the 32 characters of a user name";
    for (unsigned char c : name)
        if (!islower(c) && !isdigit(c) && c != '_' && c != '-')
            return "it holds characters other than lower-case letters, digits, \"_\" and \"-\", which a system "
                   "user's name cannot";
    return "";
}

std::string ServiceUnitPath(const std::string& name) { return "usr/lib/systemd/system/" + name + ".service"; }
// Has to match the directory systemd makes for StateDirectory=NAME in a system unit, since
// WorkingDirectory names it in full.
std::string ServiceStateDirectory(const std::string& name) { return "/var/lib/" + name; }
std::string ServiceCacheDirectory(const std::string& name) { return "/var/cache/" + name; }

std::string ServiceUnitText(const CService& service) {
    const std::string& n = service.name;
    // A description that is empty once trimmed gives way to the name.
    std::string description = UnitValue(service.description);
    // StateDirectory and CacheDirectory also keep these two directories writable under
    // ProtectSystem=strict, which makes nearly everything else read-only.
    return "[Unit]\n"
           "Description=" +
           (description.empty() ? n : description) +
           "\n"
           "After=network.target\n"
           "\n"
           "[Service]\n"
           "Type=exec\n"
           "ExecStart=" +
           service.command +
           "\n"
           "User=" +
           n + "\nGroup=" + n +
           "\n"
           "# lvr, the application's launcher, turns the SIGTERM that stops the service into System.exit(0):\n"
           "# the application's shutdown hooks run and it exits with status 0. A SIGTERM that comes while\n"
           "# the Java runtime is still starting meets the runtime's own handler, which exits with 143\n"
           "# (128 + SIGTERM): a clean stop too.\n"
           "SuccessExitStatus=0 143\n"
           "Restart=on-failure\n"
           "# The application's data: its user's home and its working directory.\n"
           "StateDirectory=" +
           n + "\nWorkingDirectory=" + ServiceStateDirectory(n) +
           "\n"
           "# The class-data archives the launcher makes for it (cds=auto).\n"
           "CacheDirectory=" +
           n + "\nEnvironment=XDG_CACHE_HOME=" + ServiceCacheDirectory(n) +
           "\n"
           "NoNewPrivileges=yes\n"
           "ProtectSystem=strict\n"
           "ProtectHome=yes\n"
           "PrivateTmp=yes\n"
           "\n"
           "[Install]\n"
           "WantedBy=multi-user.target\n";
}

}  // namespace lvrpack
