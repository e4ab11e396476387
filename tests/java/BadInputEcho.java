// Shows what reached Java: every argument and the property "bad", as UTF-16 code units in hex.
public class BadInputEcho {
    static String units(String s) {
        if (s == null) return "null";
        StringBuilder b = new StringBuilder();
        for (int i = 0; i < s.length(); ++i) b.append(String.format("%04X ", (int) s.charAt(i)));
        return b.toString().trim();
    }

    public static void main(String[] args) {
        for (String a : args) System.out.println("arg " + units(a));
        System.out.println("property " + units(System.getProperty("bad")));
    }
}
