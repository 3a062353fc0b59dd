#pragma once
// The program's own words on its command line: "--help" prints a short usage and "--version"
// the version, each before anything starts (no log is deleted, no engine bound). Every other
// argument keeps its meaning: any argument skips the start-up dialog and opens a window.

#include <cstdio>

// When one of argv[1..argc-1] is "--help" or "--version", writes the usage or the version to
// out and returns 1 (the program then ends with exit code 0); otherwise writes nothing and
// returns 0. Main thread, before the start-up.
int ge_CommandLineInfo(int argc, char **argv, std::FILE *out);
// Writes one line to err for each of argv[1..argc-1] that begins with "-" and is none of the
// program's own ("-w", "--help", "--version"): "veskar: unknown option ..." naming it and
// pointing to --help. The argument keeps its meaning. Returns the number of lines. Main
// thread, before the start-up.
int ge_WarnUnknownOptions(int argc, char **argv, std::FILE *err);
