/*
 * Writes the shell scriptlets that rpm runs around installing, upgrading and erasing the package.
 * rpm passes each the number of copies that will be left: 1 in %post is a first install, 0 in
 * %preun an erasure, and the conditions on "$1" rest on that. Service, desktop and the request's
 * own commands add their lines independently, so a scriptlet with nothing to do stays empty and
 * RpmBuildRecipe leaves it out.
 */
#include "tools/rpm/scriptlets.h"

#include <algorithm>

namespace lvrpack {

namespace {

// What a desktop reads from caches that the tools named here rebuild: which application opens a
// MIME type, and which type a file name has.
std::string DesktopCaches(const CPackageRequest& request) {
    // A type may be handled by the main entry or by that of a further command; either makes the
    // desktop database worth rebuilding.
    bool handlers =
        !request.entry.mimeTypes.empty() || std::any_of(request.commandEntries.begin(), request.commandEntries.end(),
                                                        [](const CDesktopEntry& e) { return !e.mimeTypes.empty(); });
    std::string text;
    if (!request.fileTypes.empty())
        text +=
            "if [ -x /usr/bin/update-mime-database ]; then\n"
            "    update-mime-database /usr/share/mime >/dev/null 2>&1 || :\n"
            "fi\n";
    if (request.desktop && handlers)
        text +=
            "if [ -x /usr/bin/update-desktop-database ]; then\n"
            "    update-desktop-database -q /usr/share/applications >/dev/null 2>&1 || :\n"
            "fi\n";
    return text;
}

}  // namespace

CRpmScriptlets RpmScriptlets(const CPackageRequest& request) {
    CRpmScriptlets s;
    const std::string& n = request.name;
    const std::string unit = n + ".service";
    // The group comes first because useradd -g needs it. getent skips what exists, so an upgrade
    // changes nothing, and "exit 0" keeps a failure here from stopping the installation.
    if (request.service)
        s.pre =
            "# The service's own system user and group, made as Fedora's packages make theirs.\n"
            "getent group " +
            n + " >/dev/null || groupadd -r " + n + "\ngetent passwd " + n + " >/dev/null ||\n    useradd -r -g " + n +
            " -d " + ServiceStateDirectory(n) + " -s /sbin/nologin -c \"" + n + " service\" " + n + "\nexit 0\n";

    // These commands run on upgrades too, unlike the preset below. Later lines are appended
    // directly, so the text has to end with a line break.
    s.post = request.installCommands;
    if (request.service)
        s.post +=
            "# Enabled when first installed if the system's presets say so, as Fedora has its services.\n"
            "if [ \"$1\" -eq 1 ] && [ -x /usr/bin/systemctl ]; then\n"
            "    systemctl --no-reload preset " +
            unit +
            " >/dev/null 2>&1 || :\n"
            "fi\n";
    s.post += DesktopCaches(request);

    // Only erasing the last copy stops the service and removes what installing made.
    std::string last;
    // Done in %preun, while the unit file is still there for systemctl to read.
    if (request.service)
        last +=
            "    if [ -d /run/systemd/system ]; then\n"
            "        systemctl stop " +
            unit +
            " >/dev/null 2>&1 || :\n"
            "    fi\n"
            "    if [ -x /usr/bin/systemctl ]; then\n"
            "        systemctl --no-reload disable " +
            unit +
            " >/dev/null 2>&1 || :\n"
            "    fi\n";
    // Puts each line of the commands, indented, inside the "if"; a line break at the end adds no
    // empty line.
    for (size_t at = 0; at < request.removeCommands.size();) {
        size_t end = request.removeCommands.find('\n', at);
        if (end == std::string::npos) end = request.removeCommands.size();
        last += "    " + request.removeCommands.substr(at, end - at) + "\n";
        at = end + 1;
    }
    // The shell rejects an "if" with an empty body, so without commands there is no scriptlet.
    if (!last.empty()) s.preun = "if [ \"$1\" -eq 0 ]; then\n" + last + "fi\n";

    // On an upgrade this runs from the old package, after the new files are in place. try-restart
    // leaves a stopped service stopped.
    if (request.service)
        s.postun =
            "if [ -d /run/systemd/system ]; then\n"
            "    systemctl daemon-reload >/dev/null 2>&1 || :\n"
            "    # An upgrade restarts the running service with the new files.\n"
            "    if [ \"$1\" -ge 1 ]; then\n"
            "        systemctl try-restart " +
            unit +
            " >/dev/null 2>&1 || :\n"
            "    fi\n"
            "fi\n";
    // Rebuilt once the files are gone, so the caches forget the application's types.
    s.postun += DesktopCaches(request);
    return s;
}

}  // namespace lvrpack
