// Bundles: Hello packed with lvr-pack --runtime from the target's JDK, started where it was packed,
// against java -cp of the installed JDK; and its size against java.base as jlink links it alone.
#include <dirent.h>
#include <sys/stat.h>

#include "bench/driver/bench.h"

namespace lvrbench {

namespace {

// Sums file lengths, not disk blocks. lstat keeps links from being followed, so they count as 0
// and cannot lead the recursion in a circle; a path that cannot be read counts as 0 too.
long long TreeSize(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return 0;
    if (S_ISREG(st.st_mode)) return (long long)st.st_size;
    if (!S_ISDIR(st.st_mode)) return 0;
    long long total = 0;
    if (DIR* d = opendir(path.c_str())) {
        while (struct dirent* e = readdir(d)) {
            std::string name = e->d_name;
            // Without this test the recursion would enter the same directory again and again.
            if (name != "." && name != "..") total += TreeSize(path + "/" + name);
        }
        closedir(d);
    }
    return total;
}

std::string MiB(long long bytes) { return Fmt("%.1f", (double)bytes / (1024.0 * 1024.0)); }

}  // namespace

// Times and measures one bundle for each variant, all against the same linked image.
void Bundles(const Target& t) {
    const double kLimitI386 = 40.0 * 1024 * 1024;
    // The baseline: java.base as the JDK's jlink links it with nothing else done to it (both VMs,
    // unstripped, no base archive, lib/modules stored), once per JDK.
    std::string image = opt.scratch + "/" + t.name + "-linked";
    // An image older than the JDK's release file is linked anew. The old tree goes first, since
    // jlink refuses an output directory that exists.
    if (MTime(image + "/release") < MTime(t.jre + "/release")) {
        RemoveTree(image);
        Cmd jlink = {t.jre + "/bin/jlink", "--add-modules", "java.base", "--output", image};
        std::string log = opt.scratch + "/jlink.log";
        Sample s = RunOnce(jlink, log, log);
        if (s.status != 0) Die("jlink failed:\n" + ReadText(log));
    }
    long long imageSize = TreeSize(image);
    Figure("bundle", t.name, "plain linked java.base MiB", MiB(imageSize));

    for (const auto& variant : t.variants) {
        std::string item = t.name + " " + variant;
        std::string dir = opt.scratch + "/" + t.name + "-bundle-" + variant;
        // The whole directory is measured below, so nothing from an earlier run may stay in it.
        RemoveTree(dir);
        MakeDirs(dir);
        // The configuration and the log lie beside the directory, not in it, and so do not add to
        // the bundle's size.
        std::string cfg = dir + ".cfg";
        WriteText(cfg, "mainclass=BenchHello\n");
        std::string log = dir + ".pack-log";
        Cmd pack = {opt.pack,    "--launcher", Lvr(t), "--config", cfg,  "--jar",       AppJar(t),
                    "--runtime", t.jre,        "--vm", variant,    "-o", dir + "/hello"};
        Sample packed = RunOnce(pack, log, log);
        if (packed.status != 0) Die("lvr-pack --runtime failed:\n" + ReadText(log));
        Cmd bundled = {dir + "/hello"};
        Cmd java = {t.jre + "/bin/java", "-" + variant, "-cp", AppJar(t), "BenchHello"};
        Check(bundled, 0, "Hello\n", "");
        Check(java, 0, "Hello\n", "");
        auto s = Interleave({bundled, java}, opt.runs);
        // While the verdict is undecided, up to three more batches are added, without warm-up:
        // with 41 runs, at most 164 samples for each command. Both lists grow by the same batch,
        // so samples with the same index still belong together.
        for (int more = 0; more < 3 && Judge(PairedStats(s[0], s[1]), 1.00, false) == UNDECIDED; ++more) {
            auto extra = Interleave({bundled, java}, opt.runs, 0);
            for (size_t i = 0; i < s.size(); ++i) s[i].insert(s[i].end(), extra[i].begin(), extra[i].end());
        }
        Figure("bundle", item, "bundled ms (median)", Fmt("%.2f", Median(Times(s[0]))));
        Figure("bundle", item, "java -cp ms (median)", Fmt("%.2f", Median(Times(s[1]))));
        RatioVerdict("bundle", item, "bundled / java -cp", PairedStats(s[0], s[1]), "<= 1.00", 1.00, false);

        long long size = TreeSize(dir);
        Figure("bundle", item, "bundle MiB", MiB(size));
        // Compared in bytes, and an equal size does not meet the target.
        Verdict("bundle", item, "bundle / plain linked", Fmt("%.3f", (double)size / (double)imageSize), "< 1.00",
                size < imageSize);
        // Only the target named i386 has this limit. The bytes decide, not the rounded text:
        // 41950000 bytes are shown as 40.0 but miss the limit of 41943040.
        if (t.name == "i386") Verdict("bundle", item, "bundle MiB", MiB(size), "<= 40.0", (double)size <= kLimitI386);
    }
}

}  // namespace lvrbench
