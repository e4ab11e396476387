package bundle;

// The base version; a runtime of version 17 or later loads the one in META-INF/versions/17.
public class Feature {
    public static String module() {
        return "base";
    }
}
