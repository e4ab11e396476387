// The running instance of the benchmark's hand-over rows: main says "ready" and waits for good; the
// handler, called for every later run, does nothing more than count it.
public class BenchInstance {
    static int calls;

    public static void main(String[] args) throws Exception {
        System.out.println("ready");
        System.out.flush();
        Thread.sleep(Long.MAX_VALUE);
    }

    public static synchronized void handle(String workingDirectory, String[] args) { ++calls; }
}
