#include "verifier/verifier_cli.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

#include "verifier/ink_rendering.h"
#include "verifier/office_package.h"
#include "verifier/png_record.h"
#include "verifier/verifier_io.h"
#include "verifier/verify_record.h"

namespace sigverify {
namespace {

const char kUsage[] =
    "usage: sigvane-verify --key PRIVATE.pem [--inkml OUT.inkml] [--render OUT.svg|OUT.png] "
    "FILE...\n";

const char kHelp[] =
    "Checks the evidence records that Sigvane puts into its signature pictures.\n"
    "\n"
    "FILE is a PNG picture (pic\\sign.png) or a Word, Excel or PowerPoint file (.docx,\n"
    ".xlsx, .pptx), whose PNG pictures are each checked. For every signature the verifier\n"
    "checks that the record belongs to the picture, decrypts it with the private key,\n"
    "checks the InkML inside and prints a summary: pad, signing time, document, strokes,\n"
    "samples, duration, sample rate and pressure range.\n"
    "\n"
    "  --key PRIVATE.pem   the examiner's RSA private key (PKCS#8 or traditional RSA PEM,\n"
    "                      not encrypted)\n"
    "  --inkml OUT.inkml   write the decrypted InkML document\n"
    "  --render OUT.svg    draw the strokes over the picture's area (pressure as width);\n"
    "  --render OUT.png    as SVG or as a transparent PNG of the picture's size\n"
    "  --help              this text\n"
    "With several signatures, OUT gets -1, -2, ... before its extension, in the order of\n"
    "the report.\n"
    "\n"
    "Exit codes:\n"
    "  0  verified: every signature checked out\n"
    "  1  no record: a file without a signature record\n"
    "  2  binding broken: the picture was changed after signing, or the record comes\n"
    "     from another picture\n"
    "  3  cannot decrypt: the record is for another key, or it was altered\n"
    "  4  malformed: a damaged chunk, container or InkML, or a file that is neither PNG\n"
    "     nor Office\n"
    "  5  input/output error: a file or the key cannot be read, an output cannot be\n"
    "     written, or the key is not a usable RSA private key\n"
    "  6  usage error\n"
    "With several files, or several pictures in one document, the exit code is the\n"
    "highest of their codes. In a document that holds at least one record, its pictures\n"
    "without a record (a logo, say) are listed but do not count.\n";

struct Options {
    std::string key, inkml, render;
    std::vector<std::string> files;
};

// One line of the report and what it counts for.
struct Result {
    std::string label;  // the file, and the picture inside a document
    Outcome outcome = Outcome::Malformed;
    bool counts = true;
    std::string reason;
    std::unique_ptr<PictureVerdict> verdict;  // when verified
    std::string inkmlPath, renderPath;
};

bool HasSuffix(const std::string& s, const char* suffix) {
    const std::string tail(suffix);
    if (s.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - tail.size() + i])) != tail[i])
            return false;
    return true;
}

int Usage(const std::string& why) {
    PrintError("sigvane-verify: " + why + "\n" + kUsage);
    return kUsageError;
}

// OUT.ext -> OUT-n.ext (the extension is the part after the last dot of the last name).
std::string Numbered(const std::string& path, size_t n) {
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.rfind('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    const std::string number = "-" + std::to_string(n);
    return hasExtension ? path.substr(0, dot) + number + path.substr(dot) : path + number;
}

void CheckPicture(const std::string& label, ByteView png, const PrivateKey& key,
                  std::vector<Result>& results) {
    Result r;
    r.label = label;
    auto verdict = std::make_unique<PictureVerdict>(VerifyPicture(png, key));
    r.outcome = verdict->outcome;
    r.reason = verdict->reason;
    if (r.outcome == Outcome::Verified) r.verdict = std::move(verdict);
    results.push_back(std::move(r));
}

void CheckFile(const std::string& path, const PrivateKey& key, std::vector<Result>& results) {
    Bytes bytes;
    std::string error;
    Result r;
    r.label = path;
    if (!ReadWholeFile(path, kInputFileMax, bytes, error)) {
        r.outcome = Outcome::InputError;
        r.reason = "cannot read the file: " + error;
        results.push_back(std::move(r));
        return;
    }
    if (LooksLikePng(bytes)) return CheckPicture(path, bytes, key, results);
    if (!LooksLikeZip(bytes)) {
        r.outcome = Outcome::Malformed;
        r.reason = "neither a PNG picture nor a Word, Excel or PowerPoint file";
        results.push_back(std::move(r));
        return;
    }
    std::vector<PackagePicture> pictures;
    if (!ReadPackagePictures(bytes, pictures, error)) {
        r.outcome = Outcome::Malformed;
        r.reason = error;
        results.push_back(std::move(r));
        return;
    }
    if (pictures.empty()) {
        r.outcome = Outcome::NoRecord;
        r.reason = "the document holds no PNG picture";
        results.push_back(std::move(r));
        return;
    }
    const size_t first = results.size();
    for (const PackagePicture& p : pictures) CheckPicture(path + " (" + p.name + ")", p.bytes, key, results);
    const bool anyRecord = std::any_of(results.begin() + first, results.end(),
                                       [](const Result& x) { return x.outcome != Outcome::NoRecord; });
    if (anyRecord)
        for (size_t i = first; i < results.size(); ++i)
            if (results[i].outcome == Outcome::NoRecord) {
                results[i].counts = false;
                results[i].reason += " (not counted: the document holds signature records)";
            }
}

std::string Fixed(double v, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, v);
    return text;
}

