#pragma once

// Ends the event loop the way every quit of the application goes (the menu, SIGTERM, SIGINT,
// SIGHUP, a move that hands over to a new copy): the windows other than the notes are asked to
// close first, and one that refuses (an update being installed) keeps the application running.
// The quit save follows from aboutToQuit. False when a window refused.
bool requestQuit();

// Ends the process at once with `code`, once everything that keeps data or is seen from outside
// (the quit save, the single instance, the notes and their commands) has been let go: terminal
// commands still running are ended, the standard streams flushed. The application object's own
// teardown (every window, backing store, font and thread one by one) is left to the process's end,
// where the kernel and the X server free it all at once. Returns without ending anything while the
// application holds the clipboard: the application object's teardown hands what the user copied to
// the desktop's clipboard manager, so it outlives the quit.
void endProcess(int code);
