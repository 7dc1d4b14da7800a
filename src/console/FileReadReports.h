// The data files that are there but could not be read, reported by the file system and printed by the console.
#pragma once

class CConsole;

// The file system reports from whichever thread opened the file; the console prints on the main thread, so
// reports wait in a queue until the next PrintFileReadReports. Each name is reported once a run: a resource that
// is asked for again every frame does not flood the console. The queue installs itself as the file system's
// FileReadFailureReport when the program starts.
void QueueFileReadReport(const char* fileName);
// Prints the queued names, one error line each, and empties the queue. Main thread.
void PrintFileReadReports(CConsole& console);
