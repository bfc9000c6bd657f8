// The process-wide state of the scanner library and the operations behind its twenty
// LIVESCAN_ exports. Platform-neutral: the device layer and the setup dialog are handed in.
#pragma once

#include <atomic>
#include <mutex>
#include <cstdint>
#include <functional>
#include <memory>

#include "livescan/codes.h"
#include "livescan/image.h"
#include "livescan/transport.h"

namespace ridgeon {

constexpr int kVersion = 211;
constexpr int kErrorTextUnits = 128;  // room of LIVESCAN_GetErrorInfo's text, with the zero

// The error text of a code in code page 936, as the library stores it.
const char* ErrorTextGbk(int code);
// The same as UTF-16 into `text` (at most kErrorTextUnits units, zero-terminated).
void ErrorText(int code, char16_t* text);

class Livescan {
public:
    explicit Livescan(IScsiBus& bus);
    Livescan(const Livescan&) = delete;
    Livescan& operator=(const Livescan&) = delete;

    int Init();
    int Close();
    int GetChannelCount() const;
    int SetBright(int channel, int value);
    int SetContrast(int channel, int value);
    int GetBright(int channel, int* value) const;
    int GetContrast(int channel, int* value) const;
    int GetMaxImageSize(int channel, int* width, int* height) const;
    int GetCaptWindow(int channel, int* x, int* y, int* width, int* height) const;
    int SetCaptWindow(int channel, int x, int y, int width, int height);
    int Setup();
    int IsSupportSetup() const;
    int BeginCapture(int channel);
    int GetFPRawData(int channel, uint8_t* image);
    int GetFPBmpData(int channel, uint8_t* bitmap);
    int EndCapture(int channel);
    static int GetVersion() { return kVersion; }
    int GetDesc(uint8_t* desc);
    static int GetErrorInfo(int code, char16_t* text);
    int SetBufferEmpty(int channel, int unused);

    // The setup dialog's check of a GAMMA value: kBadArgument from 256 on, kNotInitialised
    // without a device, else 1. The value is acknowledged, not applied.
    int CheckGamma(int value) const;
    // Shows the setup dialog modally; installed by the Windows build.
    void SetSetupDialog(std::function<void()> show) { showSetup_ = std::move(show); }
    // Pause after a failed image read before the call returns (100 ms).
    void SetRecoveryPause(std::function<void()> pause) { pause_ = std::move(pause); }

    // State, for tests.
    bool Initialized() const { return initialized_; }
    bool CaptureBegun() const { return captureBegun_; }
    bool EmptyRequested() const { return emptyRequested_; }
    bool FramesBeforeEmpty() const { return framesBeforeEmpty_; }
    bool EmptyPending() const { return emptyPending_; }
    const uint8_t* RawImage() const { return rawImage_.get(); }
    Transport& Devices() { return transport_; }

private:
    enum class Output { kRaw, kBitmap };
    int ReadImage(int channel, uint8_t* buffer, Output output);
    // The caller's image from rawImage_ for a channel, into `out` (width * height bytes).
    void ProduceImage(int channel, uint8_t* out);
    bool ValidChannel(int channel) const { return channel >= 0 && channel < ChannelCount(); }
    int ChannelCount() const { return transport_.ChannelCount(); }
    void ResetChannels();

    // Claims the re-entrancy guard; false when another call holds it.
    bool Claim() { return !callInProgress_.exchange(true, std::memory_order_acquire); }
    void Release() { callInProgress_.store(false, std::memory_order_release); }

    Transport transport_;
    bool initialized_ = false;
    bool readyToBegin_ = true;
    bool captureBegun_ = false;
    std::atomic<bool> callInProgress_{false};
    // Held while the devices are exchanged with, opened or closed: Init and Close called
    // during an image or description exchange on another thread wait for it to end instead of
    // closing the device under it.
    std::mutex devicesLock_;
    bool emptyRequested_ = false;
    bool framesBeforeEmpty_ = false;
    bool emptyPending_ = false;
    int brightness_[kMaxChannels];
    int contrast_[kMaxChannels];
    ToneMap toneMaps_[kMaxChannels];
    CaptureWindow windows_[kMaxChannels];
    std::unique_ptr<uint8_t[]> rawImage_;
    std::function<void()> showSetup_;
    std::function<void()> pause_;
};

}  // namespace ridgeon
