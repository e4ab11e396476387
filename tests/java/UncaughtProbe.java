import java.io.PrintStream;

// Lets an exception escape main in the ways that tell a launcher which prints it itself apart from one
// that leaves it to the runtime's uncaught-exception handling, as `java` does. The first argument picks
// the way; everything is on standard output except what the runtime prints.
public class UncaughtProbe {
    static void fail() {
        throw new IllegalStateException("escaped main", new ArithmeticException("the cause"));
    }

    static void report(String who, Thread t, Throwable e) {
        System.out.println(who + " saw " + e + " in \"" + t.getName() + "\", current thread \""
                           + Thread.currentThread().getName() + "\", alive " + t.isAlive());
    }

    public static void main(String[] args) throws Exception {
        String action = args.length > 0 ? args[0] : "";
        switch (action) {
            case "default":
                Thread.setDefaultUncaughtExceptionHandler((t, e) -> report("default handler", t, e));
                break;
            case "thread":
                // Asked before the default one; the default must not be reached.
                Thread.setDefaultUncaughtExceptionHandler((t, e) -> report("default handler", t, e));
                Thread.currentThread().setUncaughtExceptionHandler((t, e) -> report("thread's handler", t, e));
                break;
            case "exit":
                Thread.setDefaultUncaughtExceptionHandler((t, e) -> {
                    report("default handler", t, e);
                    System.exit(3);
                });
                Runtime.getRuntime().addShutdownHook(new Thread(() -> System.out.println("shutdown hook")));
                break;
            case "handler-throws":
                Thread.setDefaultUncaughtExceptionHandler((t, e) -> {
                    report("default handler", t, e);
                    throw new UnsupportedOperationException("the handler fails too");
                });
                break;
            case "stderr-replaced":
                // The runtime's own handler prints to System.err, all of it.
                System.setErr(new PrintStream(System.out, true));
                break;
            case "worker": {
                // Outlives main: the handler runs while it waits, and the VM waits for it after that.
                Thread mainThread = Thread.currentThread();
                Thread worker = new Thread(() -> {
                    try {
                        mainThread.join();
                        Thread.sleep(300);
                    } catch (InterruptedException e) {
                        return;
                    }
                    System.out.println("worker done");
                });
                worker.setDaemon(false);
                worker.start();
                Thread.setDefaultUncaughtExceptionHandler((t, e) -> {
                    report("default handler", t, e);
                    System.out.println("worker alive " + worker.isAlive());
                });
                break;
            }
            default:
                break;
        }
        System.out.println("main throws");
        fail();
    }
}
