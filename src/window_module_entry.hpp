#pragma once

// The one symbol the window module exports: runs the windowed application to its end
// and returns the process's exit status.
extern "C" int vantorel_run_application();

// The module's file, relative to the folder that holds the program's executable; the
// build tree and the installed tree have the same shape.
inline constexpr const char* windowModuleRelativePath =
    "../lib/vantorel-sensors/vantorel-sensors-window.so";