std::string Report(const Result& r) {
    std::string out = Printable(r.label) + ": " + OutcomeName(r.outcome);
    if (r.outcome != Outcome::Verified) return out + ": " + r.reason + "\n";
    const PictureVerdict& v = *r.verdict;
    const InkRecord& rec = v.record;
    const InkFigures fig = FiguresOf(rec);
    auto line = [&out](const char* name, const std::string& value) {
        char head[32];
        std::snprintf(head, sizeof head, "  %-12s ", name);
        out += head + value + "\n";
    };
    out += "\n";
    std::string pad = rec.padFamily;
    if (!rec.padModel.empty()) pad += ", model " + rec.padModel;
    if (!rec.padSerial.empty()) pad += ", serial number " + rec.padSerial;
    line("pad", Printable(pad));
    line("signed at", Printable(rec.signedAt));
    line("document", Printable(rec.application + ": " + rec.documentTitle));
    line("program", Printable(rec.programName + " " + rec.programVersion));
    static const char* const types[] = {"signature", "fingerprint", "signature and fingerprint"};
    line("signature", std::string("type ") + std::to_string(rec.signatureType) + " (" +
                          types[rec.signatureType] + "), " +
                          (rec.fingerprint ? "with a fingerprint" : "no fingerprint"));
    line("strokes", std::to_string(fig.strokes));
    std::string samples = std::to_string(fig.samples) + " (" +
                          std::to_string(fig.penDownSamples) + " with the pen down)";
    if (rec.droppedSamples > 0)
        samples += "; " + std::to_string(rec.droppedSamples) +
                   " more reached the canvas but were not recorded";
    line("samples", samples);
    line("duration", Fixed(double(fig.durationMs) / 1000.0, 3) + " s");
    line("sample rate",
         fig.durationMs > 0 ? Fixed(fig.samplesPerSecond, 1) + " samples per second" : "-");
    line("pressure", (fig.hasPressure ? std::to_string(fig.pressureMin) + " to " +
                                            std::to_string(fig.pressureMax)
                                      : std::string("-")) +
                         " (pad range " + std::to_string(rec.f.min) + " to " +
                         std::to_string(rec.f.max) + ")");
    line("picture", std::to_string(v.pictureWidth) + " x " + std::to_string(v.pictureHeight) +
                        " pixels, SHA-256 " + rec.pictureSha256);
    line("key id", v.keyId);
    if (!r.inkmlPath.empty()) line("InkML", Printable(r.inkmlPath));
    if (!r.renderPath.empty()) line("rendering", Printable(r.renderPath));
    return out;
}

// Writes the requested files of one verified signature; false (with the result turned into
// an input/output error) when one cannot be written.
void WriteOutputs(Result& r, const std::string& inkmlPath, const std::string& renderPath) {
    std::string error;
    const PictureVerdict& v = *r.verdict;
    if (!inkmlPath.empty()) {
        const Bytes text(v.inkml.begin(), v.inkml.end());
        if (!WriteWholeFile(inkmlPath, text, error)) {
            r.outcome = Outcome::InputError;
            r.reason = "cannot write " + inkmlPath + ": " + error;
            return;
        }
        r.inkmlPath = inkmlPath;
    }
    if (!renderPath.empty()) {
        const InkDrawing drawing = DrawingOf(v.record);
        bool ok;
        if (HasSuffix(renderPath, ".svg")) {
            const std::string svg = SvgOf(drawing);
            ok = WriteWholeFile(renderPath, Bytes(svg.begin(), svg.end()), error);
        } else {
            ok = WritePng(drawing, renderPath, error);
        }
        if (!ok) {
            r.outcome = Outcome::InputError;
            r.reason = "cannot write " + renderPath + ": " + error;
            return;
        }
        r.renderPath = renderPath;
    }
}

}  // namespace

