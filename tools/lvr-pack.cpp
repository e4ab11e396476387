// lvr-pack: makes an application executable from a copy of the lvr launcher, a configuration text
// and the application's JAR, and shows the layout of one that exists.
#include <getopt.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "tools/bundle.h"
#include "tools/common/io.h"
#include "tools/executable/classfile.h"
#include "tools/executable/commands.h"
#include "tools/executable/launcher.h"
#include "tools/executable/layout.h"
#include "tools/executable/manifest.h"
#include "tools/executable/zip.h"
#include "tools/package/desktop.h"

using namespace lvrpack;

namespace {

// Printed to stdout by -h alone; a wrong command line gets the short hint from UsageError instead.
// The exit statuses in its last lines are a contract kept by main: UsageError returns 2, the catch
// blocks return 1. An option added to longOptions needs its lines here too, since nothing derives
// one from the other.
const char kUsage[] =
    "Usage: lvr-pack (--launcher FILE | --arch ARCH) --jar FILE [--config FILE] [--comment FILE] -o OUTPUT\n"
    "       lvr-pack ... [--runtime JDK [--add-modules M,...] [--vm NAME] [--cds-run ARGS]]\n"
    "                    [--deb FILE] [--rpm FILE --license SPDX] --version V --maintainer TEXT\n"
    "                    --copyright FILE [--desktop ...] [--service] -o DIR/NAME\n"
    "       lvr-pack ... [--add-launcher NAME=CFG ...] [--tar FILE.tar.gz] -o DIR/NAME\n"
    "       lvr-pack --inspect FILE\n"
    "\n"
    "Makes an application executable: a copy of the lvr launcher followed by the configuration text\n"
    "and the application's JAR. Whoever runs it gets the Java application; the file is also a JAR that\n"
    "ZIP tools and the Java runtime read as it is.\n"
    "\n"
    "Options:\n"
    "  -l, --launcher FILE  the lvr launcher as built (for the platform the application runs on)\n"
    "      --arch ARCH      instead of --launcher: the launcher for ARCH (i386, x86_64, aarch64 or armhf)\n"
    "                       that came with lvr-pack, ../lib/lvr/ARCH/lvr from its own directory (in a\n"
    "                       build tree: ../../ARCH/lvr from build/x86_64/tools)\n"
    "  -j, --jar FILE       the application's JAR (no ZIP64); its manifest's Main-Class becomes the\n"
    "                       main class when the configuration has no mainclass line, its Add-Opens,\n"
    "                       Add-Exports and Enable-Native-Access become option lines before the\n"
    "                       configuration's own, its SplashScreen-Image a splashimage line\n"
    "  -c, --config FILE    the configuration text to embed, in UTF-8 (with or without byte-order mark)\n"
    "                       or in the encoding of the locale the application runs in; default: none\n"
    "      --comment FILE   the archive comment to put after the JAR, at most 51200 bytes; default:\n"
    "                       the JAR's own comment\n"
    "  -o, --output FILE    the application executable to write (mode 0755); an existing file is\n"
    "                       replaced, a missing directory made (as are those of --deb, --rpm, --tar)\n"
    "      --add-launcher NAME=CFG   one more command beside the output, DIR/NAME, with the configuration\n"
    "                       CFG: an executable of its own whose class path starts with the output (the\n"
    "                       one copy of the JAR) and the main configuration's classpath and libs, then\n"
    "                       its own; its mainclass, options, argv, errordialog and cds=auto (its own\n"
    "                       class-data archive) are its own. Repeatable; packages install /usr/bin/NAME\n"
    "      --tar FILE.tar.gz   also write the application directory (commands, JAR, libraries, runtime,\n"
    "                       class data) as one archive with the top directory NAME/, which any user\n"
    "                       unpacks and runs anywhere without root\n"
    "  -i, --inspect FILE   print the layout of an application executable, its configuration text and\n"
    "                       where its users' per-user file is\n"
    "  -h, --help           print this help and exit\n"
    "  -V, --version        print the version and exit\n"
    "\n"
    "Bundling a Java runtime (the application then needs no installed Java):\n"
    "      --runtime JDK    also write DIR/jre, a runtime linked by JDK's jlink from JDK's modules: those\n"
    "                       jdeps finds the JAR and its classpath and libs entries need; JDK is a JDK home\n"
    "                       of the launcher's architecture (Debian: openjdk-17-jdk-headless[:i386],\n"
    "                       [:arm64], [:armhf])\n"
    "      --add-modules M,...  modules to link as well (found only through services or reflection)\n"
    "      --vm NAME        the one VM to link (server, client or minimal); default: the configuration's\n"
    "                       vm= when the JDK has it, else server\n"
    "      --jlink-jdk DIR  run jdeps and jlink of this JDK instead of JDK's own (same version; for a JDK\n"
    "                       of another architecture whose programs this machine cannot run)\n"
    "\n"
    "Packages (package and command NAME, the application in /opt/NAME/, /usr/bin/NAME a link to it;\n"
    "with --runtime they carry that runtime, without it they depend on the distribution's Java, as new\n"
    "as minjre or the JAR's class files ask, the full runtime when the classes use AWT or Swing):\n"
    "      --deb FILE       write a Debian package\n"
    "      --rpm FILE       write an RPM package (rpmbuild), and beside it NAME.rpmlintrc, rpmlint's\n"
    "                       filters for what the package does on purpose\n"
    "      --version V      with --deb or --rpm, the package version, [EPOCH:]VERSION[-REVISION]\n"
    "                       (RPM: Epoch, Version and Release; otherwise: print lvr-pack's version)\n"
    "      --maintainer TEXT   the package's maintainer, \"Name <user@example.org>\" (required; RPM: Packager)\n"
    "      --copyright FILE    the application's copyright and licence (required): the start of\n"
    "                       /usr/share/doc/NAME/copyright, which also names the bundled runtime's terms\n"
    "                       (RPM: /usr/share/licenses/NAME/COPYRIGHT)\n"
    "      --license SPDX   the licence as an SPDX expression, \"MIT\", \"Apache-2.0 OR MIT\" (required for\n"
    "                       --rpm, its License field; also named in the copyright file)\n"
    "      --description TEXT  the package's one-line description (and the menu entry's comment)\n"
    "      --cds-run ARGS   with --runtime and cds=auto: the class-data archive the application ships\n"
    "                       with holds the classes a training run with these arguments (split as\n"
    "                       argv= lines are: blanks separate, \"...\" groups, \\ escapes) loads; a run\n"
    "                       that does not exit with 0 is an error; without it, every class of the JAR\n"
    "                       and its libraries (written: DIR/NAME.jsa, .seal, .classlist; a package of a\n"
    "                       runtime before Java 25 makes the archive when it is installed, as does a\n"
    "                       package without --runtime, for the runtime it finds then); with a runtime\n"
    "                       that has the ahead-of-time cache, the training run makes DIR/NAME.aot\n"
    "                       instead (its classes linked, with the run's method profiles)\n"
    "      --cds-run-may-fail  take the training run's classes even when it exits with another status\n"
    "\n"
    "A desktop application's menu entry, with --deb or --rpm:\n"
    "      --desktop        install /usr/share/applications/NAME.desktop, starting /usr/bin/NAME, and put\n"
    "                       errordialog=true into the configuration unless it sets errordialog\n"
    "      --title TEXT     the name the menu shows (default: NAME)\n"
    "      --categories LIST   the menu categories, \"Main;Additional;\" as the desktop menu standard\n"
    "                       names them (default: Utility;)\n"
    "      --mime-types LIST   the MIME types the application opens, \"text/x-foo;x-scheme-handler/foo;\"\n"
    "      --icon FILE      the menu's icon: a square PNG (16, 22, 24, 32, 36, 48, 64, 72, 96, 128, 192, 256\n"
    "                       or 512 pixels) or an SVG, installed in the hicolor icon theme as NAME\n"
    "      --add-launcher-desktop NAME[=TITLE]   a menu entry for the added command NAME as well,\n"
    "                       NAME.desktop, titled TITLE (default: NAME), with the package's icon\n"
    "                       and categories\n"
    "      --file-type EXT=MIME[=DESCRIPTION]   with --desktop, a file type of the application's own:\n"
    "                       the package installs its definition (/usr/share/mime/packages/NAME.xml:\n"
    "                       *.EXT is MIME, named DESCRIPTION, default \"TITLE file\"), and the entry\n"
    "                       opens it, as the type's handler. Repeatable\n"
    "                       Every menu entry has StartupWMClass, the class the runtime gives the\n"
    "                       command's windows (its main class, \".\" made \"-\")\n"
    "\n"
    "A server application's service, with --deb or --rpm:\n"
    "      --service        install the systemd unit /usr/lib/systemd/system/NAME.service, which runs\n"
    "                       /opt/NAME/NAME as the system user NAME (made by the package), restarts it\n"
    "                       when it fails, confines it (NoNewPrivileges, ProtectSystem=strict,\n"
    "                       ProtectHome, PrivateTmp) and gives it /var/lib/NAME for its data; lvr turns\n"
    "                       the SIGTERM that stops it into System.exit(0). Enabled and started as\n"
    "                       Debian's packages do it, enabled as the presets say on RPM systems\n"
    "\n"
    "Exit status: 0 on success, 1 when the inputs cannot make an application (or FILE is none), 2 for\n"
    "a wrong command line.\n";

// What one call of Pack works from. main fills one from the command line, and each staged or added
// command gets a changed copy, so the original keeps the real output name and the main
// configuration's path.
struct COptions {
    // An empty string means the option was not given. arch is turned into a launcher path by main
    // before packing starts, so Pack reads launcher alone and never looks at arch.
    std::string launcher, arch, jar, config, comment, output, inspect;
    // Kept apart from the paths because being given matters on its own: with haveComment set, Pack
    // does not fall back to the JAR's comment, so an empty comment file yields an application
    // without any comment.
    bool haveConfig = false, haveComment = false;
    // The runtime, package, menu and service options, filled by TakeBundleOption during parsing.
    // Pack itself reads only its desktop flag, and only for the main command.
    CBundleOptions bundle;
    /// Set for an added command: the main command, whose executable its class path starts with, and
    /// the main configuration's text. Its own archive is empty.
    const CAddedCommand* added = nullptr;
    // Read by Pack only while added is set. mainName is the final file name of the main executable
    // without its directory, not the temporary name it may be packed under.
    std::string mainName, mainConfig;
};

// Returns the exit status, so main can report and leave in one return statement. It is for
// mistakes in the command line itself; input files that cannot be used are thrown as CPackError
// and end with 1.
int UsageError(const std::string& message) {
    fprintf(stderr, "lvr-pack: %s\nTry 'lvr-pack --help' for more information.\n", message.c_str());
    return 2;
}

// Goes to stderr like the errors, which keeps remarks and warnings out of what is printed to
// stdout. The run continues after it.
void Note(const std::string& message) { fprintf(stderr, "lvr-pack: %s\n", message.c_str()); }

// The loop variable is unsigned on purpose: where plain char is signed, bytes from 0x80 up would
// be negative and the comparison would never hold. An empty string counts as ASCII.
bool IsAscii(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// Gives the configuration a mainclass line from the manifest when it has none of its own: the
// launcher reads the main class from the embedded configuration only, so without it the
// application could never start.
void AddMainClass(std::string& config, const COptions& options, const std::string& mainClass) {
    // A line of the configuration's own wins over the manifest and leaves the text untouched. For
    // an added command, config is already the combined text from AddedCommandConfiguration.
    if (FindSetting(config, "mainclass")) return;
    std::string source = options.haveConfig ? options.config : "the configuration";
    // mainClass is empty both when the JAR has no manifest and when its manifest names no class,
    // so one message covers the two cases. It names the configuration file only when there is one.
    if (mainClass.empty())
        throw CPackError((options.haveConfig ? options.config + " has no mainclass line" : "no --config given") +
                         " and the manifest of " + options.jar +
                         " names no Main-Class; add a line mainclass=<the main class> to the configuration");
    // std::string carries a zero byte along without complaint, so it has to be looked for
    // explicitly before the name becomes part of the configuration text.
    if (mainClass.find('\0') != std::string::npos)
        throw CPackError("the Main-Class in the manifest of " + options.jar +
                         " contains a zero byte; add a mainclass line to the configuration");
    // compare looks at no more bytes than config has, so a text shorter than three bytes, or an
    // empty one, simply compares unequal and counts as unmarked.
    bool marked = config.compare(0, 3, "\xEF\xBB\xBF") == 0;
    // A mark may be put in front of a pure ASCII text because its bytes mean the same in UTF-8. A
    // text with other bytes may be in a local encoding, where a mark would change how they are
    // read, so that one is left as it is and only a warning is given.
    if (!IsAscii(mainClass) && !marked) {
        // The manifest is UTF-8, an unmarked configuration is read in the local encoding.
        if (IsAscii(config))
            config.insert(0, "\xEF\xBB\xBF");
        else
            Note("warning: " + source +
                 " has no UTF-8 byte-order mark, so the launcher reads it in the local "
                 "encoding, but the Main-Class taken from the manifest is UTF-8");
    }
    // Without the line end, a last line argv=x would become argv=xmainclass=App and both settings
    // would be lost. A final carriage return counts as a line end too. If the text was empty and
    // has just received the byte-order mark, the mark gets a line to itself and mainclass starts
    // on the next.
    if (!config.empty() && config.back() != '\n' && config.back() != '\r') config += '\n';
    config += "mainclass=" + mainClass + "\n";
    Note("no mainclass line in " + source + "; using the Main-Class of " + options.jar + "'s manifest: " + mainClass);
}

// The manifest, or empty when there is none. One that cannot be read stops packing only when the
// main class must come from it; otherwise what else it asks for is lost, and that is said.
std::string ReadManifest(const std::string& config, const CZipArchive& zip) {
    // config is needed only to judge how bad a failure is, so this has to run before AddMainClass
    // puts a mainclass line into it; afterwards every failure would look harmless.
    try {
        return zip.ManifestText();
    } catch (const CPackError& e) {
        if (!FindSetting(config, "mainclass"))
            throw CPackError(std::string(e.what()) + "; name the main class with a mainclass line");
        Note(std::string("warning: ") + e.what() +
             "; nothing of the manifest is carried (Add-Opens, Add-Exports, Enable-Native-Access, "
             "SplashScreen-Image)");
        // An empty manifest flows through the later steps like a missing one: it yields no main
        // class and no plan entries. AddMainClass does not throw over it, since a mainclass line
        // is known to be present here.
        return std::string();
    }
}

// Builds one executable in the order launcher image, configuration, configuration length,
// integrity field, archive, comment. The configuration has to be complete before the sizes are
// added up, because the archive's offsets depend on its length. The checks made here come before
// the output is opened, so inputs they refuse do not touch it.
void Pack(const COptions& options) {
    CInputFile launcher(options.launcher, "launcher");
    // Must stay alive until the end of the function: zip keeps a reference to it, and the entries'
    // data is copied from it only while the output is written.
    CInputFile jar(options.jar, "JAR");
    // The launcher, configuration and comment are read whole: sizes no application can hold are refused first.
    if (launcher.Size() > kMaxFileSize)
        throw CPackError("the launcher " + options.launcher + " is 2 GiB or larger; give lvr-pack the lvr launcher");
    std::string config;
    if (options.haveConfig) {
        CInputFile file(options.config, "configuration");
        if (file.Size() > kMaxFileSize) throw CPackError("the configuration " + options.config + " is 2 GiB or larger");
        config = file.ReadAll();
        CheckConfiguration(config, options.config);
    }
    // CheckConfiguration has by now seen the command's own text, under its own file name. From
    // here on config is the combined text, with the main executable's name and the main
    // configuration worked in, and the steps below treat it like any other.
    if (options.added) config = AddedCommandConfiguration(options.mainName, options.mainConfig, config);
    std::string comment;
    bool haveComment = options.haveComment;
    if (haveComment) {
        CInputFile file(options.comment, "comment");
        // The size is checked before reading, so an oversized file is refused without being
        // loaded. The limit, 51200 bytes according to the help text, also keeps the length within
        // the 16 bits it gets in the end record.
        if (file.Size() > kMaxComment)
            throw CPackError("the comment " + options.comment + " is " + std::to_string(file.Size()) +
                             " bytes; the launcher finds the archive behind a comment of at most " +
                             std::to_string(kMaxComment) + " bytes");
        comment = file.ReadAll();
    }

    std::string image = launcher.ReadAll();
    // Only the position is looked up now, since the archive's length is not known yet; the value
    // is written into this copy of the launcher just before output. Doing it here also reports a
    // file that is no suitable launcher before the JAR is examined.
    size_t slot = FindArchiveLengthSlot(image, options.launcher);
    CZipArchive zip(jar);
    if (!haveComment) {
        comment = zip.Comment();
        // The JAR's own comment has to obey the same limit as one from --comment, because it ends
        // up in the same place. An explicit --comment skips this branch, which is why the message
        // offers it as a way out.
        if (comment.size() > kMaxComment)
            throw CPackError(options.jar + " carries a comment of " + std::to_string(comment.size()) +
                             " bytes; the launcher finds the archive behind a comment of at most " +
                             std::to_string(kMaxComment) +
                             " bytes, so "
                             "remove it (zip -z) or replace it with --comment");
    }
    std::string manifest = ReadManifest(config, zip);
    // Runs before AddManifestOptions and AddErrorDialog, which extend the same text. An added
    // command without a mainclass line takes the class from the JAR's manifest in the same way as
    // the main one.
    AddMainClass(config, options, MainClassFromManifest(manifest));
    CManifestPlan plan = PlanFromManifest(MainSection(manifest));
    // The splash screen is java -jar's, which an added command is not; its archive has no entries.
    if (options.added) plan.splashImage.clear();
    // The lookup is passed in as a function, so the check needs no knowledge of the archive. It
    // runs before the plan is turned into configuration lines, so a splash image the check refuses
    // never gets into the text.
    CheckSplashEntry(plan, [&](const std::string& name) { return zip.HasEntry(name); });
    // A later run hands its files to the handler and ends: one that is not there loses them all.
    std::string handler = CheckInstanceHandler(config, zip, options.jar);
    if (!handler.empty()) printf("lvr-pack: instancehandler=%s found in %s\n", handler.c_str(), options.jar.c_str());
    // Changes the length of config, so it has to stay above the computation of prefix.
    AddManifestOptions(config, plan);
    // An added command follows its own --add-launcher-desktop flag, not --desktop: a main
    // application with a menu entry does not give its added commands the dialog, and the reverse
    // holds too. The message appears only when AddErrorDialog reports that it changed the text.
    if (options.added ? options.added->desktop : options.bundle.desktop) {
        if (AddErrorDialog(config))
            printf("lvr-pack: for %s: errordialog=true (start-up errors are also shown in a dialog)\n",
                   options.added ? ("--add-launcher-desktop " + options.added->name).c_str() : "--desktop");
    }
    // The JAR's comment was read above for added commands as well. It is dropped before the sizes
    // are computed, so their total and their end record are those of an archive without one.
    if (options.added) comment.clear();

    // The offset at which the archive begins, and so the amount its own offsets move. With an
    // image of 300000 bytes and 120 bytes of configuration, that is 300120 plus the two fixed
    // fields. It must equal what is written before the archive below; a field added there has to
    // be counted here.
    uint64_t prefix = image.size() + config.size() + TEXT_LENGTH_SIZE + kIntegritySize;
    // Excludes the comment, which is counted separately in total. An added command's archive is
    // nothing but an end record, as its classes come from the main executable.
    uint64_t archiveSize = options.added ? kEndRecordSize : zip.ArchiveSize();
    uint64_t total = prefix + archiveSize + comment.size();
    // This bound also makes the narrowing casts below lossless: archiveSize and the
    // configuration's length are both parts of total, so neither can exceed what 32 bits hold.
    if (total > kMaxFileSize)
        throw CPackError("the application would be " + std::to_string(total) +
                         " bytes, but the launcher reads files below 2 GiB (2147483648 bytes) only; make the JAR "
                         "smaller");

    // A local header at offset 0 of the JAR is recorded at prefix, one at 5000 at prefix + 5000.
    // The comment's length goes into the end record here, so the comment must not change after
    // this. The cast loses nothing, since both sources of the comment were held to kMaxComment.
    std::string directory =
        options.added ? EmptyArchive(prefix) : zip.RebasedDirectory(prefix, (uint16_t)comment.size());
    // The end record is the last part of directory, so its final kEndRecordSize bytes followed by
    // the comment are exactly how the finished file will end.
    std::string tail = directory.substr(directory.size() - kEndRecordSize) + comment;
    // Runs the launcher's own search over that ending and expects the true length back: for a
    // 40-byte comment it must answer 40. A signature inside the comment can make it stop at the
    // wrong place and answer something else.
    if (LauncherCommentLength(tail.data(), tail.size()) != (int64_t)comment.size())
        throw CPackError(
            "the archive comment contains the bytes \"PK\" 05 06, which the launcher would take for the "
            "end of the archive; remove them from the comment");

    // prefix was computed from the image before this, so the patch may overwrite bytes but must
    // not change the image's length.
    PatchArchiveLength(image, slot, (uint32_t)archiveSize);
    char length[4];
    Set32(length, (uint32_t)config.size());
    // Opened only now, after the last check. The writes that follow must keep this order, because
    // prefix and the rebased directory describe exactly this sequence.
    COutputFile out(options.output);
    out.Write(image);
    out.Write(config);
    out.Write(length, sizeof length);
    // Filled with zeros, but counted in prefix all the same; leaving it out would put every
    // archive offset kIntegritySize bytes too far.
    out.Write(std::string(kIntegritySize, '\0'));
    // Copies from the first byte of the file rather than from the first entry, so whatever stands
    // before the entries comes along and all offsets shift by the same amount. An added command
    // has no entries to copy.
    if (!options.added) jar.CopyTo(0, zip.DirectoryStart(), out);
    // Holds the end record as well, with the comment length already set, so the comment has to
    // follow it directly.
    out.Write(directory);
    out.Write(comment);
    out.Commit(0755);
    // What the manifest gives an added command it gave the main one, and that was told.
    if (!options.added) ReportManifestPlan(plan, options.jar);
}

// The options that pack the added command as output: the main command's, with the command's own
// configuration.
COptions AddedCommandOptions(const COptions& options, const CAddedCommand& command, const std::string& output) {
    // A full copy, so the launcher, the JAR and the bundle options carry over; the assignments
    // below replace what differs for the command.
    COptions added = options;
    // Stores a pointer, not a copy: command must live as long as the returned options are in use.
    // The callers meet this by passing the result straight to Pack.
    added.added = &command;
    added.config = command.config;
    added.haveConfig = true;
    // A --comment given on the command line belongs to the main executable, whose file is the one
    // with the JAR inside.
    added.haveComment = false;
    added.output = output;
    // out/app gives app. Without a slash rfind returns npos, and npos + 1 wraps to 0, so the whole
    // name is taken. It is read from options.output and not from output, so callers must pass the
    // options with the final name; a temporary one would end up in the command's class path.
    added.mainName = options.output.substr(options.output.rfind('/') + 1);
    // Takes the main configuration as it stands in its file, without the lines Pack adds to the
    // main command's text. Without a --config, mainConfig stays empty.
    if (options.haveConfig) {
        CInputFile file(options.config, "configuration");
        added.mainConfig = file.ReadAll();
    }
    return added;
}

// Packs the application and its added commands, each under another name until all are packed, so
// that a command refused leaves the earlier executables as they were.
void PackCommands(const COptions& options, const std::vector<CAddedCommand>& commands) {
    // Appended to the full path, so each temporary file lies in the directory of its final name
    // and the rename at the end does not cross file systems.
    const std::string suffix = ".lvr-pack-app";
    // Keeps the trailing slash, out/ for out/app, so a name can be appended directly. With no
    // slash in the output it is empty and the commands go into the current directory.
    std::string dir = options.output.substr(0, options.output.rfind('/') + 1);
    // outputs and staged run in parallel: index 0 is the main executable and commands[i] is at i +
    // 1. The renaming loop relies on it.
    std::vector<std::string> outputs = {options.output};
    for (const CAddedCommand& command : commands) outputs.push_back(dir + command.name);
    std::vector<std::string> staged;
    try {
        COptions main = options;
        main.output = options.output + suffix;
        // Recorded before Pack runs, so that the clean-up also covers a file left by a Pack that
        // fails halfway.
        staged.push_back(main.output);
        Pack(main);
        for (size_t i = 0; i < commands.size(); ++i) {
            staged.push_back(outputs[i + 1] + suffix);
            Pack(AddedCommandOptions(options, commands[i], staged.back()));
        }
        // Reached only when every Pack has succeeded. rename replaces an existing target in one
        // step, so a name refers to either the old executable or the new one, never to a partly
        // written file.
        for (size_t i = 0; i < outputs.size(); ++i)
            if (rename(staged[i].c_str(), outputs[i].c_str()) != 0)
                throw CPackError("cannot create the output " + outputs[i] + ": " + ErrnoText());
    } catch (...) {
        // The result is ignored because some names may not exist, either not yet created or
        // already renamed. The bare throw below then passes the original exception on to main,
        // which chooses the exit status.
        for (const std::string& path : staged) unlink(path.c_str());
        throw;
    }
}

}  // namespace

// Parses, then checks the command line as a whole, then acts. Wrong usage returns 2 before the try
// block, thus before any directory is made or any output written.
int main(int argc, char** argv) {
    // The last column is what getopt_long returns. The letters A and C are absent from the
    // short-option string, so they exist only as long options; the kOpt ids have no case of their
    // own and reach TakeBundleOption through the default branch. Each id must be unique, as the
    // error handling finds an option's name by it.
    static const struct option longOptions[] = {
        {"launcher", required_argument, nullptr, 'l'},
        {"arch", required_argument, nullptr, 'A'},
        {"jar", required_argument, nullptr, 'j'},
        {"config", required_argument, nullptr, 'c'},
        {"comment", required_argument, nullptr, 'C'},
        {"output", required_argument, nullptr, 'o'},
        {"inspect", required_argument, nullptr, 'i'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {"runtime", required_argument, nullptr, kOptRuntime},
        {"add-modules", required_argument, nullptr, kOptAddModules},
        {"jlink-jdk", required_argument, nullptr, kOptJlinkJdk},
        {"deb", required_argument, nullptr, kOptDeb},
        {"maintainer", required_argument, nullptr, kOptMaintainer},
        {"description", required_argument, nullptr, kOptDescription},
        {"copyright", required_argument, nullptr, kOptCopyright},
        {"desktop", no_argument, nullptr, kOptDesktop},
        {"title", required_argument, nullptr, kOptTitle},
        {"categories", required_argument, nullptr, kOptCategories},
        {"mime-types", required_argument, nullptr, kOptMimeTypes},
        {"icon", required_argument, nullptr, kOptIcon},
        {"cds-run", required_argument, nullptr, kOptCdsRun},
        {"cds-run-may-fail", no_argument, nullptr, kOptCdsRunMayFail},
        {"vm", required_argument, nullptr, kOptVm},
        {"rpm", required_argument, nullptr, kOptRpm},
        {"license", required_argument, nullptr, kOptLicense},
        {"add-launcher", required_argument, nullptr, kOptAddLauncher},
        {"add-launcher-desktop", required_argument, nullptr, kOptAddLauncherDesktop},
        {"file-type", required_argument, nullptr, kOptFileType},
        {"service", no_argument, nullptr, kOptService},
        {"tar", required_argument, nullptr, kOptTar},
        {nullptr, 0, nullptr, 0}};
    COptions options;
    // Silences getopt's own messages; together with the colon that starts the short-option string,
    // which makes a missing value come back as ':' and not '?', it lets every mistake be worded
    // here.
    opterr = 0;
    int c;
    while ((c = getopt_long(argc, argv, ":l:j:c:o:i:hV", longOptions, nullptr)) != -1) {
        switch (c) {
            case 'l':
                options.launcher = optarg;
                break;
            case 'A':
                options.arch = optarg;
                if (!IsLauncherArch(options.arch))
                    return UsageError("unknown architecture " + options.arch + " for --arch (" + LauncherArchList() +
                                      ")");
                break;
            case 'j':
                options.jar = optarg;
                break;
            case 'c':
                options.config = optarg;
                options.haveConfig = true;
                break;
            case 'C':
                options.comment = optarg;
                options.haveComment = true;
                break;
            case 'o':
                options.output = optarg;
                break;
            case 'i':
                options.inspect = optarg;
                break;
            case 'h':
                fputs(kUsage, stdout);
                return 0;
            case 'V':
                // With --deb, "--version V" names the package version; alone it prints lvr-pack's.
                if (DebVersionFollows(argc, argv)) {
                    // The option is declared without an argument, so getopt leaves the value of
                    // --version 1.2 as the next element. It is taken by hand, and optind moves
                    // past it; otherwise 1.2 would later be refused as an unexpected argument.
                    if (optind >= argc) return UsageError("option --version needs a value");
                    options.bundle.debVersion = argv[optind++];
                    options.bundle.haveDebVersion = true;
                    break;
                }
                printf("lvr-pack %s\n", LVR_VERSION);
                return 0;
            case ':':
                return UsageError(std::string("option ") + argv[optind - 1] + " needs a value");
            default: {
                // Returns true when c was one of the bundle options and has been stored. getopt's
                // '?' for an error is not, and falls through to the diagnosis below.
                if (TakeBundleOption(options.bundle, c, optarg)) break;
                // getopt reports a value given to an option that takes none by the option's id, which for
                // the long-only options is no character at all; an unknown short option by its character,
                // which is no option's id that takes no value (those are -h and -V, always known).
                const struct option* valued = nullptr;
                // optopt is 0 for an unknown long option, which skips the search and leads to the
                // last message. For --desktop=x it holds the id of desktop, which is found here
                // and named in the message.
                for (const struct option* o = longOptions; o->name && optopt; ++o)
                    if (o->has_arg == no_argument && o->val == optopt) valued = o;
                // --version=1.2 arrives as an error, because the option is declared without a
                // value, yet it is valid with --deb or --rpm.
                if (valued && valued->val == 'V') {
                    if (!DebVersionFollows(argc, argv))
                        return UsageError("option --version takes a value only with --deb or --rpm");
                    const char* arg = argv[optind - 1];
                    // getopt reports this error only for an argument containing an equals sign, so
                    // strchr finds one. Searching for it instead of skipping a fixed length also
                    // handles a shortened spelling such as --vers=1.2.
                    options.bundle.debVersion = strchr(arg, '=') + 1;
                    options.bundle.haveDebVersion = true;
                    break;
                }
                if (valued) return UsageError(std::string("option --") + valued->name + " takes no value");
                if (optopt) return UsageError(std::string("unknown option -") + (char)optopt);
                return UsageError(std::string("unknown option ") + argv[optind - 1]);
            }
        }
    }
    if (optind < argc) return UsageError(std::string("unexpected argument ") + argv[optind]);
    // True as soon as anything other than --inspect was given, even a lone --config, so that
    // incomplete packing commands are told which option is lacking and not that there is nothing
    // to do.
    bool packing = !options.launcher.empty() || !options.arch.empty() || !options.jar.empty() || options.haveConfig ||
                   options.haveComment || !options.output.empty() || options.bundle.Any();
    if (!options.inspect.empty() && packing) return UsageError("--inspect takes no other options");
    if (options.inspect.empty()) {
        if (!packing) return UsageError("nothing to do: give --launcher (or --arch), --jar and -o, or --inspect");
        // No default architecture: the host's is rarely the one the application is for.
        if (options.launcher.empty() && options.arch.empty()) return UsageError("no --launcher or --arch given");
        if (!options.launcher.empty() && !options.arch.empty())
            return UsageError("give --launcher or --arch, not both");
        if (options.jar.empty()) return UsageError("no --jar given");
        if (options.output.empty()) return UsageError("no output given (-o FILE)");
        // Checks the bundle options against each other and the output; an empty text means no
        // objection. Done before the try block, so a bad combination ends with status 2.
        std::string problem = BundleOptionsProblem(options.bundle, options.output);
        if (!problem.empty()) return UsageError(problem);
    }
    try {
        if (!options.inspect.empty()) {
            Inspect(options.inspect);
        } else {
            // From here on only options.launcher counts, so packing works the same for --arch and
            // --launcher. It stands inside the try block so that a CPackError from the search ends
            // with status 1.
            if (!options.arch.empty()) options.launcher = FindLauncherFor(options.arch);
            // As the JDK's packaging tool does: the directories the outputs go into are made.
            CMadeDirectories made;
            // Comes before any packing, since the temporary files also go into these directories.
            // made.Keep is reached only after everything was written; an exception leaves the
            // block without it.
            made.MakeFor(options.output, "output");
            const std::pair<const std::string*, const char*> files[] = {
                {&options.bundle.deb, "package"}, {&options.bundle.rpm, "package"}, {&options.bundle.tar, "archive"}};
            for (const auto& file : files)
                if (!file.first->empty()) made.MakeFor(*file.first, file.second);
            std::string problem;
            std::vector<CAddedCommand> commands = AddedCommands(options.bundle, options.output, &problem);
            // Any one of a runtime, a package or a tar archive hands control to Bundle, which also
            // receives the plain case of added commands among its options. Otherwise a single
            // executable is packed directly, and several go through PackCommands.
            if (!options.bundle.runtime.empty() || options.bundle.Packages() || !options.bundle.tar.empty()) {
                // Bundle decides where executables go and calls back for each: a null command
                // stands for the main application. Both branches start from the unchanged options,
                // so an added command still learns the main executable's final name even when
                // output is a temporary path.
                Bundle(options.bundle, options.launcher, options.jar, options.haveConfig ? options.config : "",
                       options.output, [&](const std::string& output, const CAddedCommand* command) {
                           if (command) {
                               Pack(AddedCommandOptions(options, *command, output));
                           } else {
                               COptions staged = options;
                               staged.output = output;
                               Pack(staged);
                           }
                       });
            } else if (commands.empty()) {
                Pack(options);
            } else {
                PackCommands(options, commands);
            }
            made.Keep();
        }
    } catch (const CPackError& e) {
        // stdout may still hold buffered progress lines; flushing it first makes them appear
        // before the error when both streams go to the same place.
        fflush(stdout);
        fprintf(stderr, "lvr-pack: %s\n", e.what());
        return 1;
    } catch (const std::exception& e) {
        fprintf(stderr, "lvr-pack: %s\n", e.what());
        return 1;
    }
    return 0;
}
