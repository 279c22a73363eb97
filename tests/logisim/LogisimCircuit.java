import com.cburch.hex.HexModel;
import com.cburch.logisim.circuit.Circuit;
import com.cburch.logisim.circuit.CircuitState;
import com.cburch.logisim.circuit.Propagator;
import com.cburch.logisim.comp.Component;
import com.cburch.logisim.data.BitWidth;
import com.cburch.logisim.data.Bounds;
import com.cburch.logisim.data.Value;
import com.cburch.logisim.file.Loader;
import com.cburch.logisim.file.LogisimFile;
import com.cburch.logisim.gui.hex.HexFile;
import com.cburch.logisim.instance.Instance;
import com.cburch.logisim.proj.Project;
import com.cburch.logisim.std.base.Text;
import com.cburch.logisim.std.memory.Rom;
import com.cburch.logisim.std.wiring.Pin;
import java.io.File;
import java.io.IOException;
import java.io.PrintWriter;
import java.util.ArrayList;
import java.util.List;

/**
 * A circuit of four byte-wide memories that make one 32-bit word, run in Logisim's own simulator.
 *
 *   LogisimCircuit CIRCUIT [IMAGE1 IMAGE2 IMAGE3 IMAGE4]
 *
 * The main circuit of CIRCUIT must hold one input pin (the word address), one 32-bit output pin
 * (the word) and four ROMs of 8 data bits, each marked by a Text "data1.hex" ... "data4.hex"
 * beside it. IMAGEk, if given, is loaded into the ROM marked "datak.hex" by Logisim's image
 * loader; otherwise the ROMs hold what the file holds. Then every address is driven onto the
 * input pin in turn and, once the circuit has settled, one line is printed: the address and the
 * output pin's value, in hex (or its bits, 0 1 x E, where it is not fully defined). A circuit
 * that is not of this shape is reported on standard error with exit status 1.
 */
public final class LogisimCircuit {
    static final int LANES = 4;
    /** How far a label may stand from the edge of its memory. */
    static final int BESIDE = 30;

    /** What makes the circuit unfit to be run. */
    static final class Unfit extends Exception {
        Unfit(String message) { super(message); }
    }

    /** Logisim's file loader, which would show what it finds wrong in a dialog. */
    static final class Opener extends Loader {
        Opener() { super(null); }

        @Override
        public void showError(String description) { throw new IllegalArgumentException(description); }
    }

    final CircuitState state;
    Component addressPin;
    Component wordPin;
    final List<Component> memories = new ArrayList<>();
    final List<Component> texts = new ArrayList<>();

    LogisimCircuit(File file) throws Exception {
        LogisimFile logisimFile = new Opener().openLogisimFile(file);
        Circuit circuit = logisimFile.getMainCircuit();
        state = new CircuitState(new Project(logisimFile), circuit);
        for (Component component : circuit.getNonWires()) sort(component);
        if (addressPin == null || wordPin == null) throw new Unfit("it needs an input pin and an output pin");
        int wordWidth = width(wordPin).getWidth();
        if (wordWidth != 32) throw new Unfit("the output pin is " + wordWidth + " bits wide, not 32");
        if (memories.size() != LANES) throw new Unfit("it holds " + memories.size() + " ROMs, not " + LANES);
        for (Component memory : memories) {
            int dataWidth = memory.getAttributeSet().getValue(Rom.DATA_ATTR).getWidth();
            if (dataWidth != 8) throw new Unfit("the ROM at " + memory.getLocation() + " holds " + dataWidth + " bits");
        }
    }

    static BitWidth width(Component pin) { return Pin.FACTORY.getWidth(Instance.getInstanceFor(pin)); }

    void sort(Component component) throws Unfit {
        Object factory = component.getFactory();
        if (factory == Pin.FACTORY) {
            boolean input = Pin.FACTORY.isInputPin(Instance.getInstanceFor(component));
            if ((input ? addressPin : wordPin) != null) {
                throw new Unfit("it has more than one " + (input ? "input" : "output") + " pin");
            }
            if (input) {
                addressPin = component;
            } else {
                wordPin = component;
            }
        } else if (factory instanceof Rom) {
            memories.add(component);
        } else if (factory == Text.FACTORY) {
            texts.add(component);
        }
    }

