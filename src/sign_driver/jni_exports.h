// The native methods of com.zorun.api.ZorunApiNoneDriver, exported under their JNI names. The
// Java class declares them static, so each receives the class after the JNI environment.
#pragma once

#include <jni.h>

#define SIGN_JAVA_NATIVE(result, name) \
    JNIEXPORT result JNICALL Java_com_zorun_api_ZorunApiNoneDriver_##name

extern "C" {

SIGN_JAVA_NATIVE(jstring, GetErrorMessage)(JNIEnv* env, jclass type, jint code);
SIGN_JAVA_NATIVE(jint, GetDeviceInfo)(JNIEnv* env, jclass type, jobject info);
SIGN_JAVA_NATIVE(jint, GetDeviceStatus)(JNIEnv* env, jclass type);
SIGN_JAVA_NATIVE(jint, RegisterDeviceStatusCallBack)(JNIEnv* env, jclass type, jobject listener);
SIGN_JAVA_NATIVE(jint, UnregisterDeviceStatusCallBack)(JNIEnv* env, jclass type, jobject ignored);
SIGN_JAVA_NATIVE(jint, RegisterTouchInfoCallBack)(JNIEnv* env, jclass type, jobject listener);
SIGN_JAVA_NATIVE(jint, UnregisterTouchInfoCallBack)(JNIEnv* env, jclass type, jobject ignored);
SIGN_JAVA_NATIVE(jint, RegisterKeyPressCallback)(JNIEnv* env, jclass type, jobject listener);
SIGN_JAVA_NATIVE(jint, UnregisterKeyPressCallback)(JNIEnv* env, jclass type, jobject ignored);

}  // extern "C"
