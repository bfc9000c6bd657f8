// The ring's hand-over rules, the report decoder, model identification and the texts.
#include "pad_identity.h"
#include "report_decoder.h"
#include "report_ring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using sign::ReportRing;

// The slot is cleared before tagging, so a taken report holds only the tag.
void Write(ReportRing& ring, uint8_t tag)
{
    uint8_t* slot = ring.WriteSlot();
    std::memset(slot, 0, sign::kReportSize);
    slot[0] = tag;
    ring.Commit();
}

// Take hands out a slot only once a later slot is committed. A reset leaves writeIndex at 1 with
// an all-zero slot 0, so the first Take fails, and after one write it returns slot 0.
TEST(ReportRing, ACommittedReportWaitsForItsSuccessor)
{
    ReportRing ring;
    uint8_t out[12];
    // After a reset writeIndex is 1: slot 0 counts as committed, but has no successor yet.
    EXPECT_FALSE(ring.Take(out));
    Write(ring, 0xA1);  // slot 1
    ASSERT_TRUE(ring.Take(out));
    EXPECT_EQ(out[0], 0) << "slot 0, all zero, comes first";
    EXPECT_FALSE(ring.Take(out)) << "the newest report is not handed out before its successor";
    Write(ring, 0xA2);  // slot 2
    ASSERT_TRUE(ring.Take(out));
    EXPECT_EQ(out[0], 0xA1);
    EXPECT_FALSE(ring.Take(out));
    EXPECT_EQ(ring.ReadIndex(), 2u);
    EXPECT_EQ(ring.WriteIndex(), 3u);
}

// 450 writes leave writeIndex at 451. Since 451 - 0 exceeds 199, reading jumps to 252 and Skipped
// counts 252. Takes then run through slot 449, which is 198 reports, while slot 450 waits for a
// successor.
TEST(ReportRing, ADispatcherMoreThan199BehindSkipsTheOldest)
{
    ReportRing ring;
    uint8_t out[12];
    for (int i = 1; i <= 450; ++i)
        Write(ring, static_cast<uint8_t>(i % 256));
    // writeIndex 451, readIndex 0: reading resumes at 451 - 199 = 252.
    ASSERT_TRUE(ring.Take(out));
    EXPECT_EQ(out[0], 252 % 256);
    EXPECT_EQ(ring.Skipped(), 252u);
    int taken = 1;
    while (ring.Take(out))
        ++taken;
    EXPECT_EQ(taken, 198) << "everything up to the last committed report, which waits";
    EXPECT_EQ(out[0], 449 % 256);
}

// The lag is writes + 1. With 198 writes the lag is 199 and slot 0 comes first. With 199 writes
// the lag is 200 and reading starts at 1. With 398 writes it starts at 399 - 199 = 200.
TEST(ReportRing, SkippingStartsBeyond199Behind)
{
    struct {
        int writes;
        uint8_t first;
        uint64_t skipped;
    } cases[] = {
        {198, 0, 0},  // 199 behind: nothing skipped
        {199, 1, 1},  // 200 behind: slot 0 skipped
        {398, 200 % 256, 200},
    };
    for (const auto& c : cases) {
        ReportRing ring;
        uint8_t out[12];
        for (int i = 1; i <= c.writes; ++i)
            Write(ring, static_cast<uint8_t>(i % 256));
        ASSERT_TRUE(ring.Take(out));
        EXPECT_EQ(out[0], c.first) << c.writes;
        EXPECT_EQ(ring.Skipped(), c.skipped) << c.writes;
    }
}

// After Reset the earlier 0x77 reports are gone: the next Take gives the zero slot 0, not a
// leftover tag.
TEST(ReportRing, ResetForgetsAnEarlierConnection)
{
    ReportRing ring;
    for (int i = 1; i <= 5; ++i)
        Write(ring, 0x77);
    ring.Reset();
    uint8_t out[12];
    EXPECT_FALSE(ring.Take(out));
    Write(ring, 0x78);
    ASSERT_TRUE(ring.Take(out));
    EXPECT_EQ(out[0], 0);
    EXPECT_FALSE(ring.Take(out));
}

// Turns each callback into a string, so a case compares its whole event sequence at once.
struct Recorder : sign::IReportSink {
    std::vector<std::string> events;
    void OnTouch(int32_t x, int32_t y, int32_t p, int32_t b) override
    {
        events.push_back("t" + std::to_string(x) + "," + std::to_string(y) + "," +
                         std::to_string(p) + "," + std::to_string(b));
    }
    void OnKey(int32_t code) override { events.push_back("k" + std::to_string(code)); }
};

// Byte 0 is 0x02 and byte 1 the kind; rest fills from byte 2, and bytes beyond the 12th are
// dropped.
std::vector<uint8_t> Report(uint8_t kind, std::vector<uint8_t> rest = {})
{
    std::vector<uint8_t> r(12, 0);
    r[0] = 0x02;
    r[1] = kind;
    for (size_t i = 0; i < rest.size() && i + 2 < 12; ++i)
        r[i + 2] = rest[i];
    return r;
}

