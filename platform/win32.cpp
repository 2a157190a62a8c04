// USER32 as this program uses it: window classes, top-level windows, one
// message queue, activation, geometry with fixed frame metrics, cursors,
// icons, message boxes and formatting. KERNEL32 and WinMM are kernel32.cpp.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/layer.h"

namespace {

// Frame metrics of our own choosing: a sizing border of 4 pixels on each
// side, a caption of 19 pixels, a menu bar of 19 pixels.
const int SizingBorder = 4;
// FrameInsets picks one border width by style: a sizing frame wins over a dialog frame, which wins
// over a thin border.
const int FixedBorder = 3;
const int ThinBorder = 1;
const int CaptionHeight = 19;
const int MenuHeight = 19;
// Where the platform parks minimised windows.
const int IconicPosition = -32000;

// A registered class; its place in Classes gives both its atom (0xC000 + index) and a window's
// ClassIndex.
struct WindowClass {
    std::string Name;
    UINT Style;
    WNDPROC Proc;
    HINSTANCE Instance;
    HICON Icon;
    HCURSOR Cursor;
};

// A window's record. Its handle is its index in Windows plus 1, and records are never removed,
// only marked dead, so a handle is not reused until LayerResetWindows. Code looks a record up
// again after sending a message, since the procedure may destroy the window or create another, and
// a growing Windows moves its records.
struct Window {
    int Alive;
    int Destroying;
    int ClassIndex;
    WNDPROC Proc;
    DWORD Style;
    DWORD ExStyle;
    RECT Frame;        // screen coordinates, as when shown normally
    RECT RestoreFrame; // before maximising
    int Visible;
    int Minimised;
    int Maximised;
    // Set on expose, growth, showing, restoring and InvalidateRect; while set, TakeMessage makes
    // up a WM_PAINT for the window.
    int NeedsPaint;
    void* Host;
    LONG_PTR UserData; // GWLP_USERDATA
};

std::vector<WindowClass> Classes;
std::vector<Window> Windows;
std::deque<MSG> Queue;
// The quit is a flag, not a queued message: TakeMessage reports it only when no queued message
// matches and no window filter is given.
int QuitPosted = 0;
int QuitCode = 0;
int AppActive = 0;
HWND Focus = nullptr;
HCURSOR CurrentCursor = nullptr;
int CursorSet = 0;   // SetCursor has run: until then the host's own pointer shows
int CursorCount = 0; // ShowCursor's display counter
// Stops PollHost from running again inside itself when a window procedure called from Translate
// looks into the queue.
int Polling = 0;
POINT LastMouse = {0, 0};

// Pseudo handles of the things that have no memory behind them here.
// The program's executable carries its window icon as icon group resource
// 101 (app/main/tamrix.rc on Windows); here it is built in (icon.cpp).
const WORD ProgramIconResource = 101;
// A handle made from the resource number; CreateWindowExA compares a class's icon with it to give
// the host window the built-in icon pixels.
HICON const ProgramIcon = (HICON)(uintptr_t)(0x20000 + ProgramIconResource);
const uintptr_t SystemResourceBase = 0x30000;

// Valid handles run from 1 to the size of Windows; handle 3 is Windows[2]. Zero, out of range and
// dead records give null, while a window being destroyed is still found.
Window* Lookup(HWND hWnd) {
    uintptr_t i = (uintptr_t)hWnd;
    if (i == 0 || i > Windows.size()) return nullptr;
    Window* w = &Windows[i - 1];
    return w->Alive ? w : nullptr;
}

HWND HandleOf(const Window* w) { return (HWND)(uintptr_t)(w - Windows.data() + 1); }

// exStyle plays no part. WS_CAPTION is two bits (border and dialog frame), so the caption counts
// only with both. Example: WS_OVERLAPPEDWINDOW gives 4 on left, right and bottom and 4 + 19 = 23
// on top, 42 with a menu.
void FrameInsets(DWORD style, DWORD exStyle, BOOL menu, RECT* insets) {
    (void)exStyle;
    int border = 0;
    if (style & WS_THICKFRAME)
        border = SizingBorder;
    else if (style & WS_DLGFRAME)
        border = FixedBorder;
    else if (style & WS_BORDER)
        border = ThinBorder;
    insets->left = border;
    insets->right = border;
    insets->bottom = border;
    insets->top = border;
    if ((style & WS_CAPTION) == WS_CAPTION) insets->top += CaptionHeight;
    if (menu) insets->top += MenuHeight;
}

// The client area in screen coordinates from the frame; never negative.
RECT ClientOf(const Window* w) {
    RECT in;
    // No menu bar is ever counted for a window here, unlike AdjustWindowRectEx with bMenu set.
    FrameInsets(w->Style, w->ExStyle, FALSE, &in);
    RECT c;
    c.left = w->Frame.left + in.left;
    c.top = w->Frame.top + in.top;
    c.right = w->Frame.right - in.right;
    c.bottom = w->Frame.bottom - in.bottom;
    // A frame narrower or shorter than its borders gives an empty client area rather than a
    // negative size.
    if (c.right < c.left) c.right = c.left;
    if (c.bottom < c.top) c.bottom = c.top;
    return c;
}

LRESULT Send(Window* w, UINT msg, WPARAM wp, LPARAM lp) {
    if (!w || !w->Proc) return 0;
    return w->Proc(HandleOf(w), msg, wp, lp);
}

// Sends through the handle, so that a window destroyed by an earlier message
// of the same sequence gets nothing more.
LRESULT SendTo(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Window* w = Lookup(h);
    return w ? Send(w, msg, wp, lp) : 0;
}

// A minimised window reports a size of 0 with SIZE_MINIMIZED and the parking point as its
// position. Otherwise WM_SIZE carries the client width and height, WM_MOVE the client's screen
// origin.
void SendSize(HWND h) {
    Window* w = Lookup(h);
    if (!w) return;
    if (w->Minimised) {
        SendTo(h, WM_SIZE, SIZE_MINIMIZED, 0);
        SendTo(h, WM_MOVE, 0, MAKELPARAM(IconicPosition, IconicPosition));
        return;
    }
    RECT c = ClientOf(w);
    SendTo(h, WM_SIZE, w->Maximised ? SIZE_MAXIMIZED : SIZE_RESTORED, MAKELPARAM(c.right - c.left, c.bottom - c.top));
    // The WM_SIZE handler may have destroyed, moved or resized the window, so its record and
    // client area are read again.
    w = Lookup(h);
    if (!w) return;
    c = ClientOf(w);
    SendTo(h, WM_MOVE, 0, MAKELPARAM(c.left, c.top));
}

// The host window is placed at the client area in screen coordinates; the frame exists only in
// this layer.
void PlaceHost(Window* w) {
    if (!w->Host) return;
    RECT c = ClientOf(w);
    LayerHost()->PlaceWindow(w->Host, c.left, c.top, c.right - c.left, c.bottom - c.top);
}

// Focus moves to a named target even when the application is already active, but messages go out
// only on a change of activation. On deactivation Focus is kept, so the same window hears
// WA_INACTIVE and WM_KILLFOCUS.
void SetAppActive(int active, HWND target) {
    if (active) {
        if (target) Focus = target;
        if (AppActive) return;
        AppActive = 1;
    } else {
        if (!AppActive) return;
        AppActive = 0;
    }
    // Every top-level window of the application hears of it.
    for (size_t i = 0; i < Windows.size(); i++) {
        // A window being destroyed is skipped so it hears nothing after WM_DESTROY.
        if (!Windows[i].Alive || Windows[i].Destroying) continue;
        SendTo((HWND)(uintptr_t)(i + 1), WM_ACTIVATEAPP, active ? TRUE : FALSE, 0);
    }
    if (Focus) {
        SendTo(Focus, WM_ACTIVATE, active ? WA_ACTIVE : WA_INACTIVE, 0);
        SendTo(Focus, active ? WM_SETFOCUS : WM_KILLFOCUS, 0, 0);
    }
}

// With a null host, the first live window in creation order.
Window* ByHost(void* host) {
    for (Window& w : Windows)
        if (w.Alive && !w.Destroying && (host == nullptr || w.Host == host)) return &w;
    return nullptr;
}

// An event tied to a host window goes to that window; one without goes to the focused window, or
// else the first live one.
HWND InputTarget(void* host) {
    if (host) {
        Window* w = ByHost(host);
        return w ? HandleOf(w) : nullptr;
    }
    if (Focus && Lookup(Focus)) return Focus;
    Window* w = ByHost(nullptr);
    return w ? HandleOf(w) : nullptr;
}

// Like the platform's queue, each posted message is stamped with the time and the last known
// pointer position.
void Post(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    MSG m;
    memset(&m, 0, sizeof m);
    m.hwnd = h;
    m.message = msg;
    m.wParam = wp;
    m.lParam = lp;
    m.time = timeGetTime();
    m.pt = LastMouse;
    Queue.push_back(m);
}

// The frame's top-left stays and the frame grows by the insets. Example: a sizing frame with
// caption and a 640x480 client gives a frame of 648x507.
void SetClientSize(Window* w, int width, int height) {
    RECT in;
    FrameInsets(w->Style, w->ExStyle, FALSE, &in);
    w->Frame.right = w->Frame.left + in.left + width + in.right;
    w->Frame.bottom = w->Frame.top + in.top + height + in.bottom;
}

// The frame keeps its size and moves so the client starts at (x, y); with a sizing frame and
// caption, a client at (100, 100) puts the frame at (96, 77).
void SetClientOrigin(Window* w, int x, int y) {
    RECT in;
    FrameInsets(w->Style, w->ExStyle, FALSE, &in);
    int width = w->Frame.right - w->Frame.left, height = w->Frame.bottom - w->Frame.top;
    w->Frame.left = x - in.left;
    w->Frame.top = y - in.top;
    w->Frame.right = w->Frame.left + width;
    w->Frame.bottom = w->Frame.top + height;
}

// Turns what the host saw into messages: input is posted, window changes are
// sent at once, as the platform does.
void Translate(const HostEvent& e) {
    // Events for which no live window exists are dropped. InputTarget only returns live handles,
    // so w is not null below.
    HWND h = InputTarget(e.Window);
    if (!h) return;
    Window* w = Lookup(h);
    switch (e.Kind) {
    case HOST_EVENT_KEYDOWN:
    case HOST_EVENT_KEYUP: {
        int down = e.Kind == HOST_EVENT_KEYDOWN;
        // With Alt held, and for F10 and Alt itself, the key messages are the system ones, as on
        // the platform.
        int sys = e.Alt || e.Key == VK_F10 || e.Key == VK_MENU;
        // Bits 0-15 hold a repeat count of 1, bits 16-23 the low byte of the virtual key in place
        // of a scan code, bit 29 Alt, bit 30 the previous state, bit 31 the release. Example:
        // releasing 'A' without Alt gives 1 | 0x41 << 16 | 1 << 30 | 1 << 31.
        LPARAM lp = 1 | ((LPARAM)(e.Key & 0xFF) << 16);
        if (e.Alt) lp |= (LPARAM)1 << 29;
        if (!down || e.Repeat) lp |= (LPARAM)1 << 30;
        if (!down) lp |= (LPARAM)1 << 31;
        UINT msg = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
        Post(h, msg, (WPARAM)e.Key, lp);
        break;
    }
    case HOST_EVENT_MOUSE: {
        // The host gives client-relative coordinates; LastMouse keeps them in screen coordinates
        // for Post.
        RECT c = ClientOf(w);
        LastMouse.x = c.left + e.X;
        LastMouse.y = c.top + e.Y;
        UINT msg = e.Pressed > 0 ? WM_LBUTTONDOWN : e.Pressed < 0 ? WM_LBUTTONUP : WM_MOUSEMOVE;
        // WM_SETCURSOR goes out at once, before the mouse message is queued, so the class cursor
        // is applied through DefWindowProcA.
        SendTo(h, WM_SETCURSOR, (WPARAM)h, MAKELPARAM(HTCLIENT, msg));
        WPARAM wp = (e.Buttons & 1) ? MK_LBUTTON : 0;
        LPARAM lp = MAKELPARAM(e.X, e.Y);
        // Moves are merged like the platform merges them: only the latest
        // position waits in the queue.
        if (msg == WM_MOUSEMOVE && !Queue.empty() && Queue.back().message == WM_MOUSEMOVE && Queue.back().hwnd == h) {
            Queue.back().wParam = wp;
            Queue.back().lParam = lp;
        } else {
            Post(h, msg, wp, lp);
        }
        break;
    }
    case HOST_EVENT_CLOSE:
        // A close request from the host takes the same way as Alt+F4: SC_CLOSE, then
        // DefWindowProcA's WM_CLOSE, then DestroyWindow.
        Post(h, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    case HOST_EVENT_FOCUS:
        // A loss of focus names no target, so Focus stays on the window that had it.
        SetAppActive(e.Value ? 1 : 0, e.Value ? h : nullptr);
        break;
    case HOST_EVENT_MINIMISE:
        // A hidden window, or one already in the asked state, gets no messages.
        if (!w->Visible || w->Minimised == (e.Value ? 1 : 0)) break;
        w->Minimised = e.Value ? 1 : 0;
        if (!w->Minimised) w->NeedsPaint = 1;
        SendSize(h);
        break;
    case HOST_EVENT_RESIZE: {
        if (w->Minimised) break;
        RECT c = ClientOf(w);
        // A size the window already has is ignored, so a host that repeats its size causes no
        // WM_SIZE.
        if (c.right - c.left == e.X && c.bottom - c.top == e.Y) break;
        SetClientSize(w, e.X < 0 ? 0 : e.X, e.Y < 0 ? 0 : e.Y);
        w->NeedsPaint = 1;
        SendSize(h);
        break;
    }
    case HOST_EVENT_MOVE: {
        if (w->Minimised) break;
        RECT c = ClientOf(w);
        if (c.left == e.X && c.top == e.Y) break;
        SetClientOrigin(w, e.X, e.Y);
        c = ClientOf(w);
        SendTo(h, WM_MOVE, 0, MAKELPARAM(c.left, c.top));
        break;
    }
    case HOST_EVENT_EXPOSE:
        w->NeedsPaint = 1;
        break;
    default:
        break;
    }
}

void PollHost(void) {
    if (Polling) return;
    Polling = 1;
    HostEvent e;
    const Host* host = LayerHost();
    while (host->PollEvent(&e)) Translate(e);
    Polling = 0;
}

// A range of 0 to 0 takes every message, as in PeekMessage.
int InRange(UINT msg, UINT lo, UINT hi) { return (lo == 0 && hi == 0) || (msg >= lo && msg <= hi); }

int Matches(const MSG& m, HWND filter, UINT lo, UINT hi) {
    if (filter && m.hwnd != filter) return 0;
    return InRange(m.message, lo, hi);
}

// Queued messages come first, in order, then WM_QUIT, then a made-up WM_PAINT. The paint is never
// taken off anything: it comes back each time until NeedsPaint is cleared, which here is done by
// DefWindowProcA's WM_PAINT.
int TakeMessage(MSG* out, HWND filter, UINT lo, UINT hi, int remove) {
    PollHost();
    for (size_t i = 0; i < Queue.size(); i++) {
        if (!Matches(Queue[i], filter, lo, hi)) continue;
        *out = Queue[i];
        // Only the matched message leaves, so a filtered take keeps the others in their order.
        if (remove) Queue.erase(Queue.begin() + (long)i);
        return 1;
    }
    if (QuitPosted && !filter && InRange(WM_QUIT, lo, hi)) {
        memset(out, 0, sizeof *out);
        out->message = WM_QUIT;
        out->wParam = (WPARAM)QuitCode;
        out->time = timeGetTime();
        // Peeking without PM_REMOVE leaves the quit pending.
        if (remove) QuitPosted = 0;
        return 1;
    }
    if (InRange(WM_PAINT, lo, hi)) {
        for (Window& w : Windows) {
            if (!w.Alive || w.Destroying || !w.Visible || w.Minimised || !w.NeedsPaint) continue;
            if (filter && HandleOf(&w) != filter) continue;
            memset(out, 0, sizeof *out);
            out->hwnd = HandleOf(&w);
            out->message = WM_PAINT;
            out->time = timeGetTime();
            return 1; // stays until the window is validated
        }
    }
    return 0;
}

// The show commands that leave activation alone; every other command activates a visible window.
int Activates(int cmd) {
    return cmd != SW_HIDE && cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE && cmd != SW_SHOWMINNOACTIVE &&
           cmd != SW_MINIMIZE;
}

const char* Show(const char* s) { return s ? s : "(null)"; }

} // namespace

// ---------------------------------------------------------------------------
// Glue for the rest of the layer

int LayerIsWindow(HWND hWnd) { return Lookup(hWnd) != nullptr; }

void* LayerHostWindow(HWND hWnd) {
    Window* w = Lookup(hWnd);
    return w ? w->Host : nullptr;
}

// Gives 1 only for a visible, unminimised window with an area above zero, with its client area in
// screen coordinates.
int LayerVisibleClient(HWND hWnd, RECT* client) {
    Window* w = Lookup(hWnd);
    if (!w || w->Destroying || !w->Visible || w->Minimised) return 0;
    *client = ClientOf(w);
    return client->right > client->left && client->bottom > client->top;
}

void LayerActivate(HWND hWnd) {
    if (Lookup(hWnd)) SetAppActive(1, hWnd);
}

// The size is the frame's, so the client area comes out smaller by the window's borders.
void LayerSetTopmostPlacement(HWND hWnd, int width, int height) {
    if (Lookup(hWnd)) MoveWindow(hWnd, 0, 0, width, height, TRUE);
}

// Handles start again from 1 after this.
void LayerResetWindows(void) {
    Classes.clear();
    Windows.clear();
    Queue.clear();
    QuitPosted = 0;
    QuitCode = 0;
    AppActive = 0;
    Focus = nullptr;
    CurrentCursor = nullptr;
    CursorSet = 0;
    CursorCount = 0;
    Polling = 0;
    LastMouse.x = LastMouse.y = 0;
}

// ---------------------------------------------------------------------------
// USER32: classes and windows

ATOM WINAPI RegisterClassA(const WNDCLASSA* wc) {
    // Class names are compared without case, and a second class of the same name gives 0. The
    // first class registered gets atom 0xC000.
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) return 0;
    LayerLog("RegisterClassA(style=0x%x class=%s menu=%s icon=%s cursor=%s)", wc->style, wc->lpszClassName,
             IS_INTRESOURCE(wc->lpszMenuName) ? "(id)" : wc->lpszMenuName, wc->hIcon ? "yes" : "null",
             wc->hCursor ? "yes" : "null");
    for (const WindowClass& c : Classes)
        if (strcasecmp(c.Name.c_str(), wc->lpszClassName) == 0) return 0;
    WindowClass c;
    c.Name = wc->lpszClassName;
    c.Style = wc->style;
    c.Proc = wc->lpfnWndProc;
    c.Instance = wc->hInstance;
    c.Icon = wc->hIcon;
    c.Cursor = wc->hCursor;
    Classes.push_back(c);
    return (ATOM)(0xC000 + Classes.size() - 1);
}

HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X, int Y,
                            int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                            LPVOID lpParam) {
    LayerLog("CreateWindowExA(ex=0x%x class=%s title=%s style=0x%x x=%d y=%d w=%d h=%d)", dwExStyle,
             IS_INTRESOURCE(lpClassName) ? "(atom)" : Show(lpClassName), Show(lpWindowName), dwStyle, X, Y, nWidth,
             nHeight);
    HRESULT code;
    // An injected failure stops creation before anything is recorded or made on the host.
    if (LayerFault("CreateWindowExA", &code)) return nullptr;
    // Only class names are looked up; an atom gives no window.
    if (!lpClassName || IS_INTRESOURCE(lpClassName)) return nullptr;
    int cls = -1;
    for (size_t i = 0; i < Classes.size(); i++)
        if (strcasecmp(Classes[i].Name.c_str(), lpClassName) == 0) cls = (int)i;
    if (cls < 0) return nullptr;

    // CW_USEDEFAULT in X sets both X and Y to 26, in nWidth sets the frame to 640x480.
    if (X == CW_USEDEFAULT) X = Y = 26; // the first cascade position
    if (nWidth == CW_USEDEFAULT) nWidth = 640, nHeight = 480;
    if (nWidth < 0) nWidth = 0;
    if (nHeight < 0) nHeight = 0;

    Window w;
    memset(&w, 0, sizeof w);
    w.Alive = 1;
    w.ClassIndex = cls;
    w.Proc = Classes[cls].Proc;
    // The visible, minimised and maximised bits live in their own fields; GetWindowLongA folds
    // them back in, and WS_VISIBLE leads to ShowWindow at the end.
    w.Style = dwStyle & ~(DWORD)(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
    w.ExStyle = dwExStyle;
    SetRect(&w.Frame, X, Y, X + nWidth, Y + nHeight);
    w.RestoreFrame = w.Frame;
    RECT c = ClientOf(&w);
    // The host window is made before the record is added, so a host failure leaves no record
    // behind.
    w.Host = LayerHost()->CreateWindow(lpWindowName ? lpWindowName : "", c.left, c.top, c.right - c.left,
                                       c.bottom - c.top, (dwStyle & WS_POPUP) ? 1 : 0);
    if (!w.Host) return nullptr;
    if (Classes[cls].Icon == ProgramIcon) LayerHost()->SetIcon(w.Host, TamrixIconPixels(), 32, 32);
    Windows.push_back(w);
    // The new window's handle is the new size of Windows: its index plus 1.
    HWND h = (HWND)(uintptr_t)Windows.size();

    // Both creation messages carry the creation parameters, so a window
    // procedure can find its own record from the very first message.
    CREATESTRUCTA create;
    memset(&create, 0, sizeof create);
    create.lpCreateParams = lpParam;
    create.hInstance = hInstance;
    create.hMenu = hMenu;
    create.hwndParent = hWndParent;
    create.cy = nHeight;
    create.cx = nWidth;
    create.y = Y;
    create.x = X;
    create.style = (LONG)dwStyle;
    create.lpszName = lpWindowName;
    create.lpszClass = lpClassName;
    create.dwExStyle = dwExStyle;
    // A procedure that refuses WM_NCCREATE (0) or WM_CREATE (-1) has its window destroyed and the
    // call gives null; DefWindowProcA accepts WM_NCCREATE, so a procedure that passes it on
    // succeeds.
    if (!SendTo(h, WM_NCCREATE, 0, (LPARAM)&create) || SendTo(h, WM_CREATE, 0, (LPARAM)&create) == -1) {
        DestroyWindow(h);
        return nullptr;
    }
    // The first WM_SIZE and WM_MOVE arrive before the window is shown.
    SendSize(h);
    if (dwStyle & WS_VISIBLE) ShowWindow(h, SW_SHOW);
    // A creation message or ShowWindow may have destroyed the window already.
    return Lookup(h) ? h : nullptr;
}

// Grows a client rectangle into its frame, counting a menu bar when bMenu is set. Example: (0, 0,
// 640, 480) with WS_OVERLAPPEDWINDOW and no menu gives (-4, -23, 644, 484).
BOOL WINAPI AdjustWindowRectEx(LPRECT lpRect, DWORD dwStyle, BOOL bMenu, DWORD dwExStyle) {
    if (!lpRect) return FALSE;
    RECT in;
    FrameInsets(dwStyle, dwExStyle, bMenu, &in);
    lpRect->left -= in.left;
    lpRect->top -= in.top;
    lpRect->right += in.right;
    lpRect->bottom += in.bottom;
    return TRUE;
}

// The arguments give the frame. Any maximised state ends and the new frame becomes the restore
// frame. The host is placed even for a minimised window, which hears nothing; WM_SIZE is always
// SIZE_RESTORED.
BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint) {
    Window* w = Lookup(hWnd);
    LayerLog("MoveWindow(x=%d y=%d w=%d h=%d repaint=%d)", X, Y, nWidth, nHeight, bRepaint);
    if (!w) return FALSE;
    if (nWidth < 0) nWidth = 0;
    if (nHeight < 0) nHeight = 0;
    RECT old = w->Frame;
    SetRect(&w->Frame, X, Y, X + nWidth, Y + nHeight);
    w->RestoreFrame = w->Frame;
    w->Maximised = 0;
    int moved = old.left != w->Frame.left || old.top != w->Frame.top;
    int sized = old.right - old.left != nWidth || old.bottom - old.top != nHeight;
    PlaceHost(w);
    if (bRepaint || sized) w->NeedsPaint = 1;
    if (w->Minimised) return TRUE;
    RECT c = ClientOf(w);
    if (sized) SendTo(hWnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(c.right - c.left, c.bottom - c.top));
    // WM_SIZE may have destroyed the window, so WM_MOVE is sent only if it still exists.
    if (moved && Lookup(hWnd)) SendTo(hWnd, WM_MOVE, 0, MAKELPARAM(c.left, c.top));
    return TRUE;
}

