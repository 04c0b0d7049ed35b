/* The kernel library itself: all code comes from kernel_core. Loading the library does
   nothing; the log starts when PDF_Client_Init runs. */
