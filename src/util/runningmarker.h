#pragma once

// The running marker of the burner: a lock file in the user's runtime folder that the burner
// holds with flock for as long as it runs. The kernel drops the lock when the process ends,
// however it ends, so a crashed burner never leaves a marker behind.

#include <QString>

namespace fardello {

inline constexpr const char* BurnerMarkerName = "PYREBURN_RUNNING";

// $XDG_RUNTIME_DIR when it is set, else a private folder of this user in the temporary
// folder; empty when neither can be used.
QString RuntimeFolder();
// The lock file's path for a marker name; empty when there is no runtime folder.
QString RunningMarkerPath(const QString& name = QLatin1String(BurnerMarkerName));

// Whether some process holds the marker now. Probing takes the lock for an instant, so a
// holder that starts at that moment must retry (RunningMarker::Acquire does).
bool RunningMarkerHeld(const QString& name = QLatin1String(BurnerMarkerName));

class RunningMarker {
  public:
    explicit RunningMarker(QString name = QLatin1String(BurnerMarkerName));
    ~RunningMarker();
    RunningMarker(const RunningMarker&) = delete;
    RunningMarker& operator=(const RunningMarker&) = delete;

    // Takes the marker, trying again for up to waitMs while another process holds it.
    bool Acquire(int waitMs = 2000);
    void Release();
    bool Held() const { return m_fd >= 0; }

  private:
    QString m_name;
    int m_fd = -1;
};

} // namespace fardello
