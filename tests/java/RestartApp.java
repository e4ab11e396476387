import java.io.FileOutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;

// The restart tests' application. Each start appends one line to the file named by RESTART_RECORD:
// its process id, working directory, RESTART_ENV, RESTART_EXPORTED, whether LVR_RESTART_TIMES is
// visible, how many descriptors are open, what descriptor RESTART_FD leads to, then its arguments,
// tab-separated. The first argument says what it does then:
//   once     sets lvr.restart.arguments (to RESTART_ARGUMENTS) and ends with System.exit(23) on the
//            first start only
//   keep     ends with System.exit(23) on the first start only, without the property
//   always   ends with System.exit(23) on every start
//   halt     ends with Runtime.halt(23) on the first start only: no shutdown hook runs
//   leak     on the first start opens the file RESTART_LEAK without close-on-exec, through the native
//            library RESTART_NATIVE, then ends with System.exit(23)
// Its shutdown hook appends "hook". Any other first argument just returns.
public class RestartApp {
    static native int openPlain(String path);

    static void append(String line) throws Exception {
        try (FileOutputStream out = new FileOutputStream(System.getenv("RESTART_RECORD"), true)) {
            out.write((line + "\n").getBytes(StandardCharsets.UTF_8));
        }
    }

    public static void main(String[] args) throws Exception {
        Path record = Path.of(System.getenv("RESTART_RECORD"));
        boolean first = !Files.exists(record);
        StringBuilder line = new StringBuilder("start\t").append(ProcessHandle.current().pid());
        line.append('\t').append(System.getProperty("user.dir"));
        line.append('\t').append(System.getenv("RESTART_ENV"));
        line.append('\t').append(System.getenv("RESTART_EXPORTED"));
        line.append('\t').append(System.getenv("LVR_RESTART_TIMES") == null ? "unseen" : "seen");
        String[] fds = new java.io.File("/proc/self/fd").list();
        line.append('\t').append(fds == null ? -1 : fds.length);
        String fd = System.getenv("RESTART_FD");
        line.append('\t').append(fd == null ? "-" : Files.readSymbolicLink(Path.of("/proc/self/fd/" + fd)).toString());
        for (String a : args) line.append('\t').append(a);
        append(line.toString());
        Runtime.getRuntime().addShutdownHook(new Thread(() -> {
            try {
                append("hook");
            } catch (Exception e) {
                throw new RuntimeException(e);
            }
        }));
        String mode = args.length > 0 ? args[0] : "";
        if (mode.equals("once") && first) {
            System.setProperty("lvr.restart.arguments", System.getenv("RESTART_ARGUMENTS"));
            System.exit(23);
        }
        if (mode.equals("keep") && first) System.exit(23);
        if (mode.equals("halt") && first) Runtime.getRuntime().halt(23);
        if (mode.equals("leak") && first) {
            System.load(System.getenv("RESTART_NATIVE"));
            if (openPlain(System.getenv("RESTART_LEAK")) < 0) throw new IllegalStateException("not opened");
            System.exit(23);
        }
        if (mode.equals("always")) System.exit(23);
    }
}
