// A shared library opened by name at run time and its exported symbols: dlopen on POSIX systems,
// LoadLibrary on Windows. The library is released when the object goes.
#pragma once

namespace korvo {

class SharedLibrary {
public:
    // Opens `name` through the system's search for shared libraries (a path works too); check
    // loaded() for the outcome.
    explicit SharedLibrary(const char* name);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    bool loaded() const { return m_library != nullptr; }
    // The address of the exported symbol `name`, or null when the library lacks it.
    void* Symbol(const char* name) const;

private:
    void* m_library = nullptr;
};

}  // namespace korvo
