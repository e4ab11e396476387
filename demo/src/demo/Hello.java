package demo;

/** The demo application: shows what the launcher hands a Java program. */
public final class Hello {
    public static void main(String[] args) {
        String who = args.length > 0 ? String.join(" ", args) : "nobody";
        System.out.println("Hello, " + who + "!");
        System.out.println("  java.version      = " + System.getProperty("java.version"));
        System.out.println("  java.vm.name      = " + System.getProperty("java.vm.name"));
        System.out.println("  lvr.app.path      = " + System.getProperty("lvr.app.path"));
        System.out.println("  application.home  = " + System.getProperty("application.home"));
        System.out.println("  demo.greeting     = " + System.getProperty("demo.greeting"));
        System.out.println("  max heap (MiB)    = " + Runtime.getRuntime().maxMemory() / (1024 * 1024));
        System.out.println("  same process      = " + ProcessHandle.current().pid());
    }
}
