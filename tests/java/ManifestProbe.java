import java.lang.reflect.Method;

// What the module system lets the class path do, for the manifest attributes that java -jar acts on:
// deep reflection into java.lang and java.util (Add-Opens), a public class of a package java.base
// does not export (Add-Exports), native access of the unnamed module (Enable-Native-Access, Java 22
// and later). Each argument names a class to look up (Class-Path).
public class ManifestProbe {
    static String open(Class<?> c, String field) {
        try {
            c.getDeclaredField(field).setAccessible(true);
            return "yes";
        } catch (ReflectiveOperationException | RuntimeException e) {
            return e.getClass().getSimpleName();
        }
    }

    public static void main(String[] args) throws Exception {
        System.out.println("opens java.lang: " + open(String.class, "value"));
        System.out.println("opens java.util: " + open(java.util.ArrayList.class, "elementData"));
        String exported;
        try {
            exported = "yes " + Class.forName("jdk.internal.misc.VM").getMethod("isBooted").invoke(null);
        } catch (IllegalAccessException e) {
            exported = "IllegalAccessException";
        }
        System.out.println("exports jdk.internal.misc: " + exported);
        String nativeAccess;
        try {
            Method m = Module.class.getMethod("isNativeAccessEnabled");
            nativeAccess = String.valueOf(m.invoke(ManifestProbe.class.getModule()));
        } catch (NoSuchMethodException e) {
            nativeAccess = "not in this runtime";
        }
        System.out.println("native access: " + nativeAccess);
        for (String name : args) {
            String found;
            try {
                Class.forName(name);
                found = "found";
            } catch (ClassNotFoundException e) {
                found = "missing";
            }
            System.out.println("class " + name + ": " + found);
        }
    }
}
