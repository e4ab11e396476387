// The application of the class-path coverage test. Its main class is packed alone; each class named on
// the command line lies in a JAR of its own that reaches the class path in another way. It prints the
// class path it sees and what each class says, never anything that depends on an archive.
public class CdsLayers {
    public static void main(String[] args) throws Exception {
        System.out.println("class path " + System.getProperty("java.class.path"));
        for (String name : args) System.out.println(Class.forName(name).getDeclaredConstructor().newInstance());
    }
}

class CdsLayerClasspath {
    public String toString() { return "named by classpath="; }
}

class CdsLayerLibs {
    public String toString() { return "found below libs="; }
}

class CdsLayerExeRelative {
    public String toString() { return "named by the executable's manifest, relative"; }
}

class CdsLayerExeAbsolute {
    public String toString() { return "named by the executable's manifest, absolute"; }
}

class CdsLayerLibrary {
    public String toString() { return "named by a library's manifest"; }
}

class CdsLayerNested {
    public String toString() { return "named by the manifest of a JAR a manifest names"; }
}

class CdsLayerEnvironment {
    public String toString() { return "named by CLASSPATH"; }
}
