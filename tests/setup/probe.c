/* Gives the holder program a library function to call and print. */
int vemo_probe_answer(void) { return 42; }
