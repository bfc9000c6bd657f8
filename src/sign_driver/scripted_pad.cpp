/*
 * Simulates the pad behind IPadTransport. Control calls (SetAttached, the Push methods, RunScript)
 * queue reports and failures, and the reader's StartRead, WaitRead, CancelRead and Close consume
 * them, all under the one mutex_. A report is either delivered by StartRead at once or held as the
 * pending item until the next WaitRead, so both completion paths of the reader run. changed_ is
 * notified on each state change so that WaitRead, WaitDrained and WaitIdle can block until
 * something arrives, the queue drains or the reader idles. DefaultTransport forwards to the single
 * TheScriptedPad and runs SIGN_SIM_SCRIPT at the first open, and the C entry points expose
 * RunScript and two counters.
 */
#include "scripted_pad.h"

#include "os.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>
#include <utility>

namespace sign {

void ScriptedPad::SetAttached(bool attached)
{
    std::lock_guard<std::mutex> guard(mutex_);
    attached_ = attached;
    // The notification wakes a WaitRead in progress, so a detach ends its wait with Failed.
    changed_.notify_all();
}

void ScriptedPad::SetModelString(const std::u16string& model)
{
    std::lock_guard<std::mutex> guard(mutex_);
    model_ = model;
}

void ScriptedPad::SetParameterAnswer(const std::vector<uint8_t>& answer)
{
    std::lock_guard<std::mutex> guard(mutex_);
    parameters_ = answer;
}

void ScriptedPad::SetParameters(int32_t maxX, int32_t maxY, int32_t levels)
{
    // The bytes follow the layout ParseParameters reads: maxX 10000 becomes 0x10, 0x27, 0x00, then
    // come maxY and the 16-bit levels.
    std::vector<uint8_t> a = {
        uint8_t(maxX), uint8_t(maxX >> 8), uint8_t(maxX >> 16),
        uint8_t(maxY), uint8_t(maxY >> 8), uint8_t(maxY >> 16),
        uint8_t(levels), uint8_t(levels >> 8),
        // The pad sends more than the library uses.
        0x01, 0x00, 0x5A, 0xA5,
    };
    SetParameterAnswer(a);
}

void ScriptedPad::FailNextOpens(int count)
{
    std::lock_guard<std::mutex> guard(mutex_);
    // Open consumes one failure per call only while attached, because the detached check comes
    // first.
    openFailures_ = count;
}

void ScriptedPad::Push(Item item)
{
    std::lock_guard<std::mutex> guard(mutex_);
    // After a "late" command the next report, and only a report, is delivered while waiting,
    // whatever delivery the caller asked for.
    if (item.kind == ItemKind::Report && nextLate_) {
        item.delivery = Delivery::WhileWaiting;
        nextLate_ = false;
    }
    queue_.push_back(std::move(item));
    changed_.notify_all();
}

void ScriptedPad::PushReport(const uint8_t* bytes, size_t size, Delivery delivery)
{
    Item item;
    item.bytes.assign(bytes, bytes + size);
    item.delivery = delivery;
    Push(std::move(item));
}

void ScriptedPad::PushPen(uint8_t kind, int32_t x, int32_t y, int32_t pressure,
                          Delivery delivery)
{
    // Byte 1 is the kind, x and y have their low 16 bits in bytes 2–5 and their high bytes in 8
    // and 9, and pressure is in 6–7, the layout ReportDecoder reads.
    uint8_t r[12] = {0x02, kind, uint8_t(x), uint8_t(x >> 8), uint8_t(y), uint8_t(y >> 8),
                     uint8_t(pressure), uint8_t(pressure >> 8), uint8_t(x >> 16),
                     uint8_t(y >> 16), 0, 0};
    PushReport(r, sizeof r, delivery);
}

void ScriptedPad::PushKeys(uint16_t bits, Delivery delivery)
{
    // The key bits go in bytes 4–5, where ReportDecoder reads kReportKeys bits.
    uint8_t r[12] = {0x02, 0xE0, 0, 0, uint8_t(bits), uint8_t(bits >> 8), 0, 0, 0, 0, 0, 0};
    PushReport(r, sizeof r, delivery);
}

void ScriptedPad::PushTransientFailure()
{
    Item item;
    item.kind = ItemKind::Transient;
    Push(std::move(item));
}

void ScriptedPad::PushReadFailure()
{
    Item item;
    item.kind = ItemKind::Failure;
    Push(std::move(item));
}

void ScriptedPad::SetGenerator(std::function<void(uint8_t report[12])> generator)
{
    std::lock_guard<std::mutex> guard(mutex_);
    // While a generator is set, every StartRead completes at once with 12 bytes from it, and the
    // queue is not consulted.
    generator_ = std::move(generator);
}

namespace {
// Base 0 accepts decimal, 0x hex and leading-zero octal, so "010" gives 8. A missing token or
// trailing characters, as in "12ms", gives false.
bool ParseNumber(std::istringstream& in, long long* value)
{
    std::string token;
    if (!(in >> token))
        return false;
    char* end = nullptr;
    *value = std::strtoll(token.c_str(), &end, 0);
    return end && *end == 0;
}
}  // namespace

bool ScriptedPad::RunScript(const std::string& script)
{
    std::string command;
    std::istringstream commands(script);
    // Commands are split at ';' and newlines inside a command become spaces, so a command may span
    // lines. At the first bad command the function answers false, and the commands before it have
    // already taken effect.
    while (std::getline(commands, command, ';')) {
        for (char& c : command)
            if (c == '\n' || c == '\r')
                c = ' ';
        std::istringstream in(command);
        std::string verb;
        if (!(in >> verb))
            continue;
        long long a = 0, b = 0, c = 0, d = 0;
        if (verb == "attach") {
            SetAttached(true);
        } else if (verb == "detach") {
            SetAttached(false);
        } else if (verb == "model") {
            std::string rest;
            // The model takes the rest of the command after leading spaces, and each byte becomes
            // one UTF-16 unit.
            std::getline(in >> std::ws, rest);
            SetModelString(std::u16string(rest.begin(), rest.end()));
        } else if (verb == "params") {
            if (!ParseNumber(in, &a) || !ParseNumber(in, &b) || !ParseNumber(in, &c))
                return false;
            SetParameters(int32_t(a), int32_t(b), int32_t(c));
        } else if (verb == "fail-open") {
            if (!ParseNumber(in, &a))
                return false;
            FailNextOpens(int(a));
        } else if (verb == "pen") {
            if (!ParseNumber(in, &a) || !ParseNumber(in, &b) || !ParseNumber(in, &c))
                return false;
            // The fourth number, the report kind, is optional and defaults to 0x80.
            if (!ParseNumber(in, &d))
                d = 0x80;
            PushPen(uint8_t(d), int32_t(a), int32_t(b), int32_t(c));
        } else if (verb == "key") {
            if (!ParseNumber(in, &a))
                return false;
            PushKeys(uint16_t(a));
        } else if (verb == "report") {
            std::vector<uint8_t> bytes;
            std::string hex;
            while (in >> hex) {
                char* end = nullptr;
                // Each token must be hex in 0..255 with nothing after it. For example, "report 02
                // E0 00 00 01 00" pushes 6 bytes, and 1 to 12 bytes are allowed.
                long v = std::strtol(hex.c_str(), &end, 16);
                if (!end || *end || v < 0 || v > 255)
                    return false;
                bytes.push_back(uint8_t(v));
            }
            if (bytes.empty() || bytes.size() > 12)
                return false;
            PushReport(bytes.data(), bytes.size());
        } else if (verb == "short") {
            if (!ParseNumber(in, &a) || a < 0 || a >= 12)
                return false;
            // This pushes 0 to 11 bytes of 0x55, so a report shorter than 12 bytes reaches the
            // reader.
            std::vector<uint8_t> bytes(size_t(a), 0x55);
            PushReport(bytes.data(), bytes.size());
        } else if (verb == "transient") {
            PushTransientFailure();
        } else if (verb == "lose") {
            PushReadFailure();
        } else if (verb == "late") {
            std::lock_guard<std::mutex> guard(mutex_);
            // The flag is consumed by the next pushed report.
            nextLate_ = true;
        } else if (verb == "sleep") {
            if (!ParseNumber(in, &a) || a < 0)
                return false;
            // This blocks the calling thread; on the script's own thread, that is what spaces out
            // the reports.
            os::SleepMs(uint32_t(a));
        } else {
            return false;
        }
    }
    return true;
}

int ScriptedPad::Opens() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return opens_;
}

