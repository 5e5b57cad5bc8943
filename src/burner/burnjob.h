#pragma once

// A burn job: started once, reports progress, ends with an outcome. The window and the batch
// front end both only listen.

#include <QObject>
#include <QString>

namespace fardello {

class BurnJob : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    virtual void Start() = 0;
    // Stops the tool at work and removes what was half written. A disc being burnt is spoilt.
    virtual void Cancel() = 0;

  signals:
    // percent: 0 to 100 of the whole job, -1 while it cannot be told; text: what happens now.
    void Progress(int percent, const QString& text);
    // A line worth keeping in the job's log (warnings of the tools, the steps done).
    void Note(const QString& line);
    // Something the user should know about the medium that does not stop the job (a track
    // shorter than audio CDs allow).
    void Warning(const QString& text);
    // The medium was written and checked, but the archive catalog could not record it: said
    // before Finished, which then still tells success.
    void NotRecorded(const QString& text);
    void Finished(bool ok, const QString& outcome);
};

} // namespace fardello
