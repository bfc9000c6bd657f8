// Confirm to document: the real signing window (CDlgSign with the program's adapters, a stand-in
// CS06 attached) confirms a signature into the stand-in Word, Excel and PowerPoint, 20 times
// each. A run lasts from the confirm command until it returns with the picture in the document:
// every automation call is synchronous, so by then the stand-in has placed it. The Excel
// document's active cell lies in a merged area and every new picture lands 15.3 points low,
// so each run makes one correction.
#include <windows.h>
#include <gdiplus.h>
#include <objbase.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/profile_store_win.h"
#include "ink/signature_strokes.h"
#include "office/office_host.h"
#include "office/office_target.h"
#include "signing/dlg_sign.h"
#include "signing/evidence/evidence_win.h"
#include "signing/picture.h"

namespace {

constexpr int kRuns = 20;

// Runs the window's messages for up to `ms`, or until `done` says so.
template <class Done>
bool Pump(DWORD ms, Done done) {
    const DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (done()) return true;
        const DWORD spent = GetTickCount() - start;
        if (spent >= ms) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, std::min<DWORD>(ms - spent, 20), QS_ALLINPUT);
    }
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(std::ceil(p * v.size()));
    return v[std::min(i == 0 ? 0 : i - 1, v.size() - 1)];
}

bool WriteText(const std::wstring& path, const std::string& text) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(f);
    return ok && written == text.size();
}

std::string ReadText(const std::wstring& path) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return {};
    std::string text;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(f, buffer, sizeof(buffer), &got, nullptr) && got > 0) text.append(buffer, got);
    CloseHandle(f);
    return text;
}

size_t Occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::wstring ExecutableFolder() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.find_last_of(L"\\/"));
}

// One stand-in Office application with its call log.
class Office {
public:
    Office(const std::wstring& folder, const std::wstring& name)
        : log_(folder + L"\\" + name + L".log") {}
    ~Office() {
        if (process_.hProcess) {
            TerminateProcess(process_.hProcess, 0);
            WaitForSingleObject(process_.hProcess, 5000);
            CloseHandle(process_.hProcess);
            CloseHandle(process_.hThread);
        }
        DeleteFileW(log_.c_str());
    }

    bool Start(const std::wstring& arguments) {
        DeleteFileW(log_.c_str());
        std::wstring command = L"\"" + ExecutableFolder() + L"\\OfficeStandIn.exe\" \"log=" + log_ +
                               L"\" " + arguments;
        STARTUPINFOW si = {};
        si.cb = sizeof(si);
        if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                            &process_))
            return false;
        if (!Pump(10000, [&] { return Log().find("state ready") != std::string::npos; }))
            return false;
        const std::string log = Log();
        void* frame = nullptr;
        if (sscanf(log.c_str() + log.find("state ready"), "state ready frame=%p", &frame) != 1)
            return false;
        frame_ = static_cast<HWND>(frame);
        return true;
    }

    // Brings `top` to the foreground with the application's frame below it, where the walk
    // down from the foreground window finds it. Under an X server the order settles
    // asynchronously: it has to hold for a while.
    bool Below(HWND top) {
        int steady = 0;
        return Pump(8000, [&] {
            std::vector<WindowEntry> list;
            ListTopLevelWindows(list);
            bool found = false;
            for (const WindowEntry& e : list) found = found || e.handle == frame_;
            if (!found || list.empty() || list.front().handle != top) {
                steady = 0;
                SetForegroundWindow(top);
                return false;
            }
            return ++steady >= 10;
        });
    }

    std::string Log() const { return ReadText(log_); }
    HANDLE Process() const { return process_.hProcess; }

private:
    std::wstring log_;
    PROCESS_INFORMATION process_ = {};
    HWND frame_ = nullptr;
};

double Ms(const LARGE_INTEGER& from, const LARGE_INTEGER& to, double ticksPerMs) {
    return static_cast<double>(to.QuadPart - from.QuadPart) / ticksPerMs;
}

// Processor time of a process so far, in ms.
double CpuMs(HANDLE process) {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    auto ms = [](const FILETIME& f) {
        return static_cast<double>((static_cast<ULONGLONG>(f.dwHighDateTime) << 32) |
                                   f.dwLowDateTime) /
               10000.0;
    };
    return ms(kernel) + ms(user);
}