int ScriptedPad::Requests(uint8_t index) const
{
    std::lock_guard<std::mutex> guard(mutex_);
    int n = 0;
    for (uint8_t r : requestLog_)
        n += r == index;
    return n;
}

std::vector<uint8_t> ScriptedPad::RequestLog() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return requestLog_;
}

size_t ScriptedPad::Queued() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    // The item held for WaitRead counts as queued too.
    return queue_.size() + (hasPendingItem_ ? 1 : 0);
}

bool ScriptedPad::WaitDrained(uint32_t ms) const
{
    std::unique_lock<std::mutex> guard(mutex_);
    // This answers true when the queue and the pending item are drained within ms, and false on
    // timeout.
    return changed_.wait_for(guard, std::chrono::milliseconds(ms),
                             [this] { return queue_.empty() && !hasPendingItem_; });
}

bool ScriptedPad::WaitIdle(uint32_t ms) const
{
    std::unique_lock<std::mutex> guard(mutex_);
    // This becomes true once the reader has entered IdleWait; the counter is never reset here.
    return changed_.wait_for(guard, std::chrono::milliseconds(ms),
                             [this] { return idleWaits_ > 0; });
}

void ScriptedPad::IdleWait(os::Event& wake, uint32_t ms)
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Counting before the wait lets WaitIdle see that the reader has reached its pause.
        ++idleWaits_;
        changed_.notify_all();
    }
    wake.Wait(ms);
}

