#pragma once

#include <windows.h>

// The driver calls of the Windows port that a test replaces with a stand-in driver, to
// show how the port copes with answers no driver at hand gives (every read ended at once
// and empty, reads failed until the line errors are taken, a port of no file type, a
// state the driver refuses).
struct SerialDriverCalls {
    decltype(&ReadFile) readFile = &ReadFile;
    decltype(&ClearCommError) clearCommError = &ClearCommError;
    decltype(&GetFileType) getFileType = &GetFileType;
    decltype(&GetCommState) getCommState = &GetCommState;
    decltype(&SetCommState) setCommState = &SetCommState;
};

// The calls the port makes. A test changes them only while no other thread uses a port,
// and puts them back before it ends.
SerialDriverCalls& SerialDriver();
