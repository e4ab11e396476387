import java.util.ArrayList;
import java.util.Comparator;
import java.util.List;

// The application of the class-data sharing tests: a few library classes and a lambda, output on both
// streams, and "exit" ends it through System.exit(3). It never prints anything that depends on whether
// an archive was mapped, so its output is the same with and without one.
public class CdsProbe {
    public static void main(String[] args) {
        List<String> words = new ArrayList<>(List.of(args));
        words.sort(Comparator.reverseOrder());
        Runnable report = () -> System.out.println("words " + String.join(",", words));
        report.run();
        System.err.println("done on stderr");
        if (words.contains("exit")) System.exit(3);
    }
}
