import com.cburch.hex.HexModel;
import com.cburch.hex.HexModelListener;
import com.cburch.logisim.gui.hex.HexFile;
import java.io.File;
import java.io.IOException;
import java.nio.file.Files;
import java.util.Arrays;

/**
 * Logisim's own image loader and writer, on byte-wide memories.
 *
 *   load IMAGE...      loads each image into a memory of 1024 cells (10 address bits) and
 *                      prints one line for it: "ok" and its cells in hex, or "error" and
 *                      what the loader said
 *   save CELLS IMAGE...  saves a memory holding the bytes of the file CELLS as IMAGE, for
 *                      each pair
 *   save32 WORDS IMAGE   saves a memory of 32-bit cells holding the words of the file WORDS
 *                      (four bytes each, the most significant first) as IMAGE
 */
public final class LogisimImages {
    /** A memory of the loader's and writer's interface, which is all they use. */
    static final class Memory implements HexModel {
        final int[] cells;
        final int width;

        Memory(int size, int width) {
            cells = new int[size];
            this.width = width;
        }

        public void addHexModelListener(HexModelListener listener) {}
        public void removeHexModelListener(HexModelListener listener) {}
        public long getFirstOffset() { return 0; }
        public long getLastOffset() { return cells.length - 1; }
        public int getValueWidth() { return width; }
        public int get(long address) { return cells[(int) address]; }
        public void set(long address, int value) { cells[(int) address] = value; }
        public void set(long start, int[] values) { System.arraycopy(values, 0, cells, (int) start, values.length); }
        public void fill(long start, long length, int value) {
            Arrays.fill(cells, (int) start, (int) (start + length), value);
        }
    }

    static void load(String path) {
        Memory memory = new Memory(1024, 8);
        StringBuilder line = new StringBuilder();
        try {
            HexFile.open(memory, new File(path));
            line.append("ok");
            for (int cell : memory.cells) line.append(String.format(" %02x", cell));
        } catch (IOException | RuntimeException e) {
            line.append("error ").append(e);
        }
        System.out.println(line);
    }

    static void save(String cells, String image) throws IOException {
        byte[] bytes = Files.readAllBytes(new File(cells).toPath());
        Memory memory = new Memory(bytes.length, 8);
        for (int n = 0; n < bytes.length; n++) memory.cells[n] = bytes[n] & 0xFF;
        HexFile.save(new File(image), memory);
    }

    static void save32(String words, String image) throws IOException {
        byte[] bytes = Files.readAllBytes(new File(words).toPath());
        Memory memory = new Memory(bytes.length / 4, 32);
        for (int n = 0; n < memory.cells.length; n++) {
            for (int k = 0; k < 4; k++) memory.cells[n] = memory.cells[n] << 8 | (bytes[4 * n + k] & 0xFF);
        }
        HexFile.save(new File(image), memory);
    }

    public static void main(String[] args) throws IOException {
        if (args.length >= 3 && args.length % 2 == 1 && args[0].equals("save")) {
            for (int i = 1; i < args.length; i += 2) save(args[i], args[i + 1]);
        } else if (args.length == 3 && args[0].equals("save32")) {
            save32(args[1], args[2]);
        } else if (args.length >= 1 && args[0].equals("load")) {
            for (int i = 1; i < args.length; i++) load(args[i]);
        } else {
            System.err.println("usage: LogisimImages load IMAGE... | save CELLS IMAGE... | save32 WORDS IMAGE");
            System.exit(2);
        }
    }
}
