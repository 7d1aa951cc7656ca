#pragma once

// The one symbol the window module exports: runs the windowed application to its end
// and returns the process's exit status.
extern "C" int vantorel_run_application();
