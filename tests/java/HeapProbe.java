// The heap the VM was given, its input options, one "t." property and one "LT_" variable, and the
// arguments of main: what a user's own settings change.
import java.lang.management.ManagementFactory;

public class HeapProbe {
    public static void main(String[] args) {
        System.out.println("heap.max.mib=" + Runtime.getRuntime().maxMemory() / (1024 * 1024));
        for (String option : ManagementFactory.getRuntimeMXBean().getInputArguments())
            System.out.println("input=" + option);
        System.out.println("t.who=" + System.getProperty("t.who"));
        System.out.println("LT_WHO=" + System.getenv("LT_WHO"));
        System.out.println("args=" + String.join(" ", args));
    }
}
