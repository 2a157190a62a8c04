// The window procedure of the "DDExEngine" class and the per-frame message
// pump, which keeps key presses for itself.
#include "display/appflags.h"
#include "display/display.h"
#include "pagetext/pagetext.h"

namespace {

void TrackClientArea(void) {
    GetClientRect(DisplayState.Window, &DisplayState.ClientRect);
    ClientToScreen(DisplayState.Window, (LPPOINT)&DisplayState.ClientRect.left);
    ClientToScreen(DisplayState.Window, (LPPOINT)&DisplayState.ClientRect.right);
}

void PresentAgain(void) {
    if (DisplayState.LastFrame) DisplayPresent(DisplayState.LastFrame, DisplayState.Height * DisplayState.Width);
}

void MapMouse(WPARAM wParam, LPARAM lParam) {
    long width = DisplayState.ClientRect.right - DisplayState.ClientRect.left;
    long height = DisplayState.ClientRect.bottom - DisplayState.ClientRect.top;
    // No client area (minimised, or not placed yet): nothing to map onto.
    if (width <= 0 || height <= 0) return;
    int x = (int)((long)LOWORD(lParam) * DisplayState.Width / width);
    int y = (int)((long)HIWORD(lParam) * DisplayState.Height / height);
    DisplayState.MouseX = x;
    DisplayState.MouseY = y;
    DisplayState.MouseButton = (wParam & MK_LBUTTON) ? 1 : 0;
    if (DisplayState.MouseButton) {
        DisplayState.ClickX = x;
        DisplayState.ClickY = y;
    }
}

} // namespace

LRESULT CALLBACK EngineWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_DESTROY:
        DisplayRelease();
        PostQuitMessage(0);
        break;
    case WM_MOVE:
    case WM_SIZE:
        TrackClientArea();
        PresentAgain();
        break;
    case WM_PAINT:
        DisplayState.PaintSeen = 1;
        PresentAgain();
        break;
    case WM_ACTIVATEAPP:
        DisplayState.Active = 1;
        break;
    case WM_SETCURSOR:
        if (!DisplayState.Windowed) {
            SetCursor(nullptr);
            return 1;
        }
        break;
    case WM_KEYDOWN:
        DisplayState.LastKey = (int)wParam;
        break;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
        MapMouse(wParam, lParam);
        break;
    default:
        break;
    }
    return DefWindowProcA(hWnd, message, wParam, lParam);
}

int PumpMessages(void) {
    MSG msg;
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) return 0;
    for (;;) {
        if (GetMessageA(&msg, nullptr, 0, 0) == 0) {
            QuitRequested = 1;
            return 0;
        }
        if (msg.message == WM_KEYDOWN) break;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        if (!PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) return 0;
    }
    int key = (int)msg.wParam;
    if (key == VK_ESCAPE)
        QuitRequested = 1;
    else if (key == VK_LEFT && CurrentPage > 0)
        TurnRequest = -1;
    else if (key == VK_RIGHT && CurrentPage < PageCount - 1)
        TurnRequest = 1;
    return key;
}
