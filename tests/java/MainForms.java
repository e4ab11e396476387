// Main classes in every form the JDK's launchers know, and some they refuse, for the tests that start
// them as `java` would. Each says which main ran. JDK 25 takes instance and argument-less main
// methods; JDK 17 takes only a static main(String[]).
class FormStaticNoArgs {
    static void main() { System.out.println("ran static main()"); }
}

class FormInstanceArgs {
    void main(String[] args) { System.out.println("ran instance main(String[]) argc=" + args.length); }
}

class FormInstanceNoArgs {
    void main() { System.out.println("ran instance main()"); }
}

class FormInherited extends FormInstanceNoArgs {}

interface FormDefaultMain {
    default void main() { System.out.println("ran default main()"); }
}

class FormFromInterface implements FormDefaultMain {}

// A static main(String[]) wins over any other form, whatever its access.
class FormBoth {
    static void main(String[] args) { System.out.println("ran static main(String[]) argc=" + args.length); }

    void main() { System.out.println("ran instance main()"); }
}

class FormPrivateStatic {
    private static void main(String[] args) { System.out.println("ran private static main(String[])"); }
}

abstract class FormAbstract {
    void main() { System.out.println("abstract class ran"); }
}

class FormOuter {
    class Inner {
        void main() { System.out.println("inner class ran"); }
    }
}

class FormPrivateConstructor {
    private FormPrivateConstructor() {}

    void main() { System.out.println("private constructor ran"); }
}

class FormNoDefaultConstructor {
    FormNoDefaultConstructor(int x) {}

    void main() { System.out.println("constructor with a parameter ran"); }
}

class FormPrivateMain {
    private void main() { System.out.println("private main ran"); }
}

class FormNonVoid {
    static int main(String[] args) { return 1; }
}

class FormConstructorThrows {
    FormConstructorThrows() { throw new IllegalStateException("constructor fails"); }

    void main() { System.out.println("main of a failed constructor ran"); }
}

class InitThrows {
    static {
        if (Boolean.parseBoolean("true")) throw new IllegalStateException("static initialiser fails");
    }

    public static void main(String[] args) { System.out.println("main of a failed class ran"); }
}

// An Error from an initialiser is not wrapped: the class was found all the same.
class InitThrowsError {
    static {
        if (Boolean.parseBoolean("true")) throw new NoClassDefFoundError("thrown by the initialiser");
    }

    public static void main(String[] args) { System.out.println("main of a failed class ran"); }
}

class InitThrowsInstance {
    static {
        if (Boolean.parseBoolean("true")) throw new IllegalStateException("static initialiser fails");
    }

    void main() { System.out.println("main of a failed class ran"); }
}

// The tests start LinkSub from a class path without LinkSuper.
class LinkSuper {}

class LinkSub extends LinkSuper {
    public static void main(String[] args) { System.out.println("ran LinkSub"); }
}
