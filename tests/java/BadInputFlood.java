// Writes far more to standard output than a reader that stops after one line will take.
public class BadInputFlood {
    public static void main(String[] args) {
        for (int i = 0; i < 200000; ++i) System.out.println("line " + i);
        System.err.println("flood done, error=" + System.out.checkError());
    }
}
