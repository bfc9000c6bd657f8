/*
 * Implements the scanner library's operations on one Livescan object. It keeps per-channel
 * brightness, contrast, tone maps and capture windows, and a capture cycle gated by BeginCapture
 * and EndCapture. ReadImage and GetDesc first claim an atomic re-entrancy guard; if it is held
 * they return an error instead of waiting. They then hold devicesLock_, so Init and Close cannot
 * close the device during the exchange. Images are read into rawImage_, and ProduceImage turns
 * them into the caller's window, applying a blank-buffer request from SetBufferEmpty once. Error
 * texts are stored in code page 936 and converted to UTF-16 on request.
 */
#include "livescan/livescan.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "livescan/gbk.h"

namespace ridgeon {

const char* ErrorTextGbk(int code) {
    switch (code) {
        case kOk: return "\xC3\xBB\xD3\xD0\xB4\xED\xCE\xF3";  // 没有错误
        case kBadArgument: return "\xB2\xCE\xCA\xFD\xB4\xED\xCE\xF3";  // 参数错误
        case kNoMemory:  // 内存分配失败，没有分配到足够的内存
            return "\xC4\xDA\xB4\xE6\xB7\xD6\xC5\xE4\xCA\xA7\xB0\xDC\xA3\xAC\xC3\xBB\xD3\xD0\xB7\xD6"
                   "\xC5\xE4\xB5\xBD\xD7\xE3\xB9\xBB\xB5\xC4\xC4\xDA\xB4\xE6";
        case kNotImplemented: return "\xB9\xA6\xC4\xDC\xCE\xB4\xCA\xB5\xCF\xD6";  // 功能未实现
        case kNoDevice: return "\xC9\xE8\xB1\xB8\xB2\xBB\xB4\xE6\xD4\xDA";  // 设备不存在
        case kNotInitialised:
            return "\xC9\xE8\xB1\xB8\xCE\xB4\xB3\xF5\xCA\xBC\xBB\xAF";  // 设备未初始化
        case kBadChannel: return "\xB7\xC7\xB7\xA8\xB4\xED\xCE\xF3\xBA\xC5";  // 非法错误号
        case kExchangeFailed:  // 其它错误(和设备交互失败)
            return "\xC6\xE4\xCB\xFC\xB4\xED\xCE\xF3(\xBA\xCD\xC9\xE8\xB1\xB8\xBD\xBB\xBB\xA5\xCA"
                   "\xA7\xB0\xDC)";
        case kNotBegun:  // 其它错误(未准备采集)
            return "\xC6\xE4\xCB\xFC\xB4\xED\xCE\xF3(\xCE\xB4\xD7\xBC\xB1\xB8\xB2\xC9\xBC\xAF)";
        case kNotEnded:  // 其它错误(未结束采集)
            return "\xC6\xE4\xCB\xFC\xB4\xED\xCE\xF3(\xCE\xB4\xBD\xE1\xCA\xF8\xB2\xC9\xBC\xAF)";
        case kBusy:  // 其它错误(设备忙碌)
            return "\xC6\xE4\xCB\xFC\xB4\xED\xCE\xF3(\xC9\xE8\xB1\xB8\xC3\xA6\xC2\xB5)";
        // Every code not listed gets the general text.
        default: return "\xC6\xE4\xCB\xFC\xB4\xED\xCE\xF3";  // 其它错误
    }
}

void ErrorText(int code, char16_t* text) {
    const char* gbk = ErrorTextGbk(code);
    // Converted from code page 936 itself, so that the text survives any ANSI code page.
    size_t n = GbkToUtf16(gbk, std::strlen(gbk), text, kErrorTextUnits - 1);
    text[n] = 0;
}

Livescan::Livescan(IScsiBus& bus)
    : transport_(bus), rawImage_(new uint8_t[kSensorBytes]()) {
    ResetChannels();
    // Default pause after a failed read; SetRecoveryPause replaces it.
    pause_ = [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); };
}

void Livescan::ResetChannels() {
    for (int i = 0; i < kMaxChannels; ++i) {
        windows_[i] = CaptureWindow{};
        brightness_[i] = 127;
        contrast_[i] = 127;
        toneMaps_[i].Set(127, 127);
    }
}

// Always re-enumerates: devices are closed first, and initialized_ stays false if opening fails. A
// successful Init resets channel settings, forces the re-entrancy guard free, and clears the
// capture and blank-buffer flags.
int Livescan::Init() {
    std::lock_guard<std::mutex> devices(devicesLock_);
    transport_.CloseDevices();
    initialized_ = false;
    if (transport_.OpenDevices() != kOk) return kNoDevice;
    initialized_ = true;
    ResetChannels();
    Release();
    readyToBegin_ = true;
    captureBegun_ = false;
    emptyRequested_ = false;
    framesBeforeEmpty_ = false;
    return kOk;
}

