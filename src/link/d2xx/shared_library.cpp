// Opening a shared library and finding its symbols on POSIX systems and on Windows.
#include "link/d2xx/shared_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace korvo {

#if defined(_WIN32)

SharedLibrary::SharedLibrary(const char* name)
    : m_library(reinterpret_cast<void*>(::LoadLibraryA(name))) {}

SharedLibrary::~SharedLibrary() {
    if (m_library != nullptr) {
        ::FreeLibrary(static_cast<HMODULE>(m_library));
    }
}

void* SharedLibrary::Symbol(const char* name) const {
    if (m_library == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(m_library), name));
}

#else

// RTLD_NOW makes a library with unresolved symbols fail here, not at a later call. RTLD_LOCAL
// keeps its symbols out of the lookups of libraries loaded later.
SharedLibrary::SharedLibrary(const char* name) : m_library(::dlopen(name, RTLD_NOW | RTLD_LOCAL)) {}

// Addresses obtained from Symbol must not be used after this.
SharedLibrary::~SharedLibrary() {
    if (m_library != nullptr) {
        ::dlclose(m_library);
    }
}

void* SharedLibrary::Symbol(const char* name) const {
    // On some systems a null handle means RTLD_DEFAULT, and dlsym would search the whole program.
    if (m_library == nullptr) {
        return nullptr;
    }
    return ::dlsym(m_library, name);
}

#endif

}  // namespace korvo
