// Which Java an application's classes need, read from the classes themselves: a package that runs on
// the distribution's runtime depends on a runtime at least as new as its class files, and on the full
// (not the headless) runtime when they use AWT or Swing.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

namespace lvrpack {

struct CClassNeeds {
    int feature = 0;       // the newest class-file version among the classes, as a Java feature version
    bool desktop = false;  // some class refers to java.awt or javax.swing
    size_t classes = 0;    // classes read
};

/// Reads the classes of the JARs (a multi-release JAR's base versions only: the others load only on
/// newer runtimes); a JAR or class that cannot be read is passed over.
CClassNeeds ClassNeeds(const std::vector<std::string>& jars);

/// The feature version a minjre value names ("17", "17.0.2", "1.8" give 17, 17, 8), or 0 for none.
int FeatureOfVersion(const std::string& value);

}  // namespace lvrpack
