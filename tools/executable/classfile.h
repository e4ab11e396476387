// What lvr-pack reads of the application's classes: a class file's own name and its method table, so
// that an instancehandler the launcher would call is known to be there before the application ships.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace lvrpack {

class CZipArchive;

struct CClassMethod {
    std::string name;        // as the class file has it (modified UTF-8)
    std::string descriptor;  // "(Ljava/lang/String;[Ljava/lang/String;)V"
    uint16_t access;         // ACC_PUBLIC 0x0001, ACC_STATIC 0x0008, ...
};

struct CClassFile {
    std::string name;  // this class, with slashes: "com/example/App$Inner"
    std::vector<CClassMethod> methods;
};

/// Reads the constant pool, the class's name and its methods from bytes; throws (naming where) when
/// the bytes are no class file or are cut.
CClassFile ReadClassFile(const std::string& bytes, const std::string& where);

/// With singleinstance=true or an instancehandler line in the configuration: throws unless
/// instancehandler=CLASS.METHOD names a public static void METHOD(String, String[]) of a class in the
/// JAR (jar: its path, for messages). Returns the handler it found, or empty when there is none to check.
std::string CheckInstanceHandler(const std::string& config, const CZipArchive& zip, const std::string& jar);

}  // namespace lvrpack
