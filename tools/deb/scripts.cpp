/*
 * Writes the shell text of the maintainer scripts for a service. The three service functions
 * return fragments for postinst, prerm and postrm, and MaintainerScript joins fragments under one
 * interpreter line. The scripts depend on each other: the mask that postrm sets on removal is
 * lifted by postinst at the next installation.
 */
#include "tools/deb/scripts.h"

namespace lvrpack {

// The order counts: the user must exist before the unit that may run as it starts, and systemd
// must reload its units before the start. dpkg passes the previously configured version as $2, so
// an empty one means a first installation and start, any other a restart. The "|| true" endings
// keep a failing systemd call from ending the script under set -e.
std::string ServicePostinst(const CService& service) {
    const std::string unit = service.name + ".service";
    return "# The service's own system user and group; adduser leaves them as they are when they are there.\n"
           "if [ \"$1\" = configure ]; then\n"
           "    adduser --system --group --quiet --home " +
           ServiceStateDirectory(service.name) + " --no-create-home " + service.name +
           "\n"
           "fi\n"
           "# Enabled once, when first installed (deb-systemd-helper keeps the administrator's choice\n"
           "# after that), and started or restarted only where systemd runs.\n"
           "if [ \"$1\" = configure ] || [ \"$1\" = abort-upgrade ] || [ \"$1\" = abort-deconfigure ] ||\n"
           "   [ \"$1\" = abort-remove ]; then\n"
           "    if command -v deb-systemd-helper >/dev/null; then\n"
           "        deb-systemd-helper unmask " +
           unit +
           " >/dev/null || true\n"
           "        if deb-systemd-helper --quiet was-enabled " +
           unit +
           "; then\n"
           "            deb-systemd-helper enable " +
           unit +
           " >/dev/null || true\n"
           "        else\n"
           "            deb-systemd-helper update-state " +
           unit +
           " >/dev/null || true\n"
           "        fi\n"
           "    fi\n"
           "    if [ -d /run/systemd/system ]; then\n"
           "        systemctl --system daemon-reload >/dev/null || true\n"
           "        if [ -n \"$2\" ]; then action=restart; else action=start; fi\n"
           "        deb-systemd-invoke $action " +
           unit +
           " >/dev/null || true\n"
           "    fi\n"
           "fi\n";
}

// dpkg calls prerm with "upgrade" as well, and that leaves the service running.
std::string ServicePrerm(const CService& service) {
    return "# Stopped before its files go; an upgrade restarts it from postinst.\n"
           "if [ -d /run/systemd/system ] && [ \"$1\" = remove ]; then\n"
           "    deb-systemd-invoke stop " +
           service.name +
           ".service >/dev/null || true\n"
           "fi\n";
}

// Removal keeps the data; only purge deletes the state and cache directories, and does so even
// where deb-systemd-helper is missing.
std::string ServicePostrm(const CService& service) {
    const std::string unit = service.name + ".service";
    return "if [ -d /run/systemd/system ]; then\n"
           "    systemctl --system daemon-reload >/dev/null || true\n"
           "fi\n"
           "# Masked while removed but not purged, so that its links cannot start a unit that is gone.\n"
           "if [ \"$1\" = remove ] && command -v deb-systemd-helper >/dev/null; then\n"
           "    deb-systemd-helper mask " +
           unit +
           " >/dev/null || true\n"
           "fi\n"
           "# Purging forgets the service and its data; the system user stays, as files may still be its.\n"
           "if [ \"$1\" = purge ]; then\n"
           "    if command -v deb-systemd-helper >/dev/null; then\n"
           "        deb-systemd-helper purge " +
           unit +
           " >/dev/null || true\n"
           "        deb-systemd-helper unmask " +
           unit +
           " >/dev/null || true\n"
           "    fi\n"
           "    rm -rf " +
           ServiceStateDirectory(service.name) + " " + ServiceCacheDirectory(service.name) +
           "\n"
           "fi\n";
}

std::string MaintainerScript(const std::vector<std::string>& parts) {
    std::string body;
    for (const std::string& part : parts) body += part;
    // With no parts there is no script at all, rather than one that does nothing. Under set -e a
    // failing command in one part also stops the parts after it.
    if (body.empty()) return "";
    return "#!/bin/sh\nset -e\n" + body;
}

}  // namespace lvrpack
