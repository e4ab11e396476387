// Writes the sources of the benchmark's heavy application: thousands of small classes in the shapes a
// language runtime is made of (a node hierarchy, interfaces, lambdas, string building, switch-heavy
// methods, static tables), and a main class that loads and exercises every one of them, so that
// loading, linking and verifying classes is most of its start-up, as it is for the real thing.
//
//   java HeavyGen.java OUTDIR COUNT
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;

public class HeavyGen {
    public static void main(String[] args) throws IOException {
        Path out = Path.of(args[0], "heavy");
        int count = Integer.parseInt(args[1]);
        Files.createDirectories(out);
        int bases = 16;
        for (int b = 0; b < bases; ++b) {
            Files.writeString(out.resolve("Base" + b + ".java"),
                    "package heavy;\n"
                            + "public abstract class Base" + b + " implements Node {\n"
                            + "    protected final int seed;\n"
                            + "    protected Base" + b + "(int seed) { this.seed = seed; }\n"
                            + "    public abstract long eval(long x);\n"
                            + "    public String name() { return getClass().getSimpleName() + \"#\" + seed; }\n"
                            + "    protected static long mix(long x, int k) {\n"
                            + "        for (int i = 0; i < 3; ++i) x = (x * 31 + k) ^ (x >>> 7);\n"
                            + "        return x;\n"
                            + "    }\n"
                            + "}\n");
        }
        Files.writeString(out.resolve("Node.java"),
                "package heavy;\n"
                        + "public interface Node {\n"
                        + "    long eval(long x);\n"
                        + "    String name();\n"
                        + "    default long twice(long x) { return eval(eval(x)); }\n"
                        + "}\n");
        StringBuilder registry = new StringBuilder();
        registry.append("package heavy;\n")
                .append("import java.util.*;\n")
                .append("import java.util.function.*;\n")
                .append("public final class Registry {\n");
        int perChunk = 250;
        for (int c = 0; c * perChunk < count; ++c) {
            registry.append("    static void fill").append(c).append("(List<Node> nodes) {\n");
            for (int i = c * perChunk; i < Math.min(count, (c + 1) * perChunk); ++i)
                registry.append("        nodes.add(new C").append(i).append("(").append(i).append("));\n");
            registry.append("    }\n");
        }
        registry.append("    public static List<Node> all() {\n")
                .append("        List<Node> nodes = new ArrayList<>();\n");
        for (int c = 0; c * perChunk < count; ++c) registry.append("        fill").append(c).append("(nodes);\n");
        registry.append("        return nodes;\n    }\n}\n");
        Files.writeString(out.resolve("Registry.java"), registry.toString());

        for (int i = 0; i < count; ++i) {
            int b = i % bases;
            StringBuilder s = new StringBuilder();
            s.append("package heavy;\n")
                    .append("import java.util.*;\n")
                    .append("import java.util.function.*;\n")
                    .append("public final class C").append(i).append(" extends Base").append(b).append(" {\n")
                    .append("    private static final int[] TABLE = {");
            for (int k = 0; k < 8; ++k) s.append(k > 0 ? ", " : "").append((i * 7 + k * 13) % 101);
            s.append("};\n")
                    .append("    private static final Map<String, Integer> NAMES = new HashMap<>();\n")
                    .append("    static { NAMES.put(\"c").append(i).append("\", ").append(i).append("); }\n")
                    .append("    private final LongUnaryOperator step;\n")
                    .append("    public C").append(i).append("(int seed) {\n")
                    .append("        super(seed);\n")
                    .append("        step = v -> mix(v, TABLE[(int) (v & 7)] + seed);\n")
                    .append("    }\n")
                    .append("    @Override public long eval(long x) {\n")
                    .append("        switch ((int) (x & 7)) {\n");
            for (int k = 0; k < 8; ++k)
                s.append("            case ").append(k).append(": x = step.applyAsLong(x + ").append(k * i + 1)
                        .append("); break;\n");
            s.append("            default: break;\n")
                    .append("        }\n")
                    .append("        return x ^ NAMES.getOrDefault(\"c").append(i).append("\", 0);\n")
                    .append("    }\n")
                    .append("    public String describe(long x) {\n")
                    .append("        return \"C").append(i).append("(\" + seed + \", \" + eval(x) + \")\";\n")
                    .append("    }\n")
                    .append("}\n");
            Files.writeString(out.resolve("C" + i + ".java"), s.toString());
        }

        Files.writeString(out.resolve("Main.java"),
                "package heavy;\n"
                        + "import java.util.*;\n"
                        + "import java.util.stream.*;\n"
                        + "public final class Main {\n"
                        + "    public static void main(String[] args) {\n"
                        + "        List<Node> nodes = Registry.all();\n"
                        + "        long sum = 0;\n"
                        + "        for (Node n : nodes) sum += n.twice(n.name().length());\n"
                        + "        Map<Integer, Long> byLength = nodes.stream()\n"
                        + "                .collect(Collectors.groupingBy(n -> n.name().length(), TreeMap::new,"
                        + " Collectors.counting()));\n"
                        + "        String first = ((C0) nodes.get(0)).describe(1);\n"
                        + "        System.out.println(\"heavy \" + nodes.size() + \" \" + byLength.size() + \" \" +"
                        + " first.length() + \" \" + Long.toHexString(sum));\n"
                        + "    }\n"
                        + "}\n");
    }
}