struct DecodeCase {
    const char* name;
    std::vector<std::vector<uint8_t>> reports;
    std::vector<std::string> expected;
};

TEST(ReportDecoder, Table)
{
    // x takes its low bytes from 2..3 and its high byte from 8, giving 0x123456 = 1193046. y uses
    // 4..5 and 9, giving 0x0A0B0C = 658188. Pressure at 6..7 is 0x0FFF = 4095.
    auto pen = [](uint8_t kind) {
        // x 0x123456, y 0x0A0B0C, pressure 0x0FFF
        return Report(kind, {0x56, 0x34, 0x0C, 0x0B, 0xFF, 0x0F, 0x12, 0x0A});
    };
    // Key bits sit little-endian in bytes 4..5; the code is 0xE0 plus them, so 0x100 gives 0x1E0 =
    // 480.
    auto keys = [](uint16_t bits) {
        return Report(0xE0, {0, 0, uint8_t(bits), uint8_t(bits >> 8)});
    };
    // 0x82 and 0x84 deliver 130 or 132 once and then latch. A repeated 0x82 adds nothing. Only
    // kind 0x80 clears the latch, after which 0x84 fires again.
    const DecodeCase cases[] = {
        {"pen 0x80 with 24-bit coordinates", {pen(0x80)}, {"t1193046,658188,4095,-1"}},
        {"pen 0x81", {pen(0x81)}, {"t1193046,658188,4095,-1"}},
        {"0x83 and 0x85 deliver nothing", {Report(0x83), Report(0x85)}, {}},
        {"unknown kinds deliver nothing", {Report(0x00), Report(0xE1), Report(0xFF)}, {}},
        {"key bits 0 deliver nothing", {keys(0)}, {}},
        {"key codes are 0xE0 plus the bits", {keys(0x100), keys(0x200), keys(0x1000)},
         {"k480", "k736", "k4320"}},
        {"a pen button delivers its code once", {Report(0x82), Report(0x82), keys(0x100)},
         {"k130"}},
        {"0x81 does not clear the latch", {Report(0x84), pen(0x81), keys(0x100)},
         {"k132", "t1193046,658188,4095,-1"}},
        {"0x80 clears the latch",
         {Report(0x82), pen(0x80), keys(0x100), Report(0x84)},
         {"k130", "t1193046,658188,4095,-1", "k480", "k132"}},
    };
    for (const DecodeCase& c : cases) {
        sign::ReportDecoder decoder;
        Recorder sink;
        for (const auto& r : c.reports)
            decoder.Decode(r.data(), sink);
        EXPECT_EQ(sink.events, c.expected) << c.name;
    }
}

// Little-endian into a zeroed 256-byte buffer, so a short answer is always followed by a NUL.
std::vector<uint8_t> Utf16(const std::u16string& s)
{
    std::vector<uint8_t> bytes(256, 0);
    for (size_t i = 0; i < s.size() && 2 * i + 1 < bytes.size(); ++i) {
        bytes[2 * i] = uint8_t(s[i]);
        bytes[2 * i + 1] = uint8_t(s[i] >> 8);
    }
    return bytes;
}

// The answer "PenPower RemoteGo A5H rev2" also contains "RemoteGo A5", yet it gets model 1, the
// A5H entry. An answer with no tag gets model 0 and brand 2. Model 0 and brand 7 both read as
// UNKNOW.
TEST(ModelIdentification, FirstTagInTableOrderWins)
{
    struct {
        std::u16string answer;
        int32_t model;
        int32_t brand;
        const char16_t* product;
        const char16_t* vendor;
    } cases[] = {
        {u"PenPower RemoteGo A5H rev2", 1, 2, u"RemoteGo A5H", u"ZORUN"},
        {u"RemoteGo A5", 2, 2, u"RemoteGo A5", u"ZORUN"},
        {u"SP-1000", 21, 1, u"SP-1000", u"NOBRAND"},
        {u"xx PP-WP5", 34, 3, u"PP-WP5", u"PENPOWER"},
        {u"ZR-OEM", 77, 7, u"ZR-OEM", u"UNKNOW"},
        {u"Some other pad", 0, 2, u"UNKNOW", u"ZORUN"},
        {u"", 0, 2, u"UNKNOW", u"ZORUN"},
        {u"remotego a5h", 0, 2, u"UNKNOW", u"ZORUN"},  // tags are case-sensitive
    };
    for (const auto& c : cases) {
        auto bytes = Utf16(c.answer);
        sign::ModelIdentity id = sign::IdentifyModel(bytes.data(), bytes.size());
        EXPECT_EQ(id.model, c.model);
        EXPECT_EQ(id.brand, c.brand);
        EXPECT_EQ(std::u16string(sign::ProductNameFor(id.model)), c.product);
        EXPECT_EQ(std::u16string(sign::VendorNameFor(id.brand)), c.vendor);
    }
}

