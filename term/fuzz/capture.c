// Records what a terminal sends, raw, for the fuzz corpus:
//   capture OUT FIRST_MS QUIET_MS [QUERY]
// puts the terminal in raw mode, writes QUERY (if given), then copies every
// byte that arrives on standard input into OUT: it waits up to FIRST_MS for
// the first byte and stops after QUIET_MS without one. OUT.ready appears once
// raw mode is on, so that a script knows when to start typing.
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: capture OUT FIRST_MS QUIET_MS [QUERY]\n");
    return 2;
  }
  const char* out = argv[1];
  int first = atoi(argv[2]), quiet = atoi(argv[3]);
  struct termios saved, raw;
  if (tcgetattr(0, &saved) != 0) return 1;
  raw = saved;
  cfmakeraw(&raw);
  tcsetattr(0, TCSANOW, &raw);

  char ready[4096];
  snprintf(ready, sizeof ready, "%s.ready", out);
  close(open(ready, O_WRONLY | O_CREAT | O_TRUNC, 0644));
  if (argc > 4) write(1, argv[4], strlen(argv[4]));

  FILE* f = fopen(out, "wb");
  int timeout = first;
  for (;;) {
    struct pollfd p = {0, POLLIN, 0};
    if (poll(&p, 1, timeout) <= 0) break;
    char buf[4096];
    ssize_t n = read(0, buf, sizeof buf);
    if (n <= 0) break;
    fwrite(buf, 1, (size_t)n, f);
    timeout = quiet;
  }
  fclose(f);
  tcsetattr(0, TCSANOW, &saved);
  return 0;
}
