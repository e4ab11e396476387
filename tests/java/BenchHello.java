// The application the start-up benchmark packs: as little Java work as a program can do.
public class BenchHello {
    public static void main(String[] args) {
        System.out.println("Hello");
    }
}
