/* Machine-dependent JNI definitions for Windows (32- and 64-bit), for building the library's
   Java bindings with the MinGW cross compilers. jint is 32 bits and native methods use the
   Windows API calling convention on 32-bit Windows. */
#ifndef SIGN_JNI_MD_H
#define SIGN_JNI_MD_H

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

typedef long jint;
typedef __int64 jlong;
typedef signed char jbyte;

#endif
