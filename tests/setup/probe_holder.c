#include <stdio.h>
#include <unistd.h>

int vemo_probe_answer(void);

int main(void) {
  char c;
  /* Tell the parent the library is mapped, then wait for the end of standard input. */
  printf("%d\n", vemo_probe_answer());
  fflush(stdout);
  while (read(0, &c, 1) > 0) {
  }
  return 0;
}
