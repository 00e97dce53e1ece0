#pragma once

// The program entry: builds the tables, the application and its delegate, then runs the mode that
// the command line asks for.
int appMain(int argc, char** argv);
