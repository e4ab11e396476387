import java.util.Map;
import java.util.TreeMap;

// Reports what the bridge handed over: its arguments and "probe." properties as hexadecimal code
// points, so the check does not depend on the output encoding. The first argument picks an action.
public class JvmProbe {
    static String codePoints(String s) {
        StringBuilder b = new StringBuilder();
        s.codePoints().forEach(c -> {
            if (b.length() > 0) b.append(' ');
            b.append(Integer.toHexString(c));
        });
        return b.toString();
    }

    public static void main(String[] args) throws Exception {
        System.out.println("argc=" + args.length);
        for (int i = 0; i < args.length; ++i) System.out.println("arg[" + i + "]=" + codePoints(args[i]));
        String action = args.length > 0 ? args[0] : "";
        switch (action) {
            case "props": {
                Map<String, String> found = new TreeMap<>();
                for (String name : System.getProperties().stringPropertyNames())
                    if (name.startsWith("probe.")) found.put(name, System.getProperty(name));
                for (Map.Entry<String, String> e : found.entrySet())
                    System.out.println("prop[" + codePoints(e.getKey()) + "]=" + codePoints(e.getValue()));
                break;
            }
            case "throw":
                throw new IllegalStateException("probe failure");
            case "exit":
                System.out.flush();
                System.exit(Integer.parseInt(args[1]));
                break;
            case "thread": {
                // Waits for the main thread to leave the VM, so it surely outlives main.
                Thread mainThread = Thread.currentThread();
                Thread worker = new Thread(() -> {
                    try {
                        mainThread.join();
                        Thread.sleep(300);
                    } catch (InterruptedException e) {
                        return;
                    }
                    System.out.println("thread done");
                    System.out.flush();
                });
                worker.setDaemon(false);
                worker.start();
                break;
            }
            default:
                break;
        }
        System.out.println("main done");
        System.out.flush();
    }
}
