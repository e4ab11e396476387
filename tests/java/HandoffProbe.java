import java.io.ByteArrayOutputStream;
import java.io.InputStream;
import java.util.ArrayList;
import java.util.List;

// Loads the native probe given by -Dhandoff.lib and prints what it found, one key=value per line.
// "spawn" also starts a child process and this same executable again, both inheriting the
// environment, and prints their findings with the prefixes "child." and "second.".
public class HandoffProbe {
    static native String variableName();
    static native String report(String expandThis);

    public static void main(String[] args) throws Exception {
        System.load(System.getProperty("handoff.lib"));
        System.out.print(report(System.getProperty("handoff.expand", "%LVR_APP_PATH%|$HANDOFF_WORD|%%")));
        if (args.length > 0 && args[0].equals("spawn")) {
            String name = variableName();
            String childValue = run(List.of("/bin/sh", "-c", "printf '%s' \"${" + name + "-(unset)}\""));
            System.out.println("child.value=" + childValue);
            List<String> second = new ArrayList<>();
            second.add(System.getProperty("lvr.app.path", new java.io.File("/proc/self/exe").getCanonicalPath()));
            Process p = new ProcessBuilder(second).redirectErrorStream(true).start();
            String out = readAll(p.getInputStream());
            System.out.println("second.status=" + p.waitFor());
            for (String line : out.split("\n")) System.out.println("second." + line);
        }
        System.out.flush();
    }

    static String run(List<String> command) throws Exception {
        Process p = new ProcessBuilder(command).redirectErrorStream(true).start();
        String out = readAll(p.getInputStream());
        p.waitFor();
        return out;
    }

    static String readAll(InputStream in) throws Exception {
        ByteArrayOutputStream bytes = new ByteArrayOutputStream();
        in.transferTo(bytes);
        return bytes.toString("UTF-8");
    }
}
