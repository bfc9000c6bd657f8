// Stand-in for UGEE's UG05Sign.dll: the four entry points, each answer scripted by the
// UG05 scenario (ug05_scenario.h). After UgeeStartSign a thread of its own waits for the
// pad's confirm (or not), writes the session PNG (a dark stroke on white) unless told not
// to, leaves a sign.bmp beside it, and calls the picture callback with the scripted text.
#include <windows.h>
#include <gdiplus.h>
#include <wincrypt.h>

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "ug05_scenario.h"

// UG05Sign.dll's interface: four entry points (exported by name through ug05sign_sim.def) and
// the picture callback, all with the Windows API calling convention; the entry points answer 0
// for success. The callback takes the finished signature as zero-terminated Base64 PNG text
// (or null) and answers 0.
extern "C" {
typedef int32_t(__stdcall* PictureCallback)(const char* base64Png);
int32_t __stdcall UgeeOpenDevice(void);
int32_t __stdcall UgeeGetBase64CallBack(PictureCallback callback);
// penWidth in pixels; pngPath, in the system's ANSI code page, receives the session's picture.
int32_t __stdcall UgeeStartSign(int32_t penWidth, const char* pngPath);
int32_t __stdcall UgeeCloseDevice(void);
}

namespace {

// Guards only g_callback, which the delivery thread reads while UgeeGetBase64CallBack may replace
// it.
std::mutex g_lock;
PictureCallback g_callback = nullptr;
// At most one delivery thread exists at a time; g_stop is created with it and StopWorker closes
// the two together.
HANDLE g_worker = nullptr;
HANDLE g_stop = nullptr;

// Opens, appends and closes on each line, so the log can be read or shared while the program runs;
// OPEN_ALWAYS creates the file the first time.
void Record(const std::string& line) {
    wchar_t named[1024];
    std::wstring file;
    const DWORD n = GetEnvironmentVariableW(L"SIGVANE_UG05_LOG", named, 1024);
    file =
        (n > 0 && n < 1024) ? std::wstring(named, n) : ug05_sim::ProgramFolder() + L"UG05Sign.log";
    HANDLE h = CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    const std::string text = line + "\r\n";
    DWORD written = 0;
    WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(h);
}

// Reloads the script on every call, so editing it between calls changes the next answer. Sleeps
// the scripted delay first, then logs "name -> result".
int Answer(const char* name) {
    const ug05_sim::Scenario s = ug05_sim::LoadScenario();
    auto delay = s.delays.find(name);
    if (delay != s.delays.end()) Sleep(static_cast<DWORD>(delay->second));
    const int result = s.Result(name);
    Record(std::string(name) + " -> " + std::to_string(result));
    return result;
}

// The pad's rendering of the signature on white: a thick dark curve on a 400 x 210 picture,
// or (draw=strokes) the scenario's own pen reports on an 800 x 420 one.
std::vector<BYTE> SignaturePng(int penWidth, const ug05_sim::Scenario& s) {
    std::vector<BYTE> bytes;
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    // If GDI+ cannot start, the picture is empty: the PNG file gets 0 bytes and the valid text is
    // empty.
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return bytes;
    {
        const int scale = s.drawStrokes ? 2 : 1;
        Gdiplus::Bitmap bitmap(400 * scale, 210 * scale, PixelFormat32bppARGB);
        Gdiplus::Graphics g(&bitmap);
        g.Clear(Gdiplus::Color(255, 255, 255, 255));
        Gdiplus::Pen pen(Gdiplus::Color(255, 20, 20, 20), static_cast<Gdiplus::REAL>(penWidth));
        if (s.drawStrokes) {
            pen.SetStartCap(Gdiplus::LineCapRound);
            pen.SetEndCap(Gdiplus::LineCapRound);
            g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
            bool down = false;
            Gdiplus::PointF last;
            for (const ug05_sim::ReportStep& st : s.reports) {
                if (st.kind != ug05_sim::ReportStep::Pen) continue;
                // Scales pad coordinates of 10240 x 6750 onto the 800 x 420 picture, so x=5120 and
                // y=3375 land at (400, 210).
                const Gdiplus::PointF at(st.x * 800.0f / 10240.0f, st.y * 420.0f / 6750.0f);
                // The pen counts as down when status bit 0 is set or pressure is nonzero. Lines
                // join only consecutive down reports, so any up report breaks the stroke.
                const bool nowDown = (st.status & 1) != 0 || st.pressure != 0;
                if (nowDown && down) g.DrawLine(&pen, last, at);
                down = nowDown;
                last = at;
            }
        } else {
            Gdiplus::Point points[] = {{40, 150}, {110, 40}, {180, 160}, {260, 50}, {360, 120}};
            g.DrawCurve(&pen, points, 5);
        }
        CLSID png;
        UINT count = 0, size = 0;
        // The first call sizes the encoder list and the second fills it. The PNG encoder is found
        // by MIME type, and without one the bytes stay empty.
        Gdiplus::GetImageEncodersSize(&count, &size);
        std::vector<BYTE> buffer(size);
        auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
        Gdiplus::GetImageEncoders(count, size, codecs);
        bool found = false;
        for (UINT i = 0; i < count; ++i)
            if (std::wstring(codecs[i].MimeType) == L"image/png") {
                png = codecs[i].Clsid;
                found = true;
            }
        IStream* stream = nullptr;
        if (found && SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) {
            if (bitmap.Save(stream, &png, nullptr) == Gdiplus::Ok) {
                STATSTG stat = {};
                stream->Stat(&stat, STATFLAG_NONAME);
                bytes.resize(static_cast<size_t>(stat.cbSize.QuadPart));
                LARGE_INTEGER zero = {};
                // After Save the stream sits at its end, so it is rewound before the cbSize bytes
                // are read back.
                stream->Seek(zero, STREAM_SEEK_SET, nullptr);
                ULONG got = 0;
                stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &got);
            }
            stream->Release();
        }
    }
    Gdiplus::GdiplusShutdown(token);
    return bytes;
}

