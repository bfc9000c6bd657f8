package sigvane.signtest;

/** The scripted pad inside a scripted build of the library. */
final class ScriptedPad {
    private ScriptedPad() {}

    static native int run(String script);
}
