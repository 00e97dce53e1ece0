#pragma once

#include "selftest/self_test.h"

// The program entry: builds the tables, the application and its delegate, then runs the mode that
// the command line asks for.
// `adjustSelfTest` reaches the self-test's table of check groups (a test plants a check with it).
int appMain(int argc, char** argv, const SelfTestAdjust& adjustSelfTest = {});
