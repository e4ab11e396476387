import java.util.ArrayList;
import java.util.Comparator;
import java.util.List;

// The application of the class-data sharing tests: a few library classes and a lambda, output on both
// streams, and "exit" ends it through System.exit(3). It never prints anything that depends on whether
// an archive was mapped, so its output is the same with and without one. CDS_PROBE_AT_END, when set, is
// a shell command run before main returns: a test's way to change the cache while a run records.
public class CdsProbe {
    public static void main(String[] args) throws Exception {
        List<String> words = new ArrayList<>(List.of(args));
        words.sort(Comparator.reverseOrder());
        Runnable report = () -> System.out.println("words " + String.join(",", words));
        report.run();
        System.err.println("done on stderr");
        String atEnd = System.getenv("CDS_PROBE_AT_END");
        if (atEnd != null) new ProcessBuilder("/bin/sh", "-c", atEnd).inheritIO().start().waitFor();
        if (words.contains("exit")) System.exit(3);
    }
}
