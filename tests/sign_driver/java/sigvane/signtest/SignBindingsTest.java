package sigvane.signtest;

import com.zorun.api.DeviceInfo;
import com.zorun.api.DeviceStatusCallback;
import com.zorun.api.KeyPressCallback;
import com.zorun.api.TouchInfo;
import com.zorun.api.TouchInfoCallback;
import com.zorun.api.ZorunApiNoneDriver;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;

/**
 * The Java bindings against the native library over the scripted pad: listeners, deliveries
 * on the library's threads, refusals, unregistration and the device record. Exits 0 when all
 * checks hold; prints every failed check.
 */
public final class SignBindingsTest {
    private static final List<String> failures = new ArrayList<>();
    private static final List<String[]> checks = new ArrayList<>();
    private static final BlockingQueue<String> events = new LinkedBlockingQueue<>();

    private static void check(boolean ok, String what) {
        checks.add(new String[] {what, ok ? null : what});
        if (!ok) {
            failures.add(what);
            System.out.println("FAILED: " + what);
        }
    }

    private static void checkEquals(Object expected, Object actual, String what) {
        boolean ok = expected.equals(actual);
        checks.add(new String[] {what, ok ? null : "expected <" + expected + "> but was <" + actual + ">"});
        if (!ok) {
            failures.add(what);
            System.out.println("FAILED: " + what + ": expected <" + expected + "> but was <" + actual + ">");
        }
    }

    private static String xml(String text) {
        return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace("\"", "&quot;");
    }

