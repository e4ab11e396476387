package wm;

import java.io.File;
import javax.swing.JFrame;
import javax.swing.SwingUtilities;

// A window for the test to look at: "shown TITLE" once it is on the screen, then open until the file
// named by the first argument exists (or a minute has passed).
public class Editor {
    static void show(String title, String release) throws Exception {
        JFrame[] frame = new JFrame[1];
        SwingUtilities.invokeAndWait(() -> {
            frame[0] = new JFrame(title);
            frame[0].setSize(200, 100);
            frame[0].setVisible(true);
        });
        while (!frame[0].isShowing()) Thread.sleep(20);
        System.out.println("shown " + title);
        System.out.flush();
        File done = new File(release);
        for (int i = 0; i < 3000 && !done.exists(); ++i) Thread.sleep(20);
        SwingUtilities.invokeAndWait(frame[0]::dispose);
    }

    public static void main(String[] args) throws Exception {
        show("lvr window editor", args[0]);
    }
}