// Gives the visibility before the call, as the platform does.
BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) {
    Window* w = Lookup(hWnd);
    LayerLog("ShowWindow(%d)", nCmdShow);
    if (!w) return FALSE;
    int wasVisible = w->Visible;
    int wasMin = w->Minimised, wasMax = w->Maximised;
    const Host* host = LayerHost();
    switch (nCmdShow) {
    case SW_HIDE:
        w->Visible = 0;
        break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
        w->Visible = 1;
        w->Minimised = 1;
        break;
    case SW_SHOWMAXIMIZED: {
        int dw, dh;
        HostPixelFormat f;
        LayerDisplay(&dw, &dh, &f);
        if (!w->Maximised) w->RestoreFrame = w->Frame;
        RECT in;
        FrameInsets(w->Style, w->ExStyle, FALSE, &in);
        // The borders go off-screen; the caption stays.
        SetRect(&w->Frame, -in.left, -(in.top - CaptionHeight > 0 ? in.top - CaptionHeight : 0), dw + in.right,
                dh + in.bottom);
        // Without a caption the client area covers the whole display.
        if (!(w->Style & WS_CAPTION)) SetRect(&w->Frame, -in.left, -in.top, dw + in.right, dh + in.bottom);
        w->Visible = 1;
        w->Minimised = 0;
        w->Maximised = 1;
        break;
    }
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWDEFAULT:
        w->Visible = 1;
        // Restoring from maximised goes back to the restore frame; restoring from minimised keeps
        // the frame as it was.
        if (w->Maximised) w->Frame = w->RestoreFrame;
        w->Minimised = 0;
        w->Maximised = 0;
        break;
    default: // SW_SHOW, SW_SHOWNA, SW_SHOWNOACTIVATE and unknown values
        w->Visible = 1;
        break;
    }
    // The host follows the new state before any message goes out.
    if (w->Host) {
        PlaceHost(w);
        host->ShowWindow(w->Host, !w->Visible    ? HOST_WINDOW_HIDDEN
                                  : w->Minimised ? HOST_WINDOW_MINIMISED
                                  : w->Maximised ? HOST_WINDOW_MAXIMISED
                                                 : HOST_WINDOW_NORMAL);
    }
    if (w->Visible != wasVisible) SendTo(hWnd, WM_SHOWWINDOW, w->Visible ? TRUE : FALSE, 0);
    // WM_SHOWWINDOW may have destroyed the window.
    w = Lookup(hWnd);
    if (!w) return wasVisible;
    if (w->Visible && !wasVisible) w->NeedsPaint = 1;
    // A change of minimised or maximised state reports the new size and position through SendSize.
    if (w->Minimised != wasMin || w->Maximised != wasMax) {
        if (!w->Minimised) w->NeedsPaint = 1;
        SendSize(hWnd);
    }
    if (w->Visible && Activates(nCmdShow)) SetAppActive(1, hWnd);
    // Hiding the focused window deactivates the application, with WM_ACTIVATE and WM_KILLFOCUS
    // sent to it, and then leaves nothing focused.
    if (!w->Visible && Focus == hWnd) {
        SetAppActive(0, nullptr);
        Focus = nullptr;
    }
    return wasVisible;
}

