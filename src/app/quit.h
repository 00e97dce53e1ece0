#pragma once

// Ends the event loop the way every quit of the application goes (the menu, SIGTERM, SIGINT,
// SIGHUP, a move that hands over to a new copy): the windows other than the notes are asked to
// close first, and one that refuses (an update being installed) keeps the application running.
// The quit save follows from aboutToQuit. False when a window refused.
bool requestQuit();
