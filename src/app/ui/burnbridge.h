#pragma once

// The hand-over of a run's project files to the external burner.

#include <QObject>
#include <QString>

class QWidget;

namespace fardello {

class TBurnBridge : public QObject {
    Q_OBJECT
  public:
    explicit TBurnBridge(QWidget* owner);

    // The burner's program path, or empty when it is not installed.
    virtual QString LocateBurner() const;
    // Starts the burner once per medium (fdlout_0.pwp ... in the data folder) and reports the
    // outcome; without a burner, offers its download page.
    void HandOver(int mediaCount, bool isoOnly, int mode);

  protected:
    // Runs the jobs; true when every project file was handed over.
    virtual bool Execute(const QString& burner, int mediaCount, bool isoOnly, int mode);

  private:
    QWidget* m_owner;
};

} // namespace fardello