// "junk" ends with a NUL at bytes 8..9. The tag written from byte 20 on uses only low bytes, since
// the high ones are already zero, yet it still goes unseen.
TEST(ModelIdentification, TextAfterTheFirstNulIsIgnoredAndAnUnterminatedAnswerIsBounded)
{
    auto bytes = Utf16(u"junk");
    const char16_t tag[] = u"RemoteGo A4";
    for (size_t i = 0; tag[i]; ++i)
        bytes[20 + 2 * i] = uint8_t(tag[i]);  // after the NUL that ends "junk"
    EXPECT_EQ(sign::IdentifyModel(bytes.data(), bytes.size()).model, 0);

    // 256 bytes with no NUL must be read only up to the given size. A null pointer with size 0
    // gives model 0.
    std::vector<uint8_t> full(256, 'A');  // no NUL anywhere
    EXPECT_EQ(sign::IdentifyModel(full.data(), full.size()).model, 0);
    EXPECT_EQ(sign::IdentifyModel(nullptr, 0).model, 0);
}

// maxX is bytes 0..2 little-endian (0x01A410), maxY is bytes 3..5 (0x007380), and the levels are
// bytes 6..7, giving 0x1FFF = 8191. Only seven bytes is too short, and every field stays 0.
TEST(PadParameters, TwentyFourBitRangesAndSixteenBitLevels)
{
    const uint8_t answer[] = {0x10, 0xA4, 0x01, 0x80, 0x73, 0x00, 0xFF, 0x1F, 0x99, 0x99};
    sign::PadParameters p = sign::ParseParameters(answer, sizeof answer);
    EXPECT_EQ(p.maxX, 0x01A410);
    EXPECT_EQ(p.maxY, 0x007380);
    EXPECT_EQ(p.pressureLevels, 8191);
    sign::PadParameters shortAnswer = sign::ParseParameters(answer, 7);
    EXPECT_EQ(shortAnswer.maxX, 0);
    EXPECT_EQ(shortAnswer.pressureLevels, 0);
}

// The buffer is pre-filled with 'x', so a missing terminator would fail the comparison. The return
// value counts the terminator, so an unknown code writes an empty string and returns 1. A null
// buffer returns 0.
TEST(ErrorMessages, TextsOfEveryCode)
{
    struct {
        int32_t code;
        const char* text;
    } cases[] = {
        {0, "success"},
        {1, "no device"},
        {2, "register callback functions too many"},
        {3, "no callback function to be found"},
        {4, "callback function have existed"},
        {-2, "device disconnected"},
        {-1, ""},
        {5, ""},
        {7, ""},
        {-3, ""},
        {INT32_MIN, ""},
    };
    for (const auto& c : cases) {
        char buffer[512];
        std::memset(buffer, 'x', sizeof buffer);
        int32_t written = sign::WriteErrorMessage(c.code, buffer);
        EXPECT_STREQ(buffer, c.text) << c.code;
        EXPECT_EQ(written, static_cast<int32_t>(std::strlen(c.text) + 1)) << c.code;
    }
    EXPECT_EQ(sign::WriteErrorMessage(0, nullptr), 0);
}

// The 0xCC fill makes any field left unwritten show up. Brand 10 gives TABLETEK and model 2 gives
// RemoteGo A5, while the bounds and levels come from the parameters.
TEST(DeviceRecord, FilledFromTheIdentification)
{
    DeviceInfo info;
    std::memset(&info, 0xCC, sizeof info);
    sign::FillDeviceInfo(&info, sign::ModelIdentity{2, 10}, sign::PadParameters{42000, 29600, 8191});
    EXPECT_STREQ(info.VendorName, "TABLETEK");
    EXPECT_STREQ(info.ProductName, "RemoteGo A5");
    EXPECT_STREQ(info.DllVersion, "1.0");
    EXPECT_STREQ(info.serial, "00000000");
    EXPECT_EQ(info.MonitorBounds[0], 0);
    EXPECT_EQ(info.MonitorBounds[1], 0);
    EXPECT_EQ(info.MonitorBounds[2], 42000);
    EXPECT_EQ(info.MonitorBounds[3], 29600);
    EXPECT_EQ(info.pressureLevel, 8191);
    EXPECT_EQ(info.DeviceType, 0);
    EXPECT_EQ(info.vendorID, 0x256C);
    EXPECT_EQ(info.productID, 0x006E);
    // The unused tail of each text field is zero.
    EXPECT_EQ(info.VendorName[55], 0);
    EXPECT_EQ(info.ProductName[31], 0);
}

}  // namespace
