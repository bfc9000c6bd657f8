/*
 * Turns the pad's answers to requests 201 and 200 into a model and brand pair and into resolution
 * and pressure parameters, and maps those numbers back to texts for the DeviceInfo record. The
 * kModels table is used both ways: IdentifyModel goes from a tag found in the answer to numbers,
 * and ProductNameFor goes from the number back to the tag. FillDeviceInfo combines the identity
 * and parameters, copying each text into its fixed field in the OEM code page through CopyField.
 * Result codes get their texts the same way for WriteErrorMessage, and static asserts pin the
 * record's 148-byte layout.
 */
#include "pad_identity.h"

#include "os.h"

#include <cstring>

namespace sign {

namespace {

// One entry holds a tag that is searched for in the model answer, together with the model number
// and brand code it stands for.
struct ModelEntry {
    const char16_t* tag;
    int32_t model;
    int32_t brand;
};

// The model tags the pad firmware is known to put in its 201 answer. Only a few models are
// listed; a tag that is a prefix of another must come after it, since the first match wins.
constexpr ModelEntry kModels[] = {
    {u"RemoteGo A5H", 1, 2},
    {u"RemoteGo A5", 2, 2},
    {u"RemoteGo A4", 3, 2},
    {u"ZR-S700", 12, 2},
    {u"ZR-S500", 13, 2},
    {u"SP-1000", 21, 1},
    {u"PP-WP5", 34, 3},
    {u"SW-T10", 47, 9},
    {u"TK-P8", 58, 10},
    {u"ZR-OEM", 77, 7},
};

// Shared by ProductNameFor and VendorNameFor.
const char16_t* kUnknown = u"UNKNOW";

// Reads little-endian byte pairs as UTF-16 units. It stops at a zero unit, a lone trailing byte or
// outUnits, and does not terminate out. For example, bytes 'S',0,'W',0,0,0 give 2.
size_t Units(const uint8_t* answer, size_t bytes, char16_t* out, size_t outUnits)
{
    size_t n = 0;
    for (size_t i = 0; i + 1 < bytes && n < outUnits; i += 2) {
        char16_t unit = static_cast<char16_t>(answer[i] | answer[i + 1] << 8);
        if (unit == 0)
            break;
        out[n++] = unit;
    }
    return n;
}

bool Contains(const char16_t* text, size_t length, const char16_t* tag)
{
    size_t tagLength = 0;
    while (tag[tagLength])
        ++tagLength;
    // An empty tag, or one longer than the text, never matches.
    if (tagLength == 0 || tagLength > length)
        return false;
    // The tag may sit anywhere in the text. For "RemoteGo A5H" the first table entry matches
    // before "RemoteGo A5" is tried.
    for (size_t start = 0; start + tagLength <= length; ++start)
        if (std::memcmp(text + start, tag, tagLength * sizeof(char16_t)) == 0)
            return true;
    return false;
}

// The field is zeroed first, so whatever is kept ends NUL-padded. When the whole text does not
// convert, a prefix grows one unit at a time and the last prefix that converted is kept.
void CopyField(const char16_t* text, char* field, size_t size)
{
    std::memset(field, 0, size);
    if (os::Utf16ToOem(text, field, size) == 0) {
        // Too long for the field: keep what fits, one unit at a time.
        char16_t part[64] = {};
        // For example, with size 4 and "SIGNWELL", the prefixes "S", "SI" and "SIG" convert, the
        // loop then stops at n 3, and the field holds "SIG".
        for (size_t n = 0; n + 1 < size && n + 1 < 64 && text[n]; ++n) {
            part[n] = text[n];
            char trial[64] = {};
            if (os::Utf16ToOem(part, trial, size) == 0)
                break;
            std::memcpy(field, trial, size);
        }
    }
}

}  // namespace

ModelIdentity IdentifyModel(const uint8_t* answer, size_t bytes)
{
    ModelIdentity id;
    // A null answer gives the defaults: model 0 and brand 2.
    if (!answer)
        return id;
    // The buffer holds 128 units, so a longer answer is cut. Because Contains works from length,
    // no terminator is needed.
    char16_t text[kStringAnswerBytes / 2];
    size_t length = Units(answer, bytes, text, sizeof text / sizeof text[0]);
    for (const ModelEntry& entry : kModels) {
        if (Contains(text, length, entry.tag)) {
            id.model = entry.model;
            id.brand = entry.brand;
            // Only the first matching entry counts.
            break;
        }
    }
    return id;
}

PadParameters ParseParameters(const uint8_t* a, size_t bytes)
{
    PadParameters p;
    if (!a || bytes < 8)
        return p;
    // The 24-bit fields are little-endian. For example, bytes 0x10, 0x27, 0x00 give 10000.
    p.maxX = static_cast<int32_t>(a[0] | a[1] << 8 | a[2] << 16);
    p.maxY = static_cast<int32_t>(a[3] | a[4] << 8 | a[5] << 16);
    p.pressureLevels = static_cast<int32_t>(a[6] | a[7] << 8);
    return p;
}

// Model 0, the unrecognised model, has no entry and gives "UNKNOW".
const char16_t* ProductNameFor(int32_t model)
{
    for (const ModelEntry& entry : kModels)
        if (entry.model == model)
            return entry.tag;
    return kUnknown;
}

// Brand 7, used by the "ZR-OEM" entry, has no case here, so it gives "UNKNOW".
const char16_t* VendorNameFor(int32_t brand)
{
    switch (brand) {
    case 1: return u"NOBRAND";
    case 2: return u"ZORUN";
    case 3: return u"PENPOWER";
    case 9: return u"SIGNWELL";
    case 10: return u"TABLETEK";
    default: return kUnknown;
    }
}

const char16_t* ErrorTextFor(int32_t code)
{
    switch (code) {
    case SIGN_SUCCESS: return u"success";
    case SIGN_NO_DEVICE: return u"no device";
    case SIGN_TOO_MANY_CALLBACKS: return u"register callback functions too many";
    case SIGN_CALLBACK_NOT_FOUND: return u"no callback function to be found";
    case SIGN_CALLBACK_EXISTS: return u"callback function have existed";
    case SIGN_DEVICE_DISCONNECTED: return u"device disconnected";
    // For an unknown code WriteErrorMessage converts an empty text, writes only the NUL and
    // returns 1.
    default: return u"";
    }
}

int32_t WriteErrorMessage(int32_t code, char* buffer)
{
    if (!buffer)
        return 0;
    // Copying into a zeroed 256-unit buffer guarantees a terminator within 255 units before
    // conversion. A text too long for SIGN_ERROR_TEXT_BYTES makes the conversion return 0.
    char16_t text[256] = {};
    const char16_t* source = ErrorTextFor(code);
    for (size_t i = 0; i + 1 < 256 && source[i]; ++i)
        text[i] = source[i];
    return static_cast<int32_t>(os::Utf16ToOem(text, buffer, SIGN_ERROR_TEXT_BYTES));
}

void FillDeviceInfo(DeviceInfo* info, const ModelIdentity& id, const PadParameters& params)
{
    // Zeroing the whole record first leaves unused bytes and padding zero.
    std::memset(info, 0, sizeof *info);
    CopyField(VendorNameFor(id.brand), info->VendorName, sizeof info->VendorName);
    CopyField(ProductNameFor(id.model), info->ProductName, sizeof info->ProductName);
    // Four bytes are the three characters plus the NUL.
    std::memcpy(info->DllVersion, "1.0", 4);
    info->MonitorBounds[0] = 0;
    info->MonitorBounds[1] = 0;
    // The first two bounds stay zero, and the pad's largest x and y from request 200 fill the
    // other two.
    info->MonitorBounds[2] = params.maxX;
    info->MonitorBounds[3] = params.maxY;
    info->pressureLevel = params.pressureLevels;
    info->DeviceType = 0;
    // These IDs are constants and are not taken from any answer.
    info->vendorID = 0x256C;
    info->productID = 0x006E;
    // Nine bytes are eight digits and the NUL.
    std::memcpy(info->serial, "00000000", 9);
}

// These checks fail the build if the size or field offsets of DeviceInfo change.
static_assert(sizeof(DeviceInfo) == 148, "DeviceInfo is 148 bytes");
static_assert(offsetof(DeviceInfo, MonitorBounds) == 100, "layout");
static_assert(offsetof(DeviceInfo, pressureLevel) == 116, "layout");
static_assert(offsetof(DeviceInfo, DeviceType) == 120, "layout");
static_assert(offsetof(DeviceInfo, vendorID) == 124, "layout");
static_assert(offsetof(DeviceInfo, productID) == 126, "layout");
static_assert(offsetof(DeviceInfo, serial) == 128, "layout");

}  // namespace sign
