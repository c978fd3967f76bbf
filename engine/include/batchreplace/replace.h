// The replacement engine: rewrite whole batches of text files, walk folders, undo runs.
//
// The engine's public face. The engine knows nothing of windows or command lines; a front end
// builds a ReplaceJob, hands RunEvents (a LogSink to get the log's lines), and reports a Failure
// if one escapes. Each header below holds one topic; this one includes them all.
#pragma once

#include "batchreplace/charsets.h"
#include "batchreplace/diff.h"
#include "batchreplace/failure.h"
#include "batchreplace/files.h"
#include "batchreplace/log_lines.h"
#include "batchreplace/run.h"
#include "batchreplace/undo.h"
#include "batchreplace/walk.h"