std::string Base64(const std::vector<BYTE>& bytes) {
    DWORD size = 0;
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    // The first call returns the needed size including the terminator. The second sets size to the
    // text length without it, hence the resize. NOCRLF keeps the Base64 on one line.
    if (bytes.empty() || !CryptBinaryToStringA(bytes.data(), static_cast<DWORD>(bytes.size()),
                                               flags, nullptr, &size))
        return std::string();
    std::string text(size, '\0');
    CryptBinaryToStringA(bytes.data(), static_cast<DWORD>(bytes.size()), flags, &text[0], &size);
    text.resize(size);
    return text;
}

void WriteFileBytes(const std::string& path, const void* data, size_t size) {
    // Replaces any existing file; when the file cannot be created, nothing is written.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(h, data, static_cast<DWORD>(size), &written, nullptr);
    CloseHandle(h);
}

// The delivery thread owns the Job and frees it together with its confirm handle on every path.
struct Job {
    int penWidth;
    std::string path;
    HANDLE confirm;
};

DWORD WINAPI Deliver(void* param) {
    Job* job = static_cast<Job*>(param);
    const ug05_sim::Scenario s = ug05_sim::LoadScenario();
    if (s.afterConfirm) {
        const HANDLE waits[] = {g_stop, job->confirm};
        // Goes on only when the confirm event fires. If stop and confirm are both signalled, the
        // lower index, stop, is reported, so a stop always wins.
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) {
            CloseHandle(job->confirm);
            delete job;
            return 0;
        }
    }
    const std::vector<BYTE> png = SignaturePng(job->penWidth, s);
    if (s.writePng) WriteFileBytes(job->path, png.data(), png.size());
    const size_t cut = job->path.find_last_of("\\/");
    // The two-byte "BM" file goes into the PNG path's folder and is skipped when the path has no
    // separator.
    if (cut != std::string::npos)
        WriteFileBytes(job->path.substr(0, cut + 1) + "sign.bmp", "BM", 2);
    std::string text;
    // "null" and "empty" both leave the text empty; only "null" passes a null pointer to the
    // callback.
    if (s.pictureText == "valid") text = Base64(png);
    if (s.pictureText == "invalid") text = "this is not base64!";
    PictureCallback callback;
    {
        // Copies the pointer under the lock and calls it after the lock is released, so a callback
        // that calls UgeeGetBase64CallBack does not block on g_lock.
        std::lock_guard<std::mutex> lock(g_lock);
        callback = g_callback;
    }
    // repeat=0, or no registered callback, means no call at all.
    for (int i = 0; i < s.repeat && callback != nullptr; ++i) {
        Record("callback " + s.pictureText);
        callback(s.pictureText == "null" ? nullptr : text.c_str());
    }
    CloseHandle(job->confirm);
    delete job;
    return 0;
}

void StopWorker() {
    if (g_worker == nullptr) return;
    // Setting stop wakes a worker that is still waiting for confirm; a worker already past that
    // wait first finishes its delivery and callbacks.
    SetEvent(g_stop);
    WaitForSingleObject(g_worker, INFINITE);
    CloseHandle(g_worker);
    CloseHandle(g_stop);
    g_worker = nullptr;
    g_stop = nullptr;
}

}  // namespace

extern "C" {

int32_t __stdcall UgeeOpenDevice(void) {
    return Answer("UgeeOpenDevice");
}

int32_t __stdcall UgeeGetBase64CallBack(PictureCallback callback) {
    const int result = Answer("UgeeGetBase64CallBack");
    if (result == 0) {
        std::lock_guard<std::mutex> lock(g_lock);
        // The callback is stored only when the scripted answer is success.
        g_callback = callback;
    }
    return result;
}

int32_t __stdcall UgeeStartSign(int32_t penWidth, const char* pngPath) {
    // The call is logged before the scripted delay and answer, so it appears even when it fails.
    Record("UgeeStartSign width=" + std::to_string(penWidth) + " path=" + (pngPath ? pngPath : ""));
    const int result = Answer("UgeeStartSign");
    if (result != 0) return result;
    // On a scripted failure the earlier worker keeps running; otherwise it is stopped before a new
    // one starts.
    StopWorker();
    g_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Job* job = new Job{penWidth, pngPath ? pngPath : "",
                       CreateEventW(nullptr, FALSE, FALSE, ug05_sim::ConfirmEventName().c_str())};
    g_worker = CreateThread(nullptr, 0, &Deliver, job, 0, nullptr);
    return 0;
}

int32_t __stdcall UgeeCloseDevice(void) {
    // The worker is stopped first, so once this returns no callback is made.
    StopWorker();
    return Answer("UgeeCloseDevice");
}

}  // extern "C"
