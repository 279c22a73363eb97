import com.cburch.hex.HexModel;
import com.cburch.hex.HexModelListener;
import com.cburch.logisim.gui.hex.HexFile;
import java.io.File;
import java.io.IOException;
import java.util.Arrays;

/**
 * Loads images with Logisim's own memory loader into byte-wide memories of 1024 cells, as a
 * RAM or ROM with 10 address bits and 8 data bits holds them. Prints one line per image:
 * "ok" and its cells in hex, or "error" and what the loader said.
 */
public final class LaneLoader {
    /** A memory of the loader's interface, which is all the loader writes to. */
    static final class Memory implements HexModel {
        final int[] cells = new int[1024];

        public void addHexModelListener(HexModelListener listener) {}
        public void removeHexModelListener(HexModelListener listener) {}
        public long getFirstOffset() { return 0; }
        public long getLastOffset() { return cells.length - 1; }
        public int getValueWidth() { return 8; }
        public int get(long address) { return cells[(int) address]; }
        public void set(long address, int value) { cells[(int) address] = value; }
        public void set(long start, int[] values) { System.arraycopy(values, 0, cells, (int) start, values.length); }
        public void fill(long start, long length, int value) {
            Arrays.fill(cells, (int) start, (int) (start + length), value);
        }
    }

    public static void main(String[] args) {
        for (String path : args) {
            Memory memory = new Memory();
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
    }
}