// The paint is sent straight to the procedure, ahead of anything queued.
BOOL WINAPI UpdateWindow(HWND hWnd) {
    Window* w = Lookup(hWnd);
    if (!w) return FALSE;
    if (w->NeedsPaint && w->Visible && !w->Minimised) SendTo(hWnd, WM_PAINT, 0, 0);
    return TRUE;
}

// Destroying is set first: a second DestroyWindow from inside WM_DESTROY gives FALSE, and other
// code skips the window, while Lookup still finds it so its procedure gets WM_DESTROY and
// WM_NCDESTROY.
BOOL WINAPI DestroyWindow(HWND hWnd) {
    Window* w = Lookup(hWnd);
    LayerLog("DestroyWindow(%s)", w && !w->Destroying ? "live" : "invalid");
    if (!w || w->Destroying) return FALSE;
    w->Destroying = 1;
    if (Focus == hWnd) {
        // Another visible window of ours takes over, or the application
        // loses the activation.
        Focus = nullptr;
        // Every visible window overwrites Focus in turn, so the last one in Windows takes it, with
        // no activation messages; with none, only the flag is cleared.
        for (Window& other : Windows)
            if (other.Alive && !other.Destroying && other.Visible) Focus = HandleOf(&other);
        if (!Focus) AppActive = 0;
    }
    if (w->Host) {
        LayerHost()->DestroyWindow(w->Host);
        w->Host = nullptr;
    }
    SendTo(hWnd, WM_DESTROY, 0, 0);
    SendTo(hWnd, WM_NCDESTROY, 0, 0);
    // The record is reached again by index, since the procedure may have created windows and moved
    // the records.
    w = &Windows[(uintptr_t)hWnd - 1];
    w->Alive = 0;
    // Messages still queued for this handle are dropped; the handle is dead and could not be
    // dispatched.
    for (size_t i = 0; i < Queue.size();) {
        if (Queue[i].hwnd == hWnd)
            Queue.erase(Queue.begin() + (long)i);
        else
            i++;
    }
    return TRUE;
}

