package sigvane.signtest;

/** The scripted pad inside a scripted build of the library. */
final class ScriptedPad {
    private ScriptedPad() {}

    static native int run(String script);

    /** 0 once the reader has ended an open attempt without a pad; -1 when ms passed first. */
    static native int waitIdle(int ms);
}
