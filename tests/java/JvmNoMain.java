// Has a main(String[]), but not a static one: a main class only for runtimes that take instance main
// methods (JDK 25).
public class JvmNoMain {
    public void main(String[] args) {
        System.out.println("ran JvmNoMain.main(String[])");
    }
}
