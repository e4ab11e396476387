// Which Java a package without a runtime of its own depends on: the newest class-file version among
// the application's classes (a multi-release JAR's later versions aside), whether they use AWT or
// Swing, and the version a minjre value names.
#include <gtest/gtest.h>

#include "pack/pack_util.h"
#include "tools/executable/classes.h"

using namespace lvrtest;

namespace {

// The start of a class file of this major version, with a constant-pool text.
std::string ClassBytes(int major, const std::string& text = "java/lang/Object") {
    std::string bytes("\xCA\xFE\xBA\xBE\0\0", 6);
    bytes += (char)(major >> 8);
    bytes += (char)major;
    return bytes + "\x01\0" + (char)text.size() + text;
}

TEST(PackClasses, NewestClassFileAndDesktopUseAcrossJars) {
    TempDir tmp;
    struct Case {
        const char* name;
        std::vector<std::vector<std::pair<std::string, std::string>>> jars;
        int feature;
        bool desktop;
        size_t classes;
    };
    const Case cases[] = {
        {"one Java 8 class", {{{"a/A.class", ClassBytes(52)}}}, 8, false, 1},
        {"the newest counts", {{{"a/A.class", ClassBytes(52)}, {"a/B.class", ClassBytes(61)}}}, 17, false, 2},
        {"across JARs", {{{"a/A.class", ClassBytes(55)}}, {{"b/B.class", ClassBytes(65)}}}, 21, false, 2},
        {"Swing", {{{"a/A.class", ClassBytes(61, "javax/swing/JFrame")}}}, 17, true, 1},
        {"AWT", {{{"a/A.class", ClassBytes(61)}}, {{"b/B.class", ClassBytes(52, "java/awt/Frame")}}}, 17, true, 2},
        {"later versions load only on later runtimes",
         {{{"a/A.class", ClassBytes(61)}, {"META-INF/versions/21/a/A.class", ClassBytes(65, "java/awt/Frame")}}},
         17,
         false,
         1},
        {"not class files",
         {{{"a/A.class", "not a class"}, {"a/A.txt", ClassBytes(65)}, {"b/B.class", ClassBytes(61)}}},
         17,
         false,
         1},
        {"no classes", {{{"README", "x"}}}, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> jars;
        for (size_t i = 0; i < c.jars.size(); ++i) {
            jars.push_back(tmp / (std::string(c.name) + std::to_string(i) + ".jar"));
            WriteFile(jars.back(), MakeZip(c.jars[i]));
        }
        jars.push_back(tmp / "missing.jar");  // passed over, as the launcher would
        lvrpack::CClassNeeds needs = lvrpack::ClassNeeds(jars);
        EXPECT_EQ(needs.feature, c.feature);
        EXPECT_EQ(needs.desktop, c.desktop);
        EXPECT_EQ(needs.classes, c.classes);
    }
}

TEST(PackClasses, FeatureOfMinjre) {
    const std::pair<const char*, int> cases[] = {{"17", 17},  {"17.0.2", 17}, {"1.8", 8}, {"1.8.0_392", 8},
                                                 {" 21", 21}, {"", 0},        {"abc", 0}, {"9", 9}};
    for (const auto& c : cases) EXPECT_EQ(lvrpack::FeatureOfVersion(c.first), c.second) << c.first;
}

}  // namespace
