// The window and runtime services on Windows: drives the window fmStart for the logic and hands
// the window's events to the logic's event sink.
#include "app/win32/win32_window_services.h"

#include <chrono>
#include <utility>

#include "app/messages.h"
#include "app/win32/control_ids.h"
#include "app/win32/wide_text.h"

namespace korvo::win32 {
namespace {

// Long enough for any path Windows hands out, long-path prefix included.
constexpr DWORD kLongestPath = 32768;

// 24 random bits scaled by 2^-24: every result is exact in a float and below 1.
constexpr int kFractionBits = 24;
constexpr float kFractionScale = 1.0f / static_cast<float>(1u << kFractionBits);

// The buffer is cut to the length Windows reports. A failed call reports 0 and a path that does
// not fit reports the full 32768, so both give an empty string instead of part of a path.
std::wstring ModulePath() {
    std::wstring path(kLongestPath, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), kLongestPath);
    path.resize(length < kLongestPath ? length : 0);
    return path;
}

UINT BoxStyle(MessageStyle style, bool owned) {
    if (style == MessageStyle::Critical) {
        return MB_OK | MB_ICONSTOP | MB_SYSTEMMODAL;
    }
    // Without a visible owner, the box still keeps this program's windows from input.
    return MB_OK | (owned ? MB_APPLMODAL : MB_TASKMODAL);
}

}  // namespace

Win32WindowServices::Win32WindowServices(TimeSource clock)
    : m_window(std::make_unique<FmStart>([this](int index) { OnButtonClick(index); },
                                         [this] { return OnCloseRequest(); })),
      m_clock(std::move(clock)) {}

Win32WindowServices::~Win32WindowServices() {
    // The window goes first, while the members its callbacks use still exist; by declaration order
    // it would be destroyed last.
    m_window.reset();
    if (m_instanceMutex != nullptr) {
        CloseHandle(m_instanceMutex);
    }
}

int Win32WindowServices::RunMessageLoop() {
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        Dispatch(message);
    }
    return static_cast<int>(message.wParam);
}

void Win32WindowServices::Dispatch(MSG& message) {
    // IsDialogMessageW delivers the messages it handles by itself, so dispatching them again would
    // run their handlers twice.
    if (m_loaded && IsDialogMessageW(m_window->handle(), &message)) {
        return;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

void Win32WindowServices::ShowMessage(std::string_view text, MessageStyle style,
                                      std::optional<std::string_view> title) {
    HWND owner = m_loaded && IsWindowVisible(m_window->handle()) ? m_window->handle() : nullptr;
    const std::wstring boxText = Widen(text);
    const std::wstring boxTitle = Widen(title.value_or(kApplicationTitle));
    MessageBoxW(owner, boxText.c_str(), boxTitle.c_str(), BoxStyle(style, owner != nullptr));
}

void Win32WindowServices::SetTitle(std::string_view text) {
    if (m_loaded) {
        SetWindowTextW(m_window->handle(), Widen(text).c_str());
    }
}

void Win32WindowServices::SetLabelText(Label label, std::string_view text) {
    if (m_loaded) {
        const int id = label == Label::StatusText ? kStatusTextId : kDeviceNameId;
        SetWindowTextW(m_window->control(id), Widen(text).c_str());
    }
}

void Win32WindowServices::SetButtonVisible(int index, bool shown) {
    if (m_loaded && index >= 0 && index < FmStart::kButtonCount) {
        HWND button = m_window->button(index);
        ::ShowWindow(button, shown ? SW_SHOW : SW_HIDE);
        EnableWindow(button, shown ? TRUE : FALSE);
    }
}

void Win32WindowServices::SetProgressVisible(bool shown) {
    if (!m_loaded) {
        return;
    }
    HWND bar = m_window->progressBar();
    // The estimate starts afresh when the bar goes from hidden to shown; showing a visible bar
    // again keeps the one in progress.
    if (shown && !IsWindowVisible(bar)) {
        // A new operation: the pace of an earlier one says nothing about it.
        m_timeLeft.Reset();
        m_window->SetProgressTimeLeft({});
    }
    ::ShowWindow(bar, shown ? SW_SHOW : SW_HIDE);
}

void Win32WindowServices::SetProgressMax(int max) {
    m_progressMax = max;
    if (m_loaded) {
        m_window->SetProgressRange(max);
    }
}

void Win32WindowServices::SetProgressValue(int value) {
    // Stored before the check, so ProgressValue returns the last value set even when the window
    // has unloaded.
    m_progressValue = value;
    if (m_loaded) {
        m_timeLeft.Record(value, m_progressMax, m_clock());
        m_window->SetProgressTimeLeft(m_timeLeft.Text());
        m_window->SetProgressValue(value);
    }
}

void Win32WindowServices::ShowWindow() {
    if (m_loaded) {
        m_window->ShowCentred();
    }
}

void Win32WindowServices::UnloadWindow() {
    if (!m_loaded) {
        return;
    }
    // Cleared before FormUnload, so a second UnloadWindow call from inside it returns at once and
    // the setters leave the window alone. No quit is posted here: after an event handler
    // QuitIfUnloaded does that, and after start-up RunUpdater checks `loaded()` and returns
    // without a message loop.
    m_loaded = false;
    if (m_events != nullptr) {
        m_events->FormUnload();
    }
    // Hidden now, destroyed with the services: this may run inside one of its own handlers.
    m_window->Hide();
}

void Win32WindowServices::EndProgram() {
    // RunUpdater reads this to skip the message loop after a stop in start-up, and OnCloseRequest
    // then agrees without asking the sink.
    m_ended = true;
    PostQuitMessage(0);
}

void Win32WindowServices::PumpEvents() {
    MSG message{};
    // Takes what is queued and returns when nothing is left, without waiting. Called from an event
    // handler, it can run further handlers nested in that one, which is why they count their
    // depth.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // The program is ending: leave the quit for the outermost message loop.
            PostQuitMessage(static_cast<int>(message.wParam));
            // Another pass would take the reposted quit out again, and the loop would not end.
            return;
        }
        Dispatch(message);
    }
}