bool ScriptedPad::Open()
{
    std::lock_guard<std::mutex> guard(mutex_);
    if (!attached_)
        return false;
    if (openFailures_ > 0) {
        --openFailures_;
        return false;
    }
    open_ = true;
    ++opens_;
    return true;
}

bool ScriptedPad::IsOpen() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return open_;
}

bool ScriptedPad::RequestString(uint8_t index, uint8_t* buffer, size_t size)
{
    std::lock_guard<std::mutex> guard(mutex_);
    // A closed or detached pad refuses the request. Each accepted request is logged for Requests
    // and RequestLog.
    if (!open_ || !attached_)
        return false;
    requestLog_.push_back(index);
    if (index == 201) {
        // Units are written little-endian up to the buffer's end. The caller zeroed the rest, so a
        // short model ends with a NUL unit.
        for (size_t i = 0; i < model_.size() && 2 * i + 1 < size; ++i) {
            buffer[2 * i] = uint8_t(model_[i]);
            buffer[2 * i + 1] = uint8_t(model_[i] >> 8);
        }
    } else if (index == 200 && !parameters_.empty()) {
        // The answer is cut to the buffer. With no answer set, the buffer stays as the caller
        // zeroed it.
        std::memcpy(buffer, parameters_.data(), std::min(size, parameters_.size()));
    }
    changed_.notify_all();
    return true;
}

size_t ScriptedPad::Deliver(const Item& item)
{
    // This copies into the buffer of the read in progress, at most readSize_ bytes, and releases
    // it. For example, a 12-byte item with an 8-byte read gives 8.
    size_t n = std::min(item.bytes.size(), readSize_);
    std::memcpy(readBuffer_, item.bytes.data(), n);
    readBuffer_ = nullptr;
    return n;
}

IPadTransport::Start ScriptedPad::StartRead(uint8_t* buffer, size_t size, size_t* bytes)
{
    std::lock_guard<std::mutex> guard(mutex_);
    if (!open_ || !attached_)
        return Start::Failed;
    // The buffer is remembered so that a later WaitRead can fill it.
    readBuffer_ = buffer;
    readSize_ = size;
    if (generator_) {
        generator_(buffer);
        *bytes = 12;
        readBuffer_ = nullptr;
        return Start::Completed;
    }
    if (queue_.empty())
        return Start::Pending;
    Item item = std::move(queue_.front());
    queue_.pop_front();
    changed_.notify_all();
    switch (item.kind) {
    case ItemKind::Transient:
        readBuffer_ = nullptr;
        return Start::Retry;
    case ItemKind::Failure:
        readBuffer_ = nullptr;
        // Because a read failure also detaches the pad, Open fails until the pad is attached
        // again.
        attached_ = false;  // the pad went away
        return Start::Failed;
    case ItemKind::Report:
        break;
    }
    // The report is held and delivered by the next WaitRead without waiting.
    if (item.delivery == Delivery::WhileWaiting) {
        pendingItem_ = std::move(item);
        hasPendingItem_ = true;
        return Start::Pending;
    }
    *bytes = Deliver(item);
    return Start::Completed;
}

IPadTransport::Wait ScriptedPad::WaitRead(uint32_t timeoutMs, size_t* bytes)
{
    std::unique_lock<std::mutex> guard(mutex_);
    if (hasPendingItem_) {
        hasPendingItem_ = false;
        *bytes = Deliver(pendingItem_);
        changed_.notify_all();
        return Wait::Completed;
    }
    // A report pushed for delivery at once was buffered before the next read starts: the
    // wait ends early without it, and the next read completes at once with it.
    auto ready = [this] { return !attached_ || !queue_.empty(); };
    // The wait ends early on a detach or on any arrival, otherwise after timeoutMs.
    changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), ready);
    if (!attached_)
        return Wait::Failed;
    // Only a report marked for delivery while waiting completes this wait. Any other item stays
    // for the next StartRead, and the answer is TimedOut.
    if (!queue_.empty() && queue_.front().kind == ItemKind::Report &&
        queue_.front().delivery == Delivery::WhileWaiting) {
        Item item = std::move(queue_.front());
        queue_.pop_front();
        *bytes = Deliver(item);
        changed_.notify_all();
        return Wait::Completed;
    }
    return Wait::TimedOut;
}

