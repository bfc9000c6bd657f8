// Lets a Java test script the pad of a scripted build: sigvane.signtest.ScriptedPad.run.
#include "scripted_pad.h"

#include <jni.h>

#include <string>

extern "C" JNIEXPORT jint JNICALL Java_sigvane_signtest_ScriptedPad_run(JNIEnv* env, jclass,
                                                                        jstring script)
{
    if (!script)
        return -1;
    const char* text = env->GetStringUTFChars(script, nullptr);
    if (!text)
        return -1;
    std::string copy(text);
    env->ReleaseStringUTFChars(script, text);
    return sign::TheScriptedPad().RunScript(copy) ? 0 : -1;
}

// 0 once the reader has ended an open attempt without a pad, -1 when ms passed first.
extern "C" JNIEXPORT jint JNICALL Java_sigvane_signtest_ScriptedPad_waitIdle(JNIEnv*, jclass,
                                                                             jint ms)
{
    return sign::TheScriptedPad().WaitIdle(ms > 0 ? static_cast<uint32_t>(ms) : 0) ? 0 : -1;
}