// Where a delivery's time goes: the same steps as the confirm command, timed one by one
// (discovery, composition, PNG file, insertion), with the processor time the program spent
// (Wine does not report another process's time reliably). Printed to stderr after the timed runs.
void Breakdown(const char* name, CDlgSign& window, HANDLE office,
               const std::vector<InkSample>& signature, double ticksPerMs) {
    constexpr int kRounds = 10;
    double discovery = 0, compose = 0, save = 0, insert = 0, programCpu = 0;
    int done = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (const InkSample& s : signature) window.canvas().DrawSample(s);
        const double program0 = CpuMs(GetCurrentProcess());
        LARGE_INTEGER t0, t1, t2, t3, t4;
        QueryPerformanceCounter(&t0);
        OfficeTarget target;
        if (DiscoverOfficeTarget(target) != DiscoveryOutcome::Found) break;
        QueryPerformanceCounter(&t1);
        ComposedPicture composed;
        const bool composedOk =
            ComposePicture(&window.canvas(), nullptr, PictureOptions(), &composed);
        QueryPerformanceCounter(&t2);
        const std::wstring path = SignaturePicturePath();
        std::vector<uint8_t> png;
        std::wstring why;
        const bool saved = composedOk &&
                           EncodePicture(composed.picture(), kPictureFormatPng, &png) &&
                           ReplaceFileWith(path, png, &why);
        QueryPerformanceCounter(&t3);
        bool inserted = false;
        if (saved) {
            if (target.kind == OfficeTargetKind::Word) {
                COWordEx host(target.appObject);
                inserted = host.InsertPicture(path, false, composed.width, composed.height);
            } else if (target.kind == OfficeTargetKind::Excel) {
                COExcelEx host(target.appObject);
                inserted = host.InsertPicture(path, false, composed.width, composed.height);
            } else {
                COPptEx host(target.appObject, target.kind);
                inserted = host.InsertPicture(path, false, composed.width, composed.height);
            }
            target.appObject = nullptr;
        } else if (target.appObject) {
            target.appObject->Release();
        }
        QueryPerformanceCounter(&t4);
        window.canvas().ClearCanvas();
        if (!inserted) break;
        discovery += Ms(t0, t1, ticksPerMs);
        compose += Ms(t1, t2, ticksPerMs);
        save += Ms(t2, t3, ticksPerMs);
        insert += Ms(t3, t4, ticksPerMs);
        programCpu += CpuMs(GetCurrentProcess()) - program0;
        ++done;
    }
    if (done == 0) {
        std::fprintf(stderr, "deliver: %s breakdown failed\n", name);
        return;
    }
    std::fprintf(stderr,
                 "deliver: %s mean of %d: discovery %.1f ms, compose %.1f ms, save %.1f ms, "
                 "insert %.1f ms; processor time of the program %.1f ms\n",
                 name, done, discovery / done, compose / done, save / done, insert / done,
                 programCpu / done);
}

