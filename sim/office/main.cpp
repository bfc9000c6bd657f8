// A stand-in for Word, Excel, PowerPoint and WPS Office: the frame, container and document
// windows the way those applications lay them out, and an object model behind the document
// window for Active Accessibility. Started by tests and the demo; see object_model.h.
//
//   OfficeStandIn app=word|excel|ppt|ppt12|wps-writer|wps-sheet|wps-show [title=...] [at=x,y]
//                 [log=<file>] [save=<file.docx>] [model and fault switches, see ParseConfig]
#include <windows.h>
#include <oleacc.h>
#include <shellapi.h>

#include <string>

#include "document_view.h"
#include "object_model.h"

namespace {

using standin::Config;

struct Layout {
    const wchar_t* frameClass;
    const wchar_t* title;
    const wchar_t* chain[3];  // classes from the frame's child down to the document window
    const wchar_t* documentTitle;
};

Layout LayoutFor(const std::wstring& app) {
    if (app == L"excel") return {L"XLMAIN", L"Book1 - Excel", {L"XLDESK", L"EXCEL7", nullptr}, L"Book1"};
    if (app == L"ppt")
        return {L"PPTFrameClass", L"Presentation1 - PowerPoint", {L"MDIClient", L"mdiClass", nullptr}, L"Presentation1"};
    if (app == L"ppt12")
        return {L"PP12FrameClass", L"Microsoft PowerPoint - [Presentation1]",
                {L"MDIClient", L"mdiClass", L"paneClassDC"}, L"Slide"};
    if (app == L"wps-writer")
        return {L"OpusApp", L"文档1 - WPS Office", {L"_WwF", L"_WwB", L"_WwG"}, L"文档1"};
    if (app == L"wps-sheet")
        return {L"XLMAIN", L"工作簿1 - WPS Office", {L"XLDESK", L"EXCEL7", nullptr}, L"工作簿1"};
    if (app == L"wps-show")
        return {L"PP12FrameClass", L"演示文稿1 - WPS Office", {L"MDIClient", L"mdiClass", nullptr}, L"演示文稿1"};
    return {L"OpusApp", L"Document1 - Word", {L"_WwF", L"_WwB", L"_WwG"}, L"Document1"};
}

HWND g_document = nullptr;  // the window that answers for the object model

LRESULT CALLBACK WindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_GETOBJECT:
        // Compared as a 32-bit value: 64-bit callers sign-extend it, others do not.
        if (static_cast<DWORD>(lParam) == static_cast<DWORD>(OBJID_NATIVEOM)) {
            IDispatch* object = standin::CreateDocumentObject(standin::Settings());
            LRESULT result = LresultFromObject(IID_IDispatch, wParam, object);
            object->Release();
            wchar_t line[96];
            swprintf(line, 96, L"state WM_GETOBJECT window=%p", static_cast<void*>(hwnd));
            standin::Log::Line(line);
            return result;
        }
        break;
    case WM_ERASEBKGND:
        if (hwnd == g_document) return 1;  // painted whole in WM_PAINT
        break;
    case WM_PAINT:
        if (hwnd == g_document) {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            standin::view::Paint(hwnd, dc);
            EndPaint(hwnd, &ps);
            return 0;
        }
        break;
    case WM_DESTROY:
        if (GetParent(hwnd) == nullptr) PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Application windows answer the object model only at their document window.
LRESULT CALLBACK PlainProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_GETOBJECT && hwnd != g_document) return 0;
    return WindowProcedure(hwnd, message, wParam, lParam);
}

void Register(const wchar_t* className) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = PlainProcedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = className;
    RegisterClassW(&wc);
}

HWND Child(HWND parent, const wchar_t* className, const wchar_t* title) {
    RECT r;
    GetClientRect(parent, &r);
    if (wcscmp(className, L"MDIClient") == 0) {
        CLIENTCREATESTRUCT ccs = {};
        return CreateWindowExW(0, L"MDIClient", nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                               r.right, r.bottom, parent, nullptr, GetModuleHandleW(nullptr), &ccs);
    }
    Register(className);
    return CreateWindowExW(0, className, title, WS_CHILD | WS_VISIBLE, 0, 0, r.right, r.bottom,
                           parent, nullptr, GetModuleHandleW(nullptr), nullptr);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    Config config;
    if (!argv || !standin::ParseConfig(argc, argv, config)) return 2;
    LocalFree(argv);
    standin::SetSettings(config);
    standin::Log::Open(config.logPath);

    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 3;

    Layout layout = LayoutFor(config.app);
    if (config.app.compare(0, 4, L"wps-") == 0 && config.app != L"wps-writer") {
        // WPS frames carry classes of their own.
    }
    Register(layout.frameClass);
    std::wstring title = config.title.empty() ? layout.title : config.title;
    HWND frame = CreateWindowExW(0, layout.frameClass, title.c_str(), WS_OVERLAPPEDWINDOW, config.left,
                                 config.top, 640, 480, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!frame) return 4;

    HWND parent = frame;
    for (int level = 0; level < 3 && layout.chain[level]; ++level) {
        bool last = level == 2 || !layout.chain[level + 1];
        if (last && config.app == L"ppt12") {
            // The slide pane sits beside the outline pane.
            Child(parent, L"paneClassDC", L"Outline");
        }
        if (last && config.documentWindows > 1) {
            for (int i = 1; i < config.documentWindows; ++i) Child(parent, layout.chain[level], L"");
        }
        parent = Child(parent, layout.chain[level], last ? layout.documentTitle : L"");
        if (!parent) return 5;
    }
    g_document = parent;
    standin::view::Startup();
    standin::view::Attach(g_document);

    ShowWindow(frame, SW_SHOW);
    SetForegroundWindow(frame);
    wchar_t line[128];
    swprintf(line, 128, L"state ready frame=%p document=%p", static_cast<void*>(frame),
             static_cast<void*>(g_document));
    standin::Log::Line(line);

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    standin::view::Shutdown();
    CoUninitialize();
    return 0;
}
