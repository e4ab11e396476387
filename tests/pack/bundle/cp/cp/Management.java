package cp;

public class Management {
    public static String module() {
        return java.lang.management.ManagementFactory.getRuntimeMXBean().getClass().getModule().getName();
    }
}
