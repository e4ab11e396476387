import java.awt.image.BufferedImage;
import java.io.File;
import javax.imageio.ImageIO;

// The splash benchmark's image, one colour throughout, so that the middle of the screen tells when it
// is up: SplashImage FILE WIDTH HEIGHT RRGGBB.
public class SplashImage {
    public static void main(String[] args) throws Exception {
        int width = Integer.parseInt(args[1]), height = Integer.parseInt(args[2]);
        int rgb = Integer.parseInt(args[3], 16);
        BufferedImage image = new BufferedImage(width, height, BufferedImage.TYPE_INT_RGB);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) image.setRGB(x, y, rgb);
        ImageIO.write(image, "png", new File(args[0]));
    }
}
