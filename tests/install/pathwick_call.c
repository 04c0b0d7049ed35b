/* pathwick_call LIB NAME: calls getExeUsingNameddll of the installer plug-in LIB (loaded by its
 * absolute path) as an installer does, with NAME on its string stack, and prints the answer it
 * pushed. Exit status 0 with the answer printed, 1 when LIB cannot be loaded or answers nothing. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct stack_entry {
  struct stack_entry* next;
  char text[1];
} stack_entry;

typedef void (*entry_fn)(void* hwnd, int string_size, char* variables, stack_entry** top, void* extra);

int main(int argc, char** argv) {
  enum { kStringSize = 1 << 16 };
  if (argc != 3 || argv[1][0] != '/') {
    fprintf(stderr, "usage: pathwick_call /ABSOLUTE/libPathwick.so NAME\n");
    return 2;
  }
  void* lib = dlopen(argv[1], RTLD_NOW);
  if (!lib) {
    fprintf(stderr, "pathwick_call: %s\n", dlerror());
    return 1;
  }
  entry_fn call = (entry_fn)dlsym(lib, "getExeUsingNameddll");
  if (!call) {
    fprintf(stderr, "pathwick_call: %s has no getExeUsingNameddll\n", argv[1]);
    return 1;
  }
  stack_entry* top = calloc(1, sizeof(stack_entry) + kStringSize);
  if (!top) return 1;
  strncpy(top->text, argv[2], kStringSize - 1);
  static char variables[1024];
  call(NULL, kStringSize, variables, &top, NULL);
  if (!top) {
    fprintf(stderr, "pathwick_call: nothing was pushed\n");
    return 1;
  }
  fputs(top->text, stdout);
  stack_entry* next = top->next;
  free(top);
  return next == NULL ? 0 : 1;
}
