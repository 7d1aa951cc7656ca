#pragma once

// The one symbol the window module exports: runs the windowed application to its end
// and returns the process's exit status. With `opensHistory` non-zero the application
// opens its history window (in the running instance when there is one) instead of the
// main window.
extern "C" int vantorel_run_application(int opensHistory);