BOOL WINAPI IsWindow(HWND hWnd) { return Lookup(hWnd) ? TRUE : FALSE; }

BOOL WINAPI IsWindowVisible(HWND hWnd) {
    Window* w = Lookup(hWnd);
    return w && w->Visible ? TRUE : FALSE;
}

BOOL WINAPI IsIconic(HWND hWnd) {
    Window* w = Lookup(hWnd);
    return w && w->Minimised ? TRUE : FALSE;
}

// The whole window is marked for painting whatever the rectangle.
BOOL WINAPI InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase) {
    (void)lpRect;
    (void)bErase;
    Window* w = Lookup(hWnd);
    if (!w) return FALSE;
    w->NeedsPaint = 1;
    return TRUE;
}

// Only the display's width and height are known; every other metric is 0.
int WINAPI GetSystemMetrics(int nIndex) {
    int width, height;
    HostPixelFormat f;
    switch (nIndex) {
    case SM_CXSCREEN:
        LayerDisplay(&width, &height, &f);
        return width;
    case SM_CYSCREEN:
        LayerDisplay(&width, &height, &f);
        return height;
    default:
        return 0;
    }
}

// The show-state bits kept in separate fields are folded back into the style.
LONG WINAPI GetWindowLongA(HWND hWnd, int nIndex) {
    Window* w = Lookup(hWnd);
    if (!w) return 0;
    if (nIndex == GWL_STYLE) {
        DWORD s = w->Style;
        if (w->Visible) s |= WS_VISIBLE;
        if (w->Minimised) s |= WS_MINIMIZE;
        if (w->Maximised) s |= WS_MAXIMIZE;
        return (LONG)s;
    }
    if (nIndex == GWL_EXSTYLE) return (LONG)w->ExStyle;
    return 0;
}

