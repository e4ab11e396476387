import java.io.BufferedReader;
import java.io.File;
import java.io.InputStreamReader;
import java.lang.management.ManagementFactory;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;

// Reports what a launch handed to the application, one "key=[value]" line each: its arguments, the
// VM's input options, the "t." properties and a few standard ones, and the "LT_" environment
// variables, and the thread main runs on. Characters outside printable ASCII are written as \\u{hex},
// so nothing depends on the output encoding. The property t.action then picks what the application
// does.
public class LaunchProbe {
    static int depth;

    static void down() {
        ++depth;
        down();
    }
    static String shown(String s) {
        if (s == null) return "(null)";
        StringBuilder b = new StringBuilder();
        s.codePoints().forEach(c -> {
            if (c >= 0x20 && c < 0x7F) b.appendCodePoint(c);
            else b.append("\\u{").append(Integer.toHexString(c)).append('}');
        });
        return b.toString();
    }

    static void put(String key, String value) { System.out.println(key + "=[" + shown(value) + "]"); }

    public static void main(String[] args) throws Exception {
        put("argc", Integer.toString(args.length));
        for (int i = 0; i < args.length; ++i) put("arg[" + i + "]", args[i]);
        List<String> input = ManagementFactory.getRuntimeMXBean().getInputArguments();
        for (int i = 0; i < input.size(); ++i) put("input[" + i + "]", input.get(i));
        Map<String, String> props = new TreeMap<>();
        for (String name : System.getProperties().stringPropertyNames())
            if (name.startsWith("t.")) props.put(name, System.getProperty(name));
        for (String name : new String[] {"java.class.path", "lvr.app.path", "application.home", "user.dir",
                                         "java.version", "sun.java.command", "sun.java.launcher"})
            props.put(name, System.getProperty(name));
        for (Map.Entry<String, String> e : props.entrySet()) put("prop[" + e.getKey() + "]", e.getValue());
        Map<String, String> env = new TreeMap<>(System.getenv());
        for (Map.Entry<String, String> e : env.entrySet())
            if (e.getKey().startsWith("LT_")) put("env[" + e.getKey() + "]", e.getValue());
        put("cwd", new File(".").getCanonicalPath());
        put("thread", Thread.currentThread().getName());
        // "<pid>/task/<tid>" of the calling thread; the process's first thread has tid == pid.
        long pid = ProcessHandle.current().pid();
        String self = Files.readSymbolicLink(Path.of("/proc/thread-self")).toString();
        put("first thread", Boolean.toString(self.equals(pid + "/task/" + pid)));
        System.out.flush();

        String action = System.getProperty("t.action", "");
        switch (action) {
            case "exit":
                System.exit(Integer.parseInt(System.getProperty("t.status", "0")));
                break;
            case "throw":
                throw new IllegalStateException("thrown by the probe");
            case "depth": {
                // How deep main can call; the deepest of a few rounds.
                int deepest = 0;
                for (int round = 0; round < 3; ++round) {
                    depth = 0;
                    try {
                        down();
                    } catch (StackOverflowError e) {
                        deepest = Math.max(deepest, depth);
                    }
                }
                put("depth", Integer.toString(deepest));
                break;
            }
            case "tools":
                put("pid", Long.toString(ProcessHandle.current().pid()));
                // Each t.tool.N is a command ("%pid" stands for this process), run while the probe lives.
                for (int n = 0; System.getProperty("t.tool." + n) != null; ++n) {
                    List<String> command = new ArrayList<>();
                    for (String word : System.getProperty("t.tool." + n).split(" "))
                        command.add(word.replace("%pid", Long.toString(ProcessHandle.current().pid())));
                    Process p = new ProcessBuilder(command).redirectErrorStream(true).start();
                    try (BufferedReader r = new BufferedReader(new InputStreamReader(p.getInputStream()))) {
                        int k = 0;
                        for (String line; (line = r.readLine()) != null; ++k) put("tool" + n + "[" + k + "]", line);
                    }
                    p.waitFor();
                }
                break;
            case "interleave":
                for (int i = 0; i < 5; ++i) {
                    System.out.println("out " + i);
                    System.out.flush();
                    System.err.println("err " + i);
                    System.err.flush();
                }
                break;
            case "fds": {
                // Which files the process holds open, for counting how often a target was opened.
                File[] fds = new File("/proc/self/fd").listFiles();
                if (fds != null)
                    for (File fd : fds) {
                        try {
                            put("fd[" + fd.getName() + "]", Files.readSymbolicLink(fd.toPath()).toString());
                        } catch (Exception ignored) {
                        }
                    }
                break;
            }
            default:
                break;
        }
    }
}