bool Win32WindowServices::PreviousInstanceRunning() {
    if (m_instanceMutex != nullptr) {
        return false;  // this instance holds the mutex
    }
    std::wstring name(kInstanceMutexPrefix);
    name += Widen(ExecutableName());
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    if (mutex == nullptr) {
        return false;  // a mutex that cannot be made blocks no one
    }
    // Read straight after CreateMutexW, before another call can change the last error. The mutex
    // is made unowned: that its name exists is the signal, not who holds it.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return true;
    }
    m_instanceMutex = mutex;
    return false;
}

std::string Win32WindowServices::ExecutableName() {
    std::wstring path = ModulePath();
    const auto folderEnd = path.find_last_of(L"\\/");
    if (folderEnd != std::wstring::npos) {
        path.erase(0, folderEnd + 1);
    }
    const auto extension = path.find_last_of(L'.');
    // Erasing at npos would throw for a name without a dot. Just the last extension goes:
    // tool.v2.exe becomes tool.v2.
    if (extension != std::wstring::npos) {
        path.erase(extension);
    }
    return Narrow(path);
}

ProgramVersion Win32WindowServices::Version() {
    const std::wstring path = ModulePath();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) {
        return {};
    }
    std::vector<std::uint8_t> block(size);
    VS_FIXEDFILEINFO* info = nullptr;
    UINT infoSize = 0;
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data()) ||
        !VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &infoSize) ||
        info == nullptr || infoSize < sizeof(VS_FIXEDFILEINFO)) {
        return {};
    }
    // The high word is the major number and the low word the minor: 0x00020005 gives 2 and 5. The
    // build and revision numbers in dwFileVersionLS are left out.
    return ProgramVersion{static_cast<int>(HIWORD(info->dwFileVersionMS)),
                          static_cast<int>(LOWORD(info->dwFileVersionMS))};
}

std::optional<std::vector<std::uint8_t>> Win32WindowServices::LoadResource(
    std::string_view typeName, int id) {
    HMODULE module = GetModuleHandleW(nullptr);
    const std::wstring type = Widen(typeName);
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), type.c_str());
    if (found == nullptr) {
        return std::nullopt;
    }
    HGLOBAL loaded = ::LoadResource(module, found);
    const DWORD size = SizeofResource(module, found);
    const auto* bytes = static_cast<const std::uint8_t*>(LockResource(loaded));
    if (bytes == nullptr) {
        return std::nullopt;
    }
    // Copied, so the caller owns its bytes; the locked data belongs to the loaded module and needs
    // no release.
    return std::vector<std::uint8_t>(bytes, bytes + size);
}

void Win32WindowServices::SeedRandomFromClock() {
    const auto ticks = std::chrono::system_clock::now().time_since_epoch().count();
    // The low and high halves of the tick count both go into the seed. Until this runs, the
    // generator has its default seed and gives the same sequence on each run.
    std::seed_seq seed{static_cast<std::uint32_t>(ticks),
                       static_cast<std::uint32_t>(static_cast<std::uint64_t>(ticks) >> 32)};
    m_random.seed(seed);
}

float Win32WindowServices::NextRandomFraction() {
    // Drops the low 8 of 32 bits: a draw of 0x80000000 becomes 8388608 and gives 0.5, and the
    // largest draw gives 16777215/16777216.
    return static_cast<float>(m_random() >> (32 - kFractionBits)) * kFractionScale;
}

void Win32WindowServices::OnButtonClick(int index) {
    // A hidden button cannot be clicked, whatever message reaches it.
    const auto style = GetWindowLongPtrW(m_window->button(index), GWL_STYLE);
    if (m_events == nullptr || !m_loaded || (style & WS_VISIBLE) == 0) {
        return;
    }
    ++m_handlerDepth;
    m_events->ButtonClick(static_cast<std::int16_t>(index));
    --m_handlerDepth;
    QuitIfUnloaded();
}

bool Win32WindowServices::OnCloseRequest() {
    // Once unloaded or ended, or with no sink set, there is no one left to ask, so the close is
    // allowed.
    if (!m_loaded || m_ended || m_events == nullptr) {
        return true;
    }
    ++m_handlerDepth;
    const bool close = m_events->QueryClose();
    if (close) {
        UnloadWindow();
    }
    --m_handlerDepth;
    QuitIfUnloaded();
    return close;
}

// Say a click handler at depth 1 pumps events, and a close request at depth 2 is agreed to. Back
// at depth 1 nothing is posted; when the click handler returns, the depth is 0 and the quit goes
// out, once thanks to m_quitPosted.
void Win32WindowServices::QuitIfUnloaded() {
    // Only the outermost handler quits: a nested one may run under an open message box, whose
    // own message loop a quit would end as well.
    if (!m_loaded && m_handlerDepth == 0 && !m_quitPosted) {
        m_quitPosted = true;
        PostQuitMessage(0);
    }
}

}  // namespace korvo::win32
