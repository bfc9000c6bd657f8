import com.zorun.api.DeviceInfo;
import com.zorun.api.DeviceStatusCallback;
import com.zorun.api.KeyPressCallback;
import com.zorun.api.TouchInfo;
import com.zorun.api.TouchInfoCallback;
import com.zorun.api.ZorunApiNoneDriver;

import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * What the Sign library reports, from Java: the pad's status and record, then one listener of
 * each kind until a few touches have come in or the time is up.
 *
 * <pre>
 *   javac -cp Sign.jar SignSample.java
 *   java -cp Sign.jar;. -Djava.library.path=FOLDER_OF_Sign.dll SignSample [seconds] [touches]
 * </pre>
 *
 * A 32-bit Sign.dll needs a 32-bit Java VM. Listeners are called on the library's own threads.
 */
public final class SignSample {
    public static void main(String[] args) throws InterruptedException {
        double seconds = args.length > 0 ? Double.parseDouble(args[0]) : 10;
        final int wanted = args.length > 1 ? Math.max(1, Integer.parseInt(args[1])) : 5;

        // Loading the library starts its reader.
        System.loadLibrary("Sign");

        for (int code : new int[] {0, 1, 2, 3, 4, -2})
            System.out.println("GetErrorMessage(" + code + "): \"" + ZorunApiNoneDriver.GetErrorMessage(code) + "\"");
        System.out.println("GetDeviceStatus: " + ZorunApiNoneDriver.GetDeviceStatus());
        DeviceInfo info = new DeviceInfo();
        System.out.println("GetDeviceInfo: " + ZorunApiNoneDriver.GetDeviceInfo(info));
        System.out.println("  VendorName " + info.VendorName + ", ProductName " + info.ProductName
                + ", DllVersion " + info.DllVersion + ", serial " + info.serial);
        System.out.println("  MonitorBounds " + info.MonitorBounds.left + " " + info.MonitorBounds.top + " "
                + info.MonitorBounds.right + " " + info.MonitorBounds.bottom + ", pressureLevel "
                + info.pressureLevel + ", DeviceType " + info.DeviceType);
        System.out.println(String.format("  vendorID 0x%04X, productID 0x%04X", info.vendorID & 0xFFFF,
                info.productID & 0xFFFF));

        final CountDownLatch enough = new CountDownLatch(wanted);
        final AtomicInteger touches = new AtomicInteger();
        System.out.println("RegisterDeviceStatusCallBack: "
                + ZorunApiNoneDriver.RegisterDeviceStatusCallBack(new DeviceStatusCallback() {
                      public void onDeviceStatusChanged(int status) {
                          System.out.println("status " + status + " \"" + ZorunApiNoneDriver.GetErrorMessage(status)
                                  + "\" on " + Thread.currentThread().getName());
                      }
                  }));
        System.out.println("RegisterTouchInfoCallBack: "
                + ZorunApiNoneDriver.RegisterTouchInfoCallBack(new TouchInfoCallback() {
                      public int onTouchInfo(TouchInfo t) {
                          int n = touches.incrementAndGet();
                          if (n <= wanted) {
                              System.out.println("touch " + n + ": x=" + t.x + " y=" + t.y + " pressure="
                                      + t.pressure + " btnId=" + t.btnId + " on " + Thread.currentThread().getName());
                              enough.countDown();
                          }
                          return 1;
                      }
                  }));
        System.out.println("RegisterKeyPressCallback: "
                + ZorunApiNoneDriver.RegisterKeyPressCallback(new KeyPressCallback() {
                      public void onKeyPressed(int keyCode) {
                          System.out.println(String.format("key 0x%X on %s", keyCode, Thread.currentThread().getName()));
                      }
                  }));

        if (enough.await((long) (seconds * 1000), TimeUnit.MILLISECONDS))
            System.out.println(wanted + " touches received");
        else
            System.out.println("time is up: " + touches.get() + " touches received");

        System.out.println("UnregisterTouchInfoCallBack: " + ZorunApiNoneDriver.UnregisterTouchInfoCallBack(null));
        System.out.println("UnregisterKeyPressCallback: " + ZorunApiNoneDriver.UnregisterKeyPressCallback(null));
        System.out.println("UnregisterDeviceStatusCallBack: " + ZorunApiNoneDriver.UnregisterDeviceStatusCallBack(null));
        System.out.println("done");
    }
}