int Livescan::Close() {
    std::lock_guard<std::mutex> devices(devicesLock_);
    // With no devices, Close reports kNoDevice and only clears initialized_.
    if (ChannelCount() <= 0) {
        initialized_ = false;
        return kNoDevice;
    }
    transport_.CloseDevices();
    initialized_ = false;
    readyToBegin_ = true;
    captureBegun_ = false;
    Release();
    return kOk;
}

int Livescan::GetChannelCount() const {
    // Returns either the channel count or the kNotInitialised code, both in the same int.
    return initialized_ ? ChannelCount() : kNotInitialised;
}

// Checks run in this order: initialisation, value range, channel. So an out-of-range value on a
// bad channel reports kBadArgument. The tone map is rebuilt immediately, using the channel's
// current contrast.
int Livescan::SetBright(int channel, int value) {
    if (!initialized_) return kNotInitialised;
    if (value < 0 || value > 255) return kBadArgument;
    if (!ValidChannel(channel)) return kBadChannel;
    brightness_[channel] = value;
    toneMaps_[channel].Set(brightness_[channel], contrast_[channel]);
    return kOk;
}

int Livescan::SetContrast(int channel, int value) {
    if (!initialized_) return kNotInitialised;
    if (value < 0 || value > 255) return kBadArgument;
    if (!ValidChannel(channel)) return kBadChannel;
    contrast_[channel] = value;
    toneMaps_[channel].Set(brightness_[channel], contrast_[channel]);
    return kOk;
}

int Livescan::GetBright(int channel, int* value) const {
    if (!initialized_) return kNotInitialised;
    if (!ValidChannel(channel)) return kBadChannel;
    if (!value) return kBadArgument;
    *value = brightness_[channel];
    return kOk;
}

int Livescan::GetContrast(int channel, int* value) const {
    if (!initialized_) return kNotInitialised;
    if (!ValidChannel(channel)) return kBadChannel;
    if (!value) return kBadArgument;
    *value = contrast_[channel];
    return kOk;
}

int Livescan::GetMaxImageSize(int channel, int* width, int* height) const {
    if (!initialized_) return kNotInitialised;
    if (!ValidChannel(channel)) return kBadChannel;
    if (!width || !height) return kBadArgument;
    *width = kSensorWidth;
    *height = kSensorHeight;
    return kOk;
}

int Livescan::GetCaptWindow(int channel, int* x, int* y, int* width, int* height) const {
    if (!initialized_) return kNotInitialised;
    if (!ValidChannel(channel)) return kBadChannel;
    if (!x || !y || !width || !height) return kBadArgument;
    const CaptureWindow& w = windows_[channel];
    *x = w.x;
    *y = w.y;
    *width = w.width;
    *height = w.height;
    return kOk;
}

int Livescan::SetCaptWindow(int channel, int x, int y, int width, int height) {
    if (!initialized_) return kNotInitialised;
    if (!ValidChannel(channel)) return kBadChannel;
    // Written as x > kSensorWidth - width, not x + width > kSensorWidth, so large values cannot
    // overflow. Zero sizes pass. Example: width 256 allows only x = 0.
    if (x < 0 || y < 0 || width < 0 || height < 0 || x > kSensorWidth - width ||
        y > kSensorHeight - height)
        return kBadArgument;
    windows_[channel] = CaptureWindow{x, y, width, height};
    return kOk;
}

int Livescan::Setup() {
    if (!initialized_) return kNotInitialised;
    if (showSetup_) showSetup_();
    return kOk;
}

int Livescan::IsSupportSetup() const { return initialized_ ? kOk : kNotInitialised; }

int Livescan::CheckGamma(int value) const {
    // The range is checked before initialisation, so an out-of-range value reports kBadArgument
    // even without a device.
    if (value < 0 || value >= 256) return kBadArgument;
    if (!initialized_) return kNotInitialised;
    return kOk;
}

// The channel is ignored because one capture state serves all channels. A second BeginCapture
// before EndCapture gets kNotEnded.
int Livescan::BeginCapture(int /*channel*/) {
    if (!initialized_) return kNotInitialised;
    if (!readyToBegin_) return kNotEnded;
    readyToBegin_ = false;
    captureBegun_ = true;
    return kOk;
}

int Livescan::EndCapture(int /*channel*/) {
    // A held guard gives kProtocolError here, whereas the image and description calls give kBusy.
    if (!Claim()) return kProtocolError;
    int result = kOk;
    if (!initialized_) {
        result = kNotInitialised;
    } else if (!captureBegun_) {
        result = kNotBegun;
    } else {
        readyToBegin_ = true;
        captureBegun_ = false;
    }
    Release();
    return result;
}

int Livescan::GetFPRawData(int channel, uint8_t* image) {
    return ReadImage(channel, image, Output::kRaw);
}

int Livescan::GetFPBmpData(int channel, uint8_t* bitmap) {
    return ReadImage(channel, bitmap, Output::kBitmap);
}

