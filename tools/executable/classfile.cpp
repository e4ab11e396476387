/*
 * Checks, when a package is built, that the method a configuration names as its instance handler
 * exists in the application's JAR in the form the launcher calls. CheckInstanceHandler reads the
 * settings, finds the class in the archive and looks through its methods; ReadClassFile gives it
 * the class's name and methods. The parser goes through the class file strictly in order, since
 * each part's position follows from the lengths before it, and everything not needed is skipped
 * but still bounds-checked. Problems are reported by throwing CPackError.
 */
#include "tools/executable/classfile.h"

#include <strings.h>

#include "tools/common/io.h"
#include "tools/executable/layout.h"
#include "tools/executable/zip.h"

namespace lvrpack {

namespace {

// The JVM's form of (String, String[]) returning void; it is compared as a whole, so a method with
// another return type does not match.
const char kHandlerDescriptor[] = "(Ljava/lang/String;[Ljava/lang/String;)V";
const uint16_t kPublic = 0x0001;
const uint16_t kStatic = 0x0008;
// Larger than any class javac writes (a method's code is limited to 64 KiB, the constant pool to
// 65535 entries).
const size_t kMaxClassFile = 64u << 20;

// Big-endian reads that throw at the end of the bytes instead of reading past it.
class CReader {
public:
    // Both strings are held by reference and must outlive the reader.
    CReader(const std::string& bytes, const std::string& where) : bytes_(bytes), where_(where) {}
    uint8_t U1() { return (uint8_t)Take(1)[0]; }
    uint16_t U2() {
        const char* p = Take(2);
        return (uint16_t)(((uint8_t)p[0] << 8) | (uint8_t)p[1]);
    }
    uint32_t U4() {
        // Two statements, because the order in which the operands of | are evaluated is
        // unspecified and the high half must be read first.
        uint32_t high = U2();
        return (high << 16) | U2();
    }
    std::string Bytes(size_t n) { return std::string(Take(n), n); }
    bool AtEnd() const { return at_ == bytes_.size(); }
    void Skip(size_t n) { Take(n); }
    [[noreturn]] void Fail(const std::string& what) const {
        throw CPackError(where_ + " is not a class file the runtime would load (" + what + ")");
    }

private:
    const char* Take(size_t n) {
        // at_ never passes the size, so the subtraction cannot wrap; at_ + n > size could overflow
        // for a large n.
        if (n > bytes_.size() - at_) Fail("it is cut off");
        const char* p = bytes_.data() + at_;
        at_ += n;
        return p;
    }

