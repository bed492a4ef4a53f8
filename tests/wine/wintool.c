/* What the Windows desktop tests need of Windows itself, run under Wine beside the
 * program: where a window's client area is, the text of a message box, a file held
 * open by another process, the end of the session, and a stand-in for the browser.
 *
 *   wintool client TITLE               prints "left top width height" of the client area
 *   wintool frame TITLE                the same of the whole window, its frame included
 *   wintool boxtext TITLE              copies a message box's text (Ctrl+C) and prints it
 *   wintool hold PATH deny-write|read|pipe  opens PATH (makes the named pipe PATH, as
 *                                      its first instance), prints "held", keeps it
 *                                      open until standard input ends
 *   wintool sid                        prints the SID of the user it runs as
 *   wintool endsession TITLE           WM_QUERYENDSESSION, then WM_ENDSESSION, to TITLE;
 *                                      prints what the window answered
 *   wintool type TEXT                  types TEXT into the window that has the focus
 *   wintool keys KEY...                presses each KEY (ctrl+shift+z, Delete, Tab, Return,
 *                                      F1) in the window that has the focus
 *   wintool record OUT ARGUMENT        writes ARGUMENT to OUT (the test's "browser")
 *   wintool attributes PATH [HEX]      sets PATH's attributes to HEX when given; prints
 *                                      them in hexadecimal
 *   wintool shortcut LNK               prints the path a shortcut starts, then its icon's
 *                                      file and index, as the shell reads them
 *
 * Waits are for events, each bounded by a generous timeout; output is UTF-8. */
#define WIN32_LEAN_AND_MEAN
#define UNICODE
#define _UNICODE
#define COBJMACROS
#include <windows.h>

#include <sddl.h>
#include <shlguid.h>
#include <shobjidl.h>

#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>
#include <wctype.h>

enum { kTimeoutMs = 30000, kStepMs = 50 };

static void PrintUtf8(const wchar_t *text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, NULL, 0, NULL, NULL);
    char *bytes = malloc(size > 0 ? (size_t)size : 1);
    if (bytes == NULL)
        exit(3);
    WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, size, NULL, NULL);
    fputs(bytes, stdout);
    fflush(stdout);
    free(bytes);
}

static int Fail(const char *what)
{
    fprintf(stderr, "wintool: %s (error %lu)\n", what, (unsigned long)GetLastError());
    return 2;
}

struct Search {
    const wchar_t *title;
    DWORD pid; /* 0: any process */
    HWND found;
};

