// The UG05 pad's event rules, free of any system API: what its 64-byte HID reports mean,
// how a signing session ends exactly once (picture, cancel key, failure, unplugging), the
// event queue the signing window drains, and the one process-wide owner of the SDK's
// picture callback. The Windows adapter (ug05_adapter.h) adds the HID reader, the SDK and
// the files around it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "devices/hid_probe.h"
#include "devices/pen_event.h"

namespace velqorn {

constexpr uint16_t kUg05ProductId = 0x600C;
constexpr size_t kUg05ReportSize = 64;
// The pad's signing area and pressure range as its reports give them.
constexpr uint32_t kUg05MaxX = 10240;
constexpr uint32_t kUg05MaxY = 6750;
constexpr uint32_t kUg05MaxPressure = 1023;
constexpr uint32_t kUg05AreaWidth = 800;
constexpr uint32_t kUg05AreaHeight = 420;
constexpr uint32_t kUg05PressureLevels = 1024;
// The SDK's finished picture as Base64 text; far above any picture of the 800 x 420 pad.
constexpr size_t kUg05MaxPictureText = 32u * 1024u * 1024u;

// Ug05 event kinds (PenEvent::kind).
enum Ug05EventKind : int32_t {
    kUg05Pen = 1,
    kUg05Clear = 2,        // the pad's clear key
    kUg05Cancel = 3,       // the pad's cancel key
    kUg05Picture = 4,      // the SDK's finished picture
    kUg05Failure = 5,      // read failure or disconnection
    kUg05PictureLost = 6,  // the picture could not be taken over
};

// sessionState values.
enum Ug05SessionState : int32_t {
    kUg05Idle = 0,
    kUg05Active = 1,
    kUg05Completed = 2,  // picture received
    kUg05Ended = 3,      // ended otherwise
};

enum class Ug05ReportType { Pen, Clear, Cancel, Other };

// Classifies one 64-byte report: "CNCL" and "CL" after 02 80 with nothing else set are the
// keys; every other report with id 2 is a pen report.
Ug05ReportType ClassifyUg05Report(const uint8_t (&report)[kUg05ReportSize]);

struct Ug05PenReport {
    bool tip = false;  // status bit 0
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t pressure = 0;
    // The pen counts as down when the tip is pressed or there is any pressure.
    bool down() const { return tip || pressure != 0; }
};
Ug05PenReport DecodeUg05Pen(const uint8_t (&report)[kUg05ReportSize]);
// The sample for a pen report: x, y as fractions of the 800 x 420 area, pressure as a
// fraction of 1024 levels while down and 0 otherwise (integer scaling first, as the pad's
// own screen does).
PenSample Ug05Sample(const Ug05PenReport& pen, bool down);
// The same report in the pad's own units (x 0..10240, y 0..6750, pressure 0..1023, 0 while
// up), arriving at `arrivalUs`.
DevicePoint Ug05DevicePoint(const Ug05PenReport& pen, bool down, int64_t arrivalUs);
// The pad for the evidence record: its HID product and serial strings (UTF-8) and ranges.
PadDescription DescribeUg05(const std::string& product, const std::string& serial);

// How the session picture's path is put into the system's ANSI code page for the SDK
// (WideCharToMultiByte): exactly, without best-fit substitutes, refusing a character that
// has no exact form. With UTF-8 as the ANSI code page (65001, "Use Unicode UTF-8 for
// worldwide language support") the system refuses the best-fit flag and a used-default
// pointer; there only the flag that refuses invalid characters (an unpaired surrogate)
// is given.
constexpr uint32_t kCodePageUtf8 = 65001;
constexpr uint32_t kWcNoBestFitChars = 0x400;  // WC_NO_BEST_FIT_CHARS
constexpr uint32_t kWcErrInvalidChars = 0x80;  // WC_ERR_INVALID_CHARS
struct Ug05PathConversion {
    uint32_t flags;
    bool askUsedDefault;  // pass a used-default flag and refuse the path when it is set
};
Ug05PathConversion Ug05PathConversionFor(uint32_t codePage);

// A PNG file begins with 89 50 4E 47 0D 0A 1A 0A.
bool HasPngSignature(const uint8_t* bytes, size_t size);

// The pad in a HID device list: any interface with the UG05's ids makes it present; the
// interface whose path contains "mi_01&col02" (any case) is the one the strokes are read
// from (the last such one wins), and its non-empty strings are taken.
struct Ug05Presence {
    bool present = false;
    std::wstring devicePath;  // empty when no such interface was seen
    std::wstring product;
    std::wstring serial;
};
Ug05Presence FindUg05(const std::vector<HidDeviceRecord>& devices);

// One session's event rules and queue. The user-interface thread arms and disarms it, the
// HID reader thread feeds reports, the SDK's thread delivers the picture; each event is
// queued and then announced through `notify` (outside the queue lock).
//
// Each arming begins a new generation; every event carries the generation it was made in,
// and PopEvent drops events of an earlier one. A pen that is still on the pad when a
// session is armed (the hand resting after the previous signature) draws nothing: pen-down
// reports are ignored until a pen-up or hovering report has been seen.
class Ug05Session {
public:
    using Notify = std::function<void()>;
    using Log = std::function<void(const std::wstring&)>;

