// Has a main(String[]), but not a static one: not a valid main class.
public class JvmNoMain {
    public void main(String[] args) {
        System.out.println("instance main must not run");
    }
}
