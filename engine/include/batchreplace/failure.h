// The one failure type that carries a message for the user, and the undo's refusal.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace br {

// A failure that ends a run. The message is for the user, without a final ".".
class Failure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The failure of one file that ends a run, and the file's name as listed, for a front end to
// name it where the message does not ("Line too long").
class FileFailure : public Failure {
  public:
    FileFailure(const std::string& message, std::string file)
        : Failure(message), file_(std::move(file)) {}
    const std::string& File() const { return file_; }

  private:
    std::string file_;
};

// An undo that changed nothing, because of the files in names.
class UndoRefused : public Failure {
  public:
    UndoRefused(const std::string& message, std::vector<std::string> names)
        : Failure(message), names_(std::move(names)) {}
    const std::vector<std::string>& Names() const { return names_; }

  private:
    std::vector<std::string> names_;
};

// An undo stopped by its StopRequest before it changed anything.
class UndoStopped : public Failure {
  public:
    UndoStopped() : Failure("Stopped") {}
};

}  // namespace br
