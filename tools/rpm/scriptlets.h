// The scriptlets of an application's RPM package, as Fedora's own packages have them: the service's
// system user made before the files are there, its unit enabled as the system's presets say and
// stopped and disabled before the last copy is erased, restarted after an upgrade; the class-data
// archive made and removed; the desktop's MIME and menu caches refreshed where the system has the
// tools but no file triggers of its own run them. Each step is safe where systemd does not run.
#pragma once

#include <string>

#include "tools/package/model.h"

namespace lvrpack {

struct CRpmScriptlets {
    std::string pre, post, preun, postun;  // shell text, empty for none
};

CRpmScriptlets RpmScriptlets(const CPackageRequest& request);

}  // namespace lvrpack