// Only GWLP_USERDATA is kept; every other index reads and writes nothing and gives 0.
LONG_PTR WINAPI GetWindowLongPtrA(HWND hWnd, int nIndex) {
    Window* w = Lookup(hWnd);
    if (!w || nIndex != GWLP_USERDATA) return 0;
    return w->UserData;
}

LONG_PTR WINAPI SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
    Window* w = Lookup(hWnd);
    if (!w || nIndex != GWLP_USERDATA) return 0;
    LONG_PTR previous = w->UserData;
    w->UserData = dwNewLong;
    return previous;
}

BOOL WINAPI SetRect(LPRECT lprc, int xLeft, int yTop, int xRight, int yBottom) {
    if (!lprc) return FALSE;
    lprc->left = xLeft;
    lprc->top = yTop;
    lprc->right = xRight;
    lprc->bottom = yBottom;
    return TRUE;
}

BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect) {
    Window* w = Lookup(hWnd);
    if (!w || !lpRect) return FALSE;
    // A minimised window has an empty client area.
    if (w->Minimised) return SetRect(lpRect, 0, 0, 0, 0);
    RECT c = ClientOf(w);
    return SetRect(lpRect, 0, 0, c.right - c.left, c.bottom - c.top);
}

BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect) {
    Window* w = Lookup(hWnd);
    if (!w || !lpRect) return FALSE;
    // A minimised window is reported as a 160x28 rectangle at the parking point.
    if (w->Minimised) return SetRect(lpRect, IconicPosition, IconicPosition, IconicPosition + 160, IconicPosition + 28);
    *lpRect = w->Frame;
    return TRUE;
}

BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint) {
    Window* w = Lookup(hWnd);
    if (!w || !lpPoint) return FALSE;
    if (w->Minimised) {
        lpPoint->x += IconicPosition;
        lpPoint->y += IconicPosition;
        return TRUE;
    }
    RECT c = ClientOf(w);
    lpPoint->x += c.left;
    lpPoint->y += c.top;
    return TRUE;
}

// Only while the application is active and its focused window still lives.
HWND WINAPI GetForegroundWindow(void) { return AppActive && Lookup(Focus) ? Focus : nullptr; }

// ---------------------------------------------------------------------------
// USER32: messages

// A program whose loop has no pacing of its own relies on presenting to slow
// it down. With none of its windows able to show anything (all hidden,
// minimised or of no size) nothing is presented, and polling an empty queue
// would spin a whole core: such a poll waits for the host's next event, at
// most until the next step of HiddenStepMs. Nobody sees the frames drawn
// meanwhile, so a step of five 50 Hz ticks costs nothing visible and keeps a
// minimised show at a fraction of a core; a loop that computes its motion from
// the clock is where it should be on the first frame after a restore, whose
// event ends the wait at once.
static const uint32_t HiddenStepMs = 100;

// Returns at once when any live window can show something, and also when there is no live window
// at all. Otherwise the wait ends on the next host event or at the next multiple of HiddenStepMs
// on the host's clock. Example: at 1234 ms it waits at most 66 ms, until 1300.
static void IdleWhileNothingShows(void) {
    int windows = 0;
    for (Window& w : Windows) {
        if (!w.Alive || w.Destroying) continue;
        windows++;
        RECT client;
        if (LayerVisibleClient(HandleOf(&w), &client)) return;
    }
    if (!windows) return;
    const Host* host = LayerHost();
    host->WaitEvent(HiddenStepMs - host->Milliseconds() % HiddenStepMs);
}

BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
    MSG m;
    // An empty look may idle first; any event that ends the wait becomes a message at the next
    // call, and this one still gives FALSE.
    if (!TakeMessage(&m, hWnd, wMsgFilterMin, wMsgFilterMax, (wRemoveMsg & PM_REMOVE) ? 1 : 0)) {
        IdleWhileNothingShows();
        return FALSE;
    }
    if (lpMsg) *lpMsg = m;
    return TRUE;
}

BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
    // Gives -1 for a null message, 0 for WM_QUIT and 1 for anything else; it looks again after
    // every wait of at most 100 ms.
    if (!lpMsg) return -1;
    for (;;) {
        if (TakeMessage(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, 1)) return lpMsg->message == WM_QUIT ? 0 : 1;
        // Nothing can ever arrive (a headless run without script): an error
        // result instead of waiting forever.
        if (!LayerHost()->WaitEvent(100)) return -1;
    }
}

// Only digits, letters (always lower case, as no shift state is looked at), space, Enter, Escape,
// Backspace and Tab give a character. The character is queued at the end, behind whatever is
// already waiting. Any key down gives TRUE, even one with no character.
BOOL WINAPI TranslateMessage(const MSG* lpMsg) {
    if (!lpMsg) return FALSE;
    if (lpMsg->message != WM_KEYDOWN && lpMsg->message != WM_SYSKEYDOWN) return FALSE;
    int vk = (int)lpMsg->wParam, ch = 0;
    if (vk >= '0' && vk <= '9') ch = vk;
    if (vk >= 'A' && vk <= 'Z') ch = vk - 'A' + 'a';
    if (vk == VK_SPACE || vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_BACK || vk == VK_TAB) ch = vk;
    if (ch) Post(lpMsg->hwnd, lpMsg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR, (WPARAM)ch, lpMsg->lParam);
    return TRUE;
}

LRESULT WINAPI DispatchMessageA(const MSG* lpMsg) {
    // A message posted with no window (a thread message) is not dispatched.
    if (!lpMsg || !lpMsg->hwnd) return 0;
    return SendTo(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    Window* w = Lookup(hWnd);
    if (!w) return 0;
    switch (Msg) {
    case WM_NCCREATE:
        return TRUE;
    case WM_CLOSE:
        DestroyWindow(hWnd);
        return 0;
    case WM_SYSKEYDOWN:
        // Bit 29 is the Alt bit Translate sets, so only Alt+F4 starts the close chain.
        if (wParam == VK_F4 && (lParam & ((LPARAM)1 << 29))) SendTo(hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    case WM_SYSCOMMAND:
        // The platform uses the low four bits of a system command, so they are masked off before
        // comparing.
        if ((wParam & 0xFFF0) == SC_CLOSE) SendTo(hWnd, WM_CLOSE, 0, 0);
        return 0;
    case WM_PAINT:
        w->NeedsPaint = 0;
        return 0;
    case WM_ERASEBKGND:
        return 0;
    case WM_SETCURSOR:
        if (LOWORD(lParam) == HTCLIENT) {
            // The pointer takes the cursor of the window's class, which may be null.
            SetCursor(Classes[w->ClassIndex].Cursor);
            return TRUE;
        }
        return FALSE;
    default:
        return 0;
    }
}

LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    return SendTo(hWnd, Msg, wParam, lParam);
}

BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    // A null window is allowed and queues a thread message.
    if (hWnd && !Lookup(hWnd)) return FALSE;
    Post(hWnd, Msg, wParam, lParam);
    return TRUE;
}

// Only a flag and a code: a second call before the quit is taken replaces the code.
void WINAPI PostQuitMessage(int nExitCode) {
    LayerLog("PostQuitMessage(%d)", nExitCode);
    QuitPosted = 1;
    QuitCode = nExitCode;
}

// ---------------------------------------------------------------------------
// USER32: cursor, icon, message box, formatting

HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName) {
    // Only the system's cursors exist; the program carries none.
    if (hInstance || !IS_INTRESOURCE(lpCursorName)) return nullptr;
    // A system cursor's handle is SystemResourceBase plus its number.
    return (HCURSOR)(SystemResourceBase + (uintptr_t)lpCursorName);
}

namespace {

// The pointer shows only with a cursor set and the display counter at 0 or
// more.
void ApplyCursor(void) {
    // Applied to the focused window, or else the first live one. Example: after one
    // ShowCursor(FALSE) the counter is -1 and the pointer hides even with a cursor set;
    // SetCursor(null) hides it as well.
    Window* w = Lookup(Focus);
    if (!w) w = ByHost(nullptr);
    if (w && w->Host) LayerHost()->ShowCursor(w->Host, (CurrentCursor || !CursorSet) && CursorCount >= 0 ? 1 : 0);
}

} // namespace

HCURSOR WINAPI SetCursor(HCURSOR hCursor) {
    HCURSOR old = CurrentCursor;
    LayerLog("SetCursor(%s)", hCursor ? "shown" : "null");
    CurrentCursor = hCursor;
    CursorSet = 1;
    ApplyCursor();
    return old;
}

// The counter starts at 0 and has no bounds, so each hide needs its own show to bring the pointer
// back.
int WINAPI ShowCursor(BOOL bShow) {
    CursorCount += bShow ? 1 : -1;
    LayerLog("ShowCursor(%d)", CursorCount);
    ApplyCursor();
    return CursorCount;
}

HICON WINAPI LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName) {
    // System icons come by number without an instance; from the program's instance only icon 101
    // exists.
    if (!hInstance) return IS_INTRESOURCE(lpIconName) ? (HICON)(SystemResourceBase + (uintptr_t)lpIconName) : nullptr;
    if (hInstance == LayerProgramInstance && lpIconName == MAKEINTRESOURCEA(ProgramIconResource)) return ProgramIcon;
    return nullptr;
}

int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
    LayerLog("MessageBoxA(%s|%s)", Show(lpText), Show(lpCaption));
    // The answer is always IDOK, whatever buttons uType asks for.
    LayerHost()->MessageBox(LayerHostWindow(hWnd), hWnd, lpText, lpCaption, uType);
    return IDOK;
}

// Output stops at 1023 characters plus the terminator, widths are capped at 512, 'l' and 'h' are
// skipped, and an unknown conversion prints its own letter. Gives the length without the
// terminator. Example: "%05d" with 42 gives "00042", "%-4s" with "ab" gives "ab  ".
int wsprintfA(LPSTR buffer, LPCSTR format, ...) {
    if (!buffer) return 0;
    const size_t Limit = 1024;
    size_t n = 0;
    // One byte is always kept for the terminator written at the end.
    auto put = [&](char c) {
        if (n + 1 < Limit) buffer[n++] = c;
    };
    if (!format) format = "";
    va_list ap;
    va_start(ap, format);
    for (const char* p = format; *p; p++) {
        if (*p != '%') {
            put(*p);
            continue;
        }
        p++;
        if (*p == '%') {
            put('%');
            continue;
        }
        int left = 0, zero = 0, width = 0;
        for (; *p == '-' || *p == '0'; p++) {
            if (*p == '-') left = 1;
            if (*p == '0') zero = 1;
        }
        for (; *p >= '0' && *p <= '9'; p++) width = width * 10 + (*p - '0');
        if (width > 512) width = 512;
        while (*p == 'l' || *p == 'h') p++; // 'l' means 32 bits here, as there
        char tmp[40];
        const char* text = tmp;
        switch (*p) {
        case 'd':
        case 'i':
            snprintf(tmp, sizeof tmp, "%d", va_arg(ap, int));
            break;
        case 'u':
            snprintf(tmp, sizeof tmp, "%u", va_arg(ap, unsigned));
            break;
        case 'x':
            snprintf(tmp, sizeof tmp, "%x", va_arg(ap, unsigned));
            break;
        case 'X':
            snprintf(tmp, sizeof tmp, "%X", va_arg(ap, unsigned));
            break;
        case 'c':
            tmp[0] = (char)va_arg(ap, int);
            tmp[1] = 0;
            break;
        case 's':
            text = va_arg(ap, const char*);
            if (!text) text = "(null)";
            // Zero padding does not apply to strings.
            zero = 0;
            break;
        case 0:
            // Stepping back makes the loop's p++ land on the terminator and end.
            p--; // a lone '%' at the end
            tmp[0] = 0;
            break;
        default:
            tmp[0] = *p;
            tmp[1] = 0;
            break;
        }
        int len = (int)strlen(text);
        int pad = width > len ? width - len : 0;
        if (!left)
            for (int i = 0; i < pad; i++) put(zero ? '0' : ' ');
        for (int i = 0; i < len; i++) put(text[i]);
        if (left)
            for (int i = 0; i < pad; i++) put(' ');
    }
    va_end(ap);
    buffer[n] = 0;
    return (int)n;
}

// Only a wait on no handles is served. With no wake mask it is a plain sleep; a queued message or
// a pending quit answers at once, while a window waiting to be painted does not count.
DWORD WINAPI MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll, DWORD dwMilliseconds,
                                       DWORD dwWakeMask) {
    (void)pHandles;
    (void)fWaitAll;
    if (nCount != 0) return WAIT_FAILED;
    const Host* host = LayerHost();
    if (!dwWakeMask) {
        host->Sleep(dwMilliseconds);
        return WAIT_TIMEOUT;
    }
    if (!Queue.empty() || QuitPosted) return WAIT_OBJECT_0;
    if (dwMilliseconds == 0) return WAIT_TIMEOUT;
    // The host's events become messages at the next look into the queue.
    return host->WaitEvent(dwMilliseconds) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}
