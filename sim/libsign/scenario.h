// The stand-in libSign's scenario: a small text file that says which pad is attached,
// what each export answers and what the pad reports, and when. The file is named by the
// environment variable SIGVANE_LIBSIGN_SCENARIO, else "libSign.scenario" beside the
// program. One statement per line, '#' starts a comment:
//
//   hid vid=0x28BD pid=0x0920 product="UGEE CS06" description="USB Input Device" serial="S1"
//       a HID device the program's presence probe finds (any number of lines); path="..."
//       gives its interface path (the UG05's reports are read from "...mi_01&col02...")
//   device product="UGEE CS06" serial="A1B2" x=0..32000 y=0..20000 pressure=8191
//       what signGetDeviceInfo fills in
//   result signInitialize=0 signOpenDevice=-3 signRegisterDataCallBack=1 ...
//       what an export answers (registration: the handle; default 1, others 0)
//   once signGetScreenRect=-1 ...
//       answers for the next calls of an export after signInitialize, in order (a line
//       per answer), before its "result" answer takes over
//   instance id="USB\VID_28BD&PID_000A\1040A1"
//       a present device's instance id, as the UG1040 presence check sees it
//   screen left=1280 top=0 right=2560 bottom=800
//       the desktop rectangle signGetScreenRect reports (none by default)
//   gate                 the reports below wait until SimLibSign_Release() is called
//   gate file=NAME       the reports below wait until the file NAME (beside the stand-in, or
//                        a full path) exists: a driver outside the process lets them go
//   wait ms=20           pause before the next report
//   pace ms=8            from here on, pause this long before every pen or key report
//   pen status=1 x=100 y=200 pressure=300 [repeat=N] [step=dx]   a pen report (x grows by
//                        dx on each repeat)
//   key code=8 state=1   a key report (1 pressed, 0 released)
//   aim control=204 width=32000 height=20000
//       for a pen display: from here on, pen positions are given in a width x height box
//       laid onto the control with that id of the "Sigvane" window in this process, and
//       turned into pad units through the "screen" and "device" lines
//   touch control=201 [pressure=3000] [window=owned]
//       a pen down and up at the centre of that control of the "Sigvane" window; with
//       window=owned, of a shown dialog that the "Sigvane" window owns (the fingerprint
//       dialog) and that has such a control
//   stream rate=1000 count=10000 [x=0 y=100 pressure=500]
//       count in-contact reports at `rate` per second; report i has x = x + i
//   nowait               signUnregisterDataCallBack and signClean stop the reports without
//                        waiting for one being delivered: a report already under way still
//                        reaches the callback after they returned (an SDK need not wait; by
//                        default the stand-in does)
//
// Both pads of libSign attached: the CS06's "hid" line and the UG1040's "instance" line; the
// "device" line says which of them libSign's session opens, whoever asks (the scenario is read
// again at every signInitialize). SimLibSign_Calls gives every export called, in order.
//
// Reports start when the data callback is registered and run on a thread of the stand-in.
// When the last one has been delivered (the callback returned), the stand-in writes
// "libSign.finished" beside itself; registering the callback again removes it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace libsign_sim {

struct HidEntry {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::wstring product;
    std::wstring description;
    std::wstring serial;
    std::wstring path;  // the interface's device path
};

struct Step {
    enum Kind { Gate, Wait, Pace, Pen, Key, Stream, Aim, Touch } kind = Wait;
    int32_t status = 0, x = 0, y = 0, pressure = 0;
    int32_t code = 0, state = 0;
    int32_t waitMs = 0;
    int32_t repeat = 1, stepX = 0;
    int32_t rate = 0, count = 0;
    int32_t control = 0, width = 0, height = 0;  // aim, touch
    bool owned = false;                          // touch: in a dialog the window owns
    std::wstring file;                           // gate: the file that opens it
};

struct Scenario {
    std::vector<HidEntry> hid;
    std::vector<std::wstring> instanceIds;
    int32_t screenLeft = 0, screenTop = 0, screenRight = 0, screenBottom = 0;
    std::map<std::string, std::vector<int32_t>> once;  // export name -> answers in order
    bool hasDevice = false;
    std::string product = "UGEE CS06";
    std::string serial;
    uint32_t xMin = 0, xMax = 32000, yMin = 0, yMax = 20000, pressureMax = 8191;
    std::map<std::string, int32_t> results;  // export name -> answer
    bool waitForCallbacks = true;            // stopping waits for a report under way
    std::vector<Step> steps;
    std::vector<std::string> errors;  // lines that could not be read

    int32_t Result(const std::string& name, int32_t fallback) const {
        auto it = results.find(name);
        return it == results.end() ? fallback : it->second;
    }
};

// The scenario file in force: its name and its text (empty when there is none).
struct ScenarioFile {
    std::wstring path;
    std::string text;
    bool operator==(const ScenarioFile& o) const { return path == o.path && text == o.text; }
    bool operator!=(const ScenarioFile& o) const { return !(*this == o); }
};
// The file named by SIGVANE_LIBSIGN_SCENARIO, or "libSign.scenario" in `fallbackFolder`.
ScenarioFile ReadScenarioFile(const std::wstring& fallbackFolder);

// Parses scenario text (UTF-8). Unknown statements and malformed values are reported in
// `errors` and skipped.
Scenario ParseScenario(const std::string& text);
// Reads the scenario named by SIGVANE_LIBSIGN_SCENARIO, or "libSign.scenario" in
// `fallbackFolder`; an empty scenario when neither exists.
Scenario LoadScenario(const std::wstring& fallbackFolder);

}  // namespace libsign_sim