    Ug05Session(Notify notify, Log log, size_t maxPictureText = kUg05MaxPictureText);
    Ug05Session(const Ug05Session&) = delete;
    Ug05Session& operator=(const Ug05Session&) = delete;

    // The session begins: a new generation, pen up, waiting for the pen to be up, armed,
    // state active.
    void Arm();
    // The session is closed: not armed, state idle.
    void Disarm();
    // Moves an active session to its end state (completed for a picture, ended otherwise),
    // logs `text` when given and queues `kind`. False when the session was not active.
    bool EndSession(int32_t kind, const wchar_t* text);
    // One report from the reader thread. False ends the reader: no active session, or the
    // cancel key.
    bool ParseReport(const uint8_t (&report)[kUg05ReportSize]);
    // The SDK's picture callback body: the first call of an armed, active session queues the
    // picture (null text: empty) with `picturePath`; a text that cannot be taken over ends
    // the session with kind 6. Never throws.
    void OnPicture(const char* base64Text);
    // The session picture file named to the SDK; read by OnPicture. Set while no callback
    // can arrive (before the session claims the callback).
    void SetPicturePath(const std::wstring& path) { picturePath_ = path; }
    const std::wstring& picturePath() const { return picturePath_; }

    // The oldest event of the current generation; older ones are dropped.
    bool PopEvent(PenEvent& out);
    void ClearQueue();
    size_t QueuedCount();

    int32_t state() const { return state_.load(); }
    bool armed() const { return armed_.load(); }
    bool penDown() const { return penDown_.load(); }
    uint64_t generation() const { return generation_.load(); }
    void ClearPenDown() { penDown_.store(false); }

private:
    // Stamps the event with `generation` and queues it.
    void Queue(PenEvent&& event, uint64_t generation);

    Notify notify_;
    Log log_;
    const size_t maxPictureText_;
    std::atomic<int32_t> state_{kUg05Idle};
    std::atomic<bool> armed_{false};
    std::atomic<bool> penDown_{false};
    // Armed and no pen-up or hovering report seen yet (reader thread after Arm).
    std::atomic<bool> awaitingPenUp_{false};
    std::atomic<uint64_t> generation_{0};
    std::wstring picturePath_;
    std::mutex queueLock_;
    std::deque<PenEvent> queue_;
};

// The one session that receives the SDK's picture callback, which carries no context.
// The lock is held for the whole delivery, so a session released here gets no more calls.
// Claim answers false when another session owns the callback.
bool ClaimUg05Callback(Ug05Session* session);
void ReleaseUg05Callback(Ug05Session* session);
// The callback's body: hands the text to the owner, if any.
void DeliverUg05Picture(const char* base64Text);

}  // namespace velqorn