// The evidence record's cost at confirmation for a 2,000-sample signature, step by step:
// collect (the record keeps each drawn sample; spread over the signing, summed here),
// serialise, compress, encrypt (fresh key and nonce, RSA-OAEP wrap, AES-GCM) and embed (the
// picture's hash and the chunk), all on the picture encoded in memory; then the one write of
// the sealed picture, which a picture without a record costs as well (timed apart, and the
// same write of the plain picture beside it), and the record's size per 1,000 samples.
// Printed to stderr; the total is the line on stdout.
bool EvidenceBreakdown(const std::vector<InkSample>& signature, const std::wstring& picture) {
    constexpr int kSamples = 2000;
    constexpr int kRounds = 20;
    std::wstring reason;
    std::unique_ptr<EvidenceKey> key = EvidenceKey::Load(SIGVANE_BENCH_KEY, &reason);
    std::vector<uint8_t> png;
    {
        const std::string bytes = ReadText(picture);
        png.assign(bytes.begin(), bytes.end());
    }
    if (!key || png.empty() || signature.empty()) {
        std::printf("deliver: evidence breakdown impossible (key: %ls)\n", reason.c_str());
        return false;
    }
    PadDescription pad;
    pad.family = "CS06/CS03";
    pad.manufacturer = "UGEE";
    pad.model = "CS06";
    pad.serial = "DLV";
    pad.hasRanges = true;
    pad.xMax = 32000;
    pad.yMax = 20000;
    pad.pressureMax = 8191;
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    const double ticksPerMs = static_cast<double>(frequency.QuadPart) / 1000.0;
    double collect = 0, serialise = 0, compress = 0, encrypt = 0, wrap = 0, embed = 0, write = 0,
           writePlain = 0;
    EvidenceTimings last;
    // Processor time of this thread as well: on a shared, loaded machine the wall clock says
    // more about the neighbours than about the record.
    auto threadCpuMs = [] {
        FILETIME created, exited, kernel, user;
        GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
        auto ms = [](const FILETIME& f) {
            return static_cast<double>((static_cast<ULONGLONG>(f.dwHighDateTime) << 32) |
                                       f.dwLowDateTime) /
                   10000.0;
        };
        return ms(kernel) + ms(user);
    };
    double sealCpu = 0;
    for (int round = 0; round < kRounds; ++round) {
        PenRecord record;
        LARGE_INTEGER t0, t1;
        QueryPerformanceCounter(&t0);
        record.Begin(6, pad);
        for (int i = 0; i < kSamples; ++i) {
            const InkSample& s = signature[i % signature.size()];
            const DevicePoint device{true, static_cast<int32_t>(s.x * 32000),
                                     static_cast<int32_t>(s.y * 20000),
                                     static_cast<int32_t>(s.pressure * 8191), 1000 + 5000LL * i};
            record.Add(6, s.x, s.y, s.pressure, device, 1215, 686, 0);
        }
        QueryPerformanceCounter(&t1);
        collect += Ms(t0, t1, ticksPerMs);
        const std::wstring path = picture + L".bench.png";
        EvidenceCircumstances c;
        c.application = "Word";
        c.documentTitle = "Document1 - Word";
        const double cpu0 = threadCpuMs();
        std::vector<uint8_t> sealed;
        const bool ok = SealEvidence(png, *key, record, c, &sealed, &reason, &last);
        sealCpu += threadCpuMs() - cpu0;
        LARGE_INTEGER w0, w1, w2;
        QueryPerformanceCounter(&w0);
        const bool wrote = ok && ReplaceFileWith(path, sealed, &reason);
        QueryPerformanceCounter(&w1);
        const bool wrotePlain = wrote && ReplaceFileWith(path, png, &reason);
        QueryPerformanceCounter(&w2);
        DeleteFileW(path.c_str());
        if (!wrotePlain) {
            std::printf("deliver: evidence breakdown failed: %ls\n", reason.c_str());
            return false;
        }
        write += Ms(w0, w1, ticksPerMs);
        writePlain += Ms(w1, w2, ticksPerMs);
        serialise += last.serialise;
        compress += last.compress;
        encrypt += last.encrypt;
        wrap += last.wrap;
        embed += last.embed;
    }
    // The key's wrap alone, to tell the program's cost from that of the wrap's stand-in.
    double wrapCpu = 0;
    for (int round = 0; round < kRounds; ++round) {
        uint8_t aes[32] = {static_cast<uint8_t>(round)};
        std::vector<uint8_t> wrapped;
        const double cpu0 = threadCpuMs();
        WrapRecordKey(*key, aes, &wrapped, &reason);
        wrapCpu += threadCpuMs() - cpu0;
    }
    const double n = kRounds;
    const double total = (collect + serialise + compress + encrypt + embed) / n;
    std::fprintf(stderr,
                 "deliver: evidence record, processor time of the sealing %.2f ms, of which the "
                 "key's wrap %.2f ms\n",
                 sealCpu / n, wrapCpu / n);
    std::fprintf(stderr,
                 "deliver: evidence record, %d samples, mean of %d: collect %.2f ms, serialise "
                 "%.2f ms, compress %.2f ms, encrypt %.2f ms (of which the key's wrap %.2f ms), embed "
                 "%.2f ms; total %.2f ms; the picture's one write %.2f ms sealed, %.2f ms plain\n",
                 kSamples, kRounds, collect / n, serialise / n, compress / n, encrypt / n,
                 wrap / n, embed / n, total, write / n, writePlain / n);
    std::fprintf(stderr,
                 "deliver: evidence record size: InkML %zu bytes, chunk %zu bytes (%.0f bytes per "
                 "1,000 samples, InkML %.0f)\n",
                 last.inkmlBytes, last.chunkBytes, last.chunkBytes * 1000.0 / kSamples,
                 last.inkmlBytes * 1000.0 / kSamples);
    std::printf("deliver: evidence record at confirm %.2f ms for %d samples, %.0f bytes per 1,000 "
                "samples\n",
                total, kSamples, last.chunkBytes * 1000.0 / kSamples);
    return true;
}

struct App {
    const char* name;
    const wchar_t* logName;
    const wchar_t* arguments;
    const char* inserted;    // one line of the call log per picture standing in the document
    const char* correction;  // one line per correction, or null
};

}  // namespace

