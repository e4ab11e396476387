// A class the launcher can load but not start: it has no main(String[]).
public class LaunchNoMain {
    public static void main() {}
}
