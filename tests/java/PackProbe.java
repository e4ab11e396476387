// Loaded by the pack tests from a packed application executable given as the class path.
public class PackProbe {
    public static void main(String[] args) throws Exception {
        String where = PackProbe.class.getProtectionDomain().getCodeSource().getLocation().getPath();
        try (java.io.InputStream in = PackProbe.class.getResourceAsStream("/PackProbe.class")) {
            System.out.println("PackProbe loaded from " + where + ", " + in.readAllBytes().length + " bytes"
                    + (args.length > 0 ? ", args " + String.join(" ", args) : ""));
        }
    }
}
