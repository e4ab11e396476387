import java.awt.GraphicsEnvironment;
import java.awt.SplashScreen;
import java.io.File;
import javax.swing.JFrame;
import javax.swing.SwingUtilities;

// What java.awt.SplashScreen shows the application, as "splash: ..." lines; then, by the first
// argument: "hold FILE" waits until FILE exists (the test looks at the screen meanwhile), "window FILE"
// opens a Swing window (which closes the splash screen), reports again and waits for FILE, "plain"
// never touches AWT at all (for a runtime without it).
public class SplashProbe {
    static String describe() {
        if (GraphicsEnvironment.isHeadless()) return "headless";
        SplashScreen splash = SplashScreen.getSplashScreen();
        if (splash == null) return "none";
        if (!splash.isVisible()) return "closed";
        return "visible size=" + splash.getSize().width + "x" + splash.getSize().height
                + " bounds=" + splash.getBounds().x + "," + splash.getBounds().y + "," + splash.getBounds().width + "x"
                + splash.getBounds().height + " url=" + splash.getImageURL();
    }

    static void await(String path) throws InterruptedException {
        File release = new File(path);
        for (int i = 0; i < 3000 && !release.exists(); ++i) Thread.sleep(20);
    }

    public static void main(String[] args) throws Exception {
        String mode = args.length > 0 ? args[0] : "report";
        if (mode.equals("plain")) {
            System.out.println("main ran");
            return;
        }
        System.out.println("splash: " + describe());
        System.out.flush();
        if (mode.equals("hold")) {
            await(args[1]);
        } else if (mode.equals("window")) {
            JFrame[] frame = new JFrame[1];
            SwingUtilities.invokeAndWait(() -> {
                frame[0] = new JFrame("probe window");
                frame[0].setSize(200, 100);
                frame[0].setLocation(0, 0);
                frame[0].setVisible(true);
            });
            System.out.println("after window: " + describe());
            System.out.flush();
            await(args[1]);
            SwingUtilities.invokeAndWait(() -> frame[0].dispose());
        }
        System.exit(0);
    }
}
