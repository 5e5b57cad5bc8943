#pragma once

// SIGTERM, SIGINT and SIGHUP, turned into a Qt signal on the user-interface thread. The signal
// handler only writes the signal's number into a pipe; a socket notifier reads it from the
// event loop, where closing the program is safe.

#include <QObject>

class QSocketNotifier;

namespace fardello {

class TShutdownWatch : public QObject {
    Q_OBJECT
  public:
    // Installs the handlers; only one watch exists at a time.
    explicit TShutdownWatch(QObject* parent = nullptr);
    // Puts the previous handlers back.
    ~TShutdownWatch() override;

  signals:
    void ShutdownRequested(int signalNumber);

  private:
    void ReadPipe();

    QSocketNotifier* m_notifier = nullptr;
};

} // namespace fardello
