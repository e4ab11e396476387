package bundle;

public class Feature {
    public static String module() {
        return java.net.http.HttpClient.class.getModule().getName();
    }
}
