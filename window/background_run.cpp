#include "window/background_run.h"

#include <utility>

#include "window/text_codec.h"

namespace br {

// Called on the run's thread; hands each line on at once, and counts the files as they finish.
class BackgroundRun::Sink : public LogSink {
  public:
    explicit Sink(BackgroundRun& run) : run_(run) {}

    void Append(std::string_view line) override { run_.Add(DecodeText(line, run_.charset_)); }
    void Started(const RunStart& run) override {
        for (const std::string& line : MarkedHeaderLines(run)) {
            Append(line);
        }
    }
    void FileDone(std::string_view name, std::size_t count) override {
        run_.CountFinished();
        LogSink::FileDone(name, count);
    }
    void FileFailed(std::string_view name, std::string_view message) override {
        run_.CountFinished();
        LogSink::FileFailed(name, message);
    }
    void FileSkipped(std::string_view name, SkipReason reason) override {
        run_.CountFinished();
        LogSink::FileSkipped(name, reason);
    }
    void Restored(std::string_view name) override {
        run_.CountFinished();
        LogSink::Restored(name);
    }

  private:
    BackgroundRun& run_;
};

BackgroundRun::BackgroundRun(ReplaceJob job)
    : files_(job.files.size()),
      charset_(job.charset),
      task_([job = std::move(job)](LogSink& log, const StopRequest& stop) {
          return RunBatch(job, log, &stop);
      }) {}

BackgroundRun::BackgroundRun(Task task, std::size_t files, Charset charset)
    : files_(files), charset_(charset), task_(std::move(task)) {}

BackgroundRun::~BackgroundRun() {
    // Before the object goes, so that the run's last posts find it alive; they are dropped with it.
    RequestStop();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void BackgroundRun::Start() {
    thread_ = std::thread([this] { Work(); });
}

void BackgroundRun::Work() {
    Sink sink(*this);
    RunSummary summary;
    std::exception_ptr failure;
    try {
        summary = task_(sink, stop_);
    } catch (const FileFailure& fileFailure) {
        // The log names the failing file, as when the run keeps going; the box then tells why.
        try {
            sink.Append(FailedLine(fileFailure.File(), fileFailure.what()));
        } catch (...) {
            // Out of memory for the line: the box still tells.
        }
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        summary_ = summary;
        failure_ = failure;
    }
    // Queued after every linesLogged of the run, so it arrives after them.
    QMetaObject::invokeMethod(this, &BackgroundRun::ended, Qt::QueuedConnection);
}

void BackgroundRun::Add(QString line) {
    bool post = false;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(std::move(line));
        post = !linesPosted_;
        linesPosted_ = true;
    }
    // One notice for all lines that come before the window takes them.
    if (post) {
        QMetaObject::invokeMethod(this, &BackgroundRun::linesLogged, Qt::QueuedConnection);
    }
}

QStringList BackgroundRun::TakeLines() {
    const std::lock_guard<std::mutex> lock(mutex_);
    linesPosted_ = false;
    return std::exchange(lines_, {});
}

void BackgroundRun::CountFinished() {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++finished_;
}

std::size_t BackgroundRun::FilesFinished() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return finished_;
}

RunSummary BackgroundRun::Result() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (failure_) {
        std::rethrow_exception(failure_);
    }
    return summary_;
}

}  // namespace br
