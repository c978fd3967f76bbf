// A run of the engine on a thread of its own, so that the window stays alive while it goes.
#pragma once

#include <QObject>
#include <QStringList>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "batchreplace/replace.h"

namespace br {

// Runs one job off the user-interface thread. Its log lines reach that thread in order, as they
// come and in batches when they come faster than the window takes them: linesLogged says that
// TakeLines has more, ended that the run is over and that no more lines will come. The object
// lives on the user-interface thread; destroying it stops the run and waits for its end.
class BackgroundRun : public QObject {
    Q_OBJECT

  public:
    // What runs on the thread, reporting to log, such as RunBatch.
    using Task = std::function<RunSummary(LogSink& log, const StopRequest& stop)>;

    explicit BackgroundRun(ReplaceJob job);
    // Another task, such as an undo: files is how many it has, its texts are in charset.
    BackgroundRun(Task task, std::size_t files, Charset charset);
    ~BackgroundRun() override;
    BackgroundRun(const BackgroundRun&) = delete;
    BackgroundRun& operator=(const BackgroundRun&) = delete;

    void Start();
    // The run ends after the file it is putting in place.
    void RequestStop() noexcept { stop_.Request(); }
    bool StopRequested() const noexcept { return stop_.Requested(); }

    // The files of the run, for its progress.
    std::size_t Files() const { return files_; }
    // The lines logged since the last call, decoded from the run's character set.
    QStringList TakeLines();
    // Files finished so far: done, failed or left out; put back by an undo.
    std::size_t FilesFinished() const;

    // After ended: what the run did; rethrows the failure that ended it, if one did.
    RunSummary Result() const;

  signals:
    void linesLogged();
    void ended();

  private:
    class Sink;
    void Work();
    void Add(QString line);
    void CountFinished();

    const std::size_t files_;
    const Charset charset_;
    const Task task_;
    StopRequest stop_;
    mutable std::mutex mutex_;
    QStringList lines_;         // not yet taken
    bool linesPosted_ = false;  // a linesLogged is on its way
    std::size_t finished_ = 0;  // files done, failed or left out
    RunSummary summary_;
    std::exception_ptr failure_;
    std::thread thread_;
};

}  // namespace br
