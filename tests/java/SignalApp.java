import java.security.Permission;

// Waits for the signal test to signal it. Prints "ready" once it is waiting and "hook ran" from its
// shutdown hook; main returns ("main returns") when its standard input ends. Modes: wait; refuse
// (System.exit throws); linger (main returns at once, a non-daemon thread keeps the runtime up and
// says "ready" once main has gone).
@SuppressWarnings("removal")
public class SignalApp {
    static void say(String line) {
        System.out.println(line);
        System.out.flush();
    }

    public static void main(String[] args) throws Exception {
        String mode = args.length > 0 ? args[0] : "wait";
        Runtime.getRuntime().addShutdownHook(new Thread(() -> say("hook ran")));
        if (mode.equals("refuse")) {
            System.setSecurityManager(new SecurityManager() {
                @Override
                public void checkPermission(Permission p) {}

                @Override
                public void checkPermission(Permission p, Object context) {}

                @Override
                public void checkExit(int status) {
                    say("exit refused " + status);
                    throw new SecurityException("exit refused");
                }
            });
        }
        if (mode.equals("linger")) {
            Thread t = new Thread(() -> {
                try {
                    Thread.sleep(1000);
                    say("ready");
                    Thread.sleep(60000);
                } catch (InterruptedException e) {
                }
                say("linger timed out");
            });
            t.start();
            return;
        }
        say("ready");
        while (System.in.read() >= 0) {
        }
        say("main returns");
    }
}
