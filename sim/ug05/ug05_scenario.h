// The UG05 stand-ins' script: what the stand-in UG05Sign.dll answers and hands over, and
// what the scripted report channel (the pad's HID interface in test and demo builds) sends.
// The file is named by SIGVANE_UG05_SCENARIO, else "UG05Sign.scenario" beside the program.
// One statement per line, '#' starts a comment:
//
//   result UgeeOpenDevice=0 UgeeGetBase64CallBack=0 UgeeStartSign=0 UgeeCloseDevice=0
//       what an entry point answers (default 0)
//   delay UgeeOpenDevice=300  how long an entry point takes before it answers (ms)
//   picture text=valid|invalid|null|empty png=write|none repeat=1 after=confirm|start
//           draw=curve|strokes
//       the SDK's finished signature: the callback's text (valid: the Base64 of the PNG it
//       writes), whether it writes the session PNG (it always leaves a sign.bmp), how often
//       it calls back, whether it waits for the channel's "confirm" or calls at once, and
//       whether it draws a fixed curve or the script's own pen reports
//   report pace ms=8          from here on, pause this long before each report
//   report wait ms=500        pause once
//   report gate file=NAME     wait until the file NAME (beside the program, or a full path)
//                             exists: a driver outside the process lets the reports below go
//   report pen status=1 x=100 y=200 pressure=300 [repeat=N step=dx]
//   report clear | report cancel
//   report confirm            the person confirms on the pad: the stand-in SDK calls back
//   report error              the interface fails: the program's read ends with an error
//   report unplug             the pad leaves the scripted HID list; the channel goes silent
//   report session            the channel stops here; the next opening continues after it
//
// Where the channel stops (a gate, a "session" or the script's end) it waits until the program
// has read and taken in every report written so far (or has closed the channel), then writes
// "UG05Sign.delivered" beside the program: "delivered N" (N reports since the channel was
// opened), with ", waiting for NAME" at a gate. Opening the channel removes the file.
//
// The stand-in DLL appends each call to "UG05Sign.log" beside the program (or the file
// SIGVANE_UG05_LOG names): "UgeeStartSign width=11 path=C:\...\sign-....png" and the others.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ug05_sim {

struct ReportStep {
    enum Kind { Pace, Wait, Gate, Pen, Clear, Cancel, Confirm, Error, Unplug, Session } kind = Wait;
    int32_t ms = 0;
    int32_t status = 0, x = 0, y = 0, pressure = 0, repeat = 1, step = 0;
    std::string file;  // gate
};

struct Scenario {
    std::map<std::string, int32_t> results;
    std::map<std::string, int32_t> delays;
    std::string pictureText = "valid";  // valid, invalid, null, empty
    bool writePng = true;
    int32_t repeat = 1;
    bool afterConfirm = true;
    bool drawStrokes = false;
    std::vector<ReportStep> reports;
    std::vector<std::string> errors;

    int32_t Result(const std::string& name) const {
        auto it = results.find(name);
        return it == results.end() ? 0 : it->second;
    }
};

Scenario ParseScenario(const std::string& text);
// The file named by SIGVANE_UG05_SCENARIO, or UG05Sign.scenario beside the program.
Scenario LoadScenario();
// The folder of the running program, with a trailing backslash.
std::wstring ProgramFolder();
// The named event by which the channel's "confirm" reaches the stand-in SDK.
std::wstring ConfirmEventName();

}  // namespace ug05_sim