    /** The distance between two boxes, 0 where they touch or overlap. */
    static int gap(Bounds a, Bounds b) {
        int dx = Math.max(a.getX() - (b.getX() + b.getWidth()), b.getX() - (a.getX() + a.getWidth()));
        int dy = Math.max(a.getY() - (b.getY() + b.getHeight()), b.getY() - (a.getY() + a.getHeight()));
        return Math.max(0, Math.max(dx, dy));
    }

    /** The one Text that reads `name`. */
    Component label(String name) throws Unfit {
        Component found = null;
        for (Component text : texts) {
            if (!name.equals(text.getAttributeSet().getValue(Text.ATTR_TEXT).trim())) continue;
            if (found != null) throw new Unfit("it has two labels " + name);
            found = text;
        }
        if (found == null) throw new Unfit("it has no label " + name);
        return found;
    }

    /** The ROM marked "datak.hex", k = lane + 1: the one nearest that label, which must stand beside it. */
    Component memoryOfLane(int lane) throws Unfit {
        String name = "data" + (lane + 1) + ".hex";
        Bounds label = label(name).getBounds();
        Component nearest = memories.get(0);
        for (Component memory : memories) {
            if (gap(label, memory.getBounds()) < gap(label, nearest.getBounds())) nearest = memory;
        }
        if (gap(label, nearest.getBounds()) > BESIDE) throw new Unfit("no ROM stands beside the label " + name);
        return nearest;
    }

    /** The memories in lane order, a different one for each lane. */
    List<Component> memoriesByLane() throws Unfit {
        List<Component> lanes = new ArrayList<>();
        for (int lane = 0; lane < LANES; lane++) {
            Component memory = memoryOfLane(lane);
            if (lanes.contains(memory)) throw new Unfit("two labels mark the ROM at " + memory.getLocation());
            lanes.add(memory);
        }
        return lanes;
    }

    /** Loads the image into the memory, as its "Load Image..." menu item does. */
    static void load(Component memory, File image) throws IOException {
        try {
            HexFile.open((HexModel) memory.getAttributeSet().getValue(Rom.CONTENTS_ATTR), image);
        } catch (IOException e) {
            throw new IOException(image + ": " + e.getMessage(), e);
        }
    }

    /** The word at `address`, once the circuit has settled. */
    Value read(int address) throws Unfit {
        Pin.FACTORY.setValue(state.getInstanceState(addressPin), Value.createKnown(width(addressPin), address));
        state.markComponentAsDirty(addressPin);
        Propagator propagator = state.getPropagator();
        propagator.propagate();
        if (propagator.isOscillating()) throw new Unfit("it oscillates at address " + address);
        return Pin.FACTORY.getValue(state.getInstanceState(wordPin));
    }

    static String show(Value value) {
        if (value.isFullyDefined()) return String.format("%08x", value.toIntValue());
        StringBuilder bits = new StringBuilder();
        for (int bit = value.getWidth() - 1; bit >= 0; bit--) {
            Value b = value.get(bit);
            bits.append(b == Value.TRUE ? '1' : b == Value.FALSE ? '0' : b == Value.UNKNOWN ? 'x' : 'E');
        }
        return bits.toString();
    }

    void printEveryAddress() throws Unfit {
        PrintWriter out = new PrintWriter(System.out);
        int addresses = 1 << width(addressPin).getWidth();
        for (int address = 0; address < addresses; address++) out.printf("%03x %s%n", address, show(read(address)));
        out.flush();
    }

    static void run(String[] args) throws Exception {
        LogisimCircuit circuit = new LogisimCircuit(new File(args[0]));
        List<Component> lanes = circuit.memoriesByLane();
        if (args.length > 1) {
            for (int lane = 0; lane < LANES; lane++) load(lanes.get(lane), new File(args[1 + lane]));
        }
        circuit.printEveryAddress();
    }

    public static void main(String[] args) {
        if (args.length != 1 && args.length != 1 + LANES) {
            System.err.println("usage: LogisimCircuit CIRCUIT [IMAGE1 IMAGE2 IMAGE3 IMAGE4]");
            System.exit(2);
        }
        int status = 0;
        try {
            run(args);
        } catch (Exception e) {
            String reason = e.getMessage() != null ? e.getMessage() : e.toString();
            System.err.println("LogisimCircuit: " + args[0] + ": " + reason);
            status = 1;
        }
        // Logisim's simulator has threads of its own that would keep the program running.
        System.exit(status);
    }
}
