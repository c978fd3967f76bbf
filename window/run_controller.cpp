#include "window/run_controller.h"

#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QShortcut>

#include "batchreplace/log_lines.h"
#include "window/background_run.h"
#include "window/default_handler.h"
#include "window/input_guard.h"
#include "window/memo_log.h"

namespace br {
namespace {

// A run that takes longer than this shows its progress.
constexpr int kProgressDelayMs = 500;

}  // namespace

RunController::RunController(QWidget& window, QPlainTextEdit& log, InputGuard& guard,
                             const DefaultHandler& handler)
    : window_(window), log_(log), guard_(guard), handler_(handler) {
    progressDelay_.setSingleShot(true);
    progressDelay_.setInterval(kProgressDelayMs);
    connect(&progressDelay_, &QTimer::timeout, this, &RunController::ShowProgress);
}

RunController::~RunController() {
    delete progress_;
}

void RunController::Start(std::unique_ptr<BackgroundRun> run) {
    if (Running()) {
        return;
    }
    connect(run.get(), &BackgroundRun::linesLogged, this, &RunController::ShowLines);
    connect(run.get(), &BackgroundRun::ended, this, &RunController::End);
    // Started first: a thread that cannot start leaves the window as it was, and the error box
    // says why. What the run sends arrives only after this returns.
    run->Start();
    run_ = std::move(run);
    waitCursor_.emplace();
    guard_.SetActive(true);
    progressDelay_.start();
}

void RunController::Stop() {
    if (Running()) {
        run_->RequestStop();
    }
}

void RunController::ShowLines() {
    if (!Running()) {
        return;
    }
    AppendLogLines(log_, run_->TakeLines());
    if (progress_ != nullptr) {
        const std::size_t finished = run_->FilesFinished();
        // The counts read as the log's line of a stop does.
        progress_->setLabelText(QString::fromStdString(FilesOf(finished, run_->Files())));
        progress_->setValue(static_cast<int>(finished));
    }
}

void RunController::ShowProgress() {
    if (!Running() || run_->StopRequested()) {
        return;
    }
    // Not modal to Qt, which would keep the close button from reaching the window; the guard
    // keeps the window's inputs still all the same.
    progress_ = new QProgressDialog(&window_, Qt::Dialog | Qt::CustomizeWindowHint |
                                                  Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    progress_->setObjectName(QStringLiteral("RunProgress"));
    progress_->setWindowTitle(window_.windowTitle());
    progress_->setMinimumWidth(280);  // room for the title
    progress_->setCancelButtonText(QStringLiteral("Stop"));
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    progress_->setMinimumDuration(0);
    progress_->setMaximum(static_cast<int>(run_->Files()));
    connect(progress_, &QProgressDialog::canceled, this, &RunController::Stop);
    // Alt+X is the window's Exit, also while the progress dialog has the keys: the window then
    // closes once the run has stopped, as from its close button.
    auto* exit = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_X), progress_);
    connect(exit, &QShortcut::activated, &window_, &QWidget::close);
    ShowLines();
    progress_->show();
}

void RunController::End() {
    ShowLines();
    const std::unique_ptr<BackgroundRun> run = std::move(run_);
    progressDelay_.stop();
    delete progress_;
    progress_ = nullptr;
    guard_.SetActive(false);
    // The wait cursor goes before a box appears, as when a failure ended a run on this thread.
    waitCursor_.reset();
    handler_.Run([this, &run] {
        const RunSummary summary = run->Result();
        if (summary.failed > 0) {
            throw Failure(FilesOf(summary.failed, summary.files) + " failed");
        }
    });
    emit ended();
}

}  // namespace br
