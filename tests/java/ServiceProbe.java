import java.io.File;
import java.nio.file.Files;
import java.nio.file.Path;

// A service as systemd would run it: says who runs it, where, and with which cache; writes "ready"
// into its working directory once up (which proves it may write there), then runs until it is
// stopped, when its shutdown hook says "stopping".
public class ServiceProbe {
    public static void main(String[] args) throws Exception {
        Runtime.getRuntime().addShutdownHook(new Thread(() -> {
            System.out.println("stopping");
            System.out.flush();
        }));
        System.out.println("user=" + System.getProperty("user.name"));
        System.out.println("home=" + System.getProperty("user.home"));
        System.out.println("cwd=" + new File(".").getCanonicalPath());
        System.out.println("cache=" + System.getenv("XDG_CACHE_HOME"));
        System.out.flush();
        Files.writeString(Path.of("ready"), "ready\n");
        Thread.sleep(120000);
        System.out.println("not stopped");
    }
}
