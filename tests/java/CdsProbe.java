import java.lang.management.ManagementFactory;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.List;

// The application of the class-data sharing tests: a few library classes and a lambda, output on both
// streams, and "exit" ends it through System.exit(3). It never prints anything that depends on whether
// an archive was mapped, so its output is the same with and without one. CDS_PROBE_AT_END, when set, is
// a shell command run before main returns: a test's way to change the cache while a run records.
// "relaunch" starts it once more as applications that restart themselves do: the same runtime with the
// options this one was started with (its input arguments), and tells on stderr what that one printed.
public class CdsProbe {
    public static void main(String[] args) throws Exception {
        List<String> words = new ArrayList<>(List.of(args));
        words.sort(Comparator.reverseOrder());
        Runnable report = () -> System.out.println("words " + String.join(",", words));
        report.run();
        System.err.println("done on stderr");
        if (words.contains("relaunch")) relaunch();
        String atEnd = System.getenv("CDS_PROBE_AT_END");
        if (atEnd != null) new ProcessBuilder("/bin/sh", "-c", atEnd).inheritIO().start().waitFor();
        if (words.contains("exit")) System.exit(3);
    }

    static void relaunch() throws Exception {
        List<String> command = new ArrayList<>();
        command.add(Path.of(System.getProperty("java.home"), "bin", "java").toString());
        command.addAll(ManagementFactory.getRuntimeMXBean().getInputArguments());
        command.add("-cp");
        command.add(System.getProperty("java.class.path"));
        command.add("CdsProbe");
        command.add("child");
        Process child = new ProcessBuilder(command).redirectErrorStream(true).start();
        String said = new String(child.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        System.err.println("child said: " + said.replace("\n", "|") + " status " + child.waitFor());
    }
}
