import java.lang.instrument.Instrumentation;

// An agent in the application's own JAR: java -jar starts it through Launcher-Agent-Class
// (agentmain), a packed application through Premain-Class and -javaagent (premain).
public class ManifestAgent {
    public static void premain(String args, Instrumentation inst) {
        System.out.println("premain, instrumentation " + (inst != null));
    }

    public static void agentmain(String args, Instrumentation inst) {
        System.out.println("agentmain, instrumentation " + (inst != null));
    }
}