    const std::string& bytes_;
    const std::string& where_;
    size_t at_ = 0;
};

enum {
    CONSTANT_Utf8 = 1,
    CONSTANT_Integer = 3,
    CONSTANT_Float = 4,
    CONSTANT_Long = 5,
    CONSTANT_Double = 6,
    CONSTANT_Class = 7,
    CONSTANT_String = 8,
    CONSTANT_Fieldref = 9,
    CONSTANT_Methodref = 10,
    CONSTANT_InterfaceMethodref = 11,
    CONSTANT_NameAndType = 12,
    CONSTANT_MethodHandle = 15,
    CONSTANT_MethodType = 16,
    CONSTANT_Dynamic = 17,
    CONSTANT_InvokeDynamic = 18,
    CONSTANT_Module = 19,
    CONSTANT_Package = 20,
};

// Only what leads to names is kept. Slot 0 and the unusable slot after a Long or Double keep tag
// 0, which matches no kind of constant.
struct CConstant {
    uint8_t tag = 0;
    uint16_t index = 0;  // of a Class entry's name
    std::string text;    // of a Utf8 entry
};

const std::string& Utf8At(CReader& in, const std::vector<CConstant>& pool, uint16_t index) {
    // Indexes come from the file itself, so the range and the kind are tested before the text is
    // used.
    if (index == 0 || index >= pool.size() || pool[index].tag != CONSTANT_Utf8)
        in.Fail("constant " + std::to_string(index) + " is no name");
    return pool[index].text;
}

void SkipAttributes(CReader& in) {
    uint16_t attributes = in.U2();
    for (uint16_t a = 0; a < attributes; ++a) {
        // Two bytes of name index, then a four-byte length and that many bytes. Nested attributes
        // lie inside that length and need no parsing.
        in.Skip(2);
        in.Skip(in.U4());
    }
}

void SkipMembers(CReader& in) {
    uint16_t count = in.U2();
    for (uint16_t i = 0; i < count; ++i) {
        // Access flags, name and descriptor, two bytes each.
        in.Skip(6);
        SkipAttributes(in);
    }
}

std::string JavaName(const std::string& internal) {
    std::string name = internal;
    for (char& c : name)
        if (c == '/') c = '.';
    return name;
}

}  // namespace

CClassFile ReadClassFile(const std::string& bytes, const std::string& where) {
    CReader in(bytes, where);
    if (in.U4() != 0xCAFEBABEu) in.Fail("no class file mark");
    in.Skip(4);  // minor and major version
    uint16_t count = in.U2();
    // The count is one more than the highest index: a count of 10 means entries 1 to 9.
    std::vector<CConstant> pool(count);
    for (uint16_t i = 1; i < count; ++i) {
        CConstant& c = pool[i];
        c.tag = in.U1();
        switch (c.tag) {
            case CONSTANT_Utf8:
                c.text = in.Bytes(in.U2());
                break;
            case CONSTANT_Class:
                c.index = in.U2();
                break;
            case CONSTANT_String:
            case CONSTANT_MethodType:
            case CONSTANT_Module:
            case CONSTANT_Package:
                in.Skip(2);
                break;
            case CONSTANT_MethodHandle:
                in.Skip(3);
                break;
            case CONSTANT_Integer:
            case CONSTANT_Float:
            case CONSTANT_Fieldref:
            case CONSTANT_Methodref:
            case CONSTANT_InterfaceMethodref:
            case CONSTANT_NameAndType:
            case CONSTANT_Dynamic:
            case CONSTANT_InvokeDynamic:
                in.Skip(4);
                break;
            case CONSTANT_Long:
            case CONSTANT_Double:
                // Eight bytes, and the entry after it is unusable.
                in.Skip(8);
                // A Long at index 5 also takes up index 6, so the next entry read is 7. Without
                // this step all later indexes would be off by one.
                ++i;
                break;
            default:
                // An unknown tag has an unknown length, so nothing after it could be found.
                in.Fail("constant " + std::to_string(i) + " has the unknown tag " + std::to_string(c.tag));
        }
    }
    CClassFile file;
    in.Skip(2);  // the class's access flags
    uint16_t self = in.U2();
    // Looked up only now that the whole pool is read, as a Class entry may refer to a name that
    // comes later in the pool.
    if (self == 0 || self >= pool.size() || pool[self].tag != CONSTANT_Class) in.Fail("this_class is no class");
    file.name = Utf8At(in, pool, pool[self].index);
    in.Skip(2);  // super class
    // The interfaces: a count, then two bytes for each, so 3 interfaces skip 6 bytes.
    in.Skip(2 * (size_t)in.U2());
    SkipMembers(in);  // fields
    uint16_t methods = in.U2();
    for (uint16_t m = 0; m < methods; ++m) {
        CClassMethod method;
        method.access = in.U2();
        method.name = Utf8At(in, pool, in.U2());
        method.descriptor = Utf8At(in, pool, in.U2());
        SkipAttributes(in);
        file.methods.push_back(method);
    }
    SkipAttributes(in);
    // As the runtime has it: a class file is read to its end, and nothing may follow.
    if (!in.AtEnd()) in.Fail("bytes follow its end");
    return file;
}

// Returns the handler as configured when it passes, or an empty string when neither setting asks
// for one; anything else throws.
std::string CheckInstanceHandler(const std::string& config, const CZipArchive& zip, const std::string& jar) {
    std::string single, handler;
    bool on = FindSetting(config, "singleinstance", &single) && strcasecmp(single.c_str(), "true") == 0;
    bool named = FindSetting(config, "instancehandler", &handler);
    // A handler that is named is checked even when singleinstance is off, so a wrong name is found
    // before it is ever needed.
    if (!on && !named) return std::string();
    const std::string wanted = "a public static void METHOD(String workingDirectory, String[] args) of the application";
    if (!named)
        throw CPackError("singleinstance=true needs a line instancehandler=CLASS.METHOD in the configuration, naming " +
                         wanted);
    // The last dot parts class from method: com.example.App.openFiles gives the class
    // com.example.App and the method openFiles. Both parts must be non-empty, and the characters
    // refused are looked for from that dot on, in the method's part.
    size_t dot = handler.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == handler.size() || handler[0] == '.' ||
        handler.find_first_of("()[;<> \t/", dot) != std::string::npos)
        throw CPackError("instancehandler=" + handler + " is not CLASS.METHOD (com.example.App.openFiles), naming " +
                         wanted);
    // Archive entries and class files write names with slashes, so com.example.App is looked up as
    // com/example/App.class.
    std::string internal = handler.substr(0, dot);
    for (char& c : internal)
        if (c == '.') c = '/';
    std::string method = handler.substr(dot + 1);
    std::string entry = internal + ".class";
    std::string bytes;
    if (!zip.ReadNamedEntry(entry, kMaxClassFile, bytes))
        throw CPackError("instancehandler=" + handler + ": " + jar + " has no class " + JavaName(internal) + " (no " +
                         entry + ")");
    CClassFile file = ReadClassFile(bytes, entry + " in " + jar);
    // The path in the JAR does not prove what the class is called; the runtime refuses a class
    // whose own name differs from the one it asked for.
    if (file.name != internal)
        throw CPackError("instancehandler=" + handler + ": " + entry + " in " + jar + " is the class " +
                         JavaName(file.name) + ", not " + JavaName(internal));
    // Remembers a method of the right name with other parameters or result, so that the last
    // message can tell a wrong signature from a missing method.
    bool sameName = false;
    for (const CClassMethod& m : file.methods) {
        if (m.name != method) continue;
        sameName = true;
        if (m.descriptor != kHandlerDescriptor) continue;
        // Both flags must be set, and other flags do not matter. A class cannot have two methods
        // of the same name and descriptor, so a match without them is an error at once and the
        // search need not go on.
        if ((m.access & (kPublic | kStatic)) == (kPublic | kStatic)) return handler;
        throw CPackError("instancehandler=" + handler + ": " + JavaName(internal) + "." + method +
                         "(String, String[]) is not public and static; the launcher calls " + wanted);
    }
    throw CPackError("instancehandler=" + handler + ": " + JavaName(internal) + " has no method " + method +
                     "(String, String[])" + (sameName ? " (only others of that name)" : "") + "; the launcher calls " +
                     wanted);
}

}  // namespace lvrpack
