// Tells which runtime the launcher started: its home, architecture and virtual machine.
public class RuntimeWhere {
    public static void main(String[] args) {
        for (String name : new String[] {"java.home", "os.arch", "java.vm.name", "java.version"})
            System.out.println(name + "=" + System.getProperty(name));
    }
}