bool ScriptedPad::CancelRead(size_t*)
{
    std::lock_guard<std::mutex> guard(mutex_);
    readBuffer_ = nullptr;
    // This always answers false and leaves *bytes unwritten.
    return false;
}

void ScriptedPad::Close()
{
    std::lock_guard<std::mutex> guard(mutex_);
    open_ = false;
    readBuffer_ = nullptr;
    // Close drops a held item, and the notification lets WaitDrained see that the pad is drained.
    if (hasPendingItem_) {
        hasPendingItem_ = false;
        changed_.notify_all();
    }
}

// Never destroyed: the library's threads may still use it while the process exits.
ScriptedPad& TheScriptedPad()
{
    // Allocated once and never deleted, so it survives static destruction.
    static ScriptedPad* pad = new ScriptedPad;
    return *pad;
}

namespace {
// Splits a script before its first "sleep" command: what comes before sets the pad up at
// once, the rest is paced by its sleeps.
std::pair<std::string, std::string> SplitAtFirstSleep(const std::string& script)
{
    // For example, "attach; sleep 50; pen 1 2 3" splits into "attach;" and " sleep 50; pen 1 2 3".
    size_t start = 0;
    while (start < script.size()) {
        size_t end = script.find(';', start);
        if (end == std::string::npos)
            end = script.size();
        std::istringstream in(script.substr(start, end - start));
        std::string verb;
        if (in >> verb && verb == "sleep")
            return {script.substr(0, start), script.substr(start)};
        start = end + 1;
    }
    return {script, std::string()};
}

// In a scripted build the reader's transport is the scripted pad; SIGN_SIM_SCRIPT, when set,
// is run at the reader's first open attempt (never under the loader lock): its commands up
// to the first "sleep" on the reader's thread, so that an "attach" among them lets that
// open succeed; the rest on a thread of its own, so that its sleeps pace the reports while
// the reader reads them, as a hand on the pad would.
class ScriptedDefault : public IPadTransport {
public:
    bool Open() override
    {
        // The script runs once, at the first Open, whether or not that Open succeeds.
        if (!scriptRun_) {
            scriptRun_ = true;
            if (const char* script = std::getenv("SIGN_SIM_SCRIPT")) {
                auto parts = SplitAtFirstSleep(script);
                TheScriptedPad().RunScript(parts.first);
                if (!parts.second.empty())
                    std::thread([rest = parts.second] { TheScriptedPad().RunScript(rest); })
                        .detach();
            }
        }
        // This comes after the setup part, so an "attach" in that part lets this Open succeed.
        return TheScriptedPad().Open();
    }
    bool IsOpen() const override { return TheScriptedPad().IsOpen(); }
    bool RequestString(uint8_t index, uint8_t* buffer, size_t size) override
    {
        return TheScriptedPad().RequestString(index, buffer, size);
    }
    Start StartRead(uint8_t* buffer, size_t size, size_t* bytes) override
    {
        return TheScriptedPad().StartRead(buffer, size, bytes);
    }
    Wait WaitRead(uint32_t timeoutMs, size_t* bytes) override
    {
        return TheScriptedPad().WaitRead(timeoutMs, bytes);
    }
    bool CancelRead(size_t* bytes) override { return TheScriptedPad().CancelRead(bytes); }
    void Close() override { TheScriptedPad().Close(); }
    void IdleWait(os::Event& wake, uint32_t ms) override { TheScriptedPad().IdleWait(wake, ms); }

private:
    bool scriptRun_ = false;
};
}  // namespace

IPadTransport& DefaultTransport()
{
    // Never destroyed, like the pad it forwards to.
    static ScriptedDefault* transport = new ScriptedDefault;
    return *transport;
}

}  // namespace sign

extern "C" {

int SIGN_SIM_CALL SignSim_Run(const char* script)
{
    // Gives 0 when every command ran, and -1 for a null script or a bad command.
    return script && sign::TheScriptedPad().RunScript(script) ? 0 : -1;
}

int SIGN_SIM_CALL SignSim_Requests(int index)
{
    // The index is cut to 8 bits before counting.
    return sign::TheScriptedPad().Requests(static_cast<uint8_t>(index));
}

int SIGN_SIM_CALL SignSim_Queued(void) { return static_cast<int>(sign::TheScriptedPad().Queued()); }

}  // extern "C"
