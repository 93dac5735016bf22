/*
 * Hands the command line to morvel::run, whose result becomes the exit status.
 */
#include "cli/run.h"

int main(int argc, char** argv) {
  return morvel::run(argc, argv);
}
