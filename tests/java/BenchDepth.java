// The benchmark's recursion: prints how deep main's thread can call before its stack runs out. The
// benchmark keeps down() interpreted (-XX:CompileCommand=exclude), since the frames of compiled code
// differ in size from run to run with the compiler's decisions; the deepest of a few rounds.
public class BenchDepth {
    static int depth;

    static void down() {
        ++depth;
        down();
    }

    public static void main(String[] args) {
        int deepest = 0;
        for (int round = 0; round < 3; ++round) {
            depth = 0;
            try {
                down();
            } catch (StackOverflowError e) {
                deepest = Math.max(deepest, depth);
            }
        }
        System.out.println(deepest);
    }
}
