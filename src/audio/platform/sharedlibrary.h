#pragma once

// A shared library opened by its file name and kept open while the object lives, its entry
// points resolved by name. The optional codec libraries are reached this way, so that a
// machine without one of them still runs, with that format switched off.

#include <QString>

namespace fardello {

class TSharedLibrary {
public:
    explicit TSharedLibrary(const char* fileName);
    ~TSharedLibrary();
    TSharedLibrary(const TSharedLibrary&) = delete;
    TSharedLibrary& operator=(const TSharedLibrary&) = delete;

    bool Loaded() const { return m_handle != nullptr; }
    const QString& FileName() const { return m_fileName; }

    // Stores the entry point of that name in `function`; false (and null) when there is none.
    template <typename Function>
    bool Resolve(const char* name, Function& function) const
    {
        function = reinterpret_cast<Function>(Symbol(name));
        return function != nullptr;
    }

private:
    void* Symbol(const char* name) const;

    void* m_handle = nullptr;
    QString m_fileName;
};

} // namespace fardello
