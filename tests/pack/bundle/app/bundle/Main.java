package bundle;

import java.util.logging.Logger;

// Prints where its runtime lives and uses one module through each way lvr-pack finds modules: the
// JAR's own classes, its versioned classes, and a libs JAR and a classpath JAR that the JAR reaches
// only by reflection, so that jdeps sees them only when it is given them.
public class Main {
    public static void main(String[] args) throws Exception {
        Logger.getLogger("bundle").fine("started");
        System.out.println("home=" + System.getProperty("java.home"));
        System.out.println("versioned=" + Feature.module());
        System.out.println("libs=" + call("dep.Sql"));
        System.out.println("classpath=" + call("cp.Management"));
        for (String name : new String[] {"jdk.zipfs", "java.desktop"})
            System.out.println(name + "=" + ModuleLayer.boot().findModule(name).isPresent());
        System.out.println("args=" + String.join(" ", args));
    }

    private static Object call(String className) throws Exception {
        return Class.forName(className).getMethod("module").invoke(null);
    }
}
