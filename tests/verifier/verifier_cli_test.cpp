// sigvane-verify as an examiner runs it: files in, a report and an exit code out.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "evidence_fixture.h"
#include "verifier/verifier_cli.h"

using namespace evidence_test;
namespace fs = std::filesystem;

namespace {

// code keeps -1 unless the child exited normally, and -1 matches no expected exit code.
struct Outcome {
    int code = -1;
    std::string out, err;
};

// Reads until EOF or an error. EOF comes only once every write end of the pipe is closed.
std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
    return text;
}

// Runs the verifier with the arguments (no shell) and waits for it; code is its exit status,
// or -1 when it did not exit normally (a crash never passes).
Outcome Verify(const std::vector<std::string>& args) {
    // stderr goes to a file, not to a second pipe: the parent drains only stdout, so a second pipe
    // that filled up could block the child. Each call rewrites the file.
    const std::string err = ::testing::TempDir() + "verifier_cli_stderr.txt";
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        // In the child, stdout becomes the pipe's write end. If the stderr file cannot be opened,
        // the child keeps the test's own stderr.
        dup2(out[1], 1);
        FILE* e = std::fopen(err.c_str(), "w");
        if (e) dup2(fileno(e), 2);
        close(out[0]);
        // execv does no PATH search; argv[0] is the built verifier's path. The argument pointers
        // point into `args`, and the child's copy of that memory stays valid until exec.
        std::vector<char*> argv{const_cast<char*>(SIGVANE_VERIFY_EXE)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // This line is reached only when exec fails. _exit skips the forked copy of gtest's exit
        // handlers and buffers, and the parent sees exit code 127.
        _exit(127);
    }
    // The parent must close its write end, or read would never see EOF. stdout is read to the end
    // before waitpid, so a child whose output outgrows the pipe cannot block.
    close(out[1]);
    Outcome r;
    r.out = ReadAll(out[0]);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal gives -1 here.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const Bytes e = ReadFile(err);
    r.err.assign(e.begin(), e.end());
    return r;
}

class VerifierCli : public ::testing::Test {
protected:
    // Runs once before the suite. It builds a fresh directory, writes key.pem (TestKey(0) as
    // PKCS#8) and other-key.pem (TestKey(1) in the other form), and writes both signed pictures
    // and the first picture without its record.
    static void SetUpTestSuite() {
        dir_ = ::testing::TempDir() + "verifier_cli/";
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        WriteFile(dir_ + "key.pem", PrivatePem(TestKey(0), true));
        WriteFile(dir_ + "other-key.pem", PrivatePem(TestKey(1), false));
        first_ = ComposePicture(SampleSignature(0));
        SignatureScript second = SampleSignature(1);
        // These seven samples appear in second.png's report as samples that reached the canvas but
        // were not recorded.
        second.dropped = 7;  // a pad change within the signature, say
        second_ = ComposePicture(second);
        // signed_ stays in memory for the byte surgery done by the tests below.
        signed_ = WithRecord(first_, TestKey(0));
        WriteFile(dir_ + "signed.png", signed_);
        WriteFile(dir_ + "second.png", WithRecord(second_, TestKey(0)));
        WriteFile(dir_ + "plain.png", first_.png);
    }
    static std::string Path(const std::string& name) { return dir_ + name; }
    static std::string Put(const std::string& name, const Bytes& bytes) {
        WriteFile(dir_ + name, bytes);
        return dir_ + name;
    }
    // Puts --key and its path before the files to check, as the verifier's command line expects.
    static Outcome Check(std::vector<std::string> files, const std::string& key = "key.pem") {
        std::vector<std::string> args{"--key", Path(key)};
        args.insert(args.end(), files.begin(), files.end());
        return Verify(args);
    }

    static std::string dir_;
    static SignedPicture first_, second_;
    static Bytes signed_;
};
// The static data members declared in the class need these definitions outside it.
std::string VerifierCli::dir_;
SignedPicture VerifierCli::first_, VerifierCli::second_;
Bytes VerifierCli::signed_;

}  // namespace

