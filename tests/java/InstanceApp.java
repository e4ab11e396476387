import java.io.FileOutputStream;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;

// The single-instance tests' application. Every start of main and every call of the handler appends
// one line to the file named by INSTANCE_RECORD: "main" or "call", the working directory, then the
// arguments, separated by tabs (tab, line feed and backslash escaped). main prints "ready" and returns
// when its standard input ends. The handler throws when the last argument is "throw" and, for "block",
// waits until the file INSTANCE_RECORD.go exists.
public class InstanceApp {
    static synchronized void record(String kind, String directory, String[] args) throws IOException {
        StringBuilder line = new StringBuilder(kind).append('\t').append(escape(directory));
        for (String a : args) line.append('\t').append(escape(a));
        line.append('\n');
        try (FileOutputStream out = new FileOutputStream(System.getenv("INSTANCE_RECORD"), true)) {
            out.write(line.toString().getBytes(StandardCharsets.UTF_8));
        }
    }

    static String escape(String s) {
        return s.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n");
    }

    public static void main(String[] args) throws Exception {
        record("main", System.getProperty("user.dir"), args);
        System.out.println("ready");
        System.out.flush();
        while (System.in.read() >= 0) {
        }
    }

    public static void handle(String workingDirectory, String[] args) throws Exception {
        String last = args.length > 0 ? args[args.length - 1] : "";
        if (last.equals("throw")) throw new IllegalStateException("the handler refuses");
        if (last.equals("block")) {
            Path go = Path.of(System.getenv("INSTANCE_RECORD") + ".go");
            for (int i = 0; i < 6000 && !java.nio.file.Files.exists(go); ++i) Thread.sleep(10);
        }
        record("call", workingDirectory, args);
    }

    // For lvr-pack's check of the handler: the signature it takes in a nested class, and what it
    // refuses. The constants put eight-byte entries into the constant pool, which take two slots.
    public static class Files {
        public static void open(String workingDirectory, String[] args) {}
    }

    static final long STAMP = 1234567890123L;
    static final double RATIO = 2.5;

    public static void wrongSignature(String[] args) {}

    static void notPublic(String workingDirectory, String[] args) {}

    public void notStatic(String workingDirectory, String[] args) {}
}