static BOOL CALLBACK Match(HWND window, LPARAM parameter)
{
    struct Search *search = (struct Search *)parameter;
    wchar_t title[512];
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (IsWindowVisible(window) && GetWindowTextW(window, title, 512) > 0 && wcscmp(title, search->title) == 0
        && (search->pid == 0 || search->pid == pid)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

/* The visible top-level window with exactly this title, waited for. */
static HWND WaitForWindow(const wchar_t *title)
{
    struct Search search = {title, 0, NULL};
    for (int waited = 0; waited < kTimeoutMs; waited += kStepMs) {
        EnumWindows(Match, (LPARAM)&search);
        if (search.found != NULL)
            return search.found;
        Sleep(kStepMs);
    }
    return NULL;
}

static int Client(const wchar_t *title)
{
    HWND window = WaitForWindow(title);
    if (window == NULL)
        return Fail("no such window");
    RECT client;
    POINT origin = {0, 0};
    if (!GetClientRect(window, &client) || !ClientToScreen(window, &origin))
        return Fail("no client area");
    printf("%ld %ld %ld %ld\n", origin.x, origin.y, client.right, client.bottom);
    fflush(stdout);
    return 0;
}

static int Frame(const wchar_t *title)
{
    HWND window = WaitForWindow(title);
    RECT frame;
    if (window == NULL)
        return Fail("no such window");
    if (!GetWindowRect(window, &frame))
        return Fail("no window rectangle");
    printf("%ld %ld %ld %ld\n", frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top);
    fflush(stdout);
    return 0;
}

static void PressKey(WORD key, BOOL up)
{
    INPUT input = {0};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    SendInput(1, &input, sizeof input);
}

/* A message box copies its caption, text and buttons on Ctrl+C. */
static int BoxText(const wchar_t *title)
{
    HWND box = WaitForWindow(title);
    if (box == NULL)
        return Fail("no such window");
    const DWORD before = GetClipboardSequenceNumber();
    for (int waited = 0; waited < kTimeoutMs; waited += 500) {
        SetForegroundWindow(box);
        PressKey(VK_CONTROL, FALSE);
        PressKey('C', FALSE);
        PressKey('C', TRUE);
        PressKey(VK_CONTROL, TRUE);
        for (int step = 0; step < 500 && GetClipboardSequenceNumber() == before; step += kStepMs)
            Sleep(kStepMs);
        if (GetClipboardSequenceNumber() != before)
            break;
    }
    if (GetClipboardSequenceNumber() == before)
        return Fail("the box copied nothing");
    for (int waited = 0; !OpenClipboard(NULL); waited += kStepMs) {
        if (waited > kTimeoutMs)
            return Fail("cannot open the clipboard");
        Sleep(kStepMs);
    }
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    const wchar_t *text = data != NULL ? GlobalLock(data) : NULL;
    if (text == NULL) {
        CloseClipboard();
        return Fail("no text on the clipboard");
    }
    PrintUtf8(text);
    GlobalUnlock(data);
    CloseClipboard();
    return 0;
}

static int Hold(const wchar_t *path, const wchar_t *mode)
{
    const BOOL denyWrite = wcscmp(mode, L"deny-write") == 0;
    /* deny-write: an editor that has the file open for writing and lets others only read;
       read: a viewer that reads it and lets others read and write, but not delete or
       rename over it; pipe: a program that took a pipe's name first and never answers */
    HANDLE file = wcscmp(mode, L"pipe") == 0
                      ? CreateNamedPipeW(path, PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE, PIPE_TYPE_BYTE, 1, 0,
                                         0, 0, NULL)
                      : CreateFileW(path, denyWrite ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                                    denyWrite ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return Fail("cannot open the file");
    puts("held");
    fflush(stdout);
    char line[64];
    while (fgets(line, sizeof line, stdin) != NULL) {}
    CloseHandle(file);
    return 0;
}

static int Sid(void)
{
    HANDLE token = NULL;
    DWORD size = 0;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return Fail("cannot open the process's token");
    GetTokenInformation(token, TokenUser, NULL, 0, &size);
    TOKEN_USER *user = malloc(size > 0 ? size : 1);
    wchar_t *text = NULL;
    if (user == NULL || !GetTokenInformation(token, TokenUser, user, size, &size)
        || !ConvertSidToStringSidW(user->User.Sid, &text))
        return Fail("cannot learn the user's SID");
    PrintUtf8(text);
    LocalFree(text);
    free(user);
    CloseHandle(token);
    return 0;
}

static int EndSession(const wchar_t *title)
{
    HWND window = WaitForWindow(title);
    if (window == NULL)
        return Fail("no such window");
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, kTimeoutMs, &answer))
        return Fail("no answer to WM_QUERYENDSESSION");
    printf("query %s\n", answer ? "yes" : "no");
    fflush(stdout);
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(window, WM_ENDSESSION, answer != 0, ENDSESSION_LOGOFF, SMTO_NORMAL, kTimeoutMs, &ignored);
    puts("ended");
    fflush(stdout);
    return 0;
}

/* A key's virtual-key code by its name: a letter or digit, or one of a few named keys. */
static WORD VirtualKey(const wchar_t *name)
{
    static const struct {
        const wchar_t *name;
        WORD key;
    } named[] = {{L"Delete", VK_DELETE}, {L"Tab", VK_TAB}, {L"Return", VK_RETURN}, {L"Escape", VK_ESCAPE},
                 {L"Insert", VK_INSERT}, {L"space", VK_SPACE}, {L"F1", VK_F1}, {L"F2", VK_F2}, {L"F9", VK_F9}};
    if (name[0] != 0 && name[1] == 0 && iswalnum(name[0]))
        return (WORD)towupper(name[0]);
    for (size_t i = 0; i < sizeof named / sizeof named[0]; ++i) {
        if (wcscmp(name, named[i].name) == 0)
            return named[i].key;
    }
    return 0;
}

/* ctrl+shift+z: the modifiers down, the key down and up, the modifiers up. */
static int Keys(int count, wchar_t **specs)
{
    for (int i = 0; i < count; ++i) {
        WORD held[3];
        int nheld = 0;
        const wchar_t *key = specs[i];
        for (const wchar_t *plus; (plus = wcschr(key, L'+')) != NULL; key = plus + 1) {
            const size_t length = (size_t)(plus - key);
            const WORD modifier = wcsncmp(key, L"ctrl", length) == 0    ? VK_CONTROL
                                  : wcsncmp(key, L"shift", length) == 0 ? VK_SHIFT
                                  : wcsncmp(key, L"alt", length) == 0   ? VK_MENU
                                                                        : 0;
            if (modifier == 0 || nheld == 3)
                return Fail("unknown modifier");
            held[nheld++] = modifier;
        }
        const WORD vk = VirtualKey(key);
        if (vk == 0)
            return Fail("unknown key");
        for (int m = 0; m < nheld; ++m)
            PressKey(held[m], FALSE);
        PressKey(vk, FALSE);
        PressKey(vk, TRUE);
        for (int m = nheld; m-- > 0;)
            PressKey(held[m], TRUE);
        Sleep(50);
    }
    return 0;
}

/* Each character as the keyboard would give it whatever the layout (KEYEVENTF_UNICODE):
   X servers' key codes lent for one character at a time, as xdotool does, come to the
   program too late under Wine. */
static int Type(const wchar_t *text)
{
    for (const wchar_t *c = text; *c != 0; ++c) {
        INPUT input[2] = {{0}, {0}};
        input[0].type = input[1].type = INPUT_KEYBOARD;
        input[0].ki.wScan = input[1].ki.wScan = *c;
        input[0].ki.dwFlags = KEYEVENTF_UNICODE;
        input[1].ki.dwFlags = KEYEVENTF_UNICODE | KEYEVENTF_KEYUP;
        if (SendInput(2, input, sizeof input[0]) != 2)
            return Fail("cannot send the keys");
        Sleep(20);
    }
    return 0;
}

static int Record(const wchar_t *out, const wchar_t *argument)
{
    FILE *file = _wfopen(out, L"wb");
    if (file == NULL)
        return Fail("cannot write the record");
    const int size = WideCharToMultiByte(CP_UTF8, 0, argument, -1, NULL, 0, NULL, NULL);
    char *bytes = malloc(size > 0 ? (size_t)size : 1);
    if (bytes == NULL)
        return 3;
    WideCharToMultiByte(CP_UTF8, 0, argument, -1, bytes, size, NULL, NULL);
    fputs(bytes, file);
    free(bytes);
    fclose(file);
    return 0;
}

static int Attributes(const wchar_t *path, const wchar_t *set)
{
    if (set != NULL && !SetFileAttributesW(path, (DWORD)wcstoul(set, NULL, 16)))
        return Fail("cannot set the attributes");
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return Fail("no such file");
    printf("%lx\n", (unsigned long)attributes);
    return 0;
}

static int Shortcut(const wchar_t *path)
{
    IShellLinkW *link = NULL;
    IPersistFile *file = NULL;
    wchar_t target[MAX_PATH] = L"", icon[MAX_PATH] = L"";
    int index = 0;
    if (FAILED(CoInitialize(NULL)))
        return Fail("no COM");
    if (FAILED(CoCreateInstance(&CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, &IID_IShellLinkW, (void **)&link)))
        return Fail("no shell link object");
    if (FAILED(IShellLinkW_QueryInterface(link, &IID_IPersistFile, (void **)&file))
        || FAILED(IPersistFile_Load(file, path, STGM_READ)))
        return Fail("cannot read the shortcut");
    if (FAILED(IShellLinkW_GetPath(link, target, MAX_PATH, NULL, SLGP_RAWPATH))
        || FAILED(IShellLinkW_GetIconLocation(link, icon, MAX_PATH, &index)))
        return Fail("the shortcut has no path or icon");
    PrintUtf8(target);
    printf("\n");
    PrintUtf8(icon);
    printf(",%d\n", index);
    IPersistFile_Release(file);
    IShellLinkW_Release(link);
    CoUninitialize();
    return 0;
}

int wmain(int argc, wchar_t **argv)
{
    if (argc == 3 && wcscmp(argv[1], L"client") == 0)
        return Client(argv[2]);
    if (argc == 3 && wcscmp(argv[1], L"frame") == 0)
        return Frame(argv[2]);
    if (argc == 3 && wcscmp(argv[1], L"boxtext") == 0)
        return BoxText(argv[2]);
    if (argc == 4 && wcscmp(argv[1], L"hold") == 0)
        return Hold(argv[2], argv[3]);
    if (argc == 2 && wcscmp(argv[1], L"sid") == 0)
        return Sid();
    if (argc == 3 && wcscmp(argv[1], L"endsession") == 0)
        return EndSession(argv[2]);
    if (argc >= 3 && wcscmp(argv[1], L"keys") == 0)
        return Keys(argc - 2, argv + 2);
    if (argc == 3 && wcscmp(argv[1], L"type") == 0)
        return Type(argv[2]);
    if (argc == 4 && wcscmp(argv[1], L"record") == 0)
        return Record(argv[2], argv[3]);
    if ((argc == 3 || argc == 4) && wcscmp(argv[1], L"attributes") == 0)
        return Attributes(argv[2], argc == 4 ? argv[3] : NULL);
    if (argc == 3 && wcscmp(argv[1], L"shortcut") == 0)
        return Shortcut(argv[2]);
    fputs("usage: wintool client|frame|boxtext|endsession TITLE | type TEXT | keys KEY... | hold PATH deny-write|read|pipe"
          " | sid | record OUT ARG | attributes PATH [HEX] | shortcut LNK\n",
          stderr);
    return 1;
}
