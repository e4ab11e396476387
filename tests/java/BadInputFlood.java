// Writes far more to standard output than a reader that stops after one line will take: 200,000
// lines, or as many as the first argument says.
public class BadInputFlood {
    public static void main(String[] args) {
        int lines = args.length > 0 ? Integer.parseInt(args[0]) : 200000;
        for (int i = 0; i < lines; ++i) System.out.println("line " + i);
        System.err.println("flood done, error=" + System.out.checkError());
    }
}
