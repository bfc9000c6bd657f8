// Writes the files the Windows tests of the verifier read (they cannot make records without
// OpenSSL): `make_verifier_fixtures DIR` in the native build, then commit DIR
// (tests/verifier/fixtures). The keys are test keys and protect nothing.
#include <cstdio>
#include <string>

#include <openssl/x509.h>

#include "evidence_fixture.h"

using namespace evidence_test;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_verifier_fixtures DIR\n");
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/";
    const SignedPicture first = ComposePicture(SampleSignature(0));
    const SignedPicture second = ComposePicture(SampleSignature(1));
    const Bytes signedPng = WithRecord(first, TestKey(0));
    WriteFile(dir + "key.pem", PrivatePem(TestKey(0), true));
    WriteFile(dir + "key-rsa.pem", PrivatePem(TestKey(0), false));
    WriteFile(dir + "other-key-rsa.pem", PrivatePem(TestKey(1), false));
    WriteFile(dir + "signed.png", signedPng);
    WriteFile(dir + "second.png", second.png);
    WriteFile(dir + "plain.png", first.png);
    WriteFile(dir + "signed.docx", MakeDocx({first.png, signedPng}));
    WriteFile(dir + "record.inkml", InkmlFor(first, Sha256Hex(first.png)));
    WriteFile(dir + "key-id.txt", Sha256Hex([] {
                  unsigned char* der = nullptr;
                  const int n = i2d_PUBKEY(TestKey(0), &der);
                  Bytes b(der, der + n);
                  OPENSSL_free(der);
                  return b;
              }()));
    return 0;
}
