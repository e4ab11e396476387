package jvm.probe;

// A main class inside a package, named with dots or with slashes.
public class JvmNestedMain {
    public static void main(String[] args) {
        System.out.println("nested main argc=" + args.length);
    }
}
