#include "app/program.h"

int main() {
  RunProgram();
  return 0;
}
