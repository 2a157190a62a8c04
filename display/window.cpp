// The window procedure of the "DDExEngine" class and the per-frame message
// pump, which keeps key presses for itself and hands them to the program.
#include "display/display.h"

namespace {

void TrackClientArea(DisplayEngine* engine) {
    GetClientRect(engine->Window, &engine->ClientRect);
    ClientToScreen(engine->Window, (LPPOINT)&engine->ClientRect.left);
    ClientToScreen(engine->Window, (LPPOINT)&engine->ClientRect.right);
}

void PresentAgain(DisplayEngine* engine) {
    if (engine->LastFrame) DisplayPresent(engine, engine->LastFrame, engine->Height * engine->Width);
}

void MapMouse(DisplayEngine* engine, WPARAM wParam, LPARAM lParam) {
    long width = engine->ClientRect.right - engine->ClientRect.left;
    long height = engine->ClientRect.bottom - engine->ClientRect.top;
    // No client area (minimised, or not placed yet): nothing to map onto.
    if (width <= 0 || height <= 0) return;
    int x = (int)((long)LOWORD(lParam) * engine->Width / width);
    int y = (int)((long)HIWORD(lParam) * engine->Height / height);
    engine->MouseX = x;
    engine->MouseY = y;
    engine->MouseButton = (wParam & MK_LBUTTON) ? 1 : 0;
    if (engine->MouseButton) {
        engine->ClickX = x;
        engine->ClickY = y;
    }
}

} // namespace

LRESULT CALLBACK EngineWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The engine that made the window rides along with it, from the first
    // message of its creation on.
    if (message == WM_NCCREATE)
        SetWindowLongPtrA(hWnd, GWLP_USERDATA, (LONG_PTR)((CREATESTRUCTA*)lParam)->lpCreateParams);
    DisplayEngine* engine = (DisplayEngine*)GetWindowLongPtrA(hWnd, GWLP_USERDATA);
    if (!engine) return DefWindowProcA(hWnd, message, wParam, lParam);
    switch (message) {
    case WM_DESTROY:
        DisplayRelease(engine);
        PostQuitMessage(0);
        break;
    case WM_ENDSESSION:
        // The session ends (DefWindowProc agreed at WM_QUERYENDSESSION) and
        // the process with it once this returns: the window and the display
        // objects go now, as on a close.
        if (wParam) DestroyWindow(hWnd);
        break;
    case WM_MOVE:
    case WM_SIZE:
        TrackClientArea(engine);
        PresentAgain(engine);
        break;
    case WM_PAINT:
        engine->PaintSeen = 1;
        PresentAgain(engine);
        break;
    case WM_ACTIVATEAPP:
        engine->Active = 1;
        break;
    case WM_SETCURSOR:
        if (!engine->Windowed) {
            SetCursor(nullptr);
            return 1;
        }
        break;
    case WM_KEYDOWN:
        engine->LastKey = (int)wParam;
        break;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
        MapMouse(engine, wParam, lParam);
        break;
    default:
        break;
    }
    return DefWindowProcA(hWnd, message, wParam, lParam);
}

int PumpMessages(DisplayEngine* engine) {
    (void)engine;
    MSG msg;
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) return 0;
    for (;;) {
        if (GetMessageA(&msg, nullptr, 0, 0) == 0) return PumpQuit;
        if (msg.message == WM_KEYDOWN) break;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        if (!PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) return 0;
    }
    return (int)msg.wParam;
}
