// A scripted stand-in for the pad, behind the same transport seam as the HID one: a pad
// that appears and disappears, answers the string requests, streams reports (at once or
// while the reader waits), fails reads, returns short reads or garbage. Used by the tests
// and by the demonstration build, which may script it through SIGN_SIM_SCRIPT.
#pragma once

#include "pad_transport.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace sign {

class ScriptedPad : public IPadTransport {
public:
    enum class Delivery {
        AtOnce,        // the read completes as soon as it is started
        WhileWaiting,  // the read goes pending and completes during the wait
    };

    // ---- scripting (any thread)
    void SetAttached(bool attached);
    void SetModelString(const std::u16string& model);
    void SetParameterAnswer(const std::vector<uint8_t>& answer);
    void SetParameters(int32_t maxX, int32_t maxY, int32_t pressureLevels);
    void FailNextOpens(int count);
    void PushReport(const uint8_t* bytes, size_t size, Delivery delivery = Delivery::AtOnce);
    void PushPen(uint8_t kind, int32_t x, int32_t y, int32_t pressure,
                 Delivery delivery = Delivery::AtOnce);
    void PushKeys(uint16_t bits, Delivery delivery = Delivery::AtOnce);
    void PushTransientFailure();
    void PushReadFailure();
    // Reports made on demand, as fast as the reader reads (benchmarks). Empty: none.
    void SetGenerator(std::function<void(uint8_t report[12])> generator);
    // Runs a script of commands separated by ';' or new lines; false at the first bad one:
    //   attach | detach | model TEXT | params X Y LEVELS | fail-open N
    //   pen X Y PRESSURE [KIND] | key BITS | report HEX... | short N | transient | lose
    //   late (the next report completes while the reader waits) | sleep MS
    // Numbers may be decimal or 0x hexadecimal.
    bool RunScript(const std::string& script);

    // ---- observation
    int Opens() const;
    int Requests(uint8_t index) const;
    std::vector<uint8_t> RequestLog() const;
    size_t Queued() const;
    // Waits until every queued item has been read (or ms passed).
    bool WaitDrained(uint32_t ms) const;
    // Waits until the reader has paused at least once between open attempts, that is, an
    // open attempt has ended without a pad (or ms passed).
    bool WaitIdle(uint32_t ms) const;

    // ---- transport
    bool Open() override;
    bool IsOpen() const override;
    bool RequestString(uint8_t index, uint8_t* buffer, size_t size) override;
    Start StartRead(uint8_t* buffer, size_t size, size_t* bytes) override;
    Wait WaitRead(uint32_t timeoutMs, size_t* bytes) override;
    bool CancelRead(size_t* bytes) override;
    void Close() override;
    void IdleWait(os::Event& wake, uint32_t ms) override;

private:
    enum class ItemKind { Report, Transient, Failure };
    struct Item {
        ItemKind kind = ItemKind::Report;
        std::vector<uint8_t> bytes;
        Delivery delivery = Delivery::AtOnce;
    };
    void Push(Item item);
    size_t Deliver(const Item& item);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool attached_ = false;
    bool open_ = false;
    int openFailures_ = 0;
    int opens_ = 0;
    int idleWaits_ = 0;
    bool nextLate_ = false;
    std::u16string model_;
    std::vector<uint8_t> parameters_;
    std::deque<Item> queue_;
    std::vector<uint8_t> requestLog_;
    std::function<void(uint8_t report[12])> generator_;
    uint8_t* readBuffer_ = nullptr;
    size_t readSize_ = 0;
    bool hasPendingItem_ = false;
    Item pendingItem_;
};

// The scripted pad the library's reader uses in a scripted build.
ScriptedPad& TheScriptedPad();

}  // namespace sign

// Control of the scripted pad from outside the library (tests, Java tests, demonstration).
#ifdef _WIN32
#define SIGN_SIM_CALL __stdcall
#else
#define SIGN_SIM_CALL
#endif
extern "C" {
// Runs a script (see ScriptedPad::RunScript); 0 on success, -1 on a bad command.
int SIGN_SIM_CALL SignSim_Run(const char* script);
// How many times the indexed string request was made.
int SIGN_SIM_CALL SignSim_Requests(int index);
// Reports and failures still queued.
int SIGN_SIM_CALL SignSim_Queued(void);
}
