/*
 * Passes the command line to run_batch, which ends the process itself.
 */
#include "cmp2bmp/run_batch.h"

int main(int argc, char** argv) {
  run_batch(argc, argv);
}
