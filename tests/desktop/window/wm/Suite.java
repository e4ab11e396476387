package wm;

// A main class nested in another, whose binary name holds a "$".
public class Suite {
    public static class Viewer {
        public static void main(String[] args) throws Exception {
            Editor.show("lvr window viewer", args[0]);
        }
    }
}
