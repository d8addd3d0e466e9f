// The window toolkit on Windows: drives the main window for the window services and hands the
// window's clicks and close requests to them.
#include "app/win32/win32_window_toolkit.h"

#include "app/win32/wide_text.h"

namespace korvo::win32 {
namespace {

// Long enough for any path Windows hands out, long-path prefix included.
constexpr DWORD kLongestPath = 32768;

// Gives an empty string when the call fails (length 0) or the path does not fit (length equal to
// the buffer size).
std::wstring ModulePath() {
    std::wstring path(kLongestPath, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), kLongestPath);
    path.resize(length < kLongestPath ? length : 0);
    return path;
}

// A critical box takes no account of `owned`. For other styles it chooses between blocking the
// owner window and blocking the thread's top-level windows.
UINT BoxStyle(MessageStyle style, bool owned) {
    if (style == MessageStyle::Critical) {
        return MB_OK | MB_ICONSTOP | MB_SYSTEMMODAL;
    }
    // Without a visible owner, the box still keeps this program's windows from input.
    return MB_OK | (owned ? MB_APPLMODAL : MB_TASKMODAL);
}

}  // namespace

// Until SetInput has been called, clicks are dropped and a close request is allowed.
Win32WindowToolkit::Win32WindowToolkit()
    : m_window(std::make_unique<MainWindow>(
          [this](Button button) {
              if (m_input != nullptr) {
                  m_input->OnClicked(button);
              }
          },
          [this] { return m_input == nullptr || m_input->OnCloseRequested(); })) {}

Win32WindowToolkit::~Win32WindowToolkit() {
    // Destroyed ahead of the other members, because its callbacks still read m_input.
    m_window.reset();
    if (m_instanceMutex != nullptr) {
        CloseHandle(m_instanceMutex);
    }
}

int Win32WindowToolkit::RunMessageLoop() {
    MSG message{};
    // GetMessageW answers 0 for a quit and -1 for an error; the comparison ends the loop on both.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        Dispatch(message);
    }
    return static_cast<int>(message.wParam);
}

void Win32WindowToolkit::Dispatch(MSG& message) {
    // A message that IsDialogMessageW has handled, such as a Tab press, is already delivered and
    // must not be dispatched a second time.
    if (!m_removed && IsDialogMessageW(m_window->handle(), &message)) {
        return;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

void Win32WindowToolkit::ShowBox(std::string_view text, MessageStyle style,
                                 std::string_view title) {
    HWND owner = !m_removed && IsWindowVisible(m_window->handle()) ? m_window->handle() : nullptr;
    const std::wstring boxText = Widen(text);
    const std::wstring boxTitle = Widen(title);
    MessageBoxW(owner, boxText.c_str(), boxTitle.c_str(), BoxStyle(style, owner != nullptr));
}

void Win32WindowToolkit::SetTitle(std::string_view text) {
    SetWindowTextW(m_window->handle(), Widen(text).c_str());
}

void Win32WindowToolkit::SetLabelText(Label label, std::string_view text) {
    const Control control = label == Label::StatusText ? Control::StatusText : Control::DeviceName;
    SetWindowTextW(m_window->control(control), Widen(text).c_str());
}

void Win32WindowToolkit::SetButtonShown(Button button, bool shown) {
    HWND control = m_window->button(button);
    ::ShowWindow(control, shown ? SW_SHOW : SW_HIDE);
    EnableWindow(control, shown ? TRUE : FALSE);
}

void Win32WindowToolkit::SetProgressShown(bool shown) {
    ::ShowWindow(m_window->progressBar(), shown ? SW_SHOW : SW_HIDE);
}

void Win32WindowToolkit::SetProgressRange(int maximum) {
    m_window->SetProgressRange(maximum);
}

void Win32WindowToolkit::SetProgressValue(int value) {
    m_window->SetProgressValue(value);
}

void Win32WindowToolkit::SetProgressText(std::string_view text) {
    m_window->SetProgressText(text);
}

void Win32WindowToolkit::ShowWindow() {
    m_window->ShowCentred();
}

void Win32WindowToolkit::RemoveWindow() {
    // From here on Dispatch skips the dialog keys and ShowBox uses no owner. Removing the window
    // does not end the message loop; that takes PostProgramEnd.
    m_removed = true;
    // Hidden now, destroyed with the toolkit: this may run inside one of its own handlers.
    m_window->Hide();
}

void Win32WindowToolkit::PostProgramEnd() {
    PostQuitMessage(0);
}

void Win32WindowToolkit::PumpEvents() {
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // The program is ending: leave the quit for the outermost message loop.
            PostQuitMessage(static_cast<int>(message.wParam));
            // Leaves at once, since the next PeekMessageW would fetch the reposted quit and the
            // loop would go round for good.
            return;
        }
        Dispatch(message);
    }
}

bool Win32WindowToolkit::PreviousInstanceRunning() {
    // Without this early answer, a second call would find this instance's own mutex and report it
    // as another instance.
    if (m_instanceMutex != nullptr) {
        return false;  // this instance holds the mutex
    }
    std::wstring name(kInstanceMutexPrefix);
    // The base name tells programs apart: demo.exe asks for Local\korvo-updater-instance-demo, so
    // a renamed copy counts as another program.
    name += Widen(ExecutableName());
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    if (mutex == nullptr) {
        return false;  // a mutex that cannot be made blocks no one
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return true;
    }
    // The open handle keeps the name in existence until the destructor closes it.
    m_instanceMutex = mutex;
    return false;
}

std::string Win32WindowToolkit::ExecutableName() {
    std::wstring path = ModulePath();
    const auto folderEnd = path.find_last_of(L"\\/");
    if (folderEnd != std::wstring::npos) {
        // The folder goes first, so that a dot in a folder name is not taken for the start of the
        // extension.
        path.erase(0, folderEnd + 1);
    }
    const auto extension = path.find_last_of(L'.');
    if (extension != std::wstring::npos) {
        path.erase(extension);
    }
    return Narrow(path);
}

ProgramVersion Win32WindowToolkit::Version() {
    const std::wstring path = ModulePath();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) {
        return {};
    }
    std::vector<std::uint8_t> block(size);
    // VerQueryValueW points this into `block`, so it needs no freeing but is valid just as long as
    // `block` lives.
    VS_FIXEDFILEINFO* info = nullptr;
    UINT infoSize = 0;
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data()) ||
        !VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &infoSize) ||
        info == nullptr || infoSize < sizeof(VS_FIXEDFILEINFO)) {
        return {};
    }
    return ProgramVersion{static_cast<int>(HIWORD(info->dwFileVersionMS)),
                          static_cast<int>(LOWORD(info->dwFileVersionMS))};
}

std::optional<std::vector<std::uint8_t>> Win32WindowToolkit::LoadResource(std::string_view typeName,
                                                                          int id) {
    HMODULE module = GetModuleHandleW(nullptr);
    const std::wstring type = Widen(typeName);
    // The type is looked up by its name, the resource by its number, which MAKEINTRESOURCEW packs
    // into a pointer value.
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), type.c_str());
    if (found == nullptr) {
        return std::nullopt;
    }
    // The leading `::` picks the Windows function; without it the name would mean this method.
    HGLOBAL loaded = ::LoadResource(module, found);
    const DWORD size = SizeofResource(module, found);
    const auto* bytes = static_cast<const std::uint8_t*>(LockResource(loaded));
    if (bytes == nullptr) {
        return std::nullopt;
    }
    return std::vector<std::uint8_t>(bytes, bytes + size);
}

}  // namespace korvo::win32