int main() {
    // A working folder of its own: the window reads cfg\vq_sign.ini and writes pic\sign.png there.
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"sigvane_deliver";
    CreateDirectoryW(folder.c_str(), nullptr);
    CreateDirectoryW((folder + L"\\cfg").c_str(), nullptr);
    CreateDirectoryW((folder + L"\\pic").c_str(), nullptr);
    SetCurrentDirectoryW(folder.c_str());

    // A CS06 is attached and stays quiet: it makes the window show itself with its canvas.
    const std::wstring scenario = folder + L"\\deliver.scenario";
    if (!WriteText(scenario,
                   "hid vid=0x28BD pid=0x0920 product=\"UGEE CS06\" description=\"USB Input "
                   "Device\" serial=\"DLV\"\n"
                   "device product=\"UGEE CS06\" serial=\"DLV\" x=0..32000 y=0..20000 "
                   "pressure=8191\n")) {
        std::printf("deliver: cannot write the scenario\n");
        return 1;
    }
    SetEnvironmentVariableW(L"SIGVANE_LIBSIGN_SCENARIO", scenario.c_str());

    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    const double ticksPerMs = static_cast<double>(frequency.QuadPart) / 1000.0;

    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    Gdiplus::GdiplusStartupInput gdiplusInput;
    ULONG_PTR gdiplusToken = 0;
    Gdiplus::GdiplusStartup(&gdiplusToken, &gdiplusInput, nullptr);

    const std::vector<InkSample> signature = bench_ink::SignatureSamples({"Anna Berger"}, 868, 490);
    const App apps[] = {
        {"word", L"word", L"app=word", "InlineShape call 104()", nullptr},
        {"excel", L"excel", L"app=excel active=C3 merge=B2:D4 misplace=0,15.3", "Shapes call 1723(",
         "Shape call 1681("},
        {"ppt", L"ppt", L"app=ppt", "Shapes call 15(", nullptr},
    };
    double p50[3] = {};
    int status = 0;
    {
        PrivateProfileStore store;
        CDlgSign window(store, CreateProgramDevices());
        if (signature.empty() || !window.Create(nullptr)) {
            std::printf("deliver: no signature strokes or no signing window\n");
            return 1;
        }
        const bool ready = Pump(
            20000, [&] { return IsWindowVisible(window.Hwnd()) && window.canvas().HasCanvas(); });
        Pump(1500, [] { return false; });  // the start-up timers run out
        for (int a = 0; ready && a < 3 && status == 0; ++a) {
            const App& app = apps[a];
            Office office(folder, std::wstring(L"office-") + app.logName);
            if (!office.Start(app.arguments)) {
                std::printf("deliver: the stand-in %s did not start\n", app.name);
                status = 1;
                break;
            }
            if (!office.Below(window.Hwnd())) {
                std::printf("deliver: the stand-in %s is not below the signing window\n", app.name);
                status = 1;
                break;
            }
            std::vector<double> ms;
            for (int run = 0; run < kRuns; ++run) {
                for (const InkSample& s : signature) window.canvas().DrawSample(s);
                Pump(50, [] { return false; });
                LARGE_INTEGER start, end;
                QueryPerformanceCounter(&start);
                window.ConfirmCommand();
                QueryPerformanceCounter(&end);
                const std::string log = office.Log();
                const bool cleared = window.canvas().inkBounds() == kEmptyInkBox;
                if (!cleared || Occurrences(log, app.inserted) != static_cast<size_t>(run + 1) ||
                    (app.correction &&
                     Occurrences(log, app.correction) != static_cast<size_t>(run + 1))) {
                    std::printf(
                        "deliver: %s run %d did not place exactly one picture (canvas %s)\n",
                        app.name, run, cleared ? "cleared" : "kept");
                    std::fprintf(stderr, "%s\n", log.c_str());
                    status = 1;
                    break;
                }
                ms.push_back(static_cast<double>(end.QuadPart - start.QuadPart) / ticksPerMs);
            }
            p50[a] = Percentile(ms, 0.50);
            if (status == 0)
                std::fprintf(stderr, "deliver: %s min %.1f ms, p50 %.1f ms, max %.1f ms\n",
                             app.name, *std::min_element(ms.begin(), ms.end()), p50[a],
                             *std::max_element(ms.begin(), ms.end()));
            if (status == 0) Breakdown(app.name, window, office.Process(), signature, ticksPerMs);
        }
        if (!ready) {
            std::printf("deliver: the signing window did not show its canvas\n");
            status = 1;
        }
        window.Destroy();
    }
    if (status == 0)
        std::printf("deliver: word p50 %.1f ms, excel p50 %.1f ms, ppt p50 %.1f ms\n", p50[0],
                    p50[1], p50[2]);
    if (status == 0 && !EvidenceBreakdown(signature, folder + L"\\pic\\sign.png")) status = 1;
    Gdiplus::GdiplusShutdown(gdiplusToken);
    CoUninitialize();
    DeleteFileW(scenario.c_str());
    return status;
}
