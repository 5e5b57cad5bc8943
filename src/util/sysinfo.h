#pragma once

// Facts about the system that the log header records.

#include <QString>

namespace fardello {

// The operating system's name and release, e.g. "Debian GNU/Linux 12 (bookworm) (Linux 6.1.0-18-amd64)".
QString OsVersionText();
// Composes that text from the contents of os-release and the kernel release ("Unknown" parts when missing).
QString OsVersionText(const QByteArray& osRelease, const QByteArray& kernelRelease);
// A 32-bit process on a 64-bit kernel.
bool Is32BitProcessOn64BitKernel();
// The process runs with the rights of the administrator (effective user id 0).
bool IsAdministrator();
// There is no file-system redirection to switch on this platform: always succeeds.
bool SetFsRedirection(bool off);

} // namespace fardello