TEST_F(VerifierCli, ASignedPictureIsSummarised) {
    const Outcome r = Check({Path("signed.png")});
    // A verified picture exits 0 with a first line "<path>: verified", followed by indented fields
    // read from the record, and writes nothing to stderr.
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out.rfind(Path("signed.png") + ": verified\n", 0), 0u) << r.out;
    for (const char* line : {"  pad          CS06/CS03, model CS06, serial number SN-0042\n",
                             "  signed at    2026-12-16T08:30:12.345Z\n",
                             "  document     Word: Contract & annex - Word\n",
                             "  program      Sigvane 1.0.0\n", "  strokes      3\n",
                             "  sample rate  125.0 samples per second\n",
                             "  pressure     256 to 900 (pad range 0 to 1023)\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    EXPECT_EQ(r.err, "");
    const Outcome more = Check({Path("second.png")});
    EXPECT_NE(more.out.find("with the pen down); 7 more reached the canvas but were not recorded\n"),
              std::string::npos)
        << more.out;
}

// Each tampering gives its own exit code and says what happened.
TEST_F(VerifierCli, EachFindingHasItsExitCodeAndMessage) {
    Bytes changed = signed_;
    ChunkPlace idat;
    ASSERT_TRUE(FindChunk(changed, "IDAT", idat));
    // offset + 8 skips the chunk's length and type, and half the whole chunk's size lands inside
    // its data. The expected finding is binding broken, not a malformed chunk, although IDAT's CRC
    // is left wrong.
    changed[idat.offset + 8 + idat.size / 2] ^= 0x01;  // a byte of the pixels (the PNG's own CRC left)
    const Bytes moved = InsertBeforeIend(second_.png, ChunkBytes(signed_, "svEd"));
    // The file ends 90 bytes into the record's data, so the svEd chunk's declared length runs past
    // the end of the file.
    const Bytes cut(signed_.begin(), signed_.begin() + long(RecordDataOffset(signed_) + 90));
    Bytes altered = signed_;
    // One bit flipped 300 bytes into the record data, with the CRC unchanged, must be reported as
    // a wrong CRC.
    altered[RecordDataOffset(signed_) + 300] ^= 0x10;
    // Codes in these cases: 1 no record, 2 binding broken, 3 cannot decrypt, 4 malformed, 5 input
    // error. Each message must be a prefix of the text after "<path>: ".
    struct Case {
        const char* name;
        std::string file;
        const char* key;
        int code;
        const char* message;
    } cases[] = {
        {"no key configured", Path("plain.png"), "key.pem", 1,
         "no record: the picture carries no evidence record"},
        {"one changed pixel", Put("changed.png", changed), "key.pem", 2,
         "binding broken: the picture does not match its record"},
        {"record copied into another signature", Put("moved.png", moved), "key.pem", 2,
         "binding broken: the picture does not match its record"},
        {"wrong private key", Path("signed.png"), "other-key.pem", 3,
         "cannot decrypt: the record is encrypted for another key"},
        {"truncated chunk", Put("cut.png", cut), "key.pem", 4, "malformed: the svEd chunk is cut short"},
        {"altered chunk", Put("altered.png", altered), "key.pem", 4,
         "malformed: the svEd chunk's CRC is wrong"},
        {"not a picture", Put("notes.txt", Bytes{'h', 'i'}), "key.pem", 4,
         "malformed: neither a PNG picture nor a Word, Excel or PowerPoint file"},
        {"missing file", Path("absent.png"), "key.pem", 5,
         "input error: cannot read the file: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = Check({c.file}, c.key);
        EXPECT_EQ(r.code, c.code) << r.out << r.err;
        EXPECT_EQ(r.out.rfind(c.file + ": " + c.message, 0), 0u) << r.out;
    }
}

TEST_F(VerifierCli, SeveralFilesGiveTheGravestCode) {
    const Outcome mixed = Check({Path("signed.png"), Path("plain.png"), Path("second.png")});
    // The gravest code wins: one no-record among verified files gives 1, a malformed file beside
    // no-record and verified files gives 4, and a summary line counts each outcome.
    EXPECT_EQ(mixed.code, 1) << mixed.out;
    EXPECT_NE(mixed.out.find("summary: 2 verified, 1 no record; exit code 1\n"), std::string::npos)
        << mixed.out;
    // Three bytes of the PNG signature are not enough for a picture, so this file is malformed.
    const Outcome worse = Check({Path("plain.png"), Put("junk.png", Bytes{0x89, 'P', 'N'}), Path("signed.png")});
    EXPECT_EQ(worse.code, 4) << worse.out;
    const Outcome good = Check({Path("signed.png"), Path("second.png")});
    EXPECT_EQ(good.code, 0) << good.out;
}

TEST_F(VerifierCli, AWordDocumentHoldingTheSignatureVerifies) {
    // first_.png carries no record; it stands for a logo beside the signature.
    const Bytes logo = first_.png;  // a picture without a record beside the signature
    struct Case {
        const char* name;
        Bytes docx;
        int code;
        const char* message;
    } cases[] = {
        {"the signature", MakeDocx({signed_}), 0, " (word/media/image1.png): verified\n"},
        {"a logo and the signature", MakeDocx({logo, signed_}), 0,
         " (word/media/image1.png): no record: the picture carries no evidence record (not "
         "counted: the document holds signature records)\n"},
        {"only a logo", MakeDocx({logo}), 1,
         " (word/media/image1.png): no record: the picture carries no evidence record\n"},
        {"no picture", MakeDocx({}), 1, ": no record: the document holds no PNG picture\n"},
        {"a tampered signature", MakeDocx({InsertBeforeIend(second_.png, ChunkBytes(signed_, "svEd"))}),
         2, " (word/media/image1.png): binding broken"},
    };
    // Each picture is reported as "<path> (<part name>)". A picture without a record is not
    // counted when the same document holds a signature record, so the exit stays 0. With no record
    // anywhere, or no PNG at all, the exit is 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = Put("document.docx", c.docx);
        const Outcome r = Check({file});
        EXPECT_EQ(r.code, c.code) << r.out << r.err;
        EXPECT_NE(r.out.find(file + c.message), std::string::npos) << r.out;
    }
}

TEST_F(VerifierCli, ADamagedDocumentIsMalformed) {
    const Bytes docx = MakeDocx({signed_});
    // A zip's end-of-central-directory record is 22 bytes when it has no comment, so cutting 30
    // bytes removes it along with the tail of the central directory.
    Bytes noDirectory(docx.begin(), docx.end() - 30);  // the end of the central directory cut off
    Bytes badPart = docx;
    // The stored picture's bytes: found by the PNG signature inside the container.
    const uint8_t sig[] = {0x89, 'P', 'N', 'G'};
    // The first PNG signature in the zip is the picture part's own bytes. The search finds it only
    // because the part is stored uncompressed; a deflated part would fail the next assert.
    auto at = std::search(badPart.begin(), badPart.end(), sig, sig + 4);
    ASSERT_NE(at, badPart.end());
    at[40] ^= 0xFF;  // a stored (uncompressed) part's byte: its CRC no longer fits
    struct Case {
        const char* name;
        Bytes bytes;
        const char* message;
    } cases[] = {
        {"cut short", noDirectory, ": malformed: the zip container is damaged: "},
        {"a part's CRC", badPart, ": malformed: the picture word/media/image1.png is damaged in the container"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = Put("damaged.docx", c.bytes);
        const Outcome r = Check({file});
        // Both kinds of damage to the container are malformed input and give exit 4.
        EXPECT_EQ(r.code, 4) << r.out;
        EXPECT_EQ(r.out.rfind(file + c.message, 0), 0u) << r.out;
    }
}

TEST_F(VerifierCli, TheInkmlAndTheRenderingsAreWritten) {
    // --inkml writes the decrypted text and --render writes a drawing. The SVG's width must be the
    // composed picture's, and its stroke must be #0000FF, the script's COLORREF 0xFF0000, whose
    // low byte is red.
    const Outcome r = Verify({"--key", Path("key.pem"), "--inkml", Path("out.inkml"), "--render",
                          Path("out.svg"), Path("signed.png")});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const Bytes inkml = ReadFile(Path("out.inkml"));
    const std::string text(inkml.begin(), inkml.end());
    EXPECT_EQ(text, InkmlFor(first_, Sha256Hex(first_.png)));
    const Bytes svg = ReadFile(Path("out.svg"));
    const std::string svgText(svg.begin(), svg.end());
    EXPECT_NE(svgText.find("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                           std::to_string(first_.layout.pictureWidth) + "\""),
              std::string::npos);
    EXPECT_NE(svgText.find("stroke=\"#0000FF\""), std::string::npos);
    EXPECT_NE(r.out.find("  InkML        " + Path("out.inkml") + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  rendering    " + Path("out.svg") + "\n"), std::string::npos) << r.out;

    // A .png rendering is compared with the signed picture by alpha: threshold 64, intersection
    // over union at least 0.9. The svEd chunk does not change the decoded pixels.
    const Outcome png = Verify({"--key", Path("key.pem"), "--render", Path("out.png"), Path("signed.png")});
    ASSERT_EQ(png.code, 0) << png.out;
    int w1, h1, w2, h2;
    const auto picture = AlphaOf(signed_, w1, h1);
    const auto drawn = AlphaOf(ReadFile(Path("out.png")), w2, h2);
    ASSERT_EQ(w1, w2);
    ASSERT_EQ(h1, h2);
    EXPECT_GE(InkIou(picture, drawn, 64), 0.9);
}

TEST_F(VerifierCli, SeveralSignaturesGetNumberedOutputs) {
    const std::string docx = Put("two.docx", MakeDocx({signed_, WithRecord(second_, TestKey(0))}));
    // Outputs from an earlier run are removed first, so the existence checks pass only for files
    // this run wrote.
    fs::remove(Path("many-1.svg"));
    fs::remove(Path("many-2.svg"));
    const Outcome r = Verify({"--key", Path("key.pem"), "--render", Path("many.svg"), "--inkml",
                          Path("many.inkml"), docx});
    ASSERT_EQ(r.code, 0) << r.out;
    // With two signatures in one document, each output name gets -1 or -2 before its extension,
    // the report names each file, and the plain name is never written.
    for (const char* name : {"many-1.svg", "many-2.svg", "many-1.inkml", "many-2.inkml"}) {
        EXPECT_TRUE(fs::exists(Path(name))) << name;
        EXPECT_NE(r.out.find(Path(name)), std::string::npos) << name;
    }
    EXPECT_FALSE(fs::exists(Path("many.svg")));
}

TEST_F(VerifierCli, TextsFromTheRecordCannotSteerTheTerminal) {
    RecordOptions o;
    // The title in the InkML is replaced with text holding a C1 control given as a character
    // reference, a right-to-left override, a tab and a DEL.
    o.inkml = [&](const std::string& hash) {
        std::string x = InkmlFor(first_, hash);
        const std::string from = "Contract &amp; annex - Word";
        return x.replace(x.find(from), from.size(), "&#x9B;2J\xE2\x80\xAEgnp.exe&#x9;&#x7F;- Word");
    };
    const Outcome r = Check({Put("hostile.png", WithRecord(first_, TestKey(0), o))});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("  document     Word: \\u{009B}2J\\u{202E}gnp.exe\\x09\\x7F- Word\n"), std::string::npos)
        << r.out;
}

// Only whole UTF-8 sequences are read as characters: a byte that does not continue one (a
// file name in another encoding) is never swallowed with the lead byte before it.
TEST(VerifierPrintable, EscapesControlsAndReorderingMarksAndKeepsEveryOtherByte) {
    // A lead byte without the continuation bytes it announces is kept as it is, and so is the byte
    // after it, which is read on its own.
    const struct {
        const char* name;
        std::string in, out;
    } cases[] = {
        {"C1 control", "a\xC2\x9B" "b", "a\\u{009B}b"},
        {"right-to-left override", "\xE2\x80\xAEx", "\\u{202E}x"},
        {"no-break space stays", "\xC2\xA0", "\xC2\xA0"},
        {"lead byte before ASCII", "\xC2" "B", "\xC2" "B"},
        {"three-byte lead before ASCII", "\xE2" "AB", "\xE2" "AB"},
        {"three-byte lead, then one continuation", "\xE2\x80" "B", "\xE2\x80" "B"},
        {"lead byte at the end", "x\xC2", "x\xC2"},
        {"tab", "\t", "\\x09"},
    };
    for (const auto& c : cases) EXPECT_EQ(sigverify::Printable(c.in), c.out) << c.name;
}

TEST_F(VerifierCli, UsageAndKeyProblems) {
    // The key is written encrypted with a passphrase, and the command line gives no passphrase, so
    // loading it must fail with exit 5.
    WriteFile(Path("locked.pem"), EncryptedPrivatePem(TestKey(0), "secret"));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int code;
        const char* err;
    } cases[] = {
        {"nothing", {}, 6, "sigvane-verify: --key PRIVATE.pem is required\nusage: "},
        {"no file", {"--key", Path("key.pem")}, 6, "sigvane-verify: no FILE to check\n"},
        {"unknown option", {"--keys", Path("key.pem"), Path("signed.png")}, 6,
         "sigvane-verify: unknown option --keys\n"},
        {"key without name", {Path("signed.png"), "--key"}, 6, "sigvane-verify: --key needs a file name\n"},
        {"rendering as GIF", {"--key", Path("key.pem"), "--render", Path("x.gif"), Path("signed.png")}, 6,
         "sigvane-verify: --render writes a .svg or a .png file\n"},
        {"missing key", {"--key", Path("absent.pem"), Path("signed.png")}, 5,
         "sigvane-verify: cannot read the key "},
        {"encrypted key", {"--key=" + Path("locked.pem"), Path("signed.png")}, 5,
         "sigvane-verify: the key "},
    };
    // Usage errors exit 6 and key errors exit 5. Both are reported on stderr, stdout stays empty,
    // and "--key=FILE" is accepted as well as "--key FILE".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = Verify(c.args);
        EXPECT_EQ(r.code, c.code) << r.out << r.err;
        EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // --help exits 0 and prints the table of exit codes on stdout.
    const Outcome help = Verify({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("  3  cannot decrypt"), std::string::npos) << help.out;
}

TEST_F(VerifierCli, AnOutputThatCannotBeWrittenIsAnInputOutputError) {
    const Outcome r = Verify({"--key", Path("key.pem"), "--inkml", Path("no-such-folder/out.inkml"),
                          Path("signed.png")});
    // An InkML output in a folder that does not exist gives exit 5, reported on stdout against the
    // checked file.
    EXPECT_EQ(r.code, 5) << r.out;
    EXPECT_NE(r.out.find(": input error: cannot write " + Path("no-such-folder/out.inkml")),
              std::string::npos)
        << r.out;
}