std::string Printable(const std::string& s) {
    std::string out;
    char escape[16];
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            out += escape;
            continue;
        }
        // C1 controls (U+0080 to U+009F) and the marks that reorder text.
        unsigned code = 0;
        size_t length = 0;
        auto continues = [&](size_t at) {
            return at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80;
        };
        if (c == 0xC2 && continues(i + 1)) {
            code = static_cast<unsigned char>(s[i + 1]) & 0x3F;
            code |= 0x80;
            length = code <= 0x9F ? 2 : 0;
        } else if (c == 0xE2 && continues(i + 1) && continues(i + 2)) {
            code = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
                   (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
            const bool reorders = (code >= 0x200E && code <= 0x200F) ||
                                  (code >= 0x202A && code <= 0x202E) ||
                                  (code >= 0x2066 && code <= 0x2069);
            length = reorders ? 3 : 0;
        }
        if (length) {
            std::snprintf(escape, sizeof escape, "\\u{%04X}", code);
            out += escape;
            i += length - 1;
            continue;
        }
        out.push_back(char(c));
    }
    return out;
}

int RunVerifier(const std::vector<std::string>& args) {
    Options o;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!optionsEnded && (a == "--help" || a == "-h")) {
            PrintOut(std::string(kUsage) + "\n" + kHelp);
            return 0;
        }
        if (!optionsEnded && a == "--") {
            optionsEnded = true;
            continue;
        }
        std::string* target = nullptr;
        std::string value;
        if (!optionsEnded) {
            for (auto [name, field] : {std::pair<const char*, std::string*>{"--key", &o.key},
                                       {"--inkml", &o.inkml},
                                       {"--render", &o.render}}) {
                const std::string n(name);
                if (a == n) {
                    if (i + 1 >= args.size()) return Usage(n + " needs a file name");
                    target = field;
                    value = args[++i];
                } else if (a.compare(0, n.size() + 1, n + "=") == 0) {
                    target = field;
                    value = a.substr(n.size() + 1);
                }
            }
            if (!target && a.size() > 1 && a[0] == '-') return Usage("unknown option " + a);
        }
        if (target) {
            if (value.empty()) return Usage("an option needs a file name");
            *target = value;
        } else {
            o.files.push_back(a);
        }
    }
    if (o.key.empty()) return Usage("--key PRIVATE.pem is required");
    if (o.files.empty()) return Usage("no FILE to check");
    if (!o.render.empty() && !HasSuffix(o.render, ".svg") && !HasSuffix(o.render, ".png"))
        return Usage("--render writes a .svg or a .png file");

    Bytes pem;
    std::string error;
    if (!ReadWholeFile(o.key, 1024 * 1024, pem, error)) {
        PrintError("sigvane-verify: cannot read the key " + o.key + ": " + error + "\n");
        return int(Outcome::InputError);
    }
    const std::unique_ptr<PrivateKey> key = LoadPrivateKey(pem, error);
    std::fill(pem.begin(), pem.end(), 0);
    if (!key) {
        PrintError("sigvane-verify: the key " + o.key + " cannot be used: " + error + "\n");
        return int(Outcome::InputError);
    }

    std::vector<Result> results;
    for (const std::string& f : o.files) CheckFile(f, *key, results);

    const size_t verified = size_t(std::count_if(results.begin(), results.end(), [](const Result& r) {
        return r.outcome == Outcome::Verified;
    }));
    size_t n = 0;
    for (Result& r : results) {
        if (r.outcome != Outcome::Verified) continue;
        ++n;
        const bool one = verified == 1;
        WriteOutputs(r, o.inkml.empty() ? o.inkml : one ? o.inkml : Numbered(o.inkml, n),
                     o.render.empty() ? o.render : one ? o.render : Numbered(o.render, n));
    }

    int code = 0;
    std::string report;
    for (const Result& r : results) {
        report += Report(r);
        if (r.counts) code = std::max(code, int(r.outcome));
    }
    if (results.size() > 1) {
        std::string tally;
        for (int o2 = 0; o2 <= int(Outcome::InputError); ++o2) {
            const auto count = std::count_if(results.begin(), results.end(), [&](const Result& r) {
                return int(r.outcome) == o2 && r.counts;
            });
            if (count) tally += (tally.empty() ? "" : ", ") + std::to_string(count) + " " + OutcomeName(Outcome(o2));
        }
        report += "summary: " + tally + "; exit code " + std::to_string(code) + "\n";
    }
    PrintOut(report);
    return code;
}

}  // namespace sigverify