int Livescan::ReadImage(int channel, uint8_t* buffer, Output output) {
    // Every read made before a blank request makes that request yield a black image.
    if (!emptyRequested_) framesBeforeEmpty_ = true;
    if (!Claim()) return kBusy;
    // The guard is claimed first, then the device lock. Init and Close take only the lock, so they
    // wait for this read instead of failing.
    std::unique_lock<std::mutex> devices(devicesLock_);
    int result;
    if (!initialized_) {
        result = kNotInitialised;
    } else if (!captureBegun_) {
        result = kNotBegun;
    } else if (channel < 0 || channel >= kMaxChannels) {
        result = kBadChannel;
    } else if (!buffer) {
        result = kBadArgument;
    } else if (!transport_.ReadSensorImage(channel, rawImage_.get())) {
        // The device may have gone or come back under another letter: enumerate afresh,
        // keeping the capture and the channel settings as they are.
        transport_.CloseDevices();
        transport_.OpenDevices();
        // The pause runs while the guard and lock are still held, so other calls find the library
        // busy during it.
        if (pause_) pause_();
        result = kFailedRead;
    } else {
        const CaptureWindow& w = windows_[channel];
        if (output == Output::kBitmap) {
            // The bitmap buffer must hold kBitmapHeaderBytes plus width * height bytes; the pixels
            // follow the header directly.
            WriteBitmapHeader(buffer, w.width, w.height);
            ProduceImage(channel, buffer + kBitmapHeaderBytes);
        } else {
            ProduceImage(channel, buffer);
        }
        result = kOk;
    }
    devices.unlock();
    Release();
    return result;
}

// A pending blank request is used up by the first image produced after it. The result is black (0)
// if any read came before the first blank request; otherwise it is 251 when no finger is seen.
// With a finger present, the frame is produced normally. Outside a pending request, a frame
// without a finger is filled with 251 before the tone map, so the caller gets the mapped value of
// 251.
void Livescan::ProduceImage(int channel, uint8_t* out) {
    const CaptureWindow& w = windows_[channel];
    const size_t size = static_cast<size_t>(w.width) * w.height;
    uint8_t* raw = rawImage_.get();
    if (emptyPending_) {
        emptyPending_ = false;
        if (framesBeforeEmpty_) {
            std::memset(out, 0, size);
            return;
        }
        if (emptyRequested_ && !FingerPresent(raw)) {
            std::memset(out, 251, size);
            return;
        }
    }
    // rawImage_ itself is overwritten, so RawImage() afterwards returns the 251 fill instead of
    // the sensor data.
    if (!FingerPresent(raw)) std::memset(raw, 251, kSensorBytes);
    ProduceWindow(raw, w, toneMaps_[channel], out);
}

int Livescan::GetDesc(uint8_t* desc) {
    if (!desc) return kBadArgument;
    // desc[10] selects the device kind before anything else, even when the call then fails as
    // busy. Other letters keep the current kind.
    switch (desc[10]) {
        case 'A': transport_.SetKind(0); break;
        case 'B': transport_.SetKind(1); break;
        case 'C': transport_.SetKind(2); break;
        case 'D': transport_.SetKind(3); break;
        case 'E': transport_.SetKind(4); break;
        default: break;
    }
    if (!Claim()) return kBusy;
    std::unique_lock<std::mutex> devices(devicesLock_);
    // Without Init, devices are opened just for this call and closed again before it returns.
    const bool openedHere = !initialized_;
    if (openedHere) transport_.OpenDevices();
    // desc[0] carries the channel as a signed byte, so 0xFF becomes -1 and fails ValidChannel.
    const int channel = static_cast<int8_t>(desc[0]);
    int result;
    if (ChannelCount() <= 0) {
        result = kNoDevice;
    } else if (!ValidChannel(channel)) {
        result = kBadChannel;
    } else {
        uint8_t work[kDescriptionBytes] = {};
        result = transport_.ReadIdentification(channel, work);
        if (result == kOk) {
            // The caller's buffer must hold at least 256 bytes. On failure it is left as it was,
            // apart from desc[0].
            std::memcpy(desc, work, 256);
        } else if (transport_.Kind() == 1) {
            // These devices answer usefully even when the exchange reports a failure.
            std::memcpy(desc, work, 256);
            result = kOk;
        }
    }
    if (openedHere) transport_.CloseDevices();
    // desc[0] is overwritten with a kind marker on every path after the guard is claimed,
    // including failures.
    desc[0] = transport_.Kind() == 1 ? 'A' : '+';
    devices.unlock();
    Release();
    return result;
}

int Livescan::GetErrorInfo(int code, char16_t* text) {
    if (!text) return kBadArgument;
    ErrorText(code, text);
    return kOk;
}

// Arms a one-shot blank for the next image produced on any channel; both arguments are ignored.
int Livescan::SetBufferEmpty(int /*channel*/, int /*unused*/) {
    if (!initialized_) return kNotInitialised;
    emptyPending_ = true;
    emptyRequested_ = true;
    return kOk;
}

}  // namespace ridgeon