    // A JUnit-style report, one test case per check, as the other test programs leave.
    private static void writeReport(String path) throws java.io.IOException {
        StringBuilder out = new StringBuilder("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
        out.append("<testsuites tests=\"").append(checks.size()).append("\" failures=\"")
                .append(failures.size()).append("\">\n<testsuite name=\"SignBindingsTest\">\n");
        for (String[] c : checks) {
            out.append("<testcase classname=\"SignBindingsTest\" name=\"").append(xml(c[0])).append("\"");
            if (c[1] == null)
                out.append("/>\n");
            else
                out.append("><failure message=\"").append(xml(c[1])).append("\"/></testcase>\n");
        }
        out.append("</testsuite>\n</testsuites>\n");
        java.nio.file.Files.write(java.nio.file.Paths.get(path),
                out.toString().getBytes(java.nio.charset.StandardCharsets.UTF_8));
    }

    private static String next() throws InterruptedException {
        String e = events.poll(5, TimeUnit.SECONDS);
        return e == null ? "<nothing within 5 s>" : e;
    }

    private static void script(String text) {
        checkEquals(0, ScriptedPad.run(text), "script '" + text + "'");
    }

    public static void main(String[] args) throws Exception {
        System.load(args[0]);
        final Thread main = Thread.currentThread();

        DeviceStatusCallback status = s -> events.add("status " + s + " on "
                + Thread.currentThread().getName() + (Thread.currentThread() == main ? " (main)" : ""));
        TouchInfoCallback touch = (TouchInfo t) -> {
            events.add("touch " + t.x + " " + t.y + " " + t.pressure + " " + t.btnId + " on "
                    + Thread.currentThread().getName());
            return 1;
        };
        KeyPressCallback key = k -> events.add(String.format("key 0x%X on %s", k,
                Thread.currentThread().getName()));

        // The status word reads 0 until the reader's first open attempt has ended.
        checkEquals(0, ScriptedPad.waitIdle(5000), "first open attempt ended");
        checkEquals(1, ZorunApiNoneDriver.GetDeviceStatus(), "status before a pad");
        checkEquals(0, ZorunApiNoneDriver.RegisterDeviceStatusCallBack(status), "register status");
        checkEquals(0, ZorunApiNoneDriver.RegisterTouchInfoCallBack(touch), "register touch");
        checkEquals(4, ZorunApiNoneDriver.RegisterTouchInfoCallBack(t -> 1), "second touch listener");
        checkEquals(0, ZorunApiNoneDriver.RegisterKeyPressCallback(key), "register key");

        script("model PenPower RemoteGo A4; params 30000 20000 2047; attach");
        checkEquals("status 0 on onDeviceStatusCallback", next(), "status at open");

        script("pen 10 20 30; pen 0x123456 21 31 0x81; key 0x100; pen 0 0 0");
        checkEquals("touch 10 20 30 -1 on onTouchInfoCallback", next(), "first touch");
        checkEquals("touch 1193046 21 31 -1 on onTouchInfoCallback", next(), "second touch");
        checkEquals("key 0x1E0 on onKeyPressCallback", next(), "key");

        DeviceInfo info = new DeviceInfo();
        checkEquals(0, ZorunApiNoneDriver.GetDeviceInfo(info), "GetDeviceInfo result");
        checkEquals("ZORUN", info.VendorName, "VendorName");
        checkEquals("RemoteGo A4", info.ProductName, "ProductName");
        checkEquals("1.0", info.DllVersion, "DllVersion");
        checkEquals("00000000", info.serial, "serial");
        check(info.MonitorBounds != null, "MonitorBounds set");
        if (info.MonitorBounds != null) {
            checkEquals(0, info.MonitorBounds.left, "left");
            checkEquals(0, info.MonitorBounds.top, "top");
            checkEquals(30000, info.MonitorBounds.right, "right");
            checkEquals(20000, info.MonitorBounds.bottom, "bottom");
        }
        checkEquals(2047, info.pressureLevel, "pressureLevel");
        checkEquals(0, info.DeviceType, "DeviceType");
        checkEquals((short) 0x256C, info.vendorID, "vendorID");
        checkEquals((short) 0x006E, info.productID, "productID");

        checkEquals("device disconnected", ZorunApiNoneDriver.GetErrorMessage(-2), "text of -2");
        checkEquals("callback function have existed", ZorunApiNoneDriver.GetErrorMessage(4), "text of 4");
        checkEquals("", ZorunApiNoneDriver.GetErrorMessage(7), "text of 7");

        // Unregistration removes the trampoline and every reference: a new listener is
        // accepted, and only it sees the next touch.
        checkEquals(0, ZorunApiNoneDriver.UnregisterTouchInfoCallBack(null), "unregister touch");
        checkEquals(3, ZorunApiNoneDriver.UnregisterTouchInfoCallBack(null), "unregister again");
        TouchInfoCallback second = t -> {
            events.add("second " + t.x);
            return 0;
        };
        checkEquals(0, ZorunApiNoneDriver.RegisterTouchInfoCallBack(second), "register after removal");
        script("pen 77 1 1; pen 0 0 0");
        // The pen lift of the earlier script waited for a successor; it goes to the new listener.
        checkEquals("second 0", next(), "pending touch after the removal");
        checkEquals("second 77", next(), "touch after the removal");

        // A listener that throws does not stop the library, and its exception goes nowhere:
        // not to the thread's uncaught-exception handler, not to the next listener's call.
        final java.util.List<Throwable> uncaught = java.util.Collections.synchronizedList(new java.util.ArrayList<>());
        Thread.setDefaultUncaughtExceptionHandler((t, e) -> uncaught.add(e));
        checkEquals(0, ZorunApiNoneDriver.UnregisterKeyPressCallback(null), "unregister key");
        checkEquals(0, ZorunApiNoneDriver.RegisterKeyPressCallback(k -> {
            events.add("thrower " + k);
            throw new IllegalStateException("listener failure");
        }), "register throwing key listener");
        script("key 0x200; key 0x1000; pen 0 0 0");
        checkEquals("second 0", next(), "pending touch");
        checkEquals("thrower 736", next(), "first key to the throwing listener");
        checkEquals("thrower 4320", next(), "second key to the throwing listener");
        script("pen 5 6 7; pen 0 0 0");
        checkEquals("second 0", next(), "pending touch after the exceptions");
        checkEquals("second 5", next(), "a touch after the exceptions reaches its listener");
        checkEquals(0, uncaught.size(), "exceptions handed to the uncaught-exception handler");

        script("detach");
        checkEquals("status -2 on onDeviceStatusCallback", next(), "status at loss");
        for (int i = 0; i < 100 && ZorunApiNoneDriver.GetDeviceStatus() != 1; ++i)
            Thread.sleep(10);
        checkEquals(1, ZorunApiNoneDriver.GetDeviceStatus(), "status after the loss");

        checkEquals(0, ZorunApiNoneDriver.UnregisterDeviceStatusCallBack(null), "unregister status");
        checkEquals(0, ZorunApiNoneDriver.UnregisterTouchInfoCallBack(null), "unregister touch");
        checkEquals(0, ZorunApiNoneDriver.UnregisterKeyPressCallback(null), "unregister key");
        String stray = events.poll(100, TimeUnit.MILLISECONDS);
        check(stray == null, "no further events, got " + stray);

        System.out.println(failures.isEmpty() ? "all checks passed" : failures.size() + " checks failed");
        if (args.length > 1)
            writeReport(args[1]);
        System.exit(failures.isEmpty() ? 0 : 1);
    }
}
